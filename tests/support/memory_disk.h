// A disk in memory for tests: one folder of names, each naming a file, a
// symbolic link or a FIFO; hard links share one file. Every operation can be
// made to fail, a hook sees every call, and the disk knows what a power cut
// would leave: the bytes and names as last synced.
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
  int64_t modified = 0;  // counts the changes
  bool ownedByUser = true;
  uint32_t permissions = 0644;
  // The bytes as last synced, and whether any change came after.
  std::string durable;
  bool dirty = false;
  // Faults: reads fail once they reach this offset; writes fail once the
  // file would grow past this size; sync, close or facts fail.
  std::optional<uint64_t> readFailsAt;
  std::optional<uint64_t> capacity;
  bool syncFails = false;
  bool closeFails = false;
  bool factsFail = false;
};

// A name in the folder: a file, or a symbolic link to another name.
struct MemoryEntry {
  std::shared_ptr<MemoryFile> file;
  std::string linkTarget;  // for a link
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

  // Plain opens for the tests of the workers.
  std::unique_ptr<ReadableFile> openForReading(const std::string& name);
  std::unique_ptr<WritableFile> createForWriting(const std::string& name);

  Opened<ReadableFile> openInput(const std::string& path) override;
  Opened<WritableFile> openWorkingFile(const std::string& path, uint32_t permissions,
                                       bool mustBeNew) override;
  Opened<WritableFile> openForReplacing(const std::string& path) override;
  bool removeFile(const std::string& path) override;
  bool syncFolder() override;
  bool changeDirectory(const std::string& path) override;
  std::unique_ptr<FolderLock> lockFolder(LockWait wait) override;
  std::optional<std::vector<std::string>> listFolder() override;
  char separator() const override { return '/'; }

  // Records a disk call (by its name) and runs the hook.
  void called(const std::string& call);
  // Marks a file's bytes as changed and not yet durable.
  static void changed(MemoryFile& file);
  // Makes every name durable as it stands now.
  void syncNames() { durableNames_ = entries_; }

  // Faults of the disk as a whole.
  std::set<std::string> cannotCreate;   // the working file cannot be opened
  std::set<std::string> cannotOpen;     // there, but opening it fails
  std::set<std::string> cannotReplace;  // cannot be opened for writing
  std::set<std::string> cannotRemove;
  std::set<std::string> missingDirectories;
  std::map<std::string, OpenError> inputErrors;  // what opening an input says
  // New files get this capacity (a full disk); a reservation beyond it
  // fails.
  std::optional<uint64_t> newFileCapacity;
  bool reservationFails = false;
  // Another run holds the folder's lock until this one waits for it.
  bool lockedByAnotherRun = false;

  // Called after every disk call with its name.
  std::function<void(const std::string& call)> hook;

  std::vector<std::string> calls;
  std::vector<std::string> directoryChanges;
  int locksHeld = 0;
  int lockWaits = 0;

 private:
  // "./name" and ".\\name" name the file "name".
  static std::string bare(const std::string& path);
  // The entry a name leads to, following links; null when none.
  const MemoryEntry* resolve(const std::string& name) const;
  std::shared_ptr<MemoryFile> newFile(std::string bytes);

  std::map<std::string, MemoryEntry> entries_;
  std::map<std::string, MemoryEntry> durableNames_;
  uint64_t nextIndex_ = 1;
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
