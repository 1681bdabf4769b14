// The disk on Windows: Win32 file handles, 64-bit offsets, the "W" calls.
//
// Names arrive as UTF-8 and are converted to UTF-16 in one place, path(),
// which also makes them full paths of the "\\?\" form: no name is limited
// to 260 characters, and no name is mapped to a look-alike of another file.
#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/disk.h"
#include "platform/utf16_windows.h"
#include "platform/windows_api.h"

namespace brennick {
namespace {

// Other programs may read, write, rename or delete the files while the run
// holds them open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ReadFile and WriteFile take a 32-bit count.
constexpr size_t kMaxTransfer = size_t{1} << 30;

bool closeOnce(HANDLE& file) {
  if (file == INVALID_HANDLE_VALUE) return true;
  HANDLE closing = file;
  file = INVALID_HANDLE_VALUE;
  return ::CloseHandle(closing) != 0;
}

uint64_t joined(DWORD high, DWORD low) { return (uint64_t{high} << 32) | low; }

std::optional<FileFacts> factsOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file, &info)) return std::nullopt;
  FileFacts facts;
  facts.identity = {info.dwVolumeSerialNumber, joined(info.nFileIndexHigh, info.nFileIndexLow)};
  constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  facts.regular = ::GetFileType(file) == FILE_TYPE_DISK && (info.dwFileAttributes & kNotPlain) == 0;
  facts.links = info.nNumberOfLinks;
  facts.size = joined(info.nFileSizeHigh, info.nFileSizeLow);
  facts.modified = static_cast<int64_t>(
      joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
  // Files on Windows carry no access bits to compare, and whoever may open
  // a file for writing may use it: ownedByUser and permissions keep their
  // defaults.
  return facts;
}

OVERLAPPED at(uint64_t position) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(position);
  where.OffsetHigh = static_cast<DWORD>(position >> 32);
  return where;
}

// Positioned reads and writes: two handles on one file (a handle and its
// duplicate share one file pointer) never move each other.
std::optional<size_t> readAt(HANDLE file, char* buffer, size_t n, uint64_t position) {
  OVERLAPPED where = at(position);
  DWORD got = 0;
  const auto wanted = static_cast<DWORD>(std::min(n, kMaxTransfer));
  if (::ReadFile(file, buffer, wanted, &got, &where)) return got;
  if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
  return std::nullopt;
}

bool writeAt(HANDLE file, const char* data, size_t n, uint64_t* position) {
  while (n > 0) {
    OVERLAPPED where = at(*position);
    DWORD put = 0;
    const auto chunk = static_cast<DWORD>(std::min(n, kMaxTransfer));
    if (!::WriteFile(file, data, chunk, &put, &where) || put == 0) return false;
    data += put;
    n -= put;
    *position += put;
  }
  return true;
}

class WindowsReadableFile final : public ReadableFile {
 public:
  explicit WindowsReadableFile(HANDLE file) : file_(file) {}
  ~WindowsReadableFile() override { closeOnce(file_); }
  WindowsReadableFile(const WindowsReadableFile&) = delete;
  WindowsReadableFile& operator=(const WindowsReadableFile&) = delete;

  std::optional<size_t> read(char* buffer, size_t n) override {
    const std::optional<size_t> got = readAt(file_, buffer, n, position_);
    if (got) position_ += *got;
    return got;
  }

  bool seek(uint64_t position) override {
    position_ = position;
    return true;
  }

  std::optional<uint64_t> size() override {
    LARGE_INTEGER bytes;
    if (!::GetFileSizeEx(file_, &bytes)) return std::nullopt;
    return static_cast<uint64_t>(bytes.QuadPart);
  }

  std::optional<FileFacts> facts() override { return factsOf(file_); }

  bool close() override { return closeOnce(file_); }

 private:
  HANDLE file_;
  uint64_t position_ = 0;
};

class WindowsWritableFile final : public WritableFile {
 public:
  explicit WindowsWritableFile(HANDLE file) : file_(file) {}
  ~WindowsWritableFile() override { closeOnce(file_); }
  WindowsWritableFile(const WindowsWritableFile&) = delete;
  WindowsWritableFile& operator=(const WindowsWritableFile&) = delete;

  bool write(const char* data, size_t n) override { return writeAt(file_, data, n, &position_); }

  bool seek(uint64_t position) override {
    position_ = position;
    return true;
  }

