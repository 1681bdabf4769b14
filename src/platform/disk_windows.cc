// The disk on Windows: Win32 file handles, 64-bit offsets, the "W" calls.
//
// Names arrive as UTF-8 and are converted to UTF-16 in one place, path(),
// which also makes them full paths of the "\\?\" form: no name is limited
// to 260 characters, and no name is mapped to a look-alike of another file.
//
// Windows has no access bits, owners or groups of the POSIX kind: a file
// carries an access list, which a new file inherits from its folder. Where
// the interface asks for those, the answers below say so.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/disk.h"
#include "platform/test_switches.h"
#include "platform/utf16_windows.h"
#include "platform/windows_api.h"
// After windows.h, which it needs.
#include <winioctl.h>

namespace brennick {
namespace {

// Other programs may read, write, rename or delete the files while the run
// holds them open: the run judges files by their handles, and a program
// that wants a file for itself opens it without sharing.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ReadFile and WriteFile take a 32-bit count.
constexpr size_t kMaxTransfer = size_t{1} << 30;

// The byte that lock() locks: far beyond the end of any file, so that the
// lock never blocks the reads and writes of other handles, and within the
// signed 64-bit offsets of POSIX locks, so that where Windows locks become
// POSIX locks (a Samba share, wine) every system on the file sees it.
constexpr uint64_t kLockOffset = 0x7FFFFFFFFFFFFFFE;

// ERROR_DISK_QUOTA_EXCEEDED, which not every SDK's headers define.
constexpr DWORD kDiskQuotaExceeded = 1295;

// FILETIME counts in units of 100 ns.
constexpr int64_t kUnitsPerSecond = 10000000;

bool closeOnce(HANDLE& file) {
  if (file == INVALID_HANDLE_VALUE) return true;
  HANDLE closing = file;
  file = INVALID_HANDLE_VALUE;
  return ::CloseHandle(closing) != 0;
}

uint64_t joined(DWORD high, DWORD low) { return (uint64_t{high} << 32) | low; }

int64_t timeOf(int64_t units) {
  return testSwitch("BRENNICK_TEST_COARSE_TIME") ? units - units % kUnitsPerSecond : units;
}

// Volume serial and file index. ReFS numbers its files with 128 bits, of
// which the 64-bit index of GetFileInformationByHandle keeps only a part
// that need not be unique; FileIdInfo has all of them. Their upper half,
// 0 on NTFS, goes into the volume, so that two files of one volume never
// share an identity and NTFS files have the same one either way.
FileIdentity identityOf(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity identity{info.dwVolumeSerialNumber, joined(info.nFileIndexHigh, info.nFileIndexLow)};
  FILE_ID_INFO id;
  if (::GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
    uint64_t high = 0;
    std::memcpy(&identity.index, id.FileId.Identifier, sizeof identity.index);
    std::memcpy(&high, id.FileId.Identifier + sizeof identity.index, sizeof high);
    identity.volume ^= high;
  }
  return identity;
}

// A symbolic link, a junction or a mount point, opened as itself. Other
// reparse points (deduplicated files, cloud files) are files whose data a
// filter supplies. A tag that cannot be read counts as a link.
bool isLink(HANDLE file, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) return true;
  return IsReparseTagNameSurrogate(tag.ReparseTag) != 0;
}

// The update sequence number of the file's last change in the volume's
// change journal (NTFS, ReFS). Unlike the change times it does not depend on
// the clock's resolution. 0 where the volume keeps no journal.
uint64_t changeNumberOf(HANDLE file) {
  // A record of version 2 or 3 with a name of at most 255 characters.
  alignas(8) char record[1024];
  DWORD got = 0;
  if (!::DeviceIoControl(file, FSCTL_READ_FILE_USN_DATA, nullptr, 0, record, sizeof record, &got,
                         nullptr)) {
    return 0;
  }
  // Version 2 numbers files with 64 bits, version 3 with 128: the number
  // of the change stands after the file's and its folder's.
  WORD major = 0;
  if (got < 8) return 0;
  std::memcpy(&major, record + 4, sizeof major);
  const size_t at = major == 2 ? 24 : major == 3 ? 40 : 0;
  int64_t usn = 0;
  if (at == 0 || got < at + sizeof usn) return 0;
  std::memcpy(&usn, record + at, sizeof usn);
  return static_cast<uint64_t>(usn);
}

// ReFS writes an overwritten block elsewhere where the block is shared
// with another file (a clone) or checked by an integrity stream: a replace
// may need room for every block anew, as on other copy-on-write systems.
FileSystemKind fileSystemOf(HANDLE file) {
  wchar_t name[MAX_PATH + 1];
  if (!::GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, nullptr, name,
                                       MAX_PATH + 1)) {
    return FileSystemKind::kOrdinary;
  }
  return equalIgnoringCase(toUtf8(name), "ReFS") ? FileSystemKind::kCopyOnWrite
                                                 : FileSystemKind::kOrdinary;
}

