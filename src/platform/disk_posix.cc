// The disk on POSIX systems: plain file descriptors, 64-bit offsets.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

// Every open: no descriptor leaks into other programs, no terminal becomes
// the controlling one, and no FIFO or device makes the open wait.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// The access bits a file may be created with.
constexpr mode_t kAccessBits = 0666;

bool closeOnce(int& fd) {
  if (fd < 0) return true;
  const int closing = fd;
  fd = -1;
  return ::close(closing) == 0;
}

std::optional<FileFacts> factsOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  FileFacts facts;
  facts.identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  facts.regular = S_ISREG(info.st_mode);
  facts.links = static_cast<uint64_t>(info.st_nlink);
  facts.size = static_cast<uint64_t>(info.st_size);
  facts.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  facts.ownedByUser = info.st_uid == ::geteuid();
  facts.permissions = static_cast<uint32_t>(info.st_mode & 07777);
  return facts;
}

// Reads from now on wait for data again, as they do on a regular file.
bool makeBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

std::optional<size_t> readSome(int fd, char* buffer, size_t n, uint64_t position) {
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, n, static_cast<off_t>(position));
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return std::nullopt;
  }
}

bool writeAll(int fd, const char* data, size_t n, uint64_t* position) {
  while (n > 0) {
    const ssize_t put = ::pwrite(fd, data, n, static_cast<off_t>(*position));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    n -= static_cast<size_t>(put);
    *position += static_cast<uint64_t>(put);
  }
  return true;
}

#ifdef __linux__
// What a kernel copy between two files may answer when it cannot copy
// between them at all, as opposed to failing on the way.
bool cannotCopyBetween(int error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP;
}
#endif

// Moves up to `n` bytes from `from` at `*fromPosition` to `to` at
// `*toPosition` inside the kernel, advancing both positions. Stops early at
// the end of the source, on any failure, or where the kernel cannot copy
// between the two; the caller then goes on with reads and writes, which see
// the failure again and report it for what it is.
uint64_t kernelCopy(int from, uint64_t* fromPosition, int to, uint64_t* toPosition, uint64_t n) {
#ifdef __linux__
  // Each call moves at most this much, which every kernel accepts.
  constexpr uint64_t kMaxCall = uint64_t{1} << 30;
  uint64_t moved = 0;
  bool useSendfile = false;
  while (moved < n) {
    const auto chunk = static_cast<size_t>(std::min(n - moved, kMaxCall));
    auto in = static_cast<off_t>(*fromPosition);
    auto out = static_cast<off_t>(*toPosition);
    ssize_t put = 0;
    if (useSendfile) {
      // sendfile writes at the target's own offset.
      put = ::lseek(to, out, SEEK_SET) < 0 ? -1 : ::sendfile(to, from, &in, chunk);
    } else {
      put = ::copy_file_range(from, &in, to, &out, chunk, 0);
    }
    if (put > 0) {
      moved += static_cast<uint64_t>(put);
      *fromPosition += static_cast<uint64_t>(put);
      *toPosition += static_cast<uint64_t>(put);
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
  (void)fromPosition;
  (void)to;
  (void)toPosition;
  (void)n;
  return 0;
#endif
}

// Reads at a position of its own, so that two handles on one descriptor's
// file never move each other.
class PosixReadableFile final : public ReadableFile {
 public:
  explicit PosixReadableFile(int fd) : fd_(fd) {}
  ~PosixReadableFile() override { closeOnce(fd_); }
  PosixReadableFile(const PosixReadableFile&) = delete;
  PosixReadableFile& operator=(const PosixReadableFile&) = delete;

  int descriptor() const { return fd_; }
  uint64_t& position() { return position_; }

  std::optional<size_t> read(char* buffer, size_t n) override {
    const std::optional<size_t> got = readSome(fd_, buffer, n, position_);
    if (got) position_ += *got;
    return got;
  }

  bool seek(uint64_t position) override {
    position_ = position;
    return true;
  }

  std::optional<uint64_t> size() override {
    const std::optional<FileFacts> facts = factsOf(fd_);
    if (!facts) return std::nullopt;
    return facts->size;
  }

  std::optional<FileFacts> facts() override { return factsOf(fd_); }

  bool close() override { return closeOnce(fd_); }

 private:
  int fd_;
  uint64_t position_ = 0;
};

// Makes the names in `directory` durable. A file system that cannot sync a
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
  // A file made by this run has its name made durable by sync() too: it may
  // be the only complete copy once its input is overwritten. `directory` is
  // empty for a file whose name was there before.
  PosixWritableFile(int fd, std::string directory) : fd_(fd), directory_(std::move(directory)) {}
  ~PosixWritableFile() override { closeOnce(fd_); }
  PosixWritableFile(const PosixWritableFile&) = delete;
  PosixWritableFile& operator=(const PosixWritableFile&) = delete;

  bool write(const char* data, size_t n) override { return writeAll(fd_, data, n, &position_); }

  bool seek(uint64_t position) override {
    position_ = position;
    return true;
  }

  bool sync() override {
    return ::fsync(fd_) == 0 && (directory_.empty() || syncDirectory(directory_));
  }

  uint64_t copyFrom(ReadableFile& source, uint64_t n) override {
    auto* file = dynamic_cast<PosixReadableFile*>(&source);
    if (file == nullptr) return 0;
    return kernelCopy(file->descriptor(), &file->position(), fd_, &position_, n);
  }

  bool truncate(uint64_t size) override { return ::ftruncate(fd_, static_cast<off_t>(size)) == 0; }

  Reservation reserve(uint64_t size) override {
#ifdef __linux__
    if (size == 0) return Reservation::kReserved;
    for (;;) {
      if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) {
        return Reservation::kReserved;
      }
      if (errno == EINTR) continue;
      return errno == ENOSPC || errno == EDQUOT ? Reservation::kNoSpace : Reservation::kUnsupported;
    }
#else
    (void)size;
    return Reservation::kUnsupported;
#endif
  }

  bool restrictPermissions(uint32_t permissions) override {
    const std::optional<FileFacts> facts = factsOf(fd_);
    return facts && ::fchmod(fd_, static_cast<mode_t>(facts->permissions & permissions)) == 0;
  }

  std::optional<FileFacts> facts() override { return factsOf(fd_); }

  std::unique_ptr<ReadableFile> readBack() override {
    const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    return std::make_unique<PosixReadableFile>(copy);
  }

  bool close() override { return closeOnce(fd_); }

 private:
  int fd_;
  std::string directory_;
  uint64_t position_ = 0;
};

