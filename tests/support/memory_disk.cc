/*
 * Keeps a file system in memory, with faults that a test can switch on. entries_ holds the names
 * as the running program sees them, durableNames_ those that survive a power cut; an entry shares
 * its MemoryFile with open handles, hard links and the other table. A file in turn has its current
 * bytes and the durable copy that sync takes. The disk operations work on entries_, syncFolder
 * calls syncNames, and afterPowerCut and cutPower start from the durable side. Most operations
 * report to called first, where a test's hook can step in.
 */
#include "memory_disk.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "platform/ascii_case.h"

namespace brennick {
namespace {

// One open file. A handle opened for reading refuses every write.
class MemoryHandle final : public WritableFile {
 public:
  // The handle keeps its file alive but holds the disk by plain pointer, so the disk must outlive
  // it.
  MemoryHandle(MemoryDisk* disk, std::shared_ptr<MemoryFile> file, bool writable,
               std::function<uint64_t()> links)
      : disk_(disk), file_(std::move(file)), writable_(writable), links_(std::move(links)) {}

  const std::shared_ptr<MemoryFile>& file() const { return file_; }

  std::optional<size_t> readAt(uint64_t offset, char* buffer, size_t n) override {
    call("read");
    // The callback may change the file, so the failure limit and the size are looked at only
    // afterwards.
    if (file_->beforeRead) file_->beforeRead(*file_);
    // A read that would pass the limit fails whole and delivers nothing. With the limit at 600, 64
    // bytes at 536 still succeed, and 64 bytes at 537 fail.
    if (file_->readFailsAt && offset + n > *file_->readFailsAt) {
      error_ = MemoryDisk::kInputOutput;
      return std::nullopt;
    }
    const std::string& bytes = file_->bytes;
    if (offset >= bytes.size()) return 0;
    const size_t take = std::min<size_t>(n, bytes.size() - static_cast<size_t>(offset));
    std::copy_n(bytes.data() + offset, take, buffer);
    // What the cache still shows of a rewrite that was stored wrong.
    for (const auto& [at, shown] : cached_) {
      // The map belongs to this handle alone, so a second handle on the same file already reads
      // the byte as it was stored.
      if (at >= offset && at < offset + take) buffer[at - offset] = shown;
    }
    return take;
  }

  std::optional<FileFacts> facts() override {
    call("facts");
    if (file_->factsFail) return std::nullopt;
    FileFacts facts;
    // lookUp answers with the same pair, so an open handle and a name can be matched to one file.
    facts.identity = {1, file_->index};
    facts.regular = file_->kind == FileKind::kRegular;
    // Counted at the time of the call: a link added since the opening is included, and a file
    // whose names are all gone reports 0.
    facts.links = links_();
    facts.size = file_->bytes.size();
    facts.modified = file_->modified;
    facts.statusChanged = file_->statusChanged;
    facts.changeNumber = 0;
    facts.ownedByUser = file_->ownedByUser;
    facts.owner = file_->owner;
    facts.group = file_->group;
    facts.permissions = file_->permissions;
    return facts;
  }

  bool close() override {
    call("close");
    return !file_->closeFails;
  }

  bool writeAt(uint64_t offset, const char* data, size_t n) override {
    call("write");
    if (!writable_) return false;
    // A write that would pass the capacity stores nothing at all: with room for 10 bytes, 16 bytes
    // at offset 0 leave the file as it was.
    if (file_->capacity && offset + n > *file_->capacity) {
      error_ = MemoryDisk::kNoSpace;
      return false;
    }
    std::string& bytes = file_->bytes;
    // A gap before the offset fills with zeros: 500 bytes written at 7 into an empty file make
    // 507, the first seven of them zero.
    if (bytes.size() < offset + n) bytes.resize(static_cast<size_t>(offset + n));
    for (size_t i = 0; i < n; ++i) {
      const uint64_t at = offset + i;
      // insert reports false for an offset this handle has written before, so a first write is
      // stored right and only a later one is corrupted. Offsets are collected only while
      // corruptsRewrites is on.
      const bool rewrite = disk_->corruptsRewrites && !written_.insert(at).second;
      // The inverted byte differs from the right one in every bit, so a comparison with the stored
      // byte cannot pass by chance.
      bytes[static_cast<size_t>(at)] = rewrite ? static_cast<char>(~data[i]) : data[i];
      if (rewrite) {
        cached_[at] = data[i];
      } else {
        // Matters when corruptsRewrites was switched off in between: a byte remembered earlier
        // would otherwise hide the new one from readAt.
        cached_.erase(at);
      }
    }
    disk_->changed(*file_);
    return true;
  }

