/*
 * Wraps a disk so that chosen abilities are missing or coarser, and passes the other calls on.
 * Each file that SwitchedDisk opens is handed out inside a SwitchedFile, which limits time stamps
 * and locks; the disk itself limits folder locks and watches. Where a call takes a file as an
 * argument, the wrapper is taken off first, so the inner disk and its files meet their own objects
 * again. The files refer to the switches held in the disk, so the disk must outlive them.
 */
#include "switched_disk.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace brennick {
namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;

// Unset, empty and any value that begins with '0' count as off, so "0" and "01" are off while "1"
// and "no" are on.
bool switchedOn(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' && *value != '0';
}

// A file of the inner disk, handed out as a readable or a writable one.
class SwitchedFile final : public WritableFile {
 public:
  // `writable_` is taken from `inner_`, not from the parameter, which is empty after the move.
  // This relies on `inner_` being declared first, as members are initialized in order of
  // declaration. It is null when the inner file can only be read, and the writing calls below then
  // report failure or no support.
  SwitchedFile(std::unique_ptr<ReadableFile> inner, const Switches& switches)
      : inner_(std::move(inner)),
        writable_(dynamic_cast<WritableFile*>(inner_.get())),
        switches_(switches) {}

  ReadableFile& inner() { return *inner_; }

  std::optional<size_t> readAt(uint64_t offset, char* buffer, size_t n) override {
    return inner_->readAt(offset, buffer, n);
  }
  std::optional<FileFacts> facts() override {
    std::optional<FileFacts> facts = inner_->facts();
    // Cuts the stamps down to whole seconds: 5250000000 loses its remainder of 250000000 and
    // becomes 5000000000. Both stamps are cut, so two changes within one second can't be told
    // apart by either.
    if (facts && switches_.coarseTime) {
      facts->modified -= facts->modified % kNanosecondsPerSecond;
      facts->statusChanged -= facts->statusChanged % kNanosecondsPerSecond;
    }
    return facts;
  }
  bool close() override { return inner_->close(); }
  int lastError() const override { return inner_->lastError(); }
  bool writeAt(uint64_t offset, const char* data, size_t n) override {
    return writable_ != nullptr && writable_->writeAt(offset, data, n);
  }
  bool sync() override { return writable_ != nullptr && writable_->sync(); }
  uint64_t copyFrom(ReadableFile& source, uint64_t from, uint64_t to, uint64_t n) override {
    // The source may be a wrapper too, so the inner file gets the file inside it. With no writable
    // file the answer is 0.
    return writable_ != nullptr ? writable_->copyFrom(unwrapped(source), from, to, n) : 0;
  }
  Metadata takeMetadataOf(ReadableFile& source) override {
    return writable_ != nullptr ? writable_->takeMetadataOf(unwrapped(source)) : Metadata::kFailed;
  }
  Locking lock() override {
    // The inner file isn't asked at all when locks are switched off, so no lock is left that
    // another run could meet.
    if (switches_.noLocks || writable_ == nullptr) return Locking::kUnsupported;
    return writable_->lock();
  }
  Outcome dropCache() override {
    return writable_ != nullptr ? writable_->dropCache() : Outcome::kUnsupported;
  }

  // Takes off one wrapper, and returns a file that has none as it is. Static, so that the disk can
  // use it for its own arguments.
  static ReadableFile& unwrapped(ReadableFile& file) {
    auto* switched = dynamic_cast<SwitchedFile*>(&file);
    return switched != nullptr ? switched->inner() : file;
  }

 private:
  std::unique_ptr<ReadableFile> inner_;
  // Points into the object that `inner_` owns; never deleted through this pointer.
  WritableFile* writable_;
  const Switches& switches_;
};

// Stands for a folder lock while holding nothing.
class NoLock final : public FolderLock {};

class SwitchedDisk final : public Disk {
 public:
  SwitchedDisk(Disk& inner, Switches switches) : inner_(inner), switches_(switches) {}

