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
#include "io/transaction.h"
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
  std::optional<bool> isConverted(ReadableFile& /*input*/) override { return false; }
  WorkOutcome work(const std::function<bool()>& /*stop*/) override {
    return output_->writeAt(0, bytes_.data(), bytes_.size()) && output_->sync()
               ? WorkOutcome::kDone
               : WorkOutcome::kWriteFailed;
  }
  Match compare(ReadableFile& /*input*/, ReadableFile& file) override {
    return contents(file) == bytes_ ? Match::kEqual : Match::kDiffers;
  }
  bool isComplete(ReadableFile& /*file*/) override { return false; }

 private:
  std::string bytes_;
  WritableFile* output_ = nullptr;
};

// Puts `bytes` in place of the input through the protocol, with the working
// file "work" beside it.
JobResult replaceWith(const std::string& input, const std::string& bytes,
                      bool keepsBackup = false) {
  FixedWorker worker(bytes);
  Job job;
  job.inputName = input;
  job.workingName = "work";
  job.keepsBackup = keepsBackup;
  TestTermination termination;
  WorkingFileJob run(job, worker, systemDisk(), termination);
  runTransaction(run, nullptr, systemDisk(), termination);
  return run.report().result;
}

TEST(SystemDiskTest, ReplaceRenamesTheWholeContentsIntoTheInputsPlace) {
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
    const FileIdentity before = systemDisk().lookUp("to").identity;
    ASSERT_EQ(replaceWith("to", c.from), JobResult::kDone);
    EXPECT_EQ(snapshot(scratch.path()), (std::map<std::string, std::string>{{"to", c.from}}));
    // No byte went into the file read: its name names a new file.
    EXPECT_NE(systemDisk().lookUp("to").identity, before);
  }
}