  bool sync() override {
    call("sync");
    if (file_->syncFails) {
      error_ = MemoryDisk::kInputOutput;
      return false;
    }
    // This makes the contents durable, not the name. A file from createNew is still lost in a
    // power cut until its name is in durableNames_ too.
    file_->durable = file_->bytes;
    file_->dirty = false;
    return true;
  }

  // No kernel here to copy between files.
  uint64_t copyFrom(ReadableFile& /*source*/, uint64_t /*from*/, uint64_t /*to*/,
                    uint64_t /*n*/) override {
    return 0;
  }

  // As the tool's user may: root's runs give any owner.
  Metadata takeMetadataOf(ReadableFile& source) override {
    call("takeMetadata");
    auto* other = dynamic_cast<MemoryHandle*>(&source);
    if (other == nullptr) return Metadata::kFailed;
    // Tested before the first assignment, so a refusal leaves owner, permissions and attributes as
    // they were.
    if (disk_->metadataRefusal) return *disk_->metadataRefusal;
    const MemoryFile& original = *other->file();
    file_->owner = original.owner;
    file_->group = original.group;
    file_->ownedByUser = original.ownedByUser;
    file_->attributes = original.attributes;
    file_->permissions = original.permissions;
    return Metadata::kDone;
  }

  Locking lock() override {
    call("lock");
    if (disk_->noLocks) return Locking::kUnsupported;
    if (file_->lockedByAnotherRun) {
      // The other run lets go as soon as it has been met: the first call answers kHeld, the next
      // one kLocked, so a caller that tries again gets through.
      file_->lockedByAnotherRun = false;
      ++disk_->lockWaits;
      return Locking::kHeld;
    }
    return Locking::kLocked;
  }

  Outcome dropCache() override {
    call("dropCache");
    // From here on this handle reads what was really stored, so a read-back can notice a corrupted
    // rewrite.
    cached_.clear();
    return Outcome::kDone;
  }

 private:
  void call(const char* name) { disk_->called(name); }

 public:
  // A later success does not reset the code, so it says something only right after a call that
  // failed and set it.
  int lastError() const override { return error_; }

 private:
  MemoryDisk* disk_;
  std::shared_ptr<MemoryFile> file_;
  bool writable_;
  std::function<uint64_t()> links_;
  int error_ = 0;
  std::set<uint64_t> written_;
  std::map<uint64_t, char> cached_;
};

// Compares the file's count of writes, not its times, so a change shows even when coarseTimes
// keeps the times still.
class MemoryWatch final : public ChangeWatch {
 public:
  // writes_ is read through the member file_, which is declared first and therefore already set;
  // the parameter has been moved from by then.
  explicit MemoryWatch(std::shared_ptr<MemoryFile> file)
      : file_(std::move(file)), writes_(file_->writes) {}
  // As the system's watch: the first answer ends the watch.
  bool changed() override {
    if (!answer_) answer_ = file_->writes != writes_;
    return *answer_;
  }

 private:
  std::shared_ptr<MemoryFile> file_;
  uint64_t writes_;
  std::optional<bool> answer_;
};

// Counts itself in the disk's locksHeld for as long as it lives, so it must not outlive the disk.
// A null pointer makes a lock that is not counted.
class MemoryLock final : public FolderLock {
 public:
  explicit MemoryLock(int* held) : held_(held) {
    if (held_ != nullptr) ++*held_;
  }
  ~MemoryLock() override {
    if (held_ != nullptr) --*held_;
  }
  // A copy would lower the count a second time for a single raise.
  MemoryLock(const MemoryLock&) = delete;
  MemoryLock& operator=(const MemoryLock&) = delete;

