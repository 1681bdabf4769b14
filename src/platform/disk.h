// The operating system as the tool sees it: files, folders and the code
// page. Everything above this layer is plain C++ and can be driven by tests
// through another Disk.
//
// A file is judged by its open handle, never by its name: every open hands
// back the file together with what its handle says of it (FileFacts), and
// the callers compare those, not names.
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

// What an open handle says of the file behind it.
struct FileFacts {
  FileIdentity identity;
  bool regular = false;  // a plain file: no directory, device, FIFO or link
  uint64_t links = 0;    // names the file has in its file system
  uint64_t size = 0;
  int64_t modified = 0;      // time of the last change, in the platform's finest unit
  bool ownedByUser = true;   // owned by the user the tool runs as
  uint32_t permissions = 0;  // access bits where the platform has them
};

// Why an open failed.
enum class OpenError {
  kNone,
  kNotFound,    // nothing of that name
  kExists,      // the name is taken, where only a new file would do
  kIsLink,      // a symbolic link where no link may be followed
  kNotRegular,  // a directory, FIFO, socket or device
  kIsDevice,    // a name the system reserves for a device (NUL, COM1, ...)
  kInUse,       // another program holds the file open without sharing it
  kOther,
};

// A file opened for binary reading.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;

  // Reads up to `n` bytes at the current position. Returns the number of
  // bytes read (0 at the end of the file), or nothing when the read failed.
  virtual std::optional<size_t> read(char* buffer, size_t n) = 0;

  // Moves to an absolute position. Returns false when the move failed.
  virtual bool seek(uint64_t position) = 0;

  // The size of the file now, or nothing when it cannot be taken.
  virtual std::optional<uint64_t> size() = 0;

  // What the handle says of the file now; nothing when it cannot tell.
  virtual std::optional<FileFacts> facts() { return std::nullopt; }

  // Returns false when the close reported a failure.
  virtual bool close() = 0;
};

// What reserving space for a file's contents found.
enum class Reservation { kReserved, kUnsupported, kNoSpace };

// A file opened for binary writing.
class WritableFile {
 public:
  virtual ~WritableFile() = default;

  // Writes all `n` bytes at the current position, or returns false.
  virtual bool write(const char* data, size_t n) = 0;

  // Moves to an absolute position. Returns false when the move failed.
  virtual bool seek(uint64_t position) = 0;

  // Makes everything written so far durable on the storage device, and the
  // file's name in its folder with it.
  virtual bool sync() = 0;

  // Moves up to `n` bytes from `source`, at its position, to this file at
  // its position, inside the operating system, advances both positions and
  // returns how many bytes moved. Fewer than `n` means the end of the source,
  // a failure, or no such copy between these two files (this default moves
  // nothing): the caller moves the rest through its own reads and writes,
  // which also tell a failed read from a failed write.
  virtual uint64_t copyFrom(ReadableFile& /*source*/, uint64_t /*n*/) { return 0; }

  // Ends the file at `size` bytes. A file that cannot be cut says so.
  virtual bool truncate(uint64_t /*size*/) { return false; }

  // Sets aside room for `size` bytes of contents without changing the
  // file's size or bytes, so that writing them cannot run out of space.
  virtual Reservation reserve(uint64_t /*size*/) { return Reservation::kUnsupported; }

  // Narrows the file's access bits to those in `permissions`.
  virtual bool restrictPermissions(uint32_t /*permissions*/) { return true; }

  // What the handle says of the file now; nothing when it cannot tell.
  virtual std::optional<FileFacts> facts() { return std::nullopt; }

  // A second handle on this file that reads it from its start, independent
  // of this one and still open after close(); nothing when there is none.
  virtual std::unique_ptr<ReadableFile> readBack() { return nullptr; }

  // Returns false when the close reported a failure.
  virtual bool close() = 0;
};

template <typename File>
struct Opened {
  std::unique_ptr<File> file;  // null when the open failed
  OpenError error = OpenError::kNone;
  bool created = false;  // the open made the file
};

// Held while a run owns its folder's working files; released when destroyed,
// and by the system when the process ends in any way.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
};

enum class LockWait { kNo, kYes };

class Disk {
 public:
  virtual ~Disk() = default;

  // Opens an existing file for reading, following links, without waiting on
  // a FIFO or a device. Any kind of file opens: the caller judges its facts.
  virtual Opened<ReadableFile> openInput(const std::string& path) = 0;

  // Opens the file named `path` in the current folder for reading and
  // writing without following a link in its place and without emptying it.
  // Creates it with no wider `permissions` when nothing is there; refuses a
  // name that is taken when `mustBeNew`.
  virtual Opened<WritableFile> openWorkingFile(const std::string& path, uint32_t permissions,
                                               bool mustBeNew) = 0;

  // Opens an existing file for writing in place, following links, without
  // emptying it and without waiting on a FIFO or a device.
  virtual Opened<WritableFile> openForReplacing(const std::string& path) = 0;

  virtual bool removeFile(const std::string& path) = 0;

  // Makes removals of names in the current folder durable.
  virtual bool syncFolder() = 0;

  // Moves into a folder named as on the command line: either separator,
  // and a drive where the platform has drives.
  virtual bool changeDirectory(const std::string& path) = 0;

  // Takes the lock on the current folder's working files. With kNo, returns
  // null at once when another process holds it; with kYes waits for it.
  // Where the folder cannot be locked at all, returns a lock that holds
  // nothing.
  virtual std::unique_ptr<FolderLock> lockFolder(LockWait wait) = 0;

  // The names in the current folder; nothing when it cannot be read.
  virtual std::optional<std::vector<std::string>> listFolder() = 0;

  // The separator that names a file in the current folder explicitly, as in
  // ".<sep>name".
  virtual char separator() const { return '/'; }
};

// The disk of the machine the tool runs on.
Disk& systemDisk();

}  // namespace brennick

#endif  // BRENNICK_PLATFORM_DISK_H_
