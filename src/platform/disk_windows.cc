// The disk on Windows: Win32 file handles, 64-bit offsets.
//
// Paths are the bytes of the command line in the process's ANSI code page,
// so they go to the ANSI ("A") calls unchanged: the system converts them with
// the same code page that produced them, and a double-byte name such as one
// under code page 932 names the file it named on the command line.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/disk.h"

namespace brennick {
namespace {

// Other programs may read, write, rename or delete the files while the run
// holds them open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ReadFile and WriteFile take a 32-bit count.
constexpr size_t kMaxTransfer = 1U << 30;

HANDLE openExisting(const std::string& path) {
  return ::CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Opens the file itself when it exists, so that it keeps its identity (links,
// attributes, security), and empties it; creates it otherwise.
HANDLE openEmptied(const std::string& path) {
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  if (!::SetEndOfFile(file)) {
    ::CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

std::optional<size_t> readSome(HANDLE file, char* buffer, size_t n) {
  DWORD got = 0;
  const auto wanted = static_cast<DWORD>(std::min(n, kMaxTransfer));
  if (!::ReadFile(file, buffer, wanted, &got, nullptr)) return std::nullopt;
  return static_cast<size_t>(got);
}

bool writeAll(HANDLE file, const char* data, size_t n) {
  while (n > 0) {
    DWORD put = 0;
    const auto chunk = static_cast<DWORD>(std::min(n, kMaxTransfer));
    if (!::WriteFile(file, data, chunk, &put, nullptr) || put == 0) return false;
    data += put;
    n -= put;
  }
  return true;
}

bool seekTo(HANDLE file, uint64_t position) {
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(position);
  return ::SetFilePointerEx(file, distance, nullptr, FILE_BEGIN) != 0;
}

bool closeOnce(HANDLE& file) {
  if (file == INVALID_HANDLE_VALUE) return true;
  HANDLE closing = file;
  file = INVALID_HANDLE_VALUE;
  return ::CloseHandle(closing) != 0;
}

class WindowsReadableFile final : public ReadableFile {
 public:
  explicit WindowsReadableFile(HANDLE file) : file_(file) {}
  ~WindowsReadableFile() override { closeOnce(file_); }
  WindowsReadableFile(const WindowsReadableFile&) = delete;
  WindowsReadableFile& operator=(const WindowsReadableFile&) = delete;

  std::optional<size_t> read(char* buffer, size_t n) override { return readSome(file_, buffer, n); }

  bool seek(uint64_t position) override { return seekTo(file_, position); }

  std::optional<uint64_t> size() override {
    LARGE_INTEGER bytes;
    if (!::GetFileSizeEx(file_, &bytes)) return std::nullopt;
    return static_cast<uint64_t>(bytes.QuadPart);
  }

  bool close() override { return closeOnce(file_); }

 private:
  HANDLE file_;
};

class WindowsWritableFile final : public WritableFile {
 public:
  explicit WindowsWritableFile(HANDLE file) : file_(file) {}
  ~WindowsWritableFile() override { closeOnce(file_); }
  WindowsWritableFile(const WindowsWritableFile&) = delete;
  WindowsWritableFile& operator=(const WindowsWritableFile&) = delete;

  bool write(const char* data, size_t n) override { return writeAll(file_, data, n); }

  bool seek(uint64_t position) override { return seekTo(file_, position); }

  bool sync() override { return ::FlushFileBuffers(file_) != 0; }

  bool close() override { return closeOnce(file_); }

 private:
  HANDLE file_;
};

bool isDirectory(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  return ::GetFileInformationByHandle(file, &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

struct FileIdentity {
  DWORD volume;
  DWORD indexHigh;
  DWORD indexLow;
};

// Opens the file without asking for any access, which works even where the
// file's contents may not be read.
std::optional<FileIdentity> identify(const std::string& path) {
  HANDLE file = ::CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = ::GetFileInformationByHandle(file, &info) != 0;
  ::CloseHandle(file);
  if (!known) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

bool copyContents(HANDLE from, HANDLE to) {
  std::vector<char> buffer(size_t{1} << 20);
  for (;;) {
    const std::optional<size_t> got = readSome(from, buffer.data(), buffer.size());
    if (!got) return false;
    if (*got == 0) return true;
    if (!writeAll(to, buffer.data(), *got)) return false;
  }
}

class WindowsDisk final : public Disk {
 public:
  std::unique_ptr<ReadableFile> openForReading(const std::string& path) override {
    // A directory cannot be opened without FILE_FLAG_BACKUP_SEMANTICS; the
    // test below guards against file systems that allow it all the same.
    HANDLE file = openExisting(path);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    if (isDirectory(file)) {
      closeOnce(file);
      return nullptr;
    }
    return std::make_unique<WindowsReadableFile>(file);
  }

  std::unique_ptr<WritableFile> createForWriting(const std::string& path) override {
    HANDLE file = openEmptied(path);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<WindowsWritableFile>(file);
  }

  // The volume serial number and the file index name a file whatever the
  // letter case, the short (8.3) name or the hard link it is reached by.
  bool sameFile(const std::string& a, const std::string& b) override {
    const std::optional<FileIdentity> first = identify(a);
    const std::optional<FileIdentity> second = identify(b);
    return first && second && first->volume == second->volume &&
           first->indexHigh == second->indexHigh && first->indexLow == second->indexLow;
  }

  // Unlike CopyFile, which may replace the target by a new file, this writes
  // into the target itself.
  bool copyFile(const std::string& from, const std::string& to) override {
    HANDLE source = openExisting(from);
    if (source == INVALID_HANDLE_VALUE) return false;
    HANDLE target = openEmptied(to);
    bool copied = target != INVALID_HANDLE_VALUE && copyContents(source, target) &&
                  ::FlushFileBuffers(target) != 0;
    copied = closeOnce(target) && copied;
    closeOnce(source);
    return copied;
  }

  bool removeFile(const std::string& path) override { return ::DeleteFileA(path.c_str()) != 0; }

  // A path such as "D:" moves to the current directory of drive D:, and
  // "D:\games\" to that directory on D:; either way D: becomes the current
  // drive.
  bool changeDirectory(const std::string& path) override {
    return ::SetCurrentDirectoryA(path.c_str()) != 0;
  }
};

}  // namespace

Disk& systemDisk() {
  static WindowsDisk disk;
  return disk;
}

bool isSystemLeadByte(unsigned char byte) { return ::IsDBCSLeadByte(byte) != 0; }

char nativeSeparator() { return '\\'; }

std::string nativeDirectory(const std::string& directory) { return directory; }

}  // namespace brennick
