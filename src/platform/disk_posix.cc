// The disk on POSIX systems: plain file descriptors, 64-bit offsets.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/disk.h"
#include "platform/test_switches.h"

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

FileSystemKind fileSystemOf(int fd) {
#ifdef __linux__
  // The magic numbers of the file systems whose overwrites are not plain.
  constexpr long kBtrfs = 0x9123683E;
  constexpr long kXfs = 0x58465342;
  constexpr long kZfs = 0x2FC12FC1;
  constexpr long kBcachefs = 0xCA451A4E;
  constexpr long kFuse = 0x65735546;
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return FileSystemKind::kOrdinary;
  const auto type = static_cast<long>(info.f_type);
  if (type == kFuse) return FileSystemKind::kUserSpace;
  if (type == kBtrfs || type == kXfs || type == kZfs || type == kBcachefs) {
    return FileSystemKind::kCopyOnWrite;
  }
#else
  (void)fd;
#endif
  return FileSystemKind::kOrdinary;
}

int64_t nanoseconds(const struct timespec& time) {
  const int64_t fraction = testSwitch("BRENNICK_TEST_COARSE_TIME") ? 0 : time.tv_nsec;
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + fraction;
}

std::optional<FileFacts> factsOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  FileFacts facts;
  facts.identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  facts.regular = S_ISREG(info.st_mode);
  facts.links = static_cast<uint64_t>(info.st_nlink);
  facts.size = static_cast<uint64_t>(info.st_size);
  facts.modified = nanoseconds(info.st_mtim);
  facts.statusChanged = nanoseconds(info.st_ctim);
  // No journal numbers its changes here.
  facts.changeNumber = 0;
  facts.ownedByUser = info.st_uid == ::geteuid();
  facts.owner = info.st_uid;
  facts.group = info.st_gid;
  facts.permissions = static_cast<uint32_t>(info.st_mode & 07777);
  facts.fileSystem = fileSystemOf(fd);
  return facts;
}

// Reads from now on wait for data again, as they do on a regular file.
bool makeBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

#ifdef __linux__
// What a kernel copy between two files may answer when it cannot copy
// between them at all, as opposed to failing on the way.
bool cannotCopyBetween(int error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP;
}
#endif