std::optional<FileFacts> factsOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file, &info)) return std::nullopt;
  FileFacts facts;
  facts.identity = identityOf(file, info);
  facts.regular = ::GetFileType(file) == FILE_TYPE_DISK &&
                  (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                  !isLink(file, info.dwFileAttributes);
  facts.links = info.nNumberOfLinks;
  facts.size = joined(info.nFileSizeHigh, info.nFileSizeLow);
  facts.modified = timeOf(static_cast<int64_t>(
      joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)));
  // The change time moves with every change of the file, its attributes
  // and names included; some file systems (FAT) keep none.
  FILE_BASIC_INFO basic;
  if (::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    facts.statusChanged = timeOf(basic.ChangeTime.QuadPart);
  }
  facts.changeNumber = changeNumberOf(file);
  // Whoever may open a file for writing may use it: the access list, not an
  // owner, decides that. There are no access bits, owners or groups to
  // compare, so they stay 0 on every file alike.
  facts.ownedByUser = true;
  facts.owner = 0;
  facts.group = 0;
  facts.permissions = 0;
  facts.fileSystem = fileSystemOf(file);
  return facts;
}

OVERLAPPED at(uint64_t position) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(position);
  where.OffsetHigh = static_cast<DWORD>(position >> 32);
  return where;
}

// The name of the open file as the system has it now, in the "\\?\" form.
std::wstring finalPathOf(HANDLE file, DWORD volumeName) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(
        file, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED | volumeName);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);
  }
}

// One open file, for reading alone or for reading and writing: a handle
// opened for reading refuses every write.
class WindowsFile final : public WritableFile {
 public:
  WindowsFile(HANDLE file, bool writable) : file_(file), writable_(writable) {}
  ~WindowsFile() override { closeOnce(file_); }
  WindowsFile(const WindowsFile&) = delete;
  WindowsFile& operator=(const WindowsFile&) = delete;

