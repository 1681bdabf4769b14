#include "memory_disk.h"

#include <algorithm>
#include <stdexcept>

namespace brennick {
namespace {

std::optional<FileFacts> factsOf(const MemoryFile& file, uint64_t links) {
  if (file.factsFail) return std::nullopt;
  FileFacts facts;
  facts.identity = {1, file.index};
  facts.regular = file.kind == FileKind::kRegular;
  facts.links = links;
  facts.size = file.bytes.size();
  facts.modified = file.modified;
  facts.ownedByUser = file.ownedByUser;
  facts.permissions = file.permissions;
  return facts;
}

class MemoryReadable final : public ReadableFile {
 public:
  MemoryReadable(MemoryDisk* disk, std::shared_ptr<MemoryFile> file)
      : disk_(disk), file_(std::move(file)) {}

  std::optional<size_t> read(char* buffer, size_t n) override {
    call("read");
    if (file_->readFailsAt && position_ + n > *file_->readFailsAt) return std::nullopt;
    if (position_ >= file_->bytes.size()) return 0;
    const size_t take = std::min<size_t>(n, file_->bytes.size() - position_);
    std::copy_n(file_->bytes.data() + position_, take, buffer);
    position_ += take;
    return take;
  }

  bool seek(uint64_t position) override {
    position_ = static_cast<size_t>(position);
    return true;
  }

  std::optional<uint64_t> size() override { return file_->bytes.size(); }

  std::optional<FileFacts> facts() override {
    call("facts");
    return factsOf(*file_, 1);
  }

  bool close() override {
    call("close");
    return true;
  }

 private:
  void call(const char* name) {
    if (disk_ != nullptr) disk_->called(name);
  }

  MemoryDisk* disk_;
  std::shared_ptr<MemoryFile> file_;
  size_t position_ = 0;
};

class MemoryWritable final : public WritableFile {
 public:
  MemoryWritable(MemoryDisk* disk, std::shared_ptr<MemoryFile> file, uint64_t links,
                 bool syncsNames)
      : disk_(disk), file_(std::move(file)), links_(links), syncsNames_(syncsNames) {}

  bool write(const char* data, size_t n) override {
    call("write");
    if (file_->capacity && position_ + n > *file_->capacity) return false;
    if (file_->bytes.size() < position_ + n) file_->bytes.resize(position_ + n);
    std::copy_n(data, n, &file_->bytes[position_]);
    position_ += n;
    MemoryDisk::changed(*file_);
    return true;
  }

  bool seek(uint64_t position) override {
    position_ = static_cast<size_t>(position);
    return true;
  }

  bool sync() override {
    call("sync");
    if (file_->syncFails) return false;
    file_->durable = file_->bytes;
    file_->dirty = false;
    if (syncsNames_ && disk_ != nullptr) disk_->syncNames();
    return true;
  }

  bool truncate(uint64_t size) override {
    call("truncate");
    file_->bytes.resize(static_cast<size_t>(size));
    MemoryDisk::changed(*file_);
    return true;
  }

  Reservation reserve(uint64_t size) override {
    call("reserve");
    if ((disk_ != nullptr && disk_->reservationFails) ||
        (file_->capacity && size > *file_->capacity)) {
      return Reservation::kNoSpace;
    }
    return Reservation::kReserved;
  }

  bool restrictPermissions(uint32_t permissions) override {
    file_->permissions &= permissions;
    return true;
  }

  std::optional<FileFacts> facts() override {
    call("facts");
    return factsOf(*file_, links_);
  }

  std::unique_ptr<ReadableFile> readBack() override {
    return std::make_unique<MemoryReadable>(disk_, file_);
  }

  bool close() override {
    call("close");
    return !file_->closeFails;
  }

 private:
  void call(const char* name) {
    if (disk_ != nullptr) disk_->called(name);
  }

