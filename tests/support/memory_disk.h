// A disk in memory for tests: one folder of names (a name with a slash in
// it stands for a file in another folder), each naming a file, a symbolic
// link or a FIFO; hard links share one file. Every operation can be
// made to fail, a hook sees every call, and the disk knows what a power cut
// would leave: the bytes and names as last synced. It lists its names in no
// sorted order, as real folders do.
#ifndef BRENNICK_TESTS_SUPPORT_MEMORY_DISK_H_
#define BRENNICK_TESTS_SUPPORT_MEMORY_DISK_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/termination.h"

namespace brennick {

enum class FileKind { kRegular, kDirectory, kFifo };

struct MemoryFile {
  std::string bytes;
  FileKind kind = FileKind::kRegular;
  uint64_t index = 0;
  int64_t modified = 0;       // counts the changes, unless the disk's times are coarse
  int64_t statusChanged = 0;  // likewise
  uint64_t writes = 0;        // every change, as a watch sees them
  bool ownedByUser = true;
  uint64_t owner = 1000;
  uint64_t group = 1000;
  uint32_t permissions = 0644;
  bool readOnly = false;  // opens for writing fail as they do for a read-only file
  std::map<std::string, std::string> attributes;
  // The bytes as last synced, and whether any change came after.
  std::string durable;
  bool dirty = false;
  // Another run holds the file's lock until this run has waited once.
  bool lockedByAnotherRun = false;
  // Faults: reads fail once they reach this offset; writes fail once the
  // file would grow past this size; sync, close or facts fail.
  std::optional<uint64_t> readFailsAt;
  std::optional<uint64_t> capacity;
  bool syncFails = false;
  bool closeFails = false;
  bool factsFail = false;
  // Another program's work, done right before each read of the file.
  std::function<void(MemoryFile&)> beforeRead;
};

// A name in the folder: a file, or a symbolic link to another name.
struct MemoryEntry {
  std::shared_ptr<MemoryFile> file;
  std::string linkTarget;  // for a link
  uint64_t linkIndex = 0;  // the identity of the link itself
};

class MemoryDisk final : public Disk {
 public:
  // Adds a file that is already durable, or a second name for an existing
  // one (a hard link), or a symbolic link.
  std::shared_ptr<MemoryFile> addFile(const std::string& name, std::string bytes = "");
  void addLink(const std::string& name, const std::string& existing);
  void addSymbolicLink(const std::string& name, const std::string& target);
  void addDirectory(const std::string& name);
  void addFifo(const std::string& name);

  bool exists(const std::string& name) const;
  // The bytes of the file a name leads to, following links.
  const std::string& bytes(const std::string& name) const;
  std::shared_ptr<MemoryFile> file(const std::string& name) const;
  std::vector<std::string> names() const;
  // Every name and what it holds: a file's bytes, "<dir>", "<fifo>" or
  // "-> target".
  std::map<std::string, std::string> contents() const;

  // What a power cut now would leave: every durable name and what it holds
  // (as in contents()), nothing for a file whose last changes were not
  // synced, which may then hold anything.
  std::map<std::string, std::optional<std::string>> afterPowerCut() const;
  // A disk as a power cut now would leave it, the unsynced files holding
  // what `unsynced` makes of their bytes as last synced and as now.
  std::unique_ptr<MemoryDisk> cutPower(
      const std::function<std::string(const std::string& durable, const std::string& now)>&
          unsynced) const;

  // Plain opens for the tests of the workers.
  std::unique_ptr<WritableFile> openForReading(const std::string& name);
  std::unique_ptr<WritableFile> createForWriting(const std::string& name);