  // Windows cannot make a folder's names durable on their own; the file
  // system journals them with the file's metadata.
  bool sync() override { return ::FlushFileBuffers(file_) != 0; }

  bool truncate(uint64_t size) override {
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFilePointerEx(file_, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file_);
  }

  // An allocation smaller than the file would cut it, so only growth is
  // asked for: a file already as large has its room.
  Reservation reserve(uint64_t size) override {
    LARGE_INTEGER current;
    if (!::GetFileSizeEx(file_, &current)) return Reservation::kUnsupported;
    if (size <= static_cast<uint64_t>(current.QuadPart)) return Reservation::kReserved;
    FILE_ALLOCATION_INFO allocation;
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    if (::SetFileInformationByHandle(file_, FileAllocationInfo, &allocation, sizeof allocation)) {
      return Reservation::kReserved;
    }
    return ::GetLastError() == ERROR_DISK_FULL ? Reservation::kNoSpace : Reservation::kUnsupported;
  }

  std::optional<FileFacts> facts() override { return factsOf(file_); }

  std::unique_ptr<ReadableFile> readBack() override {
    HANDLE copy = INVALID_HANDLE_VALUE;
    HANDLE self = ::GetCurrentProcess();
    if (!::DuplicateHandle(self, file_, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      return nullptr;
    }
    return std::make_unique<WindowsReadableFile>(copy);
  }

  bool close() override { return closeOnce(file_); }

 private:
  HANDLE file_;
  uint64_t position_ = 0;
};

template <typename File>
Opened<File> failedOpen(OpenError error) {
  Opened<File> opened;
  opened.error = error;
  return opened;
}

OpenError openError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return OpenError::kNotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return OpenError::kExists;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return OpenError::kInUse;
    default:
      return OpenError::kOther;
  }
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::char_traits<char>::length(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char c = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

// Whether Windows takes `name` for a device wherever it stands: CON, PRN,
// AUX, NUL, COM1 to COM9 and LPT1 to LPT9 (also with ¹, ² or ³), in any
// letter case, with any extension, and with spaces before it.
bool isDeviceName(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  std::string stem = path.substr(slash == std::string::npos ? 0 : slash + 1);
  stem = stem.substr(0, stem.find_first_of(".:"));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (equalsIgnoringCase(stem, device)) return true;
  }
  if (stem.size() < 4) return false;
  const std::string port = stem.substr(0, 3);
  if (!equalsIgnoringCase(port, "COM") && !equalsIgnoringCase(port, "LPT")) return false;
  const std::string number = stem.substr(3);
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

// A handle may only be used as a file when it is one: a name such as
// "\\.\pipe\x" or a console leads elsewhere.
template <typename File>
Opened<File> judged(HANDLE handle, bool created) {
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return failedOpen<File>(OpenError::kIsDevice);
  }
  Opened<File> opened;
  if constexpr (std::is_same_v<File, ReadableFile>) {
    opened.file = std::make_unique<WindowsReadableFile>(handle);
  } else {
    opened.file = std::make_unique<WindowsWritableFile>(handle);
  }
  opened.created = created;
  return opened;
}

std::wstring fullPathOf(const std::wstring& path) {
  DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  for (;;) {
    if (size == 0) return {};
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length < size) {
      full.resize(length);
      return full;
    }
    size = length;
  }
}

