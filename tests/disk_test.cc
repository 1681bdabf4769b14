// The machine's own disk, on real files in a scratch directory: the copies
// that run inside the operating system deliver exactly the bytes of a plain
// copy.
#include "platform/disk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "fixtures.h"
#include "io/working_file.h"
#include "memory_disk.h"
#include "reference_conversion.h"
#include "scenario/scenario_converter.h"
#include "scratch.h"

#ifdef __linux__
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace brennick {
namespace {

std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 167 + i / 4093 + seed) & 0xFF);
  return s;
}

std::string at(const ScratchDirectory& scratch, const char* name) {
  return (scratch.path() / name).string();
}

std::unique_ptr<WritableFile> created(const std::string& path) {
  return systemDisk().openWorkingFile(path, 0644, false).file;
}

// Copies the rest of `n` bytes that copyFrom left, the way its callers do.
void copyRest(ReadableFile& from, WritableFile& to, uint64_t n) {
  std::string buffer(n, '\0');
  size_t done = 0;
  while (done < n) {
    const std::optional<size_t> got = from.read(buffer.data() + done, n - done);
    ASSERT_TRUE(got && *got > 0);
    done += *got;
  }
  ASSERT_TRUE(to.write(buffer.data(), n));
}

TEST(SystemDiskTest, CopyFromMovesTheBytesBetweenBothPositions) {
  ScratchDirectory scratch;
  const std::string source = pattern((size_t{3} << 20) + 123, 1);
  scratch.write("source", source);
  Disk& disk = systemDisk();
  std::unique_ptr<ReadableFile> in = disk.openInput(at(scratch, "source")).file;
  std::unique_ptr<WritableFile> out = created(at(scratch, "target"));
  ASSERT_TRUE(in && out);
  ASSERT_TRUE(in->seek(1000));
  ASSERT_TRUE(out->write("head", 4));

  const uint64_t n = source.size() - 1000 - 5;
  const uint64_t moved = out->copyFrom(*in, n);
  ASSERT_LE(moved, n);
#ifdef __linux__
  // Every local file system on Linux copies between two of its files.
  EXPECT_EQ(moved, n);
#endif
  copyRest(*in, *out, n - moved);
  // Both positions moved on: the source's last five bytes come next, and
  // they land behind the copy.
  char last[5] = {};
  ASSERT_EQ(in->read(last, sizeof last), sizeof last);
  ASSERT_TRUE(out->write(last, sizeof last));
  EXPECT_EQ(out->copyFrom(*in, 100), 0u);  // the source is at its end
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
  EXPECT_EQ(out->copyFrom(*in, 10), 0u);
  ASSERT_TRUE(out->close());
  EXPECT_EQ(readFile(scratch.path() / "target"), "");
}

// Writes fixed bytes as the new contents of any input.
class FixedWorker final : public Worker {
 public:
  explicit FixedWorker(std::string bytes) : bytes_(std::move(bytes)) {}
  WorkOutcome work(std::unique_ptr<ReadableFile> input,
                   std::unique_ptr<WritableFile> output) override {
    const bool written = output->write(bytes_.data(), bytes_.size()) && output->sync();
    input->close();
    return output->close() && written ? WorkOutcome::kDone : WorkOutcome::kWriteFailed;
  }

 private:
  std::string bytes_;
};

JobResult replaceWith(const std::string& input, const std::string& working,
                      const std::string& bytes) {
  FixedWorker worker(bytes);
  Job job;
  job.inputName = input;
  job.workingName = working;
  return runJob(job, worker, systemDisk(), systemTermination()).result;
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
    ASSERT_EQ(replaceWith(at(scratch, "to"), at(scratch, "work"), c.from), JobResult::kDone);
    EXPECT_EQ(snapshot(scratch.path()), (std::map<std::string, std::string>{{"to", c.from}}));
  }
}

#ifdef __linux__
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
    ASSERT_TRUE(out && out->write("old", 3) && out->close());
  }
  EXPECT_EQ(replaceWith(to, at(scratch, "work"), bytes), JobResult::kDone);
  EXPECT_EQ(readFile(to), bytes);
  systemDisk().removeFile(to);
}