OpenError openError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return OpenError::kNotFound;
    case EEXIST:
      return OpenError::kExists;
    case EISDIR:
    case ENXIO:
      return OpenError::kNotRegular;
    default:
      return OpenError::kOther;
  }
}

template <typename File>
Opened<File> failedOpen(OpenError error) {
  Opened<File> opened;
  opened.error = error;
  return opened;
}

class PosixFolderLock final : public FolderLock {
 public:
  explicit PosixFolderLock(int fd) : fd_(fd) {}
  ~PosixFolderLock() override { closeOnce(fd_); }
  PosixFolderLock(const PosixFolderLock&) = delete;
  PosixFolderLock& operator=(const PosixFolderLock&) = delete;

 private:
  int fd_;
};

class PosixDisk final : public Disk {
 public:
  Opened<ReadableFile> openInput(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
    // A link that loops leads to no file.
    if (fd < 0)
      return failedOpen<ReadableFile>(errno == ELOOP ? OpenError::kNotFound : openError(errno));
    if (!makeBlocking(fd)) {
      ::close(fd);
      return failedOpen<ReadableFile>(OpenError::kOther);
    }
    return {std::make_unique<PosixReadableFile>(fd), OpenError::kNone, false};
  }

  Opened<WritableFile> openWorkingFile(const std::string& path, uint32_t permissions,
                                       bool mustBeNew) override {
    constexpr int kFlags = O_RDWR | O_NOFOLLOW | kOpenFlags;
    const auto mode = static_cast<mode_t>(permissions & kAccessBits);
    int fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, mode);
    const bool created = fd >= 0;
    if (!created && errno == EEXIST && !mustBeNew) fd = ::open(path.c_str(), kFlags);
    if (fd < 0) {
      // O_NOFOLLOW fails a link in the last place with ELOOP.
      return failedOpen<WritableFile>(errno == ELOOP ? OpenError::kIsLink : openError(errno));
    }
    if (!makeBlocking(fd)) {
      ::close(fd);
      if (created) ::unlink(path.c_str());
      return failedOpen<WritableFile>(OpenError::kOther);
    }
    return {std::make_unique<PosixWritableFile>(fd, created ? directoryOf(path) : ""),
            OpenError::kNone, created};
  }

  Opened<WritableFile> openForReplacing(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_WRONLY | kOpenFlags);
    if (fd < 0) return failedOpen<WritableFile>(openError(errno));
    if (!makeBlocking(fd)) {
      ::close(fd);
      return failedOpen<WritableFile>(OpenError::kOther);
    }
    return {std::make_unique<PosixWritableFile>(fd, ""), OpenError::kNone, false};
  }

  bool removeFile(const std::string& path) override { return ::unlink(path.c_str()) == 0; }

  bool syncFolder() override { return syncDirectory("."); }

  // No backslash separates anything here: a directory part given with
  // backslashes names the same folders as with slashes.
  bool changeDirectory(const std::string& path) override {
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    return ::chdir(native.c_str()) == 0;
  }

  // The lock is on the folder itself, so that it outlives any of the
  // working files, and the system drops it with the process.
  std::unique_ptr<FolderLock> lockFolder(LockWait wait) override {
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::make_unique<PosixFolderLock>(-1);
    const int operation = LOCK_EX | (wait == LockWait::kYes ? 0 : LOCK_NB);
    for (;;) {
      if (::flock(fd, operation) == 0) return std::make_unique<PosixFolderLock>(fd);
      if (errno == EINTR) continue;
      const bool held = errno == EWOULDBLOCK;
      ::close(fd);
      // A file system without locks leaves nothing to wait for.
      return held ? nullptr : std::make_unique<PosixFolderLock>(-1);
    }
  }

  std::optional<std::vector<std::string>> listFolder() override {
    DIR* folder = ::opendir(".");
    if (folder == nullptr) return std::nullopt;
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    const bool complete = errno == 0;
    ::closedir(folder);
    if (!complete) return std::nullopt;
    return names;
  }
};

}  // namespace

Disk& systemDisk() {
  static PosixDisk disk;
  return disk;
}

}  // namespace brennick
