// The operating system as the tool sees it: files and folders. Everything
// above this layer is plain C++ and can be driven by tests through another
// Disk.
//
// A file is judged by its open handle, never by its name alone: every open
// hands back a handle, and what the handle says of its file (FileFacts) is
// what the callers compare. Where a file system's handles prove nothing
// (FUSE, network file systems: FileSystemTraits), the callers read files
// back by name instead.
//
// Every operation does what it says or reports that it did not; a failed
// one leaves the system's reason on the object it was asked of
// (lastError()), which describeError() puts in the system's own words.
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

// What a handle says of the file behind it. Each platform fills in every
// field; where it has no such thing (access bits, owners on Windows) it
// says so in its own code.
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
};

// What a file system can be relied on for, as a replace must know: one
// answer per file system, the same for every file on it.
struct FileSystemTraits {
  // What a handle says is its own file's: false where a handle may answer
  // for whatever file has its name now and reads may come from this
  // machine's cache (FUSE, network file systems). There a file is proven
  // only by reading it back by name.
  bool handlesProveIdentity = true;
  // A rename over an existing name replaces it in one step that no power
  // cut can tear (not on FAT or exFAT, nor where nobody can tell).
  bool atomicReplace = true;
  // A file may be renamed or removed while this run holds it open (not on
  // SMB shares, nor on Windows without delete sharing).
  bool renamesOpenFiles = true;
  // Names that differ only in ASCII letter case may name one file, so that
  // a name that opens a file need not be the name its folder stores.
  bool mayIgnoreCase = false;
  // The platform replaces a file by ReplaceFileW, which keeps what the
  // replaced file carries (attributes, access list, creation time,
  // streams, short name) and leaves it under a name of the caller's.
  bool replacesInPlatform = false;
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
  kIsFolder,    // a folder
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

  // The system's code for why the last failed call on this file failed; 0
  // when there is none to tell.
  virtual int lastError() const { return 0; }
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

// What giving a new file the owner, group, access list and attributes of
// another could do.
enum class Metadata {
  kDone,
  kOwnerRefused,   // the owner cannot be given
  kAccessRefused,  // the group, the access list or a security label cannot
                   // be given exactly
  kFailed,
};

// A file opened for reading and writing.
class WritableFile : public ReadableFile {
 public:
  // Writes all `n` bytes at `offset`, or returns false.
  virtual bool writeAt(uint64_t offset, const char* data, size_t n) = 0;

  // Makes the bytes written durable on the storage device.
  virtual bool sync() = 0;

  // Moves up to `n` bytes from `source` at `from` to this file at `to`
  // inside the operating system and returns how many moved: fewer means the
  // end of the source, a failure, or no such copy between these two files
  // (0), and the caller moves the rest through its own reads and writes,
  // which tell a failed read from a failed write.
  virtual uint64_t copyFrom(ReadableFile& source, uint64_t from, uint64_t to, uint64_t n) = 0;

  // Gives this file, which must be empty and this run's own, the owner,
  // group, access list, extended attributes and access bits of `source`,
  // exactly: entries it inherited from its folder go. Access bits come
  // last, so that the file is never open to more users than `source` is.
  virtual Metadata takeMetadataOf(ReadableFile& source) = 0;

  // Takes an exclusive lock on the file without waiting (a caller that
  // waits asks again, so that it can still be stopped), held until the
  // handle is closed and dropped by the system when the process ends.
  virtual Locking lock() = 0;

  // Drops what this machine caches of the file, so that the next reads by
  // any handle come from the file system itself.
  virtual Outcome dropCache() = 0;
};

template <typename File>
struct Opened {
  std::unique_ptr<File> file;  // null when the open failed
  OpenError error = OpenError::kNone;
  int code = 0;  // the system's code for the failure
};

// Held while a run owns its folder's working files; released when destroyed,
// and by the system when the process ends in any way.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
};

// What a name is, without following a link.
struct NameState {
  enum class Kind { kMissing, kPresent, kUnknown } kind = Kind::kUnknown;
  FileIdentity identity;  // of what is there, kPresent only
  bool isLink = false;    // kPresent: a symbolic link (or a reparse point)
  bool isFolder = false;  // kPresent: a folder
};

// What ReplaceFileW left.
enum class Replaced {
  kDone,           // the replacement has the name; the replaced file is kept
  kNothingMoved,   // both files as they were, under their names
  kReplacedMoved,  // the replaced file is under the kept name, the
                   // replacement still under its own: the name is empty
  kFailed,         // as far as can be told, nothing changed; look again
};

// A file's folder and its name in it.
struct Place {
  std::string folder;
  std::string name;
};

// Names are paths relative to the current folder: a bare name, or a folder
// and a name joined by the platform's separator (joinPath).
class Disk {
 public:
  virtual ~Disk() = default;

