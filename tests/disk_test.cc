// The machine's own disk, on real files in a scratch directory: the copies
// that run inside the operating system deliver exactly the bytes of a plain
// copy.
#include "platform/disk.h"

#include <gtest/gtest.h>

#include <string>

#include "e2e/scratch.h"
#include "memory_disk.h"
#include "reference_conversion.h"
#include "scenario/scenario_converter.h"
#include "scenario_fixture.h"

#ifdef __linux__
#include <sys/stat.h>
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
  std::unique_ptr<ReadableFile> in = disk.openForReading(at(scratch, "source"));
  std::unique_ptr<WritableFile> out = disk.createForWriting(at(scratch, "target"));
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
  std::unique_ptr<WritableFile> out = systemDisk().createForWriting(at(scratch, "target"));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->copyFrom(*in, 10), 0u);
  ASSERT_TRUE(out->close());
  EXPECT_EQ(readFile(scratch.path() / "target"), "");
}

TEST(SystemDiskTest, CopyFileReplacesTheWholeContents) {
  const std::string large = pattern((size_t{5} << 20) + 17, 2);
  const struct {
    const char* what;
    std::string from;
    std::optional<std::string> to;  // the target before, if it exists
  } cases[] = {
      {"onto a new file", large, {}},
      {"over a longer file", large.substr(0, 300000), pattern(size_t{6} << 20, 3)},
      {"over a shorter file", large, std::string("short")},
      {"an empty file over a full one", "", large},
      {"over a file of the same size", large, pattern(large.size(), 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    scratch.write("from", c.from);
    if (c.to) scratch.write("to", *c.to);
    ASSERT_TRUE(systemDisk().copyFile(at(scratch, "from"), at(scratch, "to")));
    EXPECT_EQ(readFile(scratch.path() / "to"), c.from);
    EXPECT_EQ(readFile(scratch.path() / "from"), c.from);
  }
}

#ifdef __linux__
// Between two file systems the kernel may refuse its copy; the bytes must
// arrive all the same.
TEST(SystemDiskTest, CopyFileAcrossFileSystems) {
  ScratchDirectory scratch;
  struct stat memory {};
  struct stat local {};
  if (::stat("/dev/shm", &memory) != 0 || ::stat(scratch.path().c_str(), &local) != 0 ||
      memory.st_dev == local.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  const std::string from = "/dev/shm/brennick-disk-test-" + std::to_string(::getpid());
  const std::string bytes = pattern((size_t{2} << 20) + 5, 5);
  {
    std::unique_ptr<WritableFile> out = systemDisk().createForWriting(from);
    ASSERT_TRUE(out && out->write(bytes.data(), bytes.size()) && out->close());
  }
  scratch.write("to", pattern(100, 6));
  EXPECT_TRUE(systemDisk().copyFile(from, at(scratch, "to")));
  systemDisk().removeFile(from);
  EXPECT_EQ(readFile(scratch.path() / "to"), bytes);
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
  bool close() override { return inner_->close(); }

 private:
  std::unique_ptr<WritableFile> inner_;
};

TEST(SystemDiskTest, ConversionOfRealFilesMatchesTheReferenceOnEitherPath) {
  ScenarioFixture bigGrid;  // a grid of 650 000 bytes
  bigGrid.tableACount = 40;
  bigGrid.tableBCount = 30;
  bigGrid.widthWord = 1000;
  bigGrid.heightWord = 100;
  bigGrid.variableLength = 333;
  bigGrid.seed = 11;
  ScenarioFixture bigVariable;  // a variable block of 3 MiB and a bit
  bigVariable.tableACount = 7;
  bigVariable.tableBCount = 9;
  bigVariable.widthWord = 21;
  bigVariable.heightWord = 5;
  bigVariable.variableLength = (uint64_t{3} << 20) + 4097;
  bigVariable.seed = 12;
  for (const ScenarioFixture& fixture : {bigGrid, bigVariable}) {
    const std::string source = makeScenario(fixture);
    for (const bool buffered : {false, true}) {
      SCOPED_TRACE(buffered ? "through the buffers" : "with the file's own copy");
      ScratchDirectory scratch;
      scratch.write("war1.scn", source);
      std::unique_ptr<WritableFile> out = systemDisk().createForWriting(at(scratch, "out.scn"));
      if (buffered) out = std::make_unique<BufferedOnly>(std::move(out));
      ScenarioConverter converter;
      converter.attach(
          std::make_unique<InputStream>(systemDisk().openForReading(at(scratch, "war1.scn"))),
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
