// The operating system as the tool sees it: files and folders. Everything
// above this layer is plain C++ and can be driven by tests through another
// Disk.
//
// A file is judged by its open handle, never by its name: every open hands
// back a handle, and what the handle says of its file (FileFacts) is what
// the callers compare, not names.
//
// Every operation is pure: it does what it says or reports that it did
// not. An operation that a file system may lack (a reservation, a clone, a
// lock, a folder sync) answers kDone, kUnsupported or kFailed, and the
// caller decides what each means for the run.
#ifndef BRENNICK_PLATFORM_DISK_H_
#define BRENNICK_PLATFORM_DISK_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brennick {

// Names one file on the machine, whatever name, letter case or link it is
// reached by: device and inode, or volume serial and file index.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;

  friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.volume == b.volume && a.index == b.index;
  }
  friend bool operator!=(const FileIdentity& a, const FileIdentity& b) { return !(a == b); }
};

// What a file system does with an overwrite, as far as a replace must know.
enum class FileSystemKind {
  kOrdinary,     // overwrites blocks in place; what is written reads back
  kCopyOnWrite,  // writes new blocks for every overwrite (btrfs, XFS, ZFS)
  kUserSpace,    // a file system in a user program (FUSE): its cache may not
                 // hold what the program stored
};

// What an open handle says of the file behind it. Each platform fills in
// every field; where it has no such thing (access bits, owners on Windows)
// it says so in its own code.
struct FileFacts {
  FileIdentity identity;
  bool regular = false;  // a plain file: no directory, device, FIFO or link
  uint64_t links = 0;    // names the file has in its file system
  uint64_t size = 0;
  int64_t modified = 0;       // time of the last change of the bytes, finest unit
  int64_t statusChanged = 0;  // time of the last change of the file at all
  uint64_t changeNumber = 0;  // a journal's count of changes where there is one
  bool ownedByUser = false;   // owned by the user the tool runs as
  uint64_t owner = 0;
  uint64_t group = 0;
  uint32_t permissions = 0;  // access bits
  FileSystemKind fileSystem = FileSystemKind::kOrdinary;
};

// The answer of an operation that a file system may not have.
enum class Outcome { kDone, kUnsupported, kFailed };

// Why an open failed.
enum class OpenError {
  kNone,
  kNotFound,    // nothing of that name
  kExists,      // the name is taken, where only a new file would do
  kIsLink,      // a symbolic link where no link may be followed
  kNotRegular,  // a directory, FIFO, socket or device
  kIsDevice,    // a name the system reserves for a device (NUL, COM1, ...)
  kInUse,       // another program holds the file open without sharing it
  kReadOnly,    // may be read but not written: access bits, a read-only
                // attribute or mount, an immutable or append-only file
  kOtherOwner,  // a file of another user, where only the user's own will do
  kOther,
};

// A file opened for reading: the only slice of a file that a reader needs.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;

  // Reads up to `n` bytes at `offset`. Returns the number of bytes read (0
  // at or past the end of the file), or nothing when the read failed.
  virtual std::optional<size_t> readAt(uint64_t offset, char* buffer, size_t n) = 0;

  // What the handle says of the file now; nothing when it cannot tell.
  virtual std::optional<FileFacts> facts() = 0;

  // Returns false when the close reported a failure. Closing twice is
  // closing once.
  virtual bool close() = 0;
};

// Whether a file has been written by anyone since the watch began.
class ChangeWatch {
 public:
  virtual ~ChangeWatch() = default;

  // True when a write was seen, or when the watch can no longer tell. The
  // first call ends the watch: later calls give the same answer.
  virtual bool changed() = 0;
};

enum class LockWait { kNo, kYes };

// What taking a lock found.
enum class Locking {
  kLocked,
  kHeld,         // another process holds it (only without waiting)
  kUnsupported,  // the file system has no locks that others would see
};

// A file opened for reading and writing.
class WritableFile : public ReadableFile {
 public:
  // Writes all `n` bytes at `offset`, or returns false.
  virtual bool writeAt(uint64_t offset, const char* data, size_t n) = 0;

  // Makes the bytes written durable on the storage device; for a file made
  // by this run, its name in its folder too.
  virtual bool sync() = 0;

  // Ends the file at `size` bytes.
  virtual bool truncate(uint64_t size) = 0;

  // Moves up to `n` bytes from `source` at `from` to this file at `to`
  // inside the operating system and returns how many moved: fewer means the
  // end of the source, a failure, or no such copy between these two files
  // (0), and the caller moves the rest through its own reads and writes,
  // which tell a failed read from a failed write.
  virtual uint64_t copyFrom(ReadableFile& source, uint64_t from, uint64_t to, uint64_t n) = 0;