  MemoryDisk* disk_;
  std::shared_ptr<MemoryFile> file_;
  uint64_t links_;
  bool syncsNames_;
  size_t position_ = 0;
};

class MemoryLock final : public FolderLock {
 public:
  explicit MemoryLock(int* held) : held_(held) { ++*held_; }
  ~MemoryLock() override { --*held_; }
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

}  // namespace

std::string MemoryDisk::bare(const std::string& path) {
  if (path.size() > 2 && path[0] == '.' && (path[1] == '/' || path[1] == '\\')) {
    return path.substr(2);
  }
  return path;
}

void MemoryDisk::called(const std::string& call) {
  calls.push_back(call);
  if (hook) hook(call);
}

void MemoryDisk::changed(MemoryFile& file) {
  ++file.modified;
  file.dirty = true;
}

std::shared_ptr<MemoryFile> MemoryDisk::newFile(std::string bytes) {
  auto file = std::make_shared<MemoryFile>();
  file->bytes = std::move(bytes);
  file->durable = file->bytes;
  file->index = nextIndex_++;
  return file;
}

std::shared_ptr<MemoryFile> MemoryDisk::addFile(const std::string& name, std::string bytes) {
  std::shared_ptr<MemoryFile> file = newFile(std::move(bytes));
  entries_[name] = MemoryEntry{file, ""};
  durableNames_[name] = entries_[name];
  return file;
}

void MemoryDisk::addLink(const std::string& name, const std::string& existing) {
  entries_[name] = MemoryEntry{entries_.at(existing).file, ""};
  durableNames_[name] = entries_[name];
}

void MemoryDisk::addSymbolicLink(const std::string& name, const std::string& target) {
  entries_[name] = MemoryEntry{nullptr, target};
  durableNames_[name] = entries_[name];
}

void MemoryDisk::addDirectory(const std::string& name) {
  addFile(name)->kind = FileKind::kDirectory;
}

void MemoryDisk::addFifo(const std::string& name) { addFile(name)->kind = FileKind::kFifo; }

const MemoryEntry* MemoryDisk::resolve(const std::string& name) const {
  std::string current = bare(name);
  for (int hops = 0; hops < 8; ++hops) {
    const auto found = entries_.find(current);
    if (found == entries_.end()) return nullptr;
    if (found->second.file != nullptr) return &found->second;
    current = found->second.linkTarget;
  }
  return nullptr;
}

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

namespace {

std::string shown(const MemoryEntry& entry, const std::string& bytes) {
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
      state[name] = std::nullopt;
    } else {
      state[name] = shown(entry, entry.file != nullptr ? entry.file->durable : "");
    }
  }
  return state;
}

std::unique_ptr<ReadableFile> MemoryDisk::openForReading(const std::string& name) {
  return std::make_unique<MemoryReadable>(nullptr, file(name));
}

std::unique_ptr<WritableFile> MemoryDisk::createForWriting(const std::string& name) {
  if (!exists(name)) addFile(name);
  std::shared_ptr<MemoryFile> target = file(name);
  target->bytes.clear();
  return std::make_unique<MemoryWritable>(nullptr, target, 1, false);
}

Opened<ReadableFile> MemoryDisk::openInput(const std::string& path) {
  called("openInput");
  const std::string name = bare(path);
  const auto error = inputErrors.find(name);
  if (error != inputErrors.end()) return failed<ReadableFile>(error->second);
  const MemoryEntry* entry = resolve(name);
  if (entry == nullptr) return failed<ReadableFile>(OpenError::kNotFound);
  if (cannotOpen.count(name) != 0) return failed<ReadableFile>(OpenError::kOther);
  return {std::make_unique<MemoryReadable>(this, entry->file), OpenError::kNone, false};
}

Opened<WritableFile> MemoryDisk::openWorkingFile(const std::string& path, uint32_t permissions,
                                                 bool mustBeNew) {
  called("openWorkingFile");
  const std::string name = bare(path);
  if (cannotCreate.count(name) != 0) return failed<WritableFile>(OpenError::kOther);
  const auto found = entries_.find(name);
  if (found == entries_.end()) {
    std::shared_ptr<MemoryFile> created = newFile("");
    created->capacity = newFileCapacity;
    created->permissions = permissions & 0666;
    created->dirty = true;  // its name is not durable before a sync
    entries_[name] = MemoryEntry{created, ""};
    return {std::make_unique<MemoryWritable>(this, created, 1, true), OpenError::kNone, true};
  }
  if (mustBeNew) return failed<WritableFile>(OpenError::kExists);
  const MemoryEntry& entry = found->second;
  if (entry.file == nullptr) return failed<WritableFile>(OpenError::kIsLink);
  if (entry.file->kind == FileKind::kDirectory) return failed<WritableFile>(OpenError::kNotRegular);
  const auto links =
      static_cast<uint64_t>(std::count_if(entries_.begin(), entries_.end(), [&](const auto& other) {
        return other.second.file == entry.file;
      }));
  return {std::make_unique<MemoryWritable>(this, entry.file, links, false), OpenError::kNone,
          false};
}

Opened<WritableFile> MemoryDisk::openForReplacing(const std::string& path) {
  called("openForReplacing");
  const std::string name = bare(path);
  const MemoryEntry* entry = resolve(name);
  if (entry == nullptr) return failed<WritableFile>(OpenError::kNotFound);
  if (cannotReplace.count(name) != 0) return failed<WritableFile>(OpenError::kOther);
  return {std::make_unique<MemoryWritable>(this, entry->file, 1, false), OpenError::kNone, false};
}

bool MemoryDisk::removeFile(const std::string& path) {
  called("removeFile");
  const std::string name = bare(path);
  if (cannotRemove.count(name) != 0) return false;
  return entries_.erase(name) != 0;
}

bool MemoryDisk::syncFolder() {
  called("syncFolder");
  syncNames();
  return true;
}

bool MemoryDisk::changeDirectory(const std::string& path) {
  directoryChanges.push_back(path);
  return missingDirectories.count(path) == 0;
}

std::unique_ptr<FolderLock> MemoryDisk::lockFolder(LockWait wait) {
  called("lockFolder");
  if (lockedByAnotherRun) {
    if (wait == LockWait::kNo) return nullptr;
    ++lockWaits;
    lockedByAnotherRun = false;
  }
  return std::make_unique<MemoryLock>(&locksHeld);
}

std::optional<std::vector<std::string>> MemoryDisk::listFolder() {
  called("listFolder");
  return names();
}

}  // namespace brennick
