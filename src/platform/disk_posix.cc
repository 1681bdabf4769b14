// The disk on POSIX systems: plain file descriptors, 64-bit offsets.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/inotify.h>
#include <sys/sendfile.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/disk.h"

namespace brennick {
namespace {

// Every open: no descriptor leaks into other programs and no terminal
// becomes the controlling one; and, but for the open that makes a new
// file, no FIFO or device makes the open wait.
constexpr int kNewFileFlags = O_CLOEXEC | O_NOCTTY;
constexpr int kOpenFlags = kNewFileFlags | O_NONBLOCK;

// The access bits a file may be created with.
constexpr mode_t kAccessBits = 0666;

bool closeOnce(int& fd) {
  if (fd < 0) return true;
  const int closing = fd;
  fd = -1;
  return ::close(closing) == 0;
}

int64_t nanoseconds(const struct timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileIdentity identityOf(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// The user the tool runs as, which a run cannot change.
uid_t user() {
  static const uid_t kUser = ::geteuid();
  return kUser;
}

std::optional<FileFacts> factsOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  FileFacts facts;
  facts.identity = identityOf(info);
  facts.regular = S_ISREG(info.st_mode);
  facts.links = static_cast<uint64_t>(info.st_nlink);
  facts.size = static_cast<uint64_t>(info.st_size);
  facts.modified = nanoseconds(info.st_mtim);
  facts.statusChanged = nanoseconds(info.st_ctim);
  // No journal numbers its changes here.
  facts.changeNumber = 0;
  facts.ownedByUser = info.st_uid == user();
  facts.owner = info.st_uid;
  facts.group = info.st_gid;
  facts.permissions = static_cast<uint32_t>(info.st_mode & 07777);
  return facts;
}

#ifdef __linux__
// The type of the file system mounted as `device`, as the mount table
// names it ("ext4", "fuse.sshfs"): a FUSE file system's statfs type is
// FUSE's own, whoever serves it. Empty where the table does not tell.
std::string mountedType(dev_t device) {
  std::ifstream mounts("/proc/self/mountinfo");
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE ...
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string numbers;
    fields >> numbers >> numbers >> numbers;
    const size_t separator = line.find(" - ");
    if (numbers != wanted || separator == std::string::npos) continue;
    std::istringstream rest(line.substr(separator + 3));
    std::string type;
    rest >> type;
    return type;
  }
  return {};
}
#endif

// What the tool relies on a file system for.
struct FileSystem {
  FileSystemTraits traits;
  // Whether the extended attributes of its files may be asked for at all.
  // smbnetfs (0.6) ends its connection to the server on every listxattr:
  // the call fails with EIO after about 4 s, and for about 3 s more every
  // call on the share fails with EIO too, so that the working file could
  // not even be given its mode. What it would list is libsmbclient's view
  // of the server's security descriptor and DOS attributes, which the
  // server gives a new file by its own rules: the tool leaves them to it.
  bool listsAttributes = true;
};

// The file system of `fd`, from its type, and for FUSE from the program
// that serves it.
FileSystem fileSystemOf(int fd) {
  FileSystem system;
  FileSystemTraits& traits = system.traits;
#ifdef __linux__
  // The magic numbers of the file systems that give less than a local
  // POSIX one.
  constexpr long kFuse = 0x65735546;
  constexpr long kNfs = 0x6969;
  constexpr long kCifs = static_cast<long>(0xFF534D42);
  constexpr long kSmb2 = static_cast<long>(0xFE534D42);
  constexpr long kSmb = 0x517B;
  constexpr long kFat = 0x4d44;
  constexpr long kExfat = 0x2011BAB0;
  constexpr long kNtfs3 = 0x7366746e;
  constexpr long kNtfs = 0x5346544e;
  struct statfs info {};
  // Unknown: the cautious answer.
  if (::fstatfs(fd, &info) != 0) {
    traits = {false, false, false, true, false};
    return system;
  }
  const auto type = static_cast<long>(info.f_type);
  if (type == kFuse) {
    // A user program stands behind every call: nothing is known of it.
    traits = {false, false, false, true, false};
    struct stat file {};
    system.listsAttributes = ::fstat(fd, &file) != 0 || mountedType(file.st_dev) != "fuse.smbnetfs";
  } else if (type == kNfs) {
    traits.handlesProveIdentity = false;
  } else if (type == kCifs || type == kSmb2 || type == kSmb) {
    traits = {false, true, false, true, false};
  } else if (type == kFat || type == kExfat) {
    traits.atomicReplace = false;
    traits.mayIgnoreCase = true;
  } else if (type == kNtfs3 || type == kNtfs) {
    traits.mayIgnoreCase = true;
  }
#else
  (void)fd;
#endif
  return system;
}

// The file system of `fd`, on the device its facts gave, asked once for
// each device by the first file on it.
const FileSystem& knownFileSystem(int fd, uint64_t device) {
  static std::map<uint64_t, FileSystem> known;
  const auto found = known.find(device);
  if (found != known.end()) return found->second;
  return known[device] = fileSystemOf(fd);
}

// Reads from now on wait for data again, as they do on a regular file. Of
// the flags F_SETFL changes the tool sets only O_NONBLOCK.
bool makeBlocking(int fd) { return ::fcntl(fd, F_SETFL, 0) == 0; }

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

// flock on `fd`: kHeld only when another process holds it and `wait` is kNo.
Locking lockExclusive(int fd, LockWait wait) {
  const int operation = LOCK_EX | (wait == LockWait::kYes ? 0 : LOCK_NB);
  for (;;) {
    if (::flock(fd, operation) == 0) return Locking::kLocked;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? Locking::kHeld : Locking::kUnsupported;
  }
}

#ifdef __linux__
// The extended attributes of `fd` by name, with their values; nothing when
// they cannot be listed.
std::optional<std::map<std::string, std::string>> attributesOf(int fd) {
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    // A file system without attributes has none to give.
    if (size < 0 && (errno == ENOTSUP || errno == ENOSYS)) {
      return std::map<std::string, std::string>{};
    }
    if (size < 0) return std::nullopt;
    std::vector<char> list(static_cast<size_t>(size));
    const ssize_t got = size == 0 ? 0 : ::flistxattr(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return std::nullopt;
    std::map<std::string, std::string> attributes;
    for (size_t at = 0; at < static_cast<size_t>(got);) {
      const std::string name(list.data() + at);
      at += name.size() + 1;
      std::string value;
      for (;;) {
        const ssize_t length = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (length < 0) return std::nullopt;
        value.resize(static_cast<size_t>(length));
        const ssize_t read =
            length == 0 ? 0 : ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (read < 0 && errno == ERANGE) continue;
        if (read < 0) return std::nullopt;
        value.resize(static_cast<size_t>(read));
        break;
      }
      attributes[name] = value;
    }
    return attributes;
  }
}

// Attributes that say who may do what with the file: an access list or a
// security label. They must come over exactly, or the file would be open
// to others than its original is.
bool guardsAccess(const std::string& name) {
  return name.rfind("system.", 0) == 0 || name.rfind("security.", 0) == 0;
}
#endif

// One open file: the disk hands it out as a ReadableFile where the file was
// opened for reading only, whose writes then fail.
class PosixFile final : public WritableFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { closeOnce(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  int descriptor() const { return fd_; }

  std::optional<size_t> readAt(uint64_t offset, char* buffer, size_t n) override {
    for (;;) {
      const ssize_t got = ::pread(fd_, buffer, n, static_cast<off_t>(offset));
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) return failed<std::optional<size_t>>(std::nullopt);
    }
  }