  // Positioned reads and writes through the offset in OVERLAPPED: no file
  // pointer is shared or moved, so two handles never move each other.
  std::optional<size_t> readAt(uint64_t offset, char* buffer, size_t n) override {
    OVERLAPPED where = at(offset);
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min(n, kMaxTransfer));
    if (::ReadFile(file_, buffer, wanted, &got, &where)) return got;
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    return std::nullopt;
  }

  std::optional<FileFacts> facts() override { return factsOf(file_); }

  bool close() override { return closeOnce(file_); }

  bool writeAt(uint64_t offset, const char* data, size_t n) override {
    if (!writable_) return false;
    while (n > 0) {
      OVERLAPPED where = at(offset);
      DWORD put = 0;
      const auto chunk = static_cast<DWORD>(std::min(n, kMaxTransfer));
      if (!::WriteFile(file_, data, chunk, &put, &where) || put == 0) return false;
      data += put;
      n -= put;
      offset += put;
    }
    return true;
  }

  // A file's name needs no sync of its own: NTFS journals names with the
  // file's metadata, which FlushFileBuffers makes durable.
  bool sync() override { return writable_ && ::FlushFileBuffers(file_) != 0; }

  bool truncate(uint64_t size) override {
    if (!writable_) return false;
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFileInformationByHandle(file_, FileEndOfFileInfo, &end, sizeof end) != 0;
  }

  // Windows has no copy between two open files: CopyFileEx copies by name
  // into a file it makes itself, and offloaded copies need a storage array
  // that does them. The caller moves the bytes itself.
  uint64_t copyFrom(ReadableFile& /*source*/, uint64_t /*from*/, uint64_t /*to*/,
                    uint64_t /*n*/) override {
    return 0;
  }

  // The block cloning of ReFS (FSCTL_DUPLICATE_EXTENTS_TO_FILE) is not
  // used: it takes whole clusters at aligned offsets between files of one
  // volume with the same integrity setting, and a scenario of a few
  // megabytes costs little to copy. The bytes are copied instead, with
  // room for all of them (see fileSystemOf).
  std::optional<uint64_t> cloneFrom(ReadableFile& /*source*/, uint64_t /*n*/) override { return 0; }

  // An allocation smaller than the file would cut it, so only growth is
  // asked for. A file already allocated as large has its room; one as large
  // but with less allocated (sparse or compressed) cannot be given more
  // without cutting it.
  Outcome reserve(uint64_t size) override {
    if (!writable_) return Outcome::kUnsupported;
    FILE_STANDARD_INFO standard;
    if (!::GetFileInformationByHandleEx(file_, FileStandardInfo, &standard, sizeof standard)) {
      return Outcome::kUnsupported;
    }
    if (size <= static_cast<uint64_t>(standard.AllocationSize.QuadPart)) return Outcome::kDone;
    if (size <= static_cast<uint64_t>(standard.EndOfFile.QuadPart)) return Outcome::kUnsupported;
    FILE_ALLOCATION_INFO allocation;
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    if (::SetFileInformationByHandle(file_, FileAllocationInfo, &allocation, sizeof allocation)) {
      return Outcome::kDone;
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ||
                   error == kDiskQuotaExceeded
               ? Outcome::kFailed
               : Outcome::kUnsupported;
  }

  // What the user may still write to the file's folder, quotas included,
  // found through the name the system has for the open file.
  std::optional<uint64_t> freeSpace() override {
    for (const DWORD volumeName : {VOLUME_NAME_DOS, VOLUME_NAME_GUID}) {
      std::wstring folder = finalPathOf(file_, volumeName);
      const size_t slash = folder.find_last_of(L'\\');
      if (slash == std::wstring::npos) continue;
      folder.resize(slash + 1);
      ULARGE_INTEGER available;
      if (::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) {
        return available.QuadPart;
      }
    }
    return std::nullopt;
  }

  // No access bits to set: a new file takes its folder's access list, as
  // every file that a program makes there does.
  Outcome setPermissions(uint32_t /*permissions*/) override { return Outcome::kUnsupported; }

  // The facts carry no owner or group to give (see factsOf), and giving a
  // file to another user takes a privilege (SeRestorePrivilege) that users
  // do not hold.
  Outcome setOwner(uint64_t /*owner*/, uint64_t /*group*/) override {
    return Outcome::kUnsupported;
  }

  // A file's access list, streams and extended attributes are not copied:
  // the backup inherits its folder's list, as the original did unless
  // someone set it, and holds the bytes alone.
  Outcome copyAttributes(ReadableFile& /*source*/) override { return Outcome::kUnsupported; }

  // LockFileEx on one byte: exclusive, held by this handle and dropped by
  // the system when the handle is closed or the process ends.
  Locking lock() override {
    if (testSwitch("BRENNICK_TEST_NO_LOCKS")) return Locking::kUnsupported;
    OVERLAPPED where = at(kLockOffset);
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
    if (::LockFileEx(file_, flags, 0, 1, 0, &where)) return Locking::kLocked;
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return Locking::kHeld;
    // ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION: no byte-range locks here.
    return Locking::kUnsupported;
  }

  // Windows has no call that drops what it caches of one file (only a
  // handle opened without buffering goes past the cache), and the only
  // file systems that need it, those in user programs, are not told apart
  // here (fileSystemOf).
  Outcome dropCache() override { return Outcome::kUnsupported; }

 private:
  HANDLE file_;
  bool writable_;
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
    // A link that loops leads to no file.
    case ERROR_CANT_RESOLVE_FILENAME:
    // A name being removed names no file any more.
    case ERROR_DELETE_PENDING:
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

// Whether Windows takes `name` for a device wherever it stands: CON, PRN,
// AUX, NUL, COM1 to COM9 and LPT1 to LPT9 (also with ¹, ² or ³), in any
// letter case, with any extension, and with spaces before it.
bool isDeviceName(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  std::string stem = path.substr(slash == std::string::npos ? 0 : slash + 1);
  stem = stem.substr(0, stem.find_first_of(".:"));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (equalIgnoringCase(stem, device)) return true;
  }
  if (stem.size() < 4) return false;
  const std::string port = stem.substr(0, 3);
  if (!equalIgnoringCase(port, "COM") && !equalIgnoringCase(port, "LPT")) return false;
  const std::string number = stem.substr(3);
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

// A handle may only be used as a file when it is one: a name such as
// "\\.\pipe\x" or a console leads elsewhere.
template <typename File>
Opened<File> judged(HANDLE handle, bool writable) {
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return failedOpen<File>(OpenError::kIsDevice);
  }
  return {std::make_unique<WindowsFile>(handle, writable), OpenError::kNone};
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
// the "\\?\" form, which the system passes on without changing it. The
// full path drops the dots and blanks at the end of a name, as Windows
// does with every name it is given.
std::wstring extendedPath(const std::wstring& path) {
  const std::wstring full = fullPathOf(path);
  if (full.empty()) return path;
  // NOLINTNEXTLINE(performance-no-automatic-move): a copy of a name, once per open.
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// `name` without what Windows drops from it: a "::$DATA" at its end, which
// names the file's own bytes, and dots and blanks at the end.
std::string withoutDroppedEnd(std::string name) {
  constexpr char kDataStream[] = "::$DATA";
  if (endsWithIgnoringCase(name, kDataStream)) name.resize(name.size() - (sizeof kDataStream - 1));
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return name;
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
  // Backup semantics let a directory open too, so that its facts tell it
  // apart from a file that may not be read.
  Opened<ReadableFile> openInput(const std::string& name) override {
    if (isDeviceName(name)) return failedOpen<ReadableFile>(OpenError::kIsDevice);
    HANDLE file = ::CreateFileW(path(name).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failedOpen<ReadableFile>(openError(::GetLastError()));
    Opened<WritableFile> opened = judged<WritableFile>(file, false);
    return {std::move(opened.file), opened.error};
  }

  // The replace reads the file back as well as writing it. A file with the
  // read-only attribute is refused also where the system would let the
  // open through (wine run as root), as Explorer and editors refuse it.
  Opened<WritableFile> openForReplacing(const std::string& name) override {
    if (isDeviceName(name)) return failedOpen<WritableFile>(OpenError::kIsDevice);
    HANDLE file = ::CreateFileW(path(name).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      // The read-only attribute, an access list that allows reading alone,
      // a write-protected medium.
      if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) {
        return failedOpen<WritableFile>(OpenError::kReadOnly);
      }
      return failedOpen<WritableFile>(openError(error));
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(file, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      ::CloseHandle(file);
      return failedOpen<WritableFile>(OpenError::kReadOnly);
    }
    return judged<WritableFile>(file, true);
  }

  // CREATE_NEW never replaces anything, and with the reparse point opened
  // as itself a link in the name's place, also one that leads nowhere,
  // takes the name instead of being followed. The file gets its folder's
  // access list: Windows files have no `permissions` to narrow.
  Opened<WritableFile> createNew(const std::string& name, uint32_t /*permissions*/) override {
    if (isDeviceName(name)) return failedOpen<WritableFile>(OpenError::kIsDevice);
    HANDLE file =
        ::CreateFileW(path(name).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failedOpen<WritableFile>(openError(::GetLastError()));
    return judged<WritableFile>(file, true);
  }

  // Any reparse point in the name's place is refused as a link: the files
  // the tool makes are plain ones, and a reparse point of another kind
  // (a cloud or deduplicated file) opened as itself may not hold its bytes.
  // A file with the read-only attribute is refused as openForReplacing
  // refuses it.
  Opened<WritableFile> openExisting(const std::string& name) override {
    if (isDeviceName(name)) return failedOpen<WritableFile>(OpenError::kIsDevice);
    HANDLE file = ::CreateFileW(path(name).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failedOpen<WritableFile>(openError(::GetLastError()));
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(file, &info)) {
      ::CloseHandle(file);
      return failedOpen<WritableFile>(OpenError::kOther);
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      ::CloseHandle(file);
      return failedOpen<WritableFile>(OpenError::kIsLink);
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      ::CloseHandle(file);
      return failedOpen<WritableFile>(OpenError::kReadOnly);
    }
    return judged<WritableFile>(file, true);
  }

  // Opens the name itself for its attributes alone, which no program's
  // sharing refuses.
  NameState lookUp(const std::string& name) override {
    if (isDeviceName(name)) return {NameState::Kind::kUnknown, {}};
    HANDLE file =
        ::CreateFileW(path(name).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                           error == ERROR_INVALID_NAME || error == ERROR_DELETE_PENDING;
      return {missing ? NameState::Kind::kMissing : NameState::Kind::kUnknown, {}};
    }
    BY_HANDLE_FILE_INFORMATION info;
    NameState state;
    if (::GetFileInformationByHandle(file, &info)) {
      state = {NameState::Kind::kPresent, identityOf(file, info)};
    }
    ::CloseHandle(file);
    return state;
  }

  bool removeFile(const std::string& name) override {
    if (isDeviceName(name)) return false;
    return ::DeleteFileW(path(name).c_str()) != 0;
  }

  // Windows has no call that flushes a folder's names: NTFS journals them
  // with the files' metadata, which FlushFileBuffers makes durable, and
  // other file systems (FAT) offer nothing at all.
  Outcome syncFolder() override { return Outcome::kUnsupported; }

  // The folder becomes the base of every later name instead of the current
  // directory, which Windows keeps to 260 characters. The current directory
  // never changes, so every path is found from the folder the process
  // started in, and "" goes back there. "D:" alone is the current directory
  // of drive D:.
  bool changeDirectory(const std::string& directory) override {
    if (directory.empty()) {
      base_.clear();
      return true;
    }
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
  // takes it over. Mutexes are seen by the runs of one session only; the
  // working files' own locks keep apart the runs of other sessions and
  // machines.
  std::unique_ptr<FolderLock> lockFolder(LockWait wait) override {
    if (testSwitch("BRENNICK_TEST_NO_LOCKS")) return std::make_unique<WindowsFolderLock>(nullptr);
    HANDLE folder = ::CreateFileW(path(".").c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return std::make_unique<WindowsFolderLock>(nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = ::GetFileInformationByHandle(folder, &info) != 0;
    const FileIdentity identity = known ? identityOf(folder, info) : FileIdentity{};
    ::CloseHandle(folder);
    if (!known) return std::make_unique<WindowsFolderLock>(nullptr);
    wchar_t name[64];
    // NOLINTNEXTLINE(cert-err33-c): the name fits, at most 48 characters.
    std::swprintf(name, 64, L"Local\\brennick-%llx-%llx",
                  static_cast<unsigned long long>(identity.volume),
                  static_cast<unsigned long long>(identity.index));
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

  // ReadDirectoryChangesW tells of writes only by folder, late (NTFS
  // reports a write once the file's metadata is flushed) and not at all on
  // many network shares: nothing cheap that would be reliable. The change
  // time and the change journal's number in the facts tell a change.
  std::unique_ptr<ChangeWatch> watch(ReadableFile& /*file*/) override { return nullptr; }

  bool mayNameOneFile(const std::string& a, const std::string& b) const override {
    return equalIgnoringCase(withoutDroppedEnd(a), withoutDroppedEnd(b));
  }

  // Windows opens a name in any letter case, with dots and blanks at its
  // end, and by a file's short name too; the folder lists the name the file
  // was made with.
  std::string storedName(const std::string& name) override {
    if (isDeviceName(name) || name.find_first_of("*?<>\"") != std::string::npos) return name;
    WIN32_FIND_DATAW entry;
    HANDLE search = ::FindFirstFileExW(path(name).c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return name;
    ::FindClose(search);
    const size_t slash = name.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    return folder + toUtf8(entry.cFileName);
  }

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
