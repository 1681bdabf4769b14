// The machine's own disk, on real files in a scratch directory: what each
// operation does to real files and names, and that the copies that run
// inside the operating system deliver exactly the bytes of a plain copy.
#include "platform/disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bytes.h"
#include "fixtures.h"
#include "io/comparison.h"
#include "io/working_file.h"
#include "memory_disk.h"
#include "memory_files.h"
#include "reference_conversion.h"
#include "scenario/scenario_converter.h"
#include "scratch.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/vfs.h>
#include <sys/xattr.h>

#include <cerrno>
#endif

namespace brennick {
namespace {

namespace fs = std::filesystem;

std::string at(const ScratchDirectory& scratch, const char* name) {
  return (scratch.path() / name).string();
}

std::unique_ptr<WritableFile> created(const std::string& path) {
  return systemDisk().createNew(path, 0644).file;
}

// Reads all of `file`, or aborts the test.
std::string contents(ReadableFile& file) {
  const std::optional<uint64_t> size = sizeOf(file);
  EXPECT_TRUE(size);
  std::string bytes(static_cast<size_t>(size.value_or(0)), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const std::optional<size_t> got = file.readAt(done, bytes.data() + done, bytes.size() - done);
    if (!got || *got == 0) break;
    done += *got;
  }
  EXPECT_EQ(done, bytes.size());
  return bytes;
}

// Moves the rest of `n` bytes that copyFrom left, the way its callers do.
void copyRest(ReadableFile& from, uint64_t fromOffset, WritableFile& to, uint64_t toOffset,
              uint64_t n) {
  std::string buffer(static_cast<size_t>(n), '\0');
  size_t done = 0;
  while (done < n) {
    const std::optional<size_t> got =
        from.readAt(fromOffset + done, buffer.data() + done, n - done);
    ASSERT_TRUE(got && *got > 0);
    done += *got;
  }
  ASSERT_TRUE(to.writeAt(toOffset, buffer.data(), buffer.size()));
}

// Runs a test inside `folder`, and returns to the starting folder after it:
// the disk is the process's, and so is its current folder.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder)
      : entered(systemDisk().changeDirectory(folder.string())) {}
  ~InFolder() { systemDisk().changeDirectory(""); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

  const bool entered;
};

TEST(SystemDiskTest, CopyFromMovesTheBytesBetweenTheTwoOffsets) {
  ScratchDirectory scratch;
  const std::string source = pattern((size_t{3} << 20) + 123, 1);
  scratch.write("source", source);
  Disk& disk = systemDisk();
  std::unique_ptr<ReadableFile> in = disk.openInput(at(scratch, "source")).file;
  std::unique_ptr<WritableFile> out = created(at(scratch, "target"));
  ASSERT_TRUE(in && out);
  ASSERT_TRUE(out->writeAt(0, "head", 4));

  // From offset 1000 of the source to offset 4 of the target.
  const uint64_t n = source.size() - 1000 - 5;
  const uint64_t moved = out->copyFrom(*in, 1000, 4, n);
  ASSERT_LE(moved, n);
#ifdef __linux__
  // Every local file system on Linux copies between two of its files.
  EXPECT_EQ(moved, n);
#endif
  copyRest(*in, 1000 + moved, *out, 4 + moved, n - moved);
  // The source's last five bytes land behind the copy.
  copyRest(*in, source.size() - 5, *out, 4 + n, 5);
  EXPECT_EQ(out->copyFrom(*in, source.size(), 4 + n + 5, 100), 0u);  // the source's end
  EXPECT_EQ(contents(*out), "head" + source.substr(1000));
  ASSERT_TRUE(out->close());
  ASSERT_TRUE(in->close());
  EXPECT_EQ(readFile(scratch.path() / "target"), "head" + source.substr(1000));
}

TEST(SystemDiskTest, CopyFromAnotherKindOfFileMovesNothing) {
  ScratchDirectory scratch;
  MemoryDisk memory;
  memory.addFile("in", "bytes in memory");
  std::unique_ptr<ReadableFile> in = memory.openForReading("in");
  std::unique_ptr<WritableFile> out = created(at(scratch, "target"));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->copyFrom(*in, 0, 0, 10), 0u);
  ASSERT_TRUE(out->close());
  EXPECT_EQ(readFile(scratch.path() / "target"), "");
}

// Writes fixed bytes as the new contents of any input.
class FixedWorker final : public Worker {
 public:
  explicit FixedWorker(std::string bytes) : bytes_(std::move(bytes)) {}

