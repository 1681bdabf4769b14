// The disk on POSIX systems: plain file descriptors, 64-bit offsets.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/disk.h"

namespace brennick {
namespace {

std::optional<size_t> readSome(int fd, char* buffer, size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return std::nullopt;
  }
}

bool writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, data, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

bool seekTo(int fd, uint64_t position) {
  return ::lseek(fd, static_cast<off_t>(position), SEEK_SET) >= 0;
}

#ifdef __linux__
// What a kernel copy between two files may answer when it cannot copy
// between them at all, as opposed to failing on the way.
bool cannotCopyBetween(int error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP;
}
#endif

// Moves up to `n` bytes from `from` to `to` inside the kernel, at and
// advancing both descriptors' positions. Stops early at the end of the source,
// on any failure, or where the kernel cannot copy between the two; the caller
// then goes on with read and write, which see the failure again and report it
// for what it is.
uint64_t kernelCopy(int from, int to, uint64_t n) {
#ifdef __linux__
  // Each call moves at most this much, which every kernel accepts.
  constexpr uint64_t kMaxCall = uint64_t{1} << 30;
  uint64_t moved = 0;
  bool useSendfile = false;
  while (moved < n) {
    const auto chunk = static_cast<size_t>(std::min(n - moved, kMaxCall));
    const ssize_t put = useSendfile ? ::sendfile(to, from, nullptr, chunk)
                                    : ::copy_file_range(from, nullptr, to, nullptr, chunk, 0);
    if (put > 0) {
      moved += static_cast<uint64_t>(put);
    } else if (put == 0) {
      break;
    } else if (errno != EINTR) {
      if (useSendfile || !cannotCopyBetween(errno)) break;
      useSendfile = true;
    }
  }
  return moved;
#else
  (void)from;
  (void)to;
  (void)n;
  return 0;
#endif
}

bool closeOnce(int& fd) {
  if (fd < 0) return true;
  const int closing = fd;
  fd = -1;
  return ::close(closing) == 0;
}

class PosixReadableFile final : public ReadableFile {
 public:
  explicit PosixReadableFile(int fd) : fd_(fd) {}

  int descriptor() const { return fd_; }

  ~PosixReadableFile() override { closeOnce(fd_); }
  PosixReadableFile(const PosixReadableFile&) = delete;
  PosixReadableFile& operator=(const PosixReadableFile&) = delete;

  std::optional<size_t> read(char* buffer, size_t n) override { return readSome(fd_, buffer, n); }

  bool seek(uint64_t position) override { return seekTo(fd_, position); }

  std::optional<uint64_t> size() override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return std::nullopt;
    return static_cast<uint64_t>(info.st_size);
  }

  bool close() override { return closeOnce(fd_); }

 private:
  int fd_;
};

// Makes a new name in `directory` durable. A file system that cannot sync a
// directory, or a directory that may not be read, leaves nothing more to do.
bool syncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES;
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
  return ::close(fd) == 0 && synced;
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

class PosixWritableFile final : public WritableFile {
 public:
  // `directory` holds the file's name, which sync() makes durable too: the
  // file may be the only complete copy once its input is overwritten.
  PosixWritableFile(int fd, std::string directory) : fd_(fd), directory_(std::move(directory)) {}
  ~PosixWritableFile() override { closeOnce(fd_); }
  PosixWritableFile(const PosixWritableFile&) = delete;
  PosixWritableFile& operator=(const PosixWritableFile&) = delete;

  bool write(const char* data, size_t n) override { return writeAll(fd_, data, n); }

  bool seek(uint64_t position) override { return seekTo(fd_, position); }

  bool sync() override { return ::fsync(fd_) == 0 && syncDirectory(directory_); }

  uint64_t copyFrom(ReadableFile& source, uint64_t n) override {
    const auto* file = dynamic_cast<PosixReadableFile*>(&source);
    return file == nullptr ? 0 : kernelCopy(file->descriptor(), fd_, n);
  }

  bool close() override { return closeOnce(fd_); }

 private:
  int fd_;
  std::string directory_;
};

bool isDirectory(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

// Copies from the descriptors' positions up to the end of `from`: through
// the kernel as far as it goes, then through a buffer.
bool copyContents(int from, int to) {
  kernelCopy(from, to, UINT64_MAX);
  constexpr size_t kBufferSize = size_t{256} << 10;
  // Left uninitialised: after a complete kernel copy it is never touched.
  const std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  for (;;) {
    const std::optional<size_t> got = readSome(from, buffer.get(), kBufferSize);
    if (!got) return false;
    if (*got == 0) return true;
    if (!writeAll(to, buffer.get(), *got)) return false;
  }
}

// Ends the file where its position stands.
bool cutAtPosition(int fd) {
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  return end >= 0 && ::ftruncate(fd, end) == 0;
}

class PosixDisk final : public Disk {
 public:
  std::unique_ptr<ReadableFile> openForReading(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (isDirectory(fd)) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<PosixReadableFile>(fd);
  }

  std::unique_ptr<WritableFile> createForWriting(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixWritableFile>(fd, directoryOf(path));
  }

  bool sameFile(const std::string& a, const std::string& b) override {
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) {
      // Where nothing is, or nothing can be opened either, there is no file
      // to share; any other failure leaves the question open.
      return errno != ENOENT && errno != ENOTDIR && errno != ELOOP && errno != ENAMETOOLONG;
    }
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }

  bool copyFile(const std::string& from, const std::string& to) override {
    int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return false;
    // Overwritten in place and then cut to length rather than emptied first:
    // the file keeps its blocks, which spares the file system freeing and
    // allocating them all again.
    int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    bool copied = target >= 0 && copyContents(source, target) && cutAtPosition(target) &&
                  ::fsync(target) == 0;
    copied = closeOnce(target) && copied;
    closeOnce(source);
    return copied;
  }

  bool removeFile(const std::string& path) override { return ::unlink(path.c_str()) == 0; }

  bool changeDirectory(const std::string& path) override { return ::chdir(path.c_str()) == 0; }
};

}  // namespace

Disk& systemDisk() {
  static PosixDisk disk;
  return disk;
}

bool isSystemLeadByte(unsigned char /*byte*/) { return false; }

char nativeSeparator() { return '/'; }

std::string nativeDirectory(const std::string& directory) {
  std::string native = directory;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

}  // namespace brennick