  std::optional<FileFacts> facts() override {
    std::optional<FileFacts> facts = factsOf(fd_);
    if (!facts) error_ = errno;
    if (facts) device_ = facts->identity.volume;
    return facts;
  }

  // The device of the file as its facts last told it.
  std::optional<uint64_t> device() const { return device_; }

  bool close() override { return closeOnce(fd_) || failed(false); }

  int lastError() const override { return error_; }

  bool writeAt(uint64_t offset, const char* data, size_t n) override {
    while (n > 0) {
      const ssize_t put = ::pwrite(fd_, data, n, static_cast<off_t>(offset));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return failed(false);
      // A write that stores nothing without saying why: the disk is full.
      if (put == 0) {
        error_ = ENOSPC;
        return false;
      }
      data += put;
      n -= static_cast<size_t>(put);
      offset += static_cast<uint64_t>(put);
    }
    return true;
  }

  bool sync() override { return ::fsync(fd_) == 0 || failed(false); }

  uint64_t copyFrom(ReadableFile& source, uint64_t from, uint64_t to, uint64_t n) override {
    auto* file = dynamic_cast<PosixFile*>(&source);
    if (file == nullptr) return 0;
    return kernelCopy(file->descriptor(), from, fd_, to, n);
  }

  Metadata takeMetadataOf(ReadableFile& source) override {
    auto* file = dynamic_cast<PosixFile*>(&source);
    if (file == nullptr) return Metadata::kFailed;
    const std::optional<FileFacts> original = factsOf(file->descriptor());
    const std::optional<FileFacts> mine = factsOf(fd_);
    if (!original || !mine) return failed(Metadata::kFailed);
    const Metadata owned = takeOwner(*original, *mine);
    if (owned != Metadata::kDone) return owned;
    const Metadata attributes =
        takeAttributes(file->descriptor(), original->identity.volume, mine->identity.volume);
    if (attributes != Metadata::kDone) return attributes;
    // Last, so that the file was never open to more users than the
    // original is; a new owner or access list may have changed the bits.
    if (::fchmod(fd_, static_cast<mode_t>(original->permissions)) != 0) {
      return failed(Metadata::kFailed);
    }
    return Metadata::kDone;
  }