  // Opens an existing file for reading, following links, without waiting on
  // a FIFO or a device. Any kind of file opens: the caller judges its facts.
  virtual Opened<ReadableFile> openInput(const std::string& name) = 0;

  // Opens an existing file for reading and writing, following links,
  // without emptying it and without waiting on a FIFO or a device: the
  // proof that the file may be written and, where the platform asks for
  // it, removed or replaced. Nothing is read or written through it: only
  // its facts are asked, so it need not wait as reads and writes do.
  virtual Opened<WritableFile> openForWriting(const std::string& name) = 0;

  // Makes a new file of that name, with no wider `permissions`; refuses a
  // name that is taken in any way, also by a link that leads nowhere.
  virtual Opened<WritableFile> createNew(const std::string& name, uint32_t permissions) = 0;

  // Opens the existing file of that name for reading and writing, without
  // following a link in its place, without emptying it and without waiting
  // on a FIFO or a device.
  virtual Opened<WritableFile> openExisting(const std::string& name) = 0;

  // What the name is now, without following a link.
  virtual NameState lookUp(const std::string& name) = 0;

  virtual bool removeFile(const std::string& name) = 0;

  // Gives the file `from` the name `to`, in place of any file `to` names.
  virtual bool rename(const std::string& from, const std::string& to) = 0;

  // Where FileSystemTraits::replacesInPlatform: puts `replacement` in the
  // place of `replaced`, whose file then stands under `kept`. Both files
  // must be closed by this process.
  virtual Replaced replace(const std::string& replacement, const std::string& replaced,
                           const std::string& kept) = 0;

  // Gives the open `file` a second name, `name`, in its folder: kUnsupported
  // where the file system has no hard links.
  virtual Outcome link(ReadableFile& file, const std::string& name) = 0;

  // Makes the names made, renamed and removed in `folder` ("" for the
  // current one) durable.
  virtual Outcome syncFolder(const std::string& folder) = 0;

  // Moves into a folder named as on the command line, relative to the
  // folder the process started in: either separator, and a drive where the
  // platform has drives.
  virtual bool changeDirectory(const std::string& path) = 0;

  // Takes the lock on the current folder's working files. With kNo, returns
  // null at once when another process holds it; with kYes waits for it.
  // Where the folder cannot be locked at all, returns a lock that holds
  // nothing: the working files' own locks and checks still keep runs apart.
  virtual std::unique_ptr<FolderLock> lockFolder(LockWait wait) = 0;

  // The names in `folder` ("" for the current one), in the order the
  // system gives them; nothing when the folder cannot be read.
  virtual std::optional<std::vector<std::string>> listFolder(const std::string& folder) = 0;

  // Watches an open file for writes by other programs; null where the
  // system cannot watch it, so that its facts alone tell a change.
  virtual std::unique_ptr<ChangeWatch> watch(ReadableFile& file) = 0;

  // The time now, as the system stamps files, in the unit of FileFacts'
  // times; nothing where it cannot tell, and then every input is watched.
  virtual std::optional<int64_t> now() const = 0;

  // What the file system of `file` can be relied on for.
  virtual FileSystemTraits traits(ReadableFile& file) = 0;

  // Whether the file system may take the two names for one file: equal but
  // for ASCII letter case (file systems that ignore it, FUSE ones among
  // them, may even give each spelling an identity of its own), and on
  // Windows also with the dots and blanks at their ends that it drops.
  virtual bool mayNameOneFile(const std::string& a, const std::string& b) const = 0;

  // The name of the open `file` as its folder stores it, where the handle
  // tells it (Windows); nothing elsewhere.
  virtual std::optional<std::string> storedName(ReadableFile& file) = 0;

  // Where the file that `name` leads to lies, where `name` is a symbolic
  // link (through any number of links): its folder ("" for the current
  // one) and its name there. Nothing where it is no link or leads nowhere.
  virtual std::optional<Place> linkTarget(const std::string& name) = 0;

  // `folder` and `name` as one path; `name` alone where `folder` is empty.
  virtual std::string joinPath(const std::string& folder, const std::string& name) const = 0;

  // Waits for `milliseconds`: the time a run gives another to show that it
  // is alive, or to release a lock.
  virtual void pause(int milliseconds) = 0;

  // Whether the tool runs with the rights to give any file any owner.
  virtual bool isAdministrator() const = 0;

  // The system's code for why the last failed call on the disk failed.
  virtual int lastError() const = 0;

  // A code of lastError() in the system's own words; empty for 0.
  virtual std::string describeError(int code) const = 0;
};

// The disk of the machine the tool runs on.
Disk& systemDisk();

}  // namespace brennick

#endif  // BRENNICK_PLATFORM_DISK_H_