  Opened<ReadableFile> openInput(const std::string& name) override {
    return wrapped<ReadableFile>(inner_.openInput(name));
  }
  Opened<WritableFile> openForWriting(const std::string& name) override {
    return wrapped<WritableFile>(inner_.openForWriting(name));
  }
  Opened<WritableFile> createNew(const std::string& name, uint32_t permissions) override {
    return wrapped<WritableFile>(inner_.createNew(name, permissions));
  }
  Opened<WritableFile> openExisting(const std::string& name) override {
    return wrapped<WritableFile>(inner_.openExisting(name));
  }
  NameState lookUp(const std::string& name) override { return inner_.lookUp(name); }
  bool removeFile(const std::string& name) override { return inner_.removeFile(name); }
  bool rename(const std::string& from, const std::string& to) override {
    return inner_.rename(from, to);
  }
  Replaced replace(const std::string& replacement, const std::string& replaced,
                   const std::string& kept) override {
    return inner_.replace(replacement, replaced, kept);
  }
  Outcome link(ReadableFile& file, const std::string& name) override {
    return inner_.link(SwitchedFile::unwrapped(file), name);
  }
  Outcome syncFolder(const std::string& folder) override { return inner_.syncFolder(folder); }
  bool changeDirectory(const std::string& path) override { return inner_.changeDirectory(path); }
  std::unique_ptr<FolderLock> lockFolder(LockWait wait) override {
    // Succeeds at once whatever `wait` says, and any number of callers can hold one at the same
    // time.
    if (switches_.noLocks) return std::make_unique<NoLock>();
    return inner_.lockFolder(wait);
  }
  std::optional<std::vector<std::string>> listFolder(const std::string& folder) override {
    return inner_.listFolder(folder);
  }
  std::unique_ptr<ChangeWatch> watch(ReadableFile& file) override {
    // Null tells the caller that there is no watch; the inner disk never starts one.
    if (switches_.noWatch) return nullptr;
    return inner_.watch(SwitchedFile::unwrapped(file));
  }
  std::optional<int64_t> now() const override { return inner_.now(); }
  FileSystemTraits traits(ReadableFile& file) override {
    return inner_.traits(SwitchedFile::unwrapped(file));
  }
  bool mayNameOneFile(const std::string& a, const std::string& b) const override {
    return inner_.mayNameOneFile(a, b);
  }
  std::optional<std::string> storedName(ReadableFile& file) override {
    return inner_.storedName(SwitchedFile::unwrapped(file));
  }
  std::optional<Place> linkTarget(const std::string& name) override {
    return inner_.linkTarget(name);
  }
  std::string joinPath(const std::string& folder, const std::string& name) const override {
    return inner_.joinPath(folder, name);
  }
  void pause(int milliseconds) override { inner_.pause(milliseconds); }
  bool isAdministrator() const override { return inner_.isAdministrator(); }
  int lastError() const override { return inner_.lastError(); }
  std::string describeError(int code) const override { return inner_.describeError(code); }

 private:
  // One wrapper class serves both kinds of file: SwitchedFile is a WritableFile, and so can also
  // be handed out as a ReadableFile. A failed open keeps its error and code and gets no wrapper.
  template <typename File, typename Inner>
  Opened<File> wrapped(Opened<Inner> opened) {
    if (opened.file == nullptr) return {nullptr, opened.error, opened.code};
    return {std::make_unique<SwitchedFile>(std::move(opened.file), switches_), OpenError::kNone, 0};
  }

  Disk& inner_;
  // A copy, so the caller's Switches may go away; the open files refer to this one.
  Switches switches_;
};

}  // namespace

Switches Switches::fromEnvironment() {
  Switches switches;
  switches.noLocks = switchedOn("BRENNICK_TEST_NO_LOCKS");
  switches.coarseTime = switchedOn("BRENNICK_TEST_COARSE_TIME");
  switches.noWatch = switchedOn("BRENNICK_TEST_NO_WATCH");
  return switches;
}

std::unique_ptr<Disk> switchedDisk(Disk& inner, Switches switches) {
  return std::make_unique<SwitchedDisk>(inner, switches);
}

}  // namespace brennick