  Locking lock() override { return lockExclusive(fd_, LockWait::kNo); }

  Outcome dropCache() override {
#ifdef POSIX_FADV_DONTNEED
    const int error = ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
    if (error == 0) return Outcome::kDone;
    error_ = error;
    return Outcome::kFailed;
#else
    return Outcome::kUnsupported;
#endif
  }

 private:
  template <typename T>
  T failed(T value) {
    error_ = errno;
    return value;
  }

  // Root gives any owner; anyone else only a group of their own, and no
  // other owner at all.
  Metadata takeOwner(const FileFacts& original, const FileFacts& mine) {
    if (original.owner == mine.owner && original.group == mine.group) return Metadata::kDone;
    const bool root = user() == 0;
    if (!root && original.owner != mine.owner) return Metadata::kOwnerRefused;
    const auto owner = static_cast<uid_t>(root ? original.owner : static_cast<uint64_t>(-1));
    if (::fchown(fd_, owner, static_cast<gid_t>(original.group)) == 0) return Metadata::kDone;
    error_ = errno;
    if (errno != EPERM && errno != EINVAL) return Metadata::kFailed;
    return original.owner != mine.owner ? Metadata::kOwnerRefused : Metadata::kAccessRefused;
  }

  // `sourceDevice` and `device`: those of `source` and of this file.
  Metadata takeAttributes(int source, uint64_t sourceDevice, uint64_t device) {
#ifdef __linux__
    if (!knownFileSystem(source, sourceDevice).listsAttributes ||
        !knownFileSystem(fd_, device).listsAttributes) {
      return Metadata::kDone;
    }
    const std::optional<std::map<std::string, std::string>> theirs = attributesOf(source);
    const std::optional<std::map<std::string, std::string>> mine = attributesOf(fd_);
    if (!theirs || !mine) return failed(Metadata::kFailed);
    // What the folder gave the new file (an inherited access list) and the
    // original does not have goes.
    for (const auto& [name, value] : *mine) {
      if (theirs->count(name) != 0 || !guardsAccess(name)) continue;
      if (::fremovexattr(fd_, name.c_str()) != 0) return failed(Metadata::kAccessRefused);
    }
    for (const auto& [name, value] : *theirs) {
      const auto same = mine->find(name);
      if (same != mine->end() && same->second == value) continue;
      if (::fsetxattr(fd_, name.c_str(), value.data(), value.size(), 0) == 0) continue;
      error_ = errno;
      // Other attributes come over where this user may set them.
      if (guardsAccess(name)) return Metadata::kAccessRefused;
      if (errno != EPERM && errno != ENOTSUP && errno != EACCES) return Metadata::kFailed;
    }
#else
    (void)source;
    (void)sourceDevice;
    (void)device;
#endif
    return Metadata::kDone;
  }

  int fd_;
  int error_ = 0;
  std::optional<uint64_t> device_;
};

#ifdef __linux__
// One inotify instance for the whole process: closing an instance waits
// for the kernel's grace period (tens of milliseconds), so it is closed
// once, when the process ends. Each watch is added and removed on it.
class Watches {
 public:
  ~Watches() { closeOnce(fd_); }