  Need needsWork(ReadableFile& /*input*/) override { return Need::kNeeded; }
  Recognition recognise(ReadableFile& /*input*/, WritableFile& output) override {
    output_ = &output;
    return Recognition::kRecognised;
  }
  bool isConverted(ReadableFile& /*input*/) override { return false; }
  WorkOutcome work(const std::function<bool()>& /*stop*/) override {
    return output_->writeAt(0, bytes_.data(), bytes_.size()) && output_->sync()
               ? WorkOutcome::kDone
               : WorkOutcome::kWriteFailed;
  }
  Match compare(ReadableFile& /*input*/, ReadableFile& file) override {
    return contents(file) == bytes_ ? Match::kEqual : Match::kDiffers;
  }
  std::optional<bool> isTornBy(ReadableFile& /*input*/, ReadableFile& /*working*/,
                               ReadableFile* /*original*/) override {
    return false;
  }
  bool isComplete(ReadableFile& /*file*/) override { return false; }

 private:
  std::string bytes_;
  WritableFile* output_ = nullptr;
};

// Puts `bytes` in place of the input through the protocol, with the working
// file "work" in the current folder.
JobResult replaceWith(const std::string& input, const std::string& bytes) {
  FixedWorker worker(bytes);
  Job job;
  job.inputName = input;
  job.workingName = "work";
  TestTermination termination;
  WorkingFileJob run(job, worker, systemDisk(), termination);
  if (run.check() && run.work() && run.backUp()) run.replace();
  return run.report().result;
}

TEST(SystemDiskTest, ReplaceWritesTheWholeContentsIntoTheFileRead) {
  const std::string large = pattern((size_t{5} << 20) + 17, 2);
  const struct {
    const char* what;
    std::string from;
    std::string to;  // the input before
  } cases[] = {
      {"over a longer file", large.substr(0, 300000), pattern(size_t{6} << 20, 3)},
      {"over a shorter file", large, std::string("short")},
      {"an empty file over a full one", "", large},
      {"over a file of the same size", large, pattern(large.size(), 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    scratch.write("to", c.to);
    InFolder folder(scratch.path());
    ASSERT_TRUE(folder.entered);
    ASSERT_EQ(replaceWith("to", c.from), JobResult::kDone);
    EXPECT_EQ(snapshot(scratch.path()), (std::map<std::string, std::string>{{"to", c.from}}));
  }
}

#ifdef __linux__
// The magic number of the file system that holds `path`, or 0.
long fileSystemType(const fs::path& path) {
  struct statfs info {};
  return ::statfs(path.c_str(), &info) == 0 ? static_cast<long>(info.f_type) : 0;
}

constexpr long kExt4 = 0xEF53;
constexpr long kTmpfs = 0x01021994;
constexpr long kBtrfs = 0x9123683E;
constexpr long kXfs = 0x58465342;

// Between two file systems the kernel may refuse its copy; the bytes must
// arrive all the same.
TEST(SystemDiskTest, ReplaceAcrossFileSystems) {
  ScratchDirectory scratch;
  struct stat memory {};
  struct stat local {};
  if (::stat("/dev/shm", &memory) != 0 || ::stat(scratch.path().c_str(), &local) != 0 ||
      memory.st_dev == local.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  const std::string to = "/dev/shm/brennick-disk-test-" + std::to_string(::getpid());
  const std::string bytes = pattern((size_t{2} << 20) + 5, 5);
  {
    std::unique_ptr<WritableFile> out = created(to);
    ASSERT_TRUE(out && out->writeAt(0, "old", 3) && out->close());
  }
  {
    InFolder folder(scratch.path());
    ASSERT_TRUE(folder.entered);
    EXPECT_EQ(replaceWith(to, bytes), JobResult::kDone);
  }
  EXPECT_EQ(readFile(to), bytes);
  EXPECT_TRUE(snapshot(scratch.path()).empty());
  systemDisk().removeFile(to);
}

// A folder with a name taken in every way a name can be taken.
struct Planted {
  Planted() {
    scratch.write("input", "input bytes");
    scratch.write("full", "left from before");
    scratch.write("empty", "");
    fs::create_symlink("input", scratch.path() / "symlink");
    fs::create_symlink("nowhere", scratch.path() / "dangling");
    fs::create_hard_link(scratch.path() / "input", scratch.path() / "hardlink");
    fs::create_directory(scratch.path() / "folder");
    fifoMade = ::mkfifo(at(scratch, "fifo").c_str(), 0600) == 0;
  }
  std::string path(const char* name) const { return at(scratch, name); }

  ScratchDirectory scratch;
  bool fifoMade = false;
};

TEST(SystemDiskTest, CreateNewRefusesEveryTakenNameAndFollowsNoLink) {
  Planted planted;
  const std::map<std::string, std::string> before = snapshot(planted.scratch.path());
  for (const char* name : {"full", "empty", "dangling", "symlink", "folder", "fifo"}) {
    SCOPED_TRACE(name);
    const Opened<WritableFile> made = systemDisk().createNew(planted.path(name), 0600);
    EXPECT_EQ(made.file, nullptr);
    EXPECT_EQ(made.error, OpenError::kExists);
  }
  // Nothing came into being where the dangling link points, and nothing
  // changed anywhere else.
  EXPECT_EQ(snapshot(planted.scratch.path()), before);
  EXPECT_FALSE(fs::exists(fs::symlink_status(planted.scratch.path() / "nowhere")));

  Opened<WritableFile> made = systemDisk().createNew(planted.path("new"), 0640);
  ASSERT_TRUE(made.file);
  const std::optional<FileFacts> facts = made.file->facts();
  ASSERT_TRUE(facts);
  EXPECT_TRUE(facts->regular);
  EXPECT_EQ(facts->size, 0u);
  EXPECT_EQ(facts->permissions & 0777 & ~0640u, 0u);
  EXPECT_EQ(facts->identity, systemDisk().lookUp(planted.path("new")).identity);
}

TEST(SystemDiskTest, OpenExistingRefusesALinkAndEmptiesNothing) {
  Planted planted;
  ASSERT_TRUE(planted.fifoMade);
  Disk& disk = systemDisk();
  const std::optional<FileFacts> input = disk.openInput(planted.path("input")).file->facts();
  ASSERT_TRUE(input);
  const struct {
    const char* name;
    OpenError error;
    bool regular;
    uint64_t size;
    uint64_t links;
  } cases[] = {
      {"symlink", OpenError::kIsLink, false, 0, 0},
      {"dangling", OpenError::kIsLink, false, 0, 0},
      {"folder", OpenError::kNotRegular, false, 0, 0},
      {"missing", OpenError::kNotFound, false, 0, 0},
      {"full", OpenError::kNone, true, 16, 1},
      {"hardlink", OpenError::kNone, true, 11, 2},
      // A FIFO opens at once, and shows for what it is.
      {"fifo", OpenError::kNone, false, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Opened<WritableFile> opened = disk.openExisting(planted.path(c.name));
    EXPECT_EQ(opened.error, c.error);
    ASSERT_EQ(opened.file != nullptr, c.error == OpenError::kNone);
    if (opened.file == nullptr) continue;
    const std::optional<FileFacts> facts = opened.file->facts();
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->regular, c.regular);
    EXPECT_EQ(facts->size, c.size);
    EXPECT_EQ(facts->links, c.links);
  }
  EXPECT_EQ(disk.openExisting(planted.path("hardlink")).file->facts()->identity, input->identity);
  EXPECT_EQ(readFile(planted.scratch.path() / "full"), "left from before");
  EXPECT_EQ(readFile(planted.scratch.path() / "input"), "input bytes");
}

TEST(SystemDiskTest, OpenInputFollowsLinksAndOpensAnyKindOfFileAtOnce) {
  Planted planted;
  ASSERT_TRUE(planted.fifoMade);
  Disk& disk = systemDisk();
  const std::optional<FileFacts> input = disk.openInput(planted.path("symlink")).file->facts();
  ASSERT_TRUE(input);
  EXPECT_TRUE(input->regular);
  EXPECT_EQ(input->size, 11u);
  Opened<ReadableFile> fifo = disk.openInput(planted.path("fifo"));
  ASSERT_TRUE(fifo.file);
  EXPECT_FALSE(fifo.file->facts()->regular);
  EXPECT_EQ(disk.openInput(planted.path("dangling")).error, OpenError::kNotFound);
}

TEST(SystemDiskTest, LookUpTellsWhatANameIsWithoutFollowingALink) {
  Planted planted;
  Disk& disk = systemDisk();
  auto identityOf = [&](const char* name) {
    struct stat info {};
    EXPECT_EQ(::lstat(planted.path(name).c_str(), &info), 0);
    return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  };
  const FileIdentity input = disk.openInput(planted.path("input")).file->facts()->identity;
  EXPECT_EQ(identityOf("input"), input);
  const struct {
    const char* name;
    NameState::Kind kind;
  } cases[] = {
      {"missing", NameState::Kind::kMissing},  {"input", NameState::Kind::kPresent},
      {"hardlink", NameState::Kind::kPresent}, {"symlink", NameState::Kind::kPresent},
      {"dangling", NameState::Kind::kPresent}, {"folder", NameState::Kind::kPresent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NameState state = disk.lookUp(planted.path(c.name));
    EXPECT_EQ(state.kind, c.kind);
    if (c.kind == NameState::Kind::kPresent) {
      EXPECT_EQ(state.identity, identityOf(c.name));
    }
  }
  // A link is itself, not the file it leads to.
  EXPECT_NE(disk.lookUp(planted.path("symlink")).identity, input);
  EXPECT_EQ(disk.lookUp(planted.path("hardlink")).identity, input);
}

TEST(SystemDiskTest, OpenForReplacingOpensARegularFileInPlace) {
  Planted planted;
  Disk& disk = systemDisk();
  Opened<WritableFile> opened = disk.openForReplacing(planted.path("symlink"));
  ASSERT_TRUE(opened.file);
  EXPECT_EQ(opened.file->facts()->size, 11u);
  ASSERT_TRUE(opened.file->writeAt(0, "I", 1));
  EXPECT_EQ(readFile(planted.scratch.path() / "input"), "Input bytes");

  const Opened<WritableFile> folder = disk.openForReplacing(planted.path("folder"));
  EXPECT_EQ(folder.file, nullptr);
  EXPECT_EQ(folder.error, OpenError::kNotRegular);
  EXPECT_EQ(disk.openForReplacing(planted.path("missing")).error, OpenError::kNotFound);
}

// A file the system would not let this user write answers kReadOnly, and
// opening it changes nothing; one it would, opens. (Root writes any file
// whatever its access bits; the file system test covers the immutable and
// append-only flags and a read-only mount, which stop root too.)
TEST(SystemDiskTest, OpenForReplacingAnswersReadOnlyWhereTheSystemRefusesAWrite) {
  ScratchDirectory scratch;
  scratch.write("locked", "bytes");
  const fs::path path = scratch.path() / "locked";
  fs::permissions(path, fs::perms(0444));
  const bool writable = ::access(path.c_str(), W_OK) == 0;
  const Opened<WritableFile> opened = systemDisk().openForReplacing(path.string());
  EXPECT_EQ(opened.file != nullptr, writable);
  EXPECT_EQ(opened.error, writable ? OpenError::kNone : OpenError::kReadOnly);
  EXPECT_EQ(readFile(path), "bytes");
}

// Two files of `size` bytes, "source" and an empty "target", and their
// handles.
struct ClonePair {
  ClonePair(const fs::path& folder, size_t size)
      : source(pattern(size, 7)),
        sourcePath((folder / "source").string()),
        targetPath((folder / "target").string()) {
    in = systemDisk().createNew(sourcePath, 0644).file;
    out = systemDisk().createNew(targetPath, 0644).file;
    if (in) in->writeAt(0, source.data(), source.size());
    if (in) in->sync();
  }
  ~ClonePair() {
    systemDisk().removeFile(sourcePath);
    systemDisk().removeFile(targetPath);
  }
  ClonePair(const ClonePair&) = delete;
  ClonePair& operator=(const ClonePair&) = delete;

  std::string source;
  std::string sourcePath;
  std::string targetPath;
  std::unique_ptr<WritableFile> in;
  std::unique_ptr<WritableFile> out;
};

TEST(SystemDiskTest, CloneFromClonesNothingOnExt4OrTmpfs) {
  ScratchDirectory scratch;
  // A folder of its own in memory: other tests and runs use /dev/shm too.
  ScratchDirectory inMemory("/dev/shm");
  for (const fs::path& folder : {scratch.path(), inMemory.path()}) {
    SCOPED_TRACE(folder.string());
    const long type = fileSystemType(folder);
    if (type != kExt4 && type != kTmpfs) {
      std::cout << "[  NOTE    ] " << folder << " is neither ext4 nor tmpfs; no row for it\n";
      continue;
    }
    ClonePair files(folder, 3 * 4096 + 100);
    ASSERT_TRUE(files.in && files.out);
    EXPECT_EQ(files.out->cloneFrom(*files.in, files.source.size()), std::optional<uint64_t>(0));
    EXPECT_EQ(files.out->facts()->size, 0u);
  }
}

// Marked: runs only where the scratch folder is on btrfs or XFS, and is
// reported as skipped elsewhere, which is no failure.
// Where the file system can clone (btrfs, XFS made with reflinks), whole
// blocks are shared; elsewhere nothing is cloned and nothing changes. The
// file system test clones on real btrfs and XFS under CI.
TEST(SystemDiskTest, CloneFromSharesWholeBlocksWhereTheFileSystemCan) {
  ScratchDirectory scratch;
  const long type = fileSystemType(scratch.path());
  struct statfs info {};
  ASSERT_EQ(::statfs(scratch.path().c_str(), &info), 0);
  const auto block = static_cast<size_t>(info.f_bsize);
  ClonePair files(scratch.path(), 5 * block + 100);
  ASSERT_TRUE(files.in && files.out);
  const std::optional<uint64_t> cloned = files.out->cloneFrom(*files.in, files.source.size());
  ASSERT_TRUE(cloned);
  if (type == kBtrfs || (type == kXfs && *cloned != 0)) {
    EXPECT_EQ(*cloned, 5 * block);
    EXPECT_EQ(contents(*files.out), files.source.substr(0, 5 * block));
  } else {
    EXPECT_EQ(*cloned, 0u);
    EXPECT_EQ(contents(*files.out), "");
  }
}

TEST(SystemDiskTest, ALockIsHeldUntilItsHandleIsClosed) {
  ScratchDirectory scratch;
  scratch.write("file", "bytes");
  Disk& disk = systemDisk();
  std::unique_ptr<WritableFile> first = disk.openExisting(at(scratch, "file")).file;
  std::unique_ptr<WritableFile> second = disk.openExisting(at(scratch, "file")).file;
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->lock(), Locking::kLocked);
  EXPECT_EQ(second->lock(), Locking::kHeld);
  ASSERT_TRUE(first->close());
  EXPECT_EQ(second->lock(), Locking::kLocked);
}

TEST(SystemDiskTest, AWatchSeesAWriteThroughAnotherHandle) {
  const struct {
    const char* name;
    bool writes;
  } cases[] = {{"no write", false}, {"a write through another handle", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    scratch.write("file", "bytes");
    Disk& disk = systemDisk();
    std::unique_ptr<ReadableFile> watched = disk.openInput(at(scratch, "file")).file;
    ASSERT_TRUE(watched);
    const std::unique_ptr<ChangeWatch> watch = disk.watch(*watched);
    ASSERT_NE(watch, nullptr);
    if (c.writes) {
      std::unique_ptr<WritableFile> other = disk.openExisting(at(scratch, "file")).file;
      ASSERT_TRUE(other && other->writeAt(5, "!", 1) && other->close());
    }
    EXPECT_EQ(watch->changed(), c.writes);
    // The first answer ends the watch: a later write changes it no more.
    std::unique_ptr<WritableFile> later = disk.openExisting(at(scratch, "file")).file;
    ASSERT_TRUE(later && later->writeAt(0, "B", 1) && later->close());
    EXPECT_EQ(watch->changed(), c.writes);
  }
}

TEST(SystemDiskTest, SetPermissionsGivesExactlyTheBits) {
  ScratchDirectory scratch;
  std::unique_ptr<WritableFile> file = created(at(scratch, "file"));
  ASSERT_TRUE(file);
  for (const uint32_t bits : {0640u, 0600u, 0664u}) {
    EXPECT_EQ(file->setPermissions(bits), Outcome::kDone);
    EXPECT_EQ(file->facts()->permissions, bits);
  }
}

TEST(SystemDiskTest, SetOwnerToTheFilesOwnOwnerIsDone) {
  ScratchDirectory scratch;
  std::unique_ptr<WritableFile> file = created(at(scratch, "file"));
  ASSERT_TRUE(file);
  const FileFacts facts = *file->facts();
  EXPECT_EQ(file->setOwner(facts.owner, facts.group), Outcome::kDone);
  EXPECT_EQ(file->facts()->owner, facts.owner);
  EXPECT_EQ(file->facts()->group, facts.group);
}

TEST(SystemDiskTest, CopyAttributesCopiesAUserAttribute) {
  ScratchDirectory scratch;
  // A folder of its own in memory: other tests and runs use /dev/shm too.
  ScratchDirectory inMemory("/dev/shm");
  for (const fs::path& folder : {scratch.path(), inMemory.path()}) {
    SCOPED_TRACE(folder.string());
    ClonePair files(folder, 10);
    ASSERT_TRUE(files.in && files.out);
    const std::string value = "kept";
    const bool hasAttributes =
        ::setxattr(files.sourcePath.c_str(), "user.brennick", value.data(), value.size(), 0) == 0;
    if (!hasAttributes) {
      ASSERT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << errno;
    }
    const Outcome outcome = files.out->copyAttributes(*files.in);
    char copied[16] = {};
    const ssize_t got =
        ::getxattr(files.targetPath.c_str(), "user.brennick", copied, sizeof copied);
    if (hasAttributes) {
      EXPECT_EQ(outcome, Outcome::kDone);
      EXPECT_EQ(std::string(copied, static_cast<size_t>(std::max<ssize_t>(got, 0))), value);
    } else {
      // No attributes to copy where the file system has none.
      EXPECT_NE(outcome, Outcome::kFailed);
      EXPECT_LT(got, 0);
    }
  }
  MemoryDisk memory;
  memory.addFile("in");
  std::unique_ptr<WritableFile> out = created(at(scratch, "target"));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->copyAttributes(*memory.openForReading("in")), Outcome::kUnsupported);
}

TEST(SystemDiskTest, FreeSpaceAndReservation) {
  ScratchDirectory scratch;
  scratch.write("file", "bytes");
  std::unique_ptr<WritableFile> file = systemDisk().openExisting(at(scratch, "file")).file;
  ASSERT_TRUE(file);
  const std::optional<uint64_t> free = file->freeSpace();
  ASSERT_TRUE(free);
  const uint64_t available = fs::space(scratch.path()).available;
  // Other programs write to the same disk meanwhile.
  EXPECT_LT(std::max(*free, available) - std::min(*free, available), uint64_t{1} << 30);

  const Outcome reserved = file->reserve(uint64_t{1} << 20);
  EXPECT_TRUE(reserved == Outcome::kDone || reserved == Outcome::kUnsupported);
  // Neither the size nor the bytes change.
  EXPECT_EQ(file->facts()->size, 5u);
  EXPECT_EQ(readFile(scratch.path() / "file"), "bytes");
}

TEST(SystemDiskTest, EveryFolderIsFoundFromTheStartingFolder) {
  Disk& disk = systemDisk();
  ASSERT_TRUE(disk.changeDirectory(""));
  const fs::path start = fs::current_path();
  ScratchDirectory scratch;
  InFolder back(start);
  fs::create_directories(scratch.path() / "a" / "deeper");
  fs::create_directories(scratch.path() / "b");
  const fs::path a = fs::relative(scratch.path() / "a", start);
  const fs::path b = fs::relative(scratch.path() / "b", start);
  std::string backslashed = (a / "deeper").string();
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  const struct {
    std::string path;
    fs::path lands;  // where the process stands afterwards
    bool found;
  } cases[] = {
      {a.string(), scratch.path() / "a", true},
      // From the starting folder, not from the last one.
      {b.string(), scratch.path() / "b", true},
      {backslashed, scratch.path() / "a" / "deeper", true},
      {(scratch.path() / "b").string(), scratch.path() / "b", true},
      {"", start, true},
      {(scratch.path() / "missing").string(), start, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(disk.changeDirectory((scratch.path() / "a").string()));
    EXPECT_EQ(disk.changeDirectory(c.path), c.found);
    EXPECT_TRUE(fs::equivalent(fs::current_path(), c.lands));
  }
  ASSERT_TRUE(disk.changeDirectory(""));
  EXPECT_EQ(fs::current_path(), start);
}

TEST(SystemDiskTest, ListFolderListsEveryName) {
  Planted planted;
  ASSERT_TRUE(planted.fifoMade);
  InFolder folder(planted.scratch.path());
  ASSERT_TRUE(folder.entered);
  const std::optional<std::vector<std::string>> listed = systemDisk().listFolder();
  ASSERT_TRUE(listed);
  EXPECT_EQ(std::set<std::string>(listed->begin(), listed->end()),
            (std::set<std::string>{"input", "full", "empty", "symlink", "dangling", "hardlink",
                                   "folder", "fifo"}));
  EXPECT_EQ(listed->size(), 8u);
}

TEST(SystemDiskTest, OneRunAtATimeHoldsTheFolderLock) {
  ScratchDirectory scratch;
  InFolder folder(scratch.path());
  ASSERT_TRUE(folder.entered);
  Disk& disk = systemDisk();
  std::unique_ptr<FolderLock> first = disk.lockFolder(LockWait::kNo);
  ASSERT_TRUE(first);
  EXPECT_EQ(disk.lockFolder(LockWait::kNo), nullptr);
  first.reset();
  EXPECT_NE(disk.lockFolder(LockWait::kNo), nullptr);
}
#endif

// Hands reads and writes through and has no file-to-file copy of its own,
// so that everything goes through the stream buffers.
class BufferedOnly final : public PlainTestFile {
 public:
  explicit BufferedOnly(WritableFile& inner) : inner_(inner) {}
  std::optional<size_t> readAt(uint64_t offset, char* buffer, size_t n) override {
    return inner_.readAt(offset, buffer, n);
  }
  std::optional<FileFacts> facts() override { return inner_.facts(); }
  bool writeAt(uint64_t offset, const char* data, size_t n) override {
    return inner_.writeAt(offset, data, n);
  }
  bool sync() override { return inner_.sync(); }
  bool truncate(uint64_t size) override { return inner_.truncate(size); }
  bool close() override { return inner_.close(); }

 private:
  WritableFile& inner_;
};

TEST(SystemDiskTest, ConversionOfRealFilesMatchesTheReferenceOnEitherPath) {
  const ScenarioFixture bigGrid =
      scenarioFixture(40, 30, 1000, 100, 333, 11);  // a grid of 650 000 bytes
  // A variable block of 3 MiB and a bit.
  const ScenarioFixture bigVariable = scenarioFixture(7, 9, 21, 5, (uint64_t{3} << 20) + 4097, 12);
  for (const ScenarioFixture& fixture : {bigGrid, bigVariable}) {
    const std::string source = makeScenario(fixture);
    for (const bool buffered : {false, true}) {
      SCOPED_TRACE(buffered ? "through the buffers" : "with the file's own copy");
      ScratchDirectory scratch;
      scratch.write("war1.scn", source);
      std::unique_ptr<ReadableFile> in = systemDisk().openInput(at(scratch, "war1.scn")).file;
      std::unique_ptr<WritableFile> out = created(at(scratch, "out.scn"));
      ASSERT_TRUE(in && out);
      BufferedOnly bufferedOut(*out);
      ScenarioConverter converter;
      converter.attach(std::make_unique<InputStream>(*in),
                       std::make_unique<OutputStream>(buffered ? bufferedOut : *out));
      ASSERT_EQ(converter.recognise(), 3);
      converter.convert();
      converter.close();
      EXPECT_EQ(converter.failure(), ConverterFailure::kNone);
      EXPECT_TRUE(out->close());
      EXPECT_EQ(readFile(scratch.path() / "out.scn"), *referenceConvert(source));
    }
  }
}

}  // namespace
}  // namespace brennick