// The backup is the original itself under a second name, and keeps its
// bytes while the name takes the new ones.
TEST(SystemDiskTest, ReplaceKeepsTheOriginalAsASecondName) {
  ScratchDirectory scratch;
  scratch.write("to", "original bytes");
  InFolder folder(scratch.path());
  ASSERT_TRUE(folder.entered);
  const FileIdentity original = systemDisk().lookUp("to").identity;
  ASSERT_EQ(replaceWith("to", "new bytes", true), JobResult::kDone);
  EXPECT_EQ(snapshot(scratch.path()), (std::map<std::string, std::string>{
                                          {"to", "new bytes"}, {"to.v44", "original bytes"}}));
  EXPECT_EQ(systemDisk().lookUp("to.v44").identity, original);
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

// A link's target is replaced beside itself, on its own file system, and
// the link stays a link.
TEST(SystemDiskTest, ReplaceThroughALinkToAnotherFileSystem) {
  ScratchDirectory scratch;
  // A folder of its own in memory: other tests and runs use /dev/shm too.
  ScratchDirectory elsewhere("/dev/shm");
  elsewhere.write("target.scn", "old");
  fs::create_symlink(elsewhere.path() / "target.scn", scratch.path() / "link.scn");
  const std::string bytes = pattern((size_t{2} << 20) + 5, 5);
  {
    InFolder folder(scratch.path());
    ASSERT_TRUE(folder.entered);
    EXPECT_EQ(replaceWith("link.scn", bytes), JobResult::kDone);
  }
  EXPECT_TRUE(fs::is_symlink(scratch.path() / "link.scn"));
  EXPECT_EQ(readFile(elsewhere.path() / "target.scn"), bytes);
  EXPECT_EQ(snapshot(elsewhere.path()),
            (std::map<std::string, std::string>{{"target.scn", bytes}}));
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
      {"folder", OpenError::kIsFolder, false, 0, 0},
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

TEST(SystemDiskTest, OpenForWritingOpensTheFileALinkLeadsTo) {
  Planted planted;
  Disk& disk = systemDisk();
  Opened<WritableFile> opened = disk.openForWriting(planted.path("symlink"));
  ASSERT_TRUE(opened.file);
  EXPECT_EQ(opened.file->facts()->identity, disk.lookUp(planted.path("input")).identity);
  EXPECT_EQ(readFile(planted.scratch.path() / "input"), "input bytes");

  const Opened<WritableFile> folder = disk.openForWriting(planted.path("folder"));
  EXPECT_EQ(folder.file, nullptr);
  EXPECT_EQ(folder.error, OpenError::kIsFolder);
  EXPECT_EQ(disk.openForWriting(planted.path("missing")).error, OpenError::kNotFound);
}

// A file the system would not let this user write answers kReadOnly, and
// opening it changes nothing; one it would, opens. (Root writes any file
// whatever its access bits; the file system test covers the immutable and
// append-only flags and a read-only mount, which stop root too.)
TEST(SystemDiskTest, OpenForWritingAnswersReadOnlyWhereTheSystemRefusesAWrite) {
  ScratchDirectory scratch;
  scratch.write("locked", "bytes");
  const fs::path path = scratch.path() / "locked";
  fs::permissions(path, fs::perms(0444));
  const bool writable = ::access(path.c_str(), W_OK) == 0;
  const Opened<WritableFile> opened = systemDisk().openForWriting(path.string());
  EXPECT_EQ(opened.file != nullptr, writable);
  EXPECT_EQ(opened.error, writable ? OpenError::kNone : OpenError::kReadOnly);
  EXPECT_EQ(readFile(path), "bytes");
}

// Two files of `size` bytes, "source" and an empty "target", and their
// handles.
struct FilePair {
  FilePair(const fs::path& folder, size_t size)
      : source(pattern(size, 7)),
        sourcePath((folder / "source").string()),
        targetPath((folder / "target").string()) {
    in = systemDisk().createNew(sourcePath, 0644).file;
    out = systemDisk().createNew(targetPath, 0600).file;
    if (in) in->writeAt(0, source.data(), source.size());
    if (in) in->sync();
  }
  ~FilePair() {
    systemDisk().removeFile(sourcePath);
    systemDisk().removeFile(targetPath);
  }
  FilePair(const FilePair&) = delete;
  FilePair& operator=(const FilePair&) = delete;

  std::string source;
  std::string sourcePath;
  std::string targetPath;
  std::unique_ptr<WritableFile> in;
  std::unique_ptr<WritableFile> out;
};

TEST(SystemDiskTest, RenameTakesThePlaceOfWhatHasTheName) {
  ScratchDirectory scratch;
  scratch.write("old", "old bytes");
  scratch.write("new", "new bytes");
  Disk& disk = systemDisk();
  const FileIdentity renamed = disk.lookUp(at(scratch, "new")).identity;
  ASSERT_TRUE(disk.rename(at(scratch, "new"), at(scratch, "old")));
  EXPECT_EQ(snapshot(scratch.path()), (std::map<std::string, std::string>{{"old", "new bytes"}}));
  EXPECT_EQ(disk.lookUp(at(scratch, "old")).identity, renamed);
  EXPECT_FALSE(disk.rename(at(scratch, "missing"), at(scratch, "old")));
  EXPECT_NE(disk.describeError(disk.lastError()), "");
}

// The second name is made from the handle: whatever has the first name by
// then, the handle's own file gets it.
TEST(SystemDiskTest, LinkGivesTheOpenFileASecondName) {
  ScratchDirectory scratch;
  scratch.write("file", "first");
  Disk& disk = systemDisk();
  std::unique_ptr<ReadableFile> file = disk.openInput(at(scratch, "file")).file;
  ASSERT_TRUE(file);
  ASSERT_TRUE(disk.rename(at(scratch, "file"), at(scratch, "moved")));
  scratch.write("file", "second");
  ASSERT_EQ(disk.link(*file, at(scratch, "kept")), Outcome::kDone);
  EXPECT_EQ(readFile(scratch.path() / "kept"), "first");
  EXPECT_EQ(disk.link(*file, at(scratch, "kept")), Outcome::kFailed);
  MemoryDisk memory;
  memory.addFile("in");
  EXPECT_EQ(disk.link(*memory.openForReading("in"), at(scratch, "other")), Outcome::kUnsupported);
}

TEST(SystemDiskTest, LocalFileSystemsProveWhatTheirHandlesSay) {
  ScratchDirectory scratch;
  // A folder of its own in memory: other tests and runs use /dev/shm too.
  ScratchDirectory inMemory("/dev/shm");
  for (const fs::path& folder : {scratch.path(), inMemory.path()}) {
    SCOPED_TRACE(folder.string());
    const long type = fileSystemType(folder);
    if (type != kExt4 && type != kTmpfs && type != kBtrfs && type != kXfs) {
      std::cout << "[  NOTE    ] " << folder << " is no local POSIX file system; no row for it\n";
      continue;
    }
    FilePair files(folder, 10);
    ASSERT_TRUE(files.in);
    const FileSystemTraits traits = systemDisk().traits(*files.in);
    EXPECT_TRUE(traits.handlesProveIdentity);
    EXPECT_TRUE(traits.atomicReplace);
    EXPECT_TRUE(traits.renamesOpenFiles);
    EXPECT_FALSE(traits.mayIgnoreCase);
    EXPECT_FALSE(traits.replacesInPlatform);
  }
}

TEST(SystemDiskTest, LinkTargetFollowsEveryLinkToTheFile) {
  ScratchDirectory scratch;
  scratch.write("file", "bytes");
  fs::create_directory(scratch.path() / "sub");
  scratch.write("sub/deep", "bytes");
  fs::create_symlink("file", scratch.path() / "near");
  fs::create_symlink("near", scratch.path() / "twice");
  fs::create_symlink("sub/deep", scratch.path() / "down");
  fs::create_symlink("gone", scratch.path() / "dangling");
  InFolder folder(scratch.path());
  ASSERT_TRUE(folder.entered);
  Disk& disk = systemDisk();
  EXPECT_EQ(disk.linkTarget("file"), std::nullopt);
  EXPECT_EQ(disk.linkTarget("dangling"), std::nullopt);
  for (const char* link : {"near", "twice"}) {
    const std::optional<Place> place = disk.linkTarget(link);
    ASSERT_TRUE(place) << link;
    EXPECT_EQ(place->folder, "") << link;
    EXPECT_EQ(place->name, "file") << link;
  }
  const std::optional<Place> down = disk.linkTarget("down");
  ASSERT_TRUE(down);
  EXPECT_TRUE(fs::equivalent(down->folder, scratch.path() / "sub"));
  EXPECT_EQ(down->name, "deep");
}

// The empty file gets the original's access bits and attributes exactly:
// what its folder gave it and the original has not goes.
TEST(SystemDiskTest, TakeMetadataOfGivesTheOriginalsBitsAndAttributes) {
  ScratchDirectory scratch;
  // A folder of its own in memory: other tests and runs use /dev/shm too.
  ScratchDirectory inMemory("/dev/shm");
  for (const fs::path& folder : {scratch.path(), inMemory.path()}) {
    SCOPED_TRACE(folder.string());
    FilePair files(folder, 10);
    ASSERT_TRUE(files.in && files.out);
    ASSERT_EQ(::chmod(files.sourcePath.c_str(), 0640), 0);
    const std::string value = "kept";
    const bool hasAttributes =
        ::setxattr(files.sourcePath.c_str(), "user.brennick", value.data(), value.size(), 0) == 0;
    if (!hasAttributes) {
      ASSERT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << errno;
    }
    // Root gives the working file any owner and group.
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(files.sourcePath.c_str(), 4321, 4322), 0);
    }
    ASSERT_EQ(files.out->takeMetadataOf(*files.in), Metadata::kDone);
    EXPECT_EQ(files.out->facts()->permissions, 0640u);
    EXPECT_EQ(files.out->facts()->owner, files.in->facts()->owner);
    EXPECT_EQ(files.out->facts()->group, files.in->facts()->group);
    char copied[16] = {};
    const ssize_t got =
        ::getxattr(files.targetPath.c_str(), "user.brennick", copied, sizeof copied);
    if (hasAttributes) {
      EXPECT_EQ(std::string(copied, static_cast<size_t>(std::max<ssize_t>(got, 0))), value);
    } else {
      EXPECT_LT(got, 0);
    }
  }
  MemoryDisk memory;
  memory.addFile("in");
  std::unique_ptr<WritableFile> out = created(at(scratch, "target"));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->takeMetadataOf(*memory.openForReading("in")), Metadata::kFailed);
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

// The watches of one process share one instance of the system's: each
// tells only of its own file.
TEST(SystemDiskTest, WatchesAtOnceTellEachOfItsOwnFile) {
  ScratchDirectory scratch;
  scratch.write("one", "bytes");
  scratch.write("two", "bytes");
  Disk& disk = systemDisk();
  std::unique_ptr<ReadableFile> one = disk.openInput(at(scratch, "one")).file;
  std::unique_ptr<ReadableFile> two = disk.openInput(at(scratch, "two")).file;
  ASSERT_TRUE(one && two);
  const std::unique_ptr<ChangeWatch> watchOne = disk.watch(*one);
  const std::unique_ptr<ChangeWatch> watchTwo = disk.watch(*two);
  ASSERT_TRUE(watchOne && watchTwo);
  std::unique_ptr<WritableFile> writer = disk.openExisting(at(scratch, "two")).file;
  ASSERT_TRUE(writer && writer->writeAt(0, "B", 1) && writer->close());
  EXPECT_FALSE(watchOne->changed());
  EXPECT_TRUE(watchTwo->changed());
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
  const std::optional<std::vector<std::string>> listed = systemDisk().listFolder("");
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