  // A watch on the open file `fd`, or -1.
  int add(int fd) {
    if (fd_ < 0) fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return -1;
    // The handle's own file, through the name the kernel keeps for it.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int watch = ::inotify_add_watch(fd_, path.c_str(), IN_MODIFY);
    if (watch >= 0) ++users_[watch];
    return watch;
  }

  // Whether a write to the file of `watch` was seen; ends the watch.
  bool seenAndEnded(int watch) {
    drain();
    const bool seen = overflowed_ || written_.count(watch) != 0;
    if (--users_[watch] == 0) {
      users_.erase(watch);
      written_.erase(watch);
      ::inotify_rm_watch(fd_, watch);
    }
    return seen;
  }

 private:
  void drain() {
    alignas(struct inotify_event) char events[4096];
    for (;;) {
      const ssize_t got = ::read(fd_, events, sizeof events);
      if (got < 0 && errno == EINTR) continue;
      // Nothing more to read is the only answer that says no more was
      // written.
      if (got < 0 && errno == EAGAIN) return;
      if (got <= 0) {
        overflowed_ = true;
        return;
      }
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
        if ((event->mask & IN_Q_OVERFLOW) != 0) overflowed_ = true;
        if ((event->mask & IN_MODIFY) != 0) written_.insert(event->wd);
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      }
    }
  }

  int fd_ = -1;
  std::map<int, int> users_;
  std::set<int> written_;
  bool overflowed_ = false;
};

// Writes to one file seen by the kernel, through any handle or name, as far
// as they go through the file interface (not through a memory map, and not
// by another machine on a network file system).
class InotifyWatch final : public ChangeWatch {
 public:
  InotifyWatch(Watches& watches, int watch) : watches_(watches), watch_(watch) {}
  ~InotifyWatch() override { changed(); }
  InotifyWatch(const InotifyWatch&) = delete;
  InotifyWatch& operator=(const InotifyWatch&) = delete;

  bool changed() override {
    if (!answer_) answer_ = watches_.seenAndEnded(watch_);
    return *answer_;
  }

 private:
  Watches& watches_;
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
      return OpenError::kIsFolder;
    case ENXIO:
      return OpenError::kNotRegular;
    default:
      return OpenError::kOther;
  }
}

template <typename File>
Opened<File> failedOpen(OpenError error, int code) {
  Opened<File> opened;
  opened.error = error;
  opened.code = code;
  return opened;
}

// The descriptor of an open as the open left it, or the error that stands
// for the open's failure (`code`, the open's errno).
template <typename File>
Opened<File> handedOver(int fd, OpenError error, int code) {
  if (fd < 0) return failedOpen<File>(error, code);
  return {std::make_unique<PosixFile>(fd), OpenError::kNone, 0};
}