  // Makes this file share the blocks of `source` for the whole blocks of
  // its first `n` bytes, at the same offsets, without writing them: the
  // number of bytes cloned (0 where the file system cannot clone between
  // these two), or nothing when the clone failed and may have changed this
  // file.
  virtual std::optional<uint64_t> cloneFrom(ReadableFile& source, uint64_t n) = 0;

  // Sets aside room for `size` bytes of contents without changing the
  // file's size or bytes, so that writing them cannot run out of space.
  virtual Outcome reserve(uint64_t size) = 0;

  // The bytes the user may still write to this file's file system.
  virtual std::optional<uint64_t> freeSpace() = 0;

  // Gives the file exactly the access bits `permissions`.
  virtual Outcome setPermissions(uint32_t permissions) = 0;

  // Gives the file `owner` and `group` where the user may; kUnsupported
  // where the platform has no such thing.
  virtual Outcome setOwner(uint64_t owner, uint64_t group) = 0;

  // Copies the extended attributes and access lists of `source`.
  virtual Outcome copyAttributes(ReadableFile& source) = 0;

  // Takes an exclusive lock on the file without waiting (a caller that
  // waits asks again, so that it can still be stopped), held until the
  // handle is closed and dropped by the system when the process ends.
  virtual Locking lock() = 0;

  // Drops what the system caches of the file, so that the next reads come
  // from the file system itself.
  virtual Outcome dropCache() = 0;
};

template <typename File>
struct Opened {
  std::unique_ptr<File> file;  // null when the open failed
  OpenError error = OpenError::kNone;
};

// Held while a run owns its folder's working files; released when destroyed,
// and by the system when the process ends in any way.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
};

// What a name is in the current folder, without following a link.
struct NameState {
  enum class Kind { kMissing, kPresent, kUnknown } kind = Kind::kUnknown;
  FileIdentity identity;  // of what is there, kPresent only
};

class Disk {
 public:
  virtual ~Disk() = default;

  // Opens an existing file for reading, following links, without waiting on
  // a FIFO or a device. Any kind of file opens: the caller judges its facts.
  virtual Opened<ReadableFile> openInput(const std::string& name) = 0;

  // Opens an existing file for reading and writing in place, following
  // links, without emptying it and without waiting on a FIFO or a device.
  virtual Opened<WritableFile> openForReplacing(const std::string& name) = 0;

  // Makes a new file of that name in the current folder, with no wider
  // `permissions`; refuses a name that is taken in any way, also by a link
  // that leads nowhere.
  virtual Opened<WritableFile> createNew(const std::string& name, uint32_t permissions) = 0;

  // Opens the existing file of that name in the current folder for reading
  // and writing, without following a link in its place, without emptying it
  // and without waiting on a FIFO or a device.
  virtual Opened<WritableFile> openExisting(const std::string& name) = 0;

  // What the name is now, without following a link.
  virtual NameState lookUp(const std::string& name) = 0;

  virtual bool removeFile(const std::string& name) = 0;

  // Makes the names made and removed in the current folder durable.
  virtual Outcome syncFolder() = 0;

  // Moves into a folder named as on the command line, relative to the
  // folder the process started in: either separator, and a drive where the
  // platform has drives.
  virtual bool changeDirectory(const std::string& path) = 0;

  // Takes the lock on the current folder's working files. With kNo, returns
  // null at once when another process holds it; with kYes waits for it.
  // Where the folder cannot be locked at all, returns a lock that holds
  // nothing: the working files' own locks and checks still keep runs apart.
  virtual std::unique_ptr<FolderLock> lockFolder(LockWait wait) = 0;

  // The names in the current folder, in the order the system gives them;
  // nothing when the folder cannot be read.
  virtual std::optional<std::vector<std::string>> listFolder() = 0;

  // Watches an open file for writes by other programs; null where the
  // system cannot watch it, so that its facts alone tell a change.
  virtual std::unique_ptr<ChangeWatch> watch(ReadableFile& file) = 0;

  // Whether the file system may take the two names for one file: equal but
  // for ASCII letter case (file systems that ignore it, FUSE ones among
  // them, may even give each spelling an identity of its own), and on
  // Windows also with the dots and blanks at their ends that it drops.
  virtual bool mayNameOneFile(const std::string& a, const std::string& b) const = 0;

  // The name of the file `name` opens as its folder stores it, where the
  // system would open it under another spelling; `name` itself elsewhere.
  virtual std::string storedName(const std::string& name) = 0;
};

// The disk of the machine the tool runs on.
Disk& systemDisk();

}  // namespace brennick

#endif  // BRENNICK_PLATFORM_DISK_H_