// Moves up to `n` bytes from `from` at `fromOffset` to `to` at `toOffset`
// inside the kernel. Stops early at the end of the source, on any failure,
// or where the kernel cannot copy between the two; the caller then goes on
// with reads and writes, which see the failure again and report it for what
// it is.
uint64_t kernelCopy(int from, uint64_t fromOffset, int to, uint64_t toOffset, uint64_t n) {
#ifdef __linux__
  // Each call moves at most this much, which every kernel accepts.
  constexpr uint64_t kMaxCall = uint64_t{1} << 30;
  uint64_t moved = 0;
  bool useSendfile = false;
  while (moved < n) {
    const auto chunk = static_cast<size_t>(std::min(n - moved, kMaxCall));
    auto in = static_cast<off_t>(fromOffset + moved);
    auto out = static_cast<off_t>(toOffset + moved);
    ssize_t put = 0;
    if (useSendfile) {
      // sendfile writes at the target's own offset.
      put = ::lseek(to, out, SEEK_SET) < 0 ? -1 : ::sendfile(to, from, &in, chunk);
    } else {
      put = ::copy_file_range(from, &in, to, &out, chunk, 0);
    }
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
  (void)fromOffset;
  (void)to;
  (void)toOffset;
  (void)n;
  return 0;
#endif
}

// Makes the names in the current folder durable. A file system that cannot
// sync a folder, or a folder that may not be read, leaves nothing more to
// do that this user could do.
Outcome syncCurrentFolder() {
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? Outcome::kUnsupported : Outcome::kFailed;
  Outcome outcome = Outcome::kDone;
  if (::fsync(fd) != 0) {
    outcome = errno == EINVAL || errno == ENOTSUP ? Outcome::kUnsupported : Outcome::kFailed;
  }
  if (::close(fd) != 0) outcome = Outcome::kFailed;
  return outcome;
}

// flock on `fd`: kHeld only when another process holds it and `wait` is kNo.
Locking lockExclusive(int fd, LockWait wait) {
  const int operation = LOCK_EX | (wait == LockWait::kYes ? 0 : LOCK_NB);
  for (;;) {
    if (::flock(fd, operation) == 0) return Locking::kLocked;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? Locking::kHeld : Locking::kUnsupported;
  }
}

// One open file: the disk hands it out as a ReadableFile where the file was
// opened for reading only, whose writes then fail.
class PosixFile final : public WritableFile {
 public:
  // A file made by this run has its name made durable by sync() too: it may
  // be the only complete copy once its input is overwritten.
  PosixFile(int fd, bool madeByRun) : fd_(fd), madeByRun_(madeByRun) {}
  ~PosixFile() override { closeOnce(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  int descriptor() const { return fd_; }

  std::optional<size_t> readAt(uint64_t offset, char* buffer, size_t n) override {
    for (;;) {
      const ssize_t got = ::pread(fd_, buffer, n, static_cast<off_t>(offset));
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) return std::nullopt;
    }
  }

  std::optional<FileFacts> facts() override { return factsOf(fd_); }

  bool close() override { return closeOnce(fd_); }

  bool writeAt(uint64_t offset, const char* data, size_t n) override {
    while (n > 0) {
      const ssize_t put = ::pwrite(fd_, data, n, static_cast<off_t>(offset));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      data += put;
      n -= static_cast<size_t>(put);
      offset += static_cast<uint64_t>(put);
    }
    return true;
  }

  bool sync() override {
    return ::fsync(fd_) == 0 && (!madeByRun_ || syncCurrentFolder() != Outcome::kFailed);
  }

  bool truncate(uint64_t size) override { return ::ftruncate(fd_, static_cast<off_t>(size)) == 0; }

  uint64_t copyFrom(ReadableFile& source, uint64_t from, uint64_t to, uint64_t n) override {
    auto* file = dynamic_cast<PosixFile*>(&source);
    if (file == nullptr) return 0;
    return kernelCopy(file->descriptor(), from, fd_, to, n);
  }

  std::optional<uint64_t> cloneFrom(ReadableFile& source, uint64_t n) override {
#if defined(__linux__) && defined(FICLONERANGE)
    auto* file = dynamic_cast<PosixFile*>(&source);
    struct statfs info {};
    if (file == nullptr || ::fstatfs(fd_, &info) != 0 || info.f_bsize <= 0) return 0;
    // Only whole blocks are shared.
    const auto block = static_cast<uint64_t>(info.f_bsize);
    file_clone_range range{};
    range.src_fd = file->descriptor();
    range.src_offset = 0;
    range.src_length = n - n % block;
    range.dest_offset = 0;
    if (range.src_length == 0) return 0;
    if (::ioctl(fd_, FICLONERANGE, &range) == 0) return range.src_length;
    if (errno == EINVAL || errno == EXDEV || errno == EOPNOTSUPP || errno == ENOTTY ||
        errno == ENOSYS || errno == EPERM || errno == ETXTBSY) {
      return 0;
    }
    return std::nullopt;
#else
    (void)source;
    (void)n;
    return 0;
#endif
  }

  Outcome reserve(uint64_t size) override {
#ifdef __linux__
    if (size == 0) return Outcome::kDone;
    for (;;) {
      if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) {
        return Outcome::kDone;
      }
      if (errno == EINTR) continue;
      return errno == EOPNOTSUPP || errno == ENOSYS ? Outcome::kUnsupported : Outcome::kFailed;
    }
#else
    (void)size;
    return Outcome::kUnsupported;
#endif
  }

  std::optional<uint64_t> freeSpace() override {
    struct statvfs info {};
    if (::fstatvfs(fd_, &info) != 0) return std::nullopt;
    return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
  }

  Outcome setPermissions(uint32_t permissions) override {
    return ::fchmod(fd_, static_cast<mode_t>(permissions & 07777)) == 0 ? Outcome::kDone
                                                                        : Outcome::kFailed;
  }

  Outcome setOwner(uint64_t owner, uint64_t group) override {
    return ::fchown(fd_, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0
               ? Outcome::kDone
               : Outcome::kFailed;
  }

  Outcome copyAttributes(ReadableFile& source) override {
#ifdef __linux__
    auto* file = dynamic_cast<PosixFile*>(&source);
    if (file == nullptr) return Outcome::kUnsupported;
    const std::optional<std::vector<std::string>> names = attributeNames(file->descriptor());
    if (!names) return errno == ENOTSUP ? Outcome::kUnsupported : Outcome::kFailed;
    Outcome outcome = Outcome::kDone;
    for (const std::string& name : *names) {
      std::vector<char> value;
      if (!attributeValue(file->descriptor(), name, &value)) {
        outcome = Outcome::kFailed;
        continue;
      }
      if (::fsetxattr(fd_, name.c_str(), value.data(), value.size(), 0) != 0) {
        // Attributes of a namespace that only the system may set (trusted,
        // security) are left where this user cannot set them.
        if (errno == ENOTSUP) return Outcome::kUnsupported;
        if (errno != EPERM) outcome = Outcome::kFailed;
      }
    }
    return outcome;
#else
    (void)source;
    return Outcome::kUnsupported;
#endif
  }

  Locking lock() override {
    if (testSwitch("BRENNICK_TEST_NO_LOCKS")) return Locking::kUnsupported;
    return lockExclusive(fd_, LockWait::kNo);
  }

  Outcome dropCache() override {
#ifdef POSIX_FADV_DONTNEED
    return ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED) == 0 ? Outcome::kDone : Outcome::kFailed;
#else
    return Outcome::kUnsupported;
#endif
  }

 private:
#ifdef __linux__
  static std::optional<std::vector<std::string>> attributeNames(int fd) {
    for (;;) {
      const ssize_t size = ::flistxattr(fd, nullptr, 0);
      if (size < 0) return std::nullopt;
      std::vector<char> list(static_cast<size_t>(size));
      const ssize_t got = size == 0 ? 0 : ::flistxattr(fd, list.data(), list.size());
      if (got < 0 && errno == ERANGE) continue;
      if (got < 0) return std::nullopt;
      std::vector<std::string> names;
      for (size_t at = 0; at < static_cast<size_t>(got);) {
        names.emplace_back(list.data() + at);
        at += names.back().size() + 1;
      }
      return names;
    }
  }

  static bool attributeValue(int fd, const std::string& name, std::vector<char>* value) {
    for (;;) {
      const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
      if (size < 0) return false;
      value->resize(static_cast<size_t>(size));
      const ssize_t got =
          size == 0 ? 0 : ::fgetxattr(fd, name.c_str(), value->data(), value->size());
      if (got < 0 && errno == ERANGE) continue;
      if (got < 0) return false;
      value->resize(static_cast<size_t>(got));
      return true;
    }
  }
#endif

  int fd_;
  bool madeByRun_;
};

#ifdef __linux__
// Writes to one file seen by the kernel, through any handle or name, as far
// as they go through the file interface (not through a memory map, and not
// by another machine on a network file system).
class InotifyWatch final : public ChangeWatch {
 public:
  InotifyWatch(int fd, int watch) : fd_(fd), watch_(watch) {}
  ~InotifyWatch() override { closeOnce(fd_); }
  InotifyWatch(const InotifyWatch&) = delete;
  InotifyWatch& operator=(const InotifyWatch&) = delete;

  bool changed() override {
    if (answer_) return *answer_;
    alignas(struct inotify_event) char events[4096];
    ssize_t got = 0;
    do {
      got = ::read(fd_, events, sizeof events);
    } while (got < 0 && errno == EINTR);
    // Nothing to read is the only answer that says nothing was written.
    answer_ = !(got < 0 && errno == EAGAIN);
    // The kernel frees a watch after a grace period, and closing the
    // instance waits for that (tens of milliseconds); removed now, the
    // watch is freed while the run copies and syncs.
    ::inotify_rm_watch(fd_, watch_);
    return *answer_;
  }

 private:
  int fd_;
  int watch_;
  std::optional<bool> answer_;
};
#endif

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

// A descriptor that is ready for the tool's reads and writes, or the error
// that stands for the open's failure. A file the open made and cannot hand
// over goes again.
template <typename File>
Opened<File> opened(int fd, const std::string& name, bool madeByRun, OpenError error) {
  if (fd < 0) return failedOpen<File>(error);
  if (!makeBlocking(fd)) {
    ::close(fd);
    if (madeByRun) ::unlink(name.c_str());
    return failedOpen<File>(OpenError::kOther);
  }
  return {std::make_unique<PosixFile>(fd, madeByRun), OpenError::kNone};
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

// The folder the process started in, held open so that every argument is
// found from there; a folder that may be entered but not read will do.
int openStart() {
#ifdef O_PATH
  return ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

class PosixDisk final : public Disk {
 public:
  PosixDisk() : start_(openStart()) {}
  ~PosixDisk() override { closeOnce(start_); }
  PosixDisk(const PosixDisk&) = delete;
  PosixDisk& operator=(const PosixDisk&) = delete;

  Opened<ReadableFile> openInput(const std::string& name) override {
    const int fd = ::open(name.c_str(), O_RDONLY | kOpenFlags);
    // A link that loops leads to no file.
    const OpenError error = errno == ELOOP ? OpenError::kNotFound : openError(errno);
    Opened<WritableFile> file = opened<WritableFile>(fd, name, false, error);
    return {std::move(file.file), file.error};
  }

  Opened<WritableFile> openForReplacing(const std::string& name) override {
    const int fd = ::open(name.c_str(), O_RDWR | kOpenFlags);
    OpenError error = openError(errno);
    if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY) {
      error = OpenError::kReadOnly;
    }
    return opened<WritableFile>(fd, name, false, error);
  }

  Opened<WritableFile> createNew(const std::string& name, uint32_t permissions) override {
    const auto mode = static_cast<mode_t>(permissions & kAccessBits);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, mode);
    return opened<WritableFile>(fd, name, true, openError(errno));
  }

  Opened<WritableFile> openExisting(const std::string& name) override {
    const int fd = ::open(name.c_str(), O_RDWR | O_NOFOLLOW | kOpenFlags);
    OpenError error = openError(errno);
    // O_NOFOLLOW fails a link in the last place with ELOOP.
    if (errno == ELOOP) error = OpenError::kIsLink;
    if (fd < 0 && errno == EACCES) {
      struct stat info {};
      if (::fstatat(AT_FDCWD, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          info.st_uid != ::geteuid()) {
        error = OpenError::kOtherOwner;
      }
    }
    return opened<WritableFile>(fd, name, false, error);
  }

  NameState lookUp(const std::string& name) override {
    struct stat info {};
    if (::fstatat(AT_FDCWD, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      return {NameState::Kind::kPresent,
              {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)}};
    }
    return {errno == ENOENT ? NameState::Kind::kMissing : NameState::Kind::kUnknown, {}};
  }

  bool removeFile(const std::string& name) override { return ::unlink(name.c_str()) == 0; }

  Outcome syncFolder() override { return syncCurrentFolder(); }

  // No backslash separates anything here: a directory part given with
  // backslashes names the same folders as with slashes.
  bool changeDirectory(const std::string& path) override {
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    if (start_ >= 0 && ::fchdir(start_) != 0) return false;
    return native.empty() || ::chdir(native.c_str()) == 0;
  }

  // The lock is on the folder itself, so that it outlives any of the
  // working files, and the system drops it with the process.
  std::unique_ptr<FolderLock> lockFolder(LockWait wait) override {
    if (testSwitch("BRENNICK_TEST_NO_LOCKS")) return std::make_unique<PosixFolderLock>(-1);
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::make_unique<PosixFolderLock>(-1);
    const Locking locking = lockExclusive(fd, wait);
    if (locking == Locking::kLocked) return std::make_unique<PosixFolderLock>(fd);
    ::close(fd);
    return locking == Locking::kHeld ? nullptr : std::make_unique<PosixFolderLock>(-1);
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

  std::unique_ptr<ChangeWatch> watch(ReadableFile& file) override {
#ifdef __linux__
    auto* posix = dynamic_cast<PosixFile*>(&file);
    if (posix == nullptr || testSwitch("BRENNICK_TEST_NO_WATCH")) return nullptr;
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    // The handle's own file, through the name the kernel keeps for it.
    const std::string path = "/proc/self/fd/" + std::to_string(posix->descriptor());
    const int watch = ::inotify_add_watch(fd, path.c_str(), IN_MODIFY);
    if (watch < 0) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<InotifyWatch>(fd, watch);
#else
    (void)file;
    return nullptr;
#endif
  }

  bool mayNameOneFile(const std::string& a, const std::string& b) const override {
    return equalIgnoringCase(a, b);
  }

  // A name opens only the file it spells here.
  std::string storedName(const std::string& name) override { return name; }

 private:
  int start_;  // the folder the process started in
};

}  // namespace

Disk& systemDisk() {
  static PosixDisk disk;
  return disk;
}

}  // namespace brennick