// A descriptor that is ready for the tool's reads and writes, or the error
// that stands for the open's failure.
template <typename File>
Opened<File> opened(int fd, OpenError error) {
  const int code = errno;
  if (fd >= 0 && !makeBlocking(fd)) {
    const int blocking = errno;
    ::close(fd);
    return failedOpen<File>(OpenError::kOther, blocking);
  }
  return handedOver<File>(fd, error, code);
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

std::string folderName(const std::string& folder) { return folder.empty() ? "." : folder; }

// The folder part of an absolute path, and the name in it.
Place split(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {"", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

class PosixDisk final : public Disk {
 public:
  PosixDisk() : start_(openStart()) {}
  ~PosixDisk() override {
    closeOnce(here_);
    closeOnce(start_);
  }
  PosixDisk(const PosixDisk&) = delete;
  PosixDisk& operator=(const PosixDisk&) = delete;

  Opened<ReadableFile> openInput(const std::string& name) override {
    const int fd = ::open(name.c_str(), O_RDONLY | kOpenFlags);
    // A link that loops leads to no file.
    const OpenError error = errno == ELOOP ? OpenError::kNotFound : openError(errno);
    Opened<WritableFile> file = opened<WritableFile>(fd, error);
    return {std::move(file.file), file.error, file.code};
  }

  Opened<WritableFile> openForWriting(const std::string& name) override {
    const int fd = ::open(name.c_str(), O_RDWR | kOpenFlags);
    OpenError error = openError(errno);
    if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY) {
      error = OpenError::kReadOnly;
    }
    // Only its facts are asked: it need not wait as reads would.
    return handedOver<WritableFile>(fd, error, errno);
  }

  Opened<WritableFile> createNew(const std::string& name, uint32_t permissions) override {
    const auto mode = static_cast<mode_t>(permissions & kAccessBits);
    // O_EXCL opens only the regular file the open makes, which no reader
    // or writer can make wait: it needs no O_NONBLOCK to take back.
    const int fd =
        ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | kNewFileFlags, mode);
    // Nothing can be made on a read-only mount: the file it is made for is
    // read-only too.
    const int code = errno;
    return handedOver<WritableFile>(fd, code == EROFS ? OpenError::kReadOnly : openError(code),
                                    code);
  }

  Opened<WritableFile> openExisting(const std::string& name) override {
    const int fd = ::open(name.c_str(), O_RDWR | O_NOFOLLOW | kOpenFlags);
    const int code = errno;
    OpenError error = openError(code);
    // O_NOFOLLOW fails a link in the last place with ELOOP.
    if (code == ELOOP) error = OpenError::kIsLink;
    if (fd < 0 && code == EACCES) {
      struct stat info {};
      if (::fstatat(AT_FDCWD, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          info.st_uid != user()) {
        error = OpenError::kOtherOwner;
      }
    }
    errno = code;
    return opened<WritableFile>(fd, error);
  }

  NameState lookUp(const std::string& name) override {
    struct stat info {};
    if (::fstatat(AT_FDCWD, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      return {NameState::Kind::kPresent, identityOf(info), S_ISLNK(info.st_mode),
              S_ISDIR(info.st_mode)};
    }
    error_ = errno;
    return {errno == ENOENT ? NameState::Kind::kMissing : NameState::Kind::kUnknown, {}};
  }

  bool removeFile(const std::string& name) override {
    return untilNotBusy([&] { return ::unlink(name.c_str()); }) == 0 || failed();
  }

  bool rename(const std::string& from, const std::string& to) override {
    const auto call = [&] { return ::renameat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()); };
    return untilNotBusy(call) == 0 || failed();
  }

  Replaced replace(const std::string& /*replacement*/, const std::string& /*replaced*/,
                   const std::string& /*kept*/) override {
    error_ = ENOSYS;
    return Replaced::kNothingMoved;
  }

  Outcome link(ReadableFile& file, const std::string& name) override {
    auto* posix = dynamic_cast<PosixFile*>(&file);
    if (posix == nullptr) return Outcome::kUnsupported;
    // The handle's own file, whatever has its name now.
    const std::string path = "/proc/self/fd/" + std::to_string(posix->descriptor());
    if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return Outcome::kDone;
    }
    error_ = errno;
    // File systems without second names: FAT, exFAT, many FUSE ones.
    if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EXDEV ||
        errno == EMLINK) {
      return Outcome::kUnsupported;
    }
    return Outcome::kFailed;
  }

  // The current folder's handle is kept for the syncs of the scenarios
  // after the first, until the process moves.
  Outcome syncFolder(const std::string& folder) override {
    const bool here = folder.empty();
    int fd = here ? here_ : -1;
    if (fd < 0) fd = ::open(folderName(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that may not be read leaves nothing more to do that this
    // user could do.
    if (fd < 0) return errno == EACCES ? Outcome::kUnsupported : failedOutcome();
    Outcome outcome = Outcome::kDone;
    if (::fsync(fd) != 0) {
      error_ = errno;
      // EINVAL is no answer of a file system that syncs no folders (those
      // that do not take the call succeed or say ENOTSUP): it fails.
      outcome = errno == ENOTSUP ? Outcome::kUnsupported : Outcome::kFailed;
    }
    if (here) {
      here_ = fd;
    } else if (::close(fd) != 0) {
      outcome = failedOutcome();
    }
    return outcome;
  }

  // No backslash separates anything here: a directory part given with
  // backslashes names the same folders as with slashes. A move back to
  // the start where the process is already makes no call: the look at
  // each argument asks for one.
  bool changeDirectory(const std::string& path) override {
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    if (native.empty() && !away_) return true;
    closeOnce(here_);
    if (start_ >= 0) {
      if (::fchdir(start_) != 0) return failed();
      away_ = false;
    }
    if (native.empty()) return true;
    if (::chdir(native.c_str()) != 0) return failed();
    away_ = true;
    return true;
  }

  // The lock is on the folder itself, so that it outlives any of the
  // working files, and the system drops it with the process.
  std::unique_ptr<FolderLock> lockFolder(LockWait wait) override {
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::make_unique<PosixFolderLock>(-1);
    const Locking locking = lockExclusive(fd, wait);
    if (locking == Locking::kLocked) return std::make_unique<PosixFolderLock>(fd);
    ::close(fd);
    return locking == Locking::kHeld ? nullptr : std::make_unique<PosixFolderLock>(-1);
  }

  std::optional<std::vector<std::string>> listFolder(const std::string& folder) override {
    DIR* listed = ::opendir(folderName(folder).c_str());
    if (listed == nullptr) return failed<std::optional<std::vector<std::string>>>(std::nullopt);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(listed)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    const bool complete = errno == 0;
    ::closedir(listed);
    if (!complete) return std::nullopt;
    return names;
  }

  std::optional<int64_t> now() const override {
    struct timespec time = {};
    if (::clock_gettime(CLOCK_REALTIME, &time) != 0) return std::nullopt;
    return nanoseconds(time);
  }

  std::unique_ptr<ChangeWatch> watch(ReadableFile& file) override {
#ifdef __linux__
    auto* posix = dynamic_cast<PosixFile*>(&file);
    if (posix == nullptr) return nullptr;
    const int watch = watches_.add(posix->descriptor());
    if (watch < 0) return nullptr;
    return std::make_unique<InotifyWatch>(watches_, watch);
#else
    (void)file;
    return nullptr;
#endif
  }

  FileSystemTraits traits(ReadableFile& file) override {
    auto* posix = dynamic_cast<PosixFile*>(&file);
    if (posix == nullptr) return {};
    std::optional<uint64_t> device = posix->device();
    if (!device) {
      struct stat info {};
      if (::fstat(posix->descriptor(), &info) != 0) return fileSystemOf(posix->descriptor()).traits;
      device = static_cast<uint64_t>(info.st_dev);
    }
    return knownFileSystem(posix->descriptor(), *device).traits;
  }

  bool mayNameOneFile(const std::string& a, const std::string& b) const override {
    return equalIgnoringCase(a, b);
  }

  // A handle does not tell its name here.
  std::optional<std::string> storedName(ReadableFile& /*file*/) override { return std::nullopt; }

  std::optional<Place> linkTarget(const std::string& name) override {
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
    char resolved[PATH_MAX];
    char here[PATH_MAX];
    if (::realpath(name.c_str(), resolved) == nullptr) return std::nullopt;
    Place place = split(resolved);
    const std::string linkFolder = split(name).folder;
    if (::realpath(folderName(linkFolder).c_str(), here) != nullptr && place.folder == here) {
      place.folder = linkFolder;
    }
    return place;
  }

  std::string joinPath(const std::string& folder, const std::string& name) const override {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + '/' + name;
  }

  void pause(int milliseconds) override {
    struct timespec rest {
      milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000
    };
    while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
  }

  bool isAdministrator() const override { return user() == 0; }

  int lastError() const override { return error_; }

  std::string describeError(int code) const override {
    return code == 0 ? std::string() : std::string(std::strerror(code));
  }

 private:
  template <typename T = bool>
  T failed(T value = T{}) {
    error_ = errno;
    return value;
  }
  Outcome failedOutcome() {
    error_ = errno;
    return Outcome::kFailed;
  }

  // A share may still hold a file this run has just closed (FUSE releases
  // it after the close returns): the call is made again a few times.
  template <typename Call>
  int untilNotBusy(const Call& call) {
    int result = call();
    for (int attempt = 0; result != 0 && errno == EBUSY && attempt < kBusyAttempts; ++attempt) {
      pause(kBusyPauseMilliseconds);
      result = call();
    }
    return result;
  }

  static constexpr int kBusyAttempts = 10;
  static constexpr int kBusyPauseMilliseconds = 50;

  int start_;          // the folder the process started in
  bool away_ = false;  // whether the current folder may be another
  int here_ = -1;      // the current folder, once synced
  int error_ = 0;
#ifdef __linux__
  Watches watches_;
#endif
};

}  // namespace

Disk& systemDisk() {
  static PosixDisk disk;
  return disk;
}

}  // namespace brennick