// The name as the file functions take it at any length: a full path in
// the "\\?\" form, which the system passes on without changing it.
std::wstring extendedPath(const std::wstring& path) {
  const std::wstring full = fullPathOf(path);
  if (full.empty()) return path;
  // NOLINTNEXTLINE(performance-no-automatic-move): a copy of a name, once per open.
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

class WindowsFolderLock final : public FolderLock {
 public:
  explicit WindowsFolderLock(HANDLE mutex) : mutex_(mutex) {}
  ~WindowsFolderLock() override {
    if (mutex_ == nullptr) return;
    ::ReleaseMutex(mutex_);
    ::CloseHandle(mutex_);
  }
  WindowsFolderLock(const WindowsFolderLock&) = delete;
  WindowsFolderLock& operator=(const WindowsFolderLock&) = delete;

 private:
  HANDLE mutex_;
};

class WindowsDisk final : public Disk {
 public:
  Opened<ReadableFile> openInput(const std::string& name) override {
    if (isDeviceName(name)) return failedOpen<ReadableFile>(OpenError::kIsDevice);
    // Backup semantics let a directory open too, to be told apart from a
    // file that may not be read.
    HANDLE file = ::CreateFileW(path(name).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failedOpen<ReadableFile>(openError(::GetLastError()));
    return judged<ReadableFile>(file, false);
  }

  Opened<WritableFile> openWorkingFile(const std::string& name, uint32_t /*permissions*/,
                                       bool mustBeNew) override {
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
    const std::wstring native = path(name);
    HANDLE file = ::CreateFileW(native.c_str(), kAccess, kShareAll, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool created = file != INVALID_HANDLE_VALUE;
    if (!created && ::GetLastError() == ERROR_FILE_EXISTS && !mustBeNew) {
      file = ::CreateFileW(native.c_str(), kAccess, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) return failedOpen<WritableFile>(openError(::GetLastError()));
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(file, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      ::CloseHandle(file);
      return failedOpen<WritableFile>(OpenError::kIsLink);
    }
    return judged<WritableFile>(file, created);
  }

  Opened<WritableFile> openForReplacing(const std::string& name) override {
    if (isDeviceName(name)) return failedOpen<WritableFile>(OpenError::kIsDevice);
    // The handle reads the attributes too, for the facts.
    HANDLE file = ::CreateFileW(path(name).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failedOpen<WritableFile>(openError(::GetLastError()));
    return judged<WritableFile>(file, false);
  }

  bool removeFile(const std::string& name) override {
    return ::DeleteFileW(path(name).c_str()) != 0;
  }

  // Windows has no call that flushes a folder's names: NTFS journals them
  // with the files' own metadata, which FlushFileBuffers makes durable.
  bool syncFolder() override { return true; }

  // The folder becomes the base of every later name instead of the current
  // directory, which Windows keeps to 260 characters. "D:" alone is the
  // current directory of drive D:.
  bool changeDirectory(const std::string& directory) override {
    std::wstring full = fullPathOf(toUtf16(directory));
    if (full.empty()) return false;
    if (full.back() != L'\\') full.push_back(L'\\');
    const DWORD attributes = ::GetFileAttributesW(extendedPath(full).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return false;
    }
    base_ = full;
    return true;
  }

  // A mutex named after the folder's identity, whatever name it is reached
  // by. The system abandons it when the process ends, and the next run
  // takes it over.
  std::unique_ptr<FolderLock> lockFolder(LockWait wait) override {
    HANDLE folder = ::CreateFileW(path(".").c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return std::make_unique<WindowsFolderLock>(nullptr);
    const std::optional<FileFacts> facts = factsOf(folder);
    ::CloseHandle(folder);
    if (!facts) return std::make_unique<WindowsFolderLock>(nullptr);
    wchar_t name[64];
    // NOLINTNEXTLINE(cert-err33-c): the name fits, at most 48 characters.
    std::swprintf(name, 64, L"Local\\brennick-%llx-%llx",
                  static_cast<unsigned long long>(facts->identity.volume),
                  static_cast<unsigned long long>(facts->identity.index));
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name);
    if (mutex == nullptr) return std::make_unique<WindowsFolderLock>(nullptr);
    const DWORD waited = ::WaitForSingleObject(mutex, wait == LockWait::kYes ? INFINITE : 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
      return std::make_unique<WindowsFolderLock>(mutex);
    }
    ::CloseHandle(mutex);
    if (waited == WAIT_TIMEOUT) return nullptr;
    return std::make_unique<WindowsFolderLock>(nullptr);
  }

  std::optional<std::vector<std::string>> listFolder() override {
    WIN32_FIND_DATAW entry;
    HANDLE search = ::FindFirstFileExW(path("*").c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
      return std::nullopt;
    }
    std::vector<std::string> names;
    do {
      const std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") names.push_back(toUtf8(name));
    } while (::FindNextFileW(search, &entry));
    const bool complete = ::GetLastError() == ERROR_NO_MORE_FILES;
    ::FindClose(search);
    if (!complete) return std::nullopt;
    return names;
  }

  char separator() const override { return '\\'; }

 private:
  // `name` in the base folder, as the file functions take it.
  std::wstring path(const std::string& name) const { return extendedPath(base_ + toUtf16(name)); }

  std::wstring base_;  // empty, or a full path that ends in a backslash
};

}  // namespace

Disk& systemDisk() {
  static WindowsDisk disk;
  return disk;
}

}  // namespace brennick