 private:
  int* held_;
};

template <typename File>
Opened<File> failed(OpenError error) {
  Opened<File> opened;
  opened.error = error;
  return opened;
}

std::string shown(const MemoryEntry& entry, const std::string& bytes) {
  // A null file marks a symbolic link, and this has to come first because the kind is read through
  // the file.
  if (entry.file == nullptr) return "-> " + entry.linkTarget;
  switch (entry.file->kind) {
    case FileKind::kDirectory:
      return "<dir>";
    case FileKind::kFifo:
      return "<fifo>";
    case FileKind::kRegular:
      break;
  }
  return bytes;
}

}  // namespace

void MemoryDisk::called(const std::string& call) {
  // Recorded before the hook runs, so the hook finds the call at the end of the list. Operations
  // such as rename look up their names only after this returns, and so meet whatever the hook
  // changed.
  calls.push_back(call);
  if (hook) hook(call);
}

void MemoryDisk::changed(MemoryFile& file) const {
  ++file.writes;
  file.dirty = true;
  // The times are counters that go up by one with each change. Under coarseTimes they stand still,
  // and only the count of writes tells two states apart.
  if (!coarseTimes) {
    ++file.modified;
    ++file.statusChanged;
  }
}

std::shared_ptr<MemoryFile> MemoryDisk::newFile(std::string bytes) {
  auto file = std::make_shared<MemoryFile>();
  file->bytes = std::move(bytes);
  // The first contents count as synced. Whether the name is durable as well is up to the caller:
  // addFile enters it in both tables, createNew only in entries_.
  file->durable = file->bytes;
  file->index = nextIndex_++;
  return file;
}

template <typename File>
Opened<File> MemoryDisk::handle(const std::shared_ptr<MemoryFile>& file, bool writable) {
  // Counts names whenever it is called instead of storing a number, since links and removals can
  // follow the opening.
  auto links = [this, file] {
    return static_cast<uint64_t>(std::count_if(
        entries_.begin(), entries_.end(), [&](const auto& e) { return e.second.file == file; }));
  };
  return {std::make_unique<MemoryHandle>(this, file, writable, links), OpenError::kNone, 0};
}

std::shared_ptr<MemoryFile> MemoryDisk::addFile(const std::string& name, std::string bytes) {
  std::shared_ptr<MemoryFile> file = newFile(std::move(bytes));
  entries_[name] = MemoryEntry{file, "", 0};
  durableNames_[name] = entries_[name];
  return file;
}

void MemoryDisk::addLink(const std::string& name, const std::string& existing) {
  // at throws if `existing` is not there. Both names share one MemoryFile, so a write through
  // either shows under the other.
  entries_[name] = MemoryEntry{entries_.at(existing).file, "", 0};
  durableNames_[name] = entries_[name];
}

void MemoryDisk::addSymbolicLink(const std::string& name, const std::string& target) {
  // The target need not exist, which allows dangling links. The link gets an index of its own, for
  // lookUp to tell it from its target.
  entries_[name] = MemoryEntry{nullptr, target, nextIndex_++};
  durableNames_[name] = entries_[name];
}

void MemoryDisk::addDirectory(const std::string& name) {
  addFile(name)->kind = FileKind::kDirectory;
}

void MemoryDisk::addFifo(const std::string& name) { addFile(name)->kind = FileKind::kFifo; }

const MemoryEntry* MemoryDisk::resolve(const std::string& name) const {
  std::string current = name;
  // The bound ends a circle of links such as a -> b -> a with a null answer. Eight names are
  // looked up at most, so a file behind seven links is found and one behind eight is not.
  for (int hops = 0; hops < 8; ++hops) {
    const auto found = entries_.find(current);
    if (found == entries_.end()) return nullptr;
    if (found->second.file != nullptr) return &found->second;
    // The target is taken as a full name in the table, not relative to the link's folder: a link
    // "maps/a" to "b" leads to "b", not to "maps/b".
    current = found->second.linkTarget;
  }
  return nullptr;
}

// Does not follow links, so a dangling link exists here while bytes and file throw for it.
bool MemoryDisk::exists(const std::string& name) const { return entries_.count(name) != 0; }

const std::string& MemoryDisk::bytes(const std::string& name) const {
  const MemoryEntry* entry = resolve(name);
  if (entry == nullptr) throw std::out_of_range("no file " + name);
  return entry->file->bytes;
}

std::shared_ptr<MemoryFile> MemoryDisk::file(const std::string& name) const {
  const MemoryEntry* entry = resolve(name);
  if (entry == nullptr) throw std::out_of_range("no file " + name);
  return entry->file;
}

std::vector<std::string> MemoryDisk::names() const {
  std::vector<std::string> names;
  for (const auto& entry : entries_) names.push_back(entry.first);
  return names;
}

std::map<std::string, std::string> MemoryDisk::contents() const {
  std::map<std::string, std::string> contents;
  for (const auto& [name, entry] : entries_) {
    contents[name] = shown(entry, entry.file != nullptr ? entry.file->bytes : "");
  }
  return contents;
}

std::map<std::string, std::optional<std::string>> MemoryDisk::afterPowerCut() const {
  std::map<std::string, std::optional<std::string>> state;
  for (const auto& [name, entry] : durableNames_) {
    if (entry.file != nullptr && entry.file->dirty) {
      // The name survives but the file was written to since its last sync, so its contents cannot
      // be foretold; no value stands for that.
      state[name] = std::nullopt;
    } else {
      state[name] = shown(entry, entry.file != nullptr ? entry.file->durable : "");
    }
  }
  return state;
}

std::unique_ptr<MemoryDisk> MemoryDisk::cutPower(
    const std::function<std::string(const std::string& durable, const std::string& now)>& unsynced)
    const {
  auto after = std::make_unique<MemoryDisk>();
  // Keyed by the original file, so that names linked to one file share one copy again instead of
  // turning into separate files.
  std::map<const MemoryFile*, std::shared_ptr<MemoryFile>> copies;
  for (const auto& [name, entry] : durableNames_) {
    MemoryEntry copy = entry;
    if (entry.file != nullptr) {
      std::shared_ptr<MemoryFile>& file = copies[entry.file.get()];
      if (file == nullptr) {
        file = std::make_shared<MemoryFile>(*entry.file);
        // A changed file holds whatever the callback makes of the last synced and the current
        // bytes; it is asked once per file, however many names the file has.
        file->bytes = entry.file->dirty ? unsynced(entry.file->durable, entry.file->bytes)
                                        : entry.file->durable;
        file->durable = file->bytes;
        file->dirty = false;
        // The other run ended with the power, and its lock with it.
        file->lockedByAnotherRun = false;
      }
      copy.file = file;
    }
    after->entries_[name] = copy;
  }
  // What is found after the restart is on the disk already, so it counts as durable.
  after->durableNames_ = after->entries_;
  // Counting goes on from the old disk, so a new file cannot get the index of one that survived.
  after->nextIndex_ = nextIndex_;
  // The same kind of file system.
  after->fileSystem = fileSystem;
  // Faults set on the disk itself, such as cannotRename, are not carried over, while those set on
  // a file came along with its copy.
  after->noHardLinks = noHardLinks;
  after->noLocks = noLocks;
  after->coarseTimes = coarseTimes;
  after->administrator = administrator;
  return after;
}

std::unique_ptr<WritableFile> MemoryDisk::openForReading(const std::string& name) {
  return std::move(handle<WritableFile>(file(name), false).file);
}

std::unique_ptr<WritableFile> MemoryDisk::createForWriting(const std::string& name) {
  if (!exists(name)) addFile(name);
  std::shared_ptr<MemoryFile> target = file(name);
  target->bytes.clear();
  return std::move(handle<WritableFile>(target, true).file);
}

Opened<ReadableFile> MemoryDisk::openInput(const std::string& name) {
  called("openInput");
  // A planned error wins over the lookup, so it also applies to a name that does not exist. It is
  // keyed by the name as given, not by where a link leads.
  const auto error = inputErrors.find(name);
  if (error != inputErrors.end()) return failed<ReadableFile>(error->second);
  const MemoryEntry* entry = resolve(name);
  if (entry == nullptr) return failed<ReadableFile>(OpenError::kNotFound);
  if (cannotOpen.count(name) != 0) return failed<ReadableFile>(OpenError::kOther);
  Opened<WritableFile> opened = handle<WritableFile>(entry->file, false);
  return {std::move(opened.file), OpenError::kNone, 0};
}

Opened<WritableFile> MemoryDisk::openForWriting(const std::string& name) {
  called("openForWriting");
  const auto error = writeErrors.find(name);
  if (error != writeErrors.end()) return failed<WritableFile>(error->second);
  const MemoryEntry* entry = resolve(name);
  if (entry == nullptr) return failed<WritableFile>(OpenError::kNotFound);
  if (entry->file->readOnly) return failed<WritableFile>(OpenError::kReadOnly);
  if (entry->file->kind == FileKind::kDirectory) return failed<WritableFile>(OpenError::kIsFolder);
  return handle<WritableFile>(entry->file, true);
}

Opened<WritableFile> MemoryDisk::createNew(const std::string& name, uint32_t permissions) {
  called("createNew");
  if (cannotCreate.count(name) != 0) {
    Opened<WritableFile> refused = failed<WritableFile>(OpenError::kOther);
    refused.code = kDenied;
    return refused;
  }
  // Looks at the name itself and follows no link, so even a dangling link counts as taken.
  if (entries_.count(name) != 0) return failed<WritableFile>(OpenError::kExists);
  std::shared_ptr<MemoryFile> created = newFile("");
  created->capacity = newFileCapacity;
  // The mask leaves only read and write bits: 0755 becomes 0644.
  created->permissions = permissions & 0666;
  entries_[name] = MemoryEntry{created, "", 0};
  return handle<WritableFile>(created, true);
}

Opened<WritableFile> MemoryDisk::openExisting(const std::string& name) {
  called("openExisting");
  const auto found = entries_.find(name);
  if (found == entries_.end()) return failed<WritableFile>(OpenError::kNotFound);
  if (cannotCreate.count(name) != 0) return failed<WritableFile>(OpenError::kOther);
  const MemoryEntry& entry = found->second;
  // A link is refused here, where openForWriting would follow it and open its target.
  if (entry.file == nullptr) return failed<WritableFile>(OpenError::kIsLink);
  if (entry.file->kind == FileKind::kDirectory) return failed<WritableFile>(OpenError::kNotRegular);
  if (!entry.file->ownedByUser && !administrator) {
    return failed<WritableFile>(OpenError::kOtherOwner);
  }
  return handle<WritableFile>(entry.file, true);
}

NameState MemoryDisk::lookUp(const std::string& name) {
  called("lookUp");
  const auto cached = cachedLookUps.find(name);
  // A planned answer replaces the real one, so a test can let a name look different from what
  // entries_ holds.
  if (cached != cachedLookUps.end()) return cached->second;
  const auto found = entries_.find(name);
  if (found == entries_.end()) return {NameState::Kind::kMissing, {}};
  const MemoryEntry& entry = found->second;
  // For a link this is the identity of the link itself, not of the file it leads to.
  const uint64_t index = entry.file != nullptr ? entry.file->index : entry.linkIndex;
  const bool folder = entry.file != nullptr && entry.file->kind == FileKind::kDirectory;
  return {NameState::Kind::kPresent, {1, index}, entry.file == nullptr, folder};
}

bool MemoryDisk::removeFile(const std::string& name) {
  called("removeFile");
  if (cannotRemove.count(name) != 0) return failing(kDenied, false);
  // Only the name goes. The file lives on for open handles and other links, and durableNames_
  // still has the name in case the power is cut now.
  return entries_.erase(name) != 0 || failing(2, false);
}

bool MemoryDisk::rename(const std::string& from, const std::string& to) {
  called("rename");
  const auto found = entries_.find(from);
  if (cannotRename.count(from) != 0) return failing(kDenied, false);
  if (found == entries_.end()) return failing(2, false);
  MemoryEntry moved = found->second;
  // Erasing comes before storing: the other way round, a rename of a name to itself would delete
  // it. The entry was copied first because erase ends the iterator.
  entries_.erase(found);
  entries_[to] = moved;
  return true;
}

// As ReplaceFileW: the replaced file moves to the kept name, then the
// replacement to the replaced one's.
Replaced MemoryDisk::replace(const std::string& replacement, const std::string& replaced,
                             const std::string& kept) {
  called("replace");
  if (entries_.count(replacement) == 0 || entries_.count(replaced) == 0) {
    return failing(2, Replaced::kFailed);
  }
  if (cannotRename.count(replaced) != 0) return failing(kDenied, Replaced::kNothingMoved);
  entries_[kept] = entries_[replaced];
  entries_.erase(replaced);
  // Stopped half way: the old file is under `kept`, the replacement still under its own name, and
  // nothing under `replaced`. The answer differs from kNothingMoved so that the caller can tell
  // the two states apart.
  if (cannotRename.count(replacement) != 0) return failing(kDenied, Replaced::kReplacedMoved);
  entries_[replaced] = entries_[replacement];
  entries_.erase(replacement);
  return Replaced::kDone;
}

Outcome MemoryDisk::link(ReadableFile& file, const std::string& name) {
  called("link");
  auto* memory = dynamic_cast<MemoryHandle*>(&file);
  if (memory == nullptr || noHardLinks) return failing(1, Outcome::kUnsupported);
  // Unlike rename, a link does not take over a name that is in use.
  if (entries_.count(name) != 0) return failing(17, Outcome::kFailed);
  entries_[name] = MemoryEntry{memory->file(), "", 0};
  ++memory->file()->statusChanged;
  return Outcome::kDone;
}

Outcome MemoryDisk::syncFolder(const std::string& /*folder*/) {
  called("syncFolder");
  if (folderSyncFails) return failing(kInputOutput, Outcome::kFailed);
  // The folder's name is not used, so one call stands for the names of every folder.
  syncNames();
  return Outcome::kDone;
}

std::optional<Place> MemoryDisk::linkTarget(const std::string& name) {
  const auto found = entries_.find(name);
  if (found == entries_.end() || found->second.file != nullptr) return std::nullopt;
  std::string current = name;
  for (int hops = 0; hops < 8; ++hops) {
    const auto entry = entries_.find(current);
    if (entry == entries_.end()) return std::nullopt;
    if (entry->second.file != nullptr) {
      // Splits the name where the chain ends, not the first target: "maps/war1.scn" gives the
      // folder "maps" and the name "war1.scn".
      const size_t slash = current.find_last_of('/');
      if (slash == std::string::npos) return Place{"", current};
      return Place{current.substr(0, slash), current.substr(slash + 1)};
    }
    current = entry->second.linkTarget;
  }
  return std::nullopt;
}

void MemoryDisk::pause(int milliseconds) {
  // No time really passes. The sum goes up before the hook runs, so a hook can act once a certain
  // wait is reached.
  pausedMilliseconds += milliseconds;
  called("pause");
}

std::string MemoryDisk::describeError(int code) const {
  switch (code) {
    case 0:
      return "";
    case kNoSpace:
      return "No space left on device";
    case kDenied:
      return "Permission denied";
    case kInputOutput:
      return "Input/output error";
    default:
      return "Error " + std::to_string(code);
  }
}

bool MemoryDisk::changeDirectory(const std::string& path) {
  directoryChanges.push_back(path);
  // Only the attempt is recorded; names are looked up as before, whatever directory was chosen.
  return missingDirectories.count(path) == 0;
}

std::unique_ptr<FolderLock> MemoryDisk::lockFolder(LockWait wait) {
  called("lockFolder");
  // Without lock support the caller still gets a lock object, because null means that another run
  // holds the folder.
  if (noLocks) return std::make_unique<MemoryLock>(nullptr);
  if (lockedByAnotherRun) {
    if (wait == LockWait::kNo) return nullptr;
    ++lockWaits;
    // Waiting is only counted: the other run is taken to finish at once, and the lock below
    // succeeds.
    lockedByAnotherRun = false;
  }
  return std::make_unique<MemoryLock>(&locksHeld);
}

std::optional<std::vector<std::string>> MemoryDisk::listFolder(const std::string& folder) {
  called("listFolder");
  if (unlistable) return std::nullopt;
  const std::string prefix = folder.empty() ? "" : folder + "/";
  std::vector<std::string> listed;
  for (const std::string& name : names()) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    // Keeps direct children only: for "maps", the name "maps/war1.scn" gives "war1.scn" and
    // "maps/old/a" is left out.
    if (rest.find('/') == std::string::npos) listed.push_back(rest);
  }
  // The reverse of the order that names() gives, so code that relies on the order of a listing
  // shows up.
  std::reverse(listed.begin(), listed.end());
  return listed;
}

std::unique_ptr<ChangeWatch> MemoryDisk::watch(ReadableFile& file) {
  called("watch");
  auto* memory = dynamic_cast<MemoryHandle*>(&file);
  if (memory == nullptr) return nullptr;
  return std::make_unique<MemoryWatch>(memory->file());
}

bool MemoryDisk::mayNameOneFile(const std::string& a, const std::string& b) const {
  // Judges by spelling alone and looks up neither name, so true means only that the two could be
  // one file.
  return equalIgnoringCase(a, b);
}

}  // namespace brennick
