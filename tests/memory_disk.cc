/*
 * Keeps files in a map from name to shared MemoryFile, so that file operations can run without a
 * real disk. A reader or writer has its own position but shares the MemoryFile, so a change of
 * bytes or of a fault setting shows at once through linked names and handles already open.
 * Opening, creating and removing drop a leading "./" from the name first; creating and copying
 * check their faults before they change anything.
 */
#include "memory_disk.h"

#include <algorithm>
#include <stdexcept>

namespace brennick {
namespace {

class MemoryReadable final : public ReadableFile {
 public:
  explicit MemoryReadable(std::shared_ptr<MemoryFile> file) : file_(std::move(file)) {}

  std::optional<size_t> read(char* buffer, size_t n) override {
    // The check counts the bytes asked for, not those the file has: with readFailsAt 10 and
    // position 8, a read of 2 succeeds and a read of 3 fails, leaving the position where it was.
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

  bool close() override { return true; }

 private:
  std::shared_ptr<MemoryFile> file_;
  size_t position_ = 0;
};

class MemoryWritable final : public WritableFile {
 public:
  explicit MemoryWritable(std::shared_ptr<MemoryFile> file) : file_(std::move(file)) {}

  bool write(const char* data, size_t n) override {
    // A write past the capacity stores nothing, not even the part that would fit.
    if (file_->capacity && position_ + n > *file_->capacity) return false;
    // After a seek past the end, this also fills the gap with zero bytes.
    if (file_->bytes.size() < position_ + n) file_->bytes.resize(position_ + n);
    std::copy_n(data, n, &file_->bytes[position_]);
    position_ += n;
    return true;
  }

  bool seek(uint64_t position) override {
    position_ = static_cast<size_t>(position);
    return true;
  }

  bool sync() override { return !file_->syncFails; }

  bool close() override { return !file_->closeFails; }

 private:
  std::shared_ptr<MemoryFile> file_;
  size_t position_ = 0;
};

}  // namespace

std::string MemoryDisk::bare(const std::string& path) {
  if (path.size() > 2 && path[0] == '.' && (path[1] == '/' || path[1] == '\\')) {
    return path.substr(2);
  }
  return path;
}

std::shared_ptr<MemoryFile> MemoryDisk::addFile(const std::string& name, std::string bytes) {
  auto file = std::make_shared<MemoryFile>();
  file->bytes = std::move(bytes);
  // An existing name is pointed at the new file; its former links keep the old one.
  files_[name] = file;
  return file;
}

void MemoryDisk::addLink(const std::string& name, const std::string& existing) {
  files_[name] = files_.at(existing);
}

void MemoryDisk::addDirectory(const std::string& name) { addFile(name)->isDirectory = true; }

bool MemoryDisk::exists(const std::string& name) const { return files_.count(name) != 0; }

const std::string& MemoryDisk::bytes(const std::string& name) const {
  return files_.at(name)->bytes;
}

std::shared_ptr<MemoryFile> MemoryDisk::file(const std::string& name) const {
  return files_.at(name);
}

std::vector<std::string> MemoryDisk::names() const {
  std::vector<std::string> names;
  for (const auto& entry : files_) names.push_back(entry.first);
  return names;
}

std::unique_ptr<ReadableFile> MemoryDisk::openForReading(const std::string& name) {
  const std::string path = bare(name);
  const auto found = files_.find(path);
  if (found == files_.end() || found->second->isDirectory) return nullptr;
  return std::make_unique<MemoryReadable>(found->second);
}

std::unique_ptr<WritableFile> MemoryDisk::createForWriting(const std::string& name) {
  const std::string path = bare(name);
  if (cannotCreate.count(path) != 0) return nullptr;
  auto found = files_.find(path);
  if (found != files_.end() && found->second->isDirectory) return nullptr;
  std::shared_ptr<MemoryFile> file = found != files_.end() ? found->second : addFile(path);
  // Inserting into a map leaves its iterators valid, so `found` still tells whether the file is
  // new. An existing file keeps its own capacity.
  if (found == files_.end()) file->capacity = newFileCapacity;
  // Truncates in place, so links to the file become empty too.
  file->bytes.clear();
  return std::make_unique<MemoryWritable>(file);
}

bool MemoryDisk::sameFile(const std::string& a, const std::string& b) {
  return exists(a) && exists(b) && files_.at(a) == files_.at(b);
}

bool MemoryDisk::copyFile(const std::string& from, const std::string& to) {
  if (!exists(from) || cannotCopyTo.count(to) != 0) return false;
  const std::string contents = files_.at(from)->bytes;
  if (!exists(to)) addFile(to);
  // Assigns into the existing MemoryFile rather than replacing it, so links to `to` see the copy.
  files_.at(to)->bytes = contents;
  return true;
}

// Only the name goes: other links and open handles keep the MemoryFile alive.
bool MemoryDisk::removeFile(const std::string& path) { return files_.erase(bare(path)) != 0; }

bool MemoryDisk::changeDirectory(const std::string& path) {
  // Recorded before the check, so failed attempts are listed too.
  directoryChanges.push_back(path);
  return missingDirectories.count(path) == 0;
}

}  // namespace brennick