  Opened<ReadableFile> openInput(const std::string& name) override;
  Opened<WritableFile> openForWriting(const std::string& name) override;
  Opened<WritableFile> createNew(const std::string& name, uint32_t permissions) override;
  Opened<WritableFile> openExisting(const std::string& name) override;
  NameState lookUp(const std::string& name) override;
  bool removeFile(const std::string& name) override;
  bool rename(const std::string& from, const std::string& to) override;
  Replaced replace(const std::string& replacement, const std::string& replaced,
                   const std::string& kept) override;
  Outcome link(ReadableFile& file, const std::string& name) override;
  Outcome syncFolder(const std::string& folder) override;
  bool changeDirectory(const std::string& path) override;
  std::unique_ptr<FolderLock> lockFolder(LockWait wait) override;
  std::optional<std::vector<std::string>> listFolder(const std::string& folder) override;
  std::unique_ptr<ChangeWatch> watch(ReadableFile& file) override;
  // Its times count changes: no clock tells how old they are, unless a
  // test sets one.
  std::optional<int64_t> now() const override { return clock; }
  FileSystemTraits traits(ReadableFile& /*file*/) override { return fileSystem; }
  bool mayNameOneFile(const std::string& a, const std::string& b) const override;
  std::optional<std::string> storedName(ReadableFile& /*file*/) override { return std::nullopt; }
  std::optional<Place> linkTarget(const std::string& name) override;
  std::string joinPath(const std::string& folder, const std::string& name) const override {
    return folder.empty() ? name : folder + "/" + name;
  }
  void pause(int milliseconds) override;
  bool isAdministrator() const override { return administrator; }
  int lastError() const override { return error_; }
  std::string describeError(int code) const override;

  // The codes the disk fails with, and the words it gives for them.
  static constexpr int kNoSpace = 28;
  static constexpr int kDenied = 13;
  static constexpr int kInputOutput = 5;

  // Records a disk call (by its name) and runs the hook.
  void called(const std::string& call);
  // Marks a file's bytes as changed and not yet durable.
  void changed(MemoryFile& file) const;
  // Makes every name durable as it stands now.
  void syncNames() { durableNames_ = entries_; }

  // Faults of the disk as a whole.
  std::set<std::string> cannotCreate;  // the working file cannot be made
  std::set<std::string> cannotOpen;    // there, but opening it fails
  std::set<std::string> cannotRemove;
  std::set<std::string> cannotRename;  // as the source of a rename
  std::set<std::string> missingDirectories;
  std::map<std::string, OpenError> inputErrors;  // what opening an input says
  std::map<std::string, OpenError> writeErrors;  // what opening it for writing says
  // New files get this capacity (a full disk).
  std::optional<uint64_t> newFileCapacity;
  // Another run holds the folder's lock until this one waits for it.
  bool lockedByAnotherRun = false;
  // The kinds of file system the disk stands for.
  std::optional<int64_t> clock;  // now(), in the unit of the files' times
  bool coarseTimes = false;      // a change within the same second leaves the times
  bool noLocks = false;          // locks exclude nothing
  bool noHardLinks = false;      // FAT, exFAT: no second names
  FileSystemTraits fileSystem;
  // A user-space file system whose cache hides what it stored: a byte
  // written a second time at one offset is stored wrong, and only a read
  // after the cache was dropped sees it.
  bool corruptsRewrites = false;
  bool unlistable = false;  // the folder may be written but not read (mode -wx)
  // What a look at these names says from this machine's cache of the
  // folder, as a share's client may answer while an open asks the server.
  std::map<std::string, NameState> cachedLookUps;
  bool folderSyncFails = false;
  // The tool runs as root; a new file's owner, group or access list cannot
  // be given.
  bool administrator = false;
  std::optional<Metadata> metadataRefusal;
  // The folder lists its names in reverse sorted order: no caller may rely
  // on the order a system gives.

  // Called after every disk call with its name.
  std::function<void(const std::string& call)> hook;

  std::vector<std::string> calls;
  std::vector<std::string> directoryChanges;
  int locksHeld = 0;
  int lockWaits = 0;
  int pausedMilliseconds = 0;

 private:
  // The entry a name leads to, following links; null when none.
  const MemoryEntry* resolve(const std::string& name) const;
  std::shared_ptr<MemoryFile> newFile(std::string bytes);
  template <typename File>
  Opened<File> handle(const std::shared_ptr<MemoryFile>& file, bool writable);
  template <typename T>
  T failing(int code, T value) {
    error_ = code;
    return value;
  }

  std::map<std::string, MemoryEntry> entries_;
  std::map<std::string, MemoryEntry> durableNames_;
  uint64_t nextIndex_ = 1;
  int error_ = 0;
};

// Termination requests made by a test.
class TestTermination final : public Termination {
 public:
  void hold() override { held = true; }
  bool requested() override { return pending; }
  void release() override {
    if (pending) ended = true;
  }

  bool held = false;
  bool pending = false;
  bool ended = false;
};

}  // namespace brennick

#endif  // BRENNICK_TESTS_SUPPORT_MEMORY_DISK_H_