// What the system's handles say of the files planted where a working file
// goes, and what opening them does.
TEST(SystemDiskTest, WorkingFilesAreJudgedByTheirHandles) {
  ScratchDirectory scratch;
  scratch.write("input", "input bytes");
  scratch.write("full", "left from before");
  scratch.write("empty", "");
  std::filesystem::create_symlink("input", scratch.path() / "symlink");
  std::filesystem::create_symlink("nowhere", scratch.path() / "dangling");
  std::filesystem::create_hard_link(scratch.path() / "input", scratch.path() / "hardlink");
  std::filesystem::create_directory(scratch.path() / "folder");
  ASSERT_EQ(::mkfifo(at(scratch, "fifo").c_str(), 0600), 0);
  Disk& disk = systemDisk();

  // A FIFO opens at once, and shows for what it is.
  Opened<ReadableFile> fifo = disk.openInput(at(scratch, "fifo"));
  ASSERT_TRUE(fifo.file);
  EXPECT_FALSE(fifo.file->facts()->regular);
  std::optional<FileFacts> input = disk.openInput(at(scratch, "symlink")).file->facts();
  ASSERT_TRUE(input);
  EXPECT_TRUE(input->regular);
  EXPECT_EQ(input->size, 11u);

  EXPECT_EQ(disk.openWorkingFile(at(scratch, "symlink"), 0600, false).error, OpenError::kIsLink);
  EXPECT_EQ(disk.openWorkingFile(at(scratch, "dangling"), 0600, false).error, OpenError::kIsLink);
  EXPECT_EQ(disk.openWorkingFile(at(scratch, "folder"), 0600, false).error, OpenError::kNotRegular);
  EXPECT_EQ(disk.openWorkingFile(at(scratch, "empty"), 0600, true).error, OpenError::kExists);
  const std::optional<FileFacts> hard =
      disk.openWorkingFile(at(scratch, "hardlink"), 0600, false).file->facts();
  EXPECT_EQ(hard->identity, input->identity);
  EXPECT_EQ(hard->links, 2u);
  EXPECT_FALSE(disk.openWorkingFile(at(scratch, "fifo"), 0600, false).file->facts()->regular);
  // Nothing is emptied by opening it.
  EXPECT_EQ(disk.openWorkingFile(at(scratch, "full"), 0600, false).file->facts()->size, 16u);

  Opened<WritableFile> made = disk.openWorkingFile(at(scratch, "new"), 0640, false);
  ASSERT_TRUE(made.file && made.created);
  EXPECT_EQ(made.file->facts()->permissions & 0777 & ~0640u, 0u);
  EXPECT_NE(made.file->facts()->identity, input->identity);
  EXPECT_EQ(readFile(scratch.path() / "input"), "input bytes");
  EXPECT_EQ(readFile(scratch.path() / "full"), "left from before");
}

TEST(SystemDiskTest, OneRunAtATimeHoldsTheFolderLock) {
  Disk& disk = systemDisk();
  std::unique_ptr<FolderLock> first = disk.lockFolder(LockWait::kNo);
  ASSERT_TRUE(first);
  EXPECT_EQ(disk.lockFolder(LockWait::kNo), nullptr);
  first.reset();
  EXPECT_NE(disk.lockFolder(LockWait::kNo), nullptr);
}
#endif

// Hands reads and writes through and hides the file's own copy, so that
// everything goes through the stream buffers.
class BufferedOnly final : public WritableFile {
 public:
  explicit BufferedOnly(std::unique_ptr<WritableFile> inner) : inner_(std::move(inner)) {}
  bool write(const char* data, size_t n) override { return inner_->write(data, n); }
  bool seek(uint64_t position) override { return inner_->seek(position); }
  bool sync() override { return inner_->sync(); }
  bool truncate(uint64_t size) override { return inner_->truncate(size); }
  bool close() override { return inner_->close(); }

 private:
  std::unique_ptr<WritableFile> inner_;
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
      std::unique_ptr<WritableFile> out = created(at(scratch, "out.scn"));
      if (buffered) out = std::make_unique<BufferedOnly>(std::move(out));
      ScenarioConverter converter;
      converter.attach(
          std::make_unique<InputStream>(systemDisk().openInput(at(scratch, "war1.scn")).file),
          std::make_unique<OutputStream>(std::move(out)));
      ASSERT_EQ(converter.recognise(), 3);
      converter.convert();
      converter.close();
      EXPECT_EQ(converter.failure(), ConverterFailure::kNone);
      EXPECT_EQ(readFile(scratch.path() / "out.scn"), *referenceConvert(source));
    }
  }
}

}  // namespace
}  // namespace brennick
