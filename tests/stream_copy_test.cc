// Block copies that bypass the stream buffers, over memory files whose
// "kernel copy" is emulated, so that every way it can stop short is seen;
// and the order in which the output stream writes its file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "bytes.h"
#include "fixtures.h"
#include "io/input_stream.h"
#include "io/output_stream.h"
#include "memory_disk.h"
#include "memory_files.h"
#include "reference_conversion.h"
#include "scenario/scenario_converter.h"

namespace brennick {
namespace {

constexpr uint64_t kUnlimited = UINT64_MAX;

// Streams over the memory files "in" and "out"; "out" has a file-to-file
// copy that moves at most `budget` bytes. The files outlive the streams.
struct Streams {
  Streams(const std::string& source, size_t bufferSize, uint64_t budget) {
    disk.addFile("in", source);
    in = disk.openForReading("in");
    std::unique_ptr<WritableFile> out = disk.createForWriting("out");
    copying = std::make_unique<CopyBudgetFile>(
        std::move(out), [target = disk.file("out")] { return target->capacity; }, budget);
    input = std::make_unique<InputStream>(*in, bufferSize);
    output = std::make_unique<OutputStream>(*copying, bufferSize);
  }

  MemoryDisk disk;
  std::unique_ptr<WritableFile> in;
  std::unique_ptr<CopyBudgetFile> copying;
  std::unique_ptr<InputStream> input;
  std::unique_ptr<OutputStream> output;
};

struct CopyCase {
  const char* name;
  size_t readFirst;  // read and written through the buffers before the copy
  uint64_t n;
  uint64_t budget;
  uint64_t expectedCopied;
  uint64_t expectedMoved;  // by the file's own copy
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class StreamCopyCaseTest : public testing::TestWithParam<CopyCase> {};

// Buffers of 64 bytes over a file of 1000.
TEST_P(StreamCopyCaseTest, DeliversTheSameBytesWhateverPathTheyTake) {
  const CopyCase& c = GetParam();
  const std::string source = pattern(1000);
  Streams s(source, 64, c.budget);
  std::string first(c.readFirst, '\0');
  ASSERT_EQ(s.input->read(first.data(), first.size()), c.readFirst);
  s.output->write(first.data(), first.size());

  EXPECT_EQ(s.output->copyFrom(*s.input, c.n), c.expectedCopied);
  EXPECT_EQ(s.copying->totalMoved, c.expectedMoved);
  const uint64_t end = c.readFirst + c.expectedCopied;
  EXPECT_EQ(s.input->position(), end);
  EXPECT_EQ(s.output->position(), end);

  // Both files stand where the streams say: the next bytes read are the
  // next of the source, and a rewrite of the last two lands on them.
  char next[3] = {};
  const size_t got = s.input->read(next, sizeof next);
  EXPECT_EQ(std::string(next, got), source.substr(end, 3));
  s.output->seek(end - 2);
  s.output->write("!!", 2);
  s.output->write(next, got);
  EXPECT_TRUE(s.output->close());
  EXPECT_FALSE(s.input->failed());

  const std::string expected = source.substr(0, end - 2) + "!!" + source.substr(end, got);
  EXPECT_EQ(s.disk.bytes("out"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamCopyCaseTest,
    testing::Values(CopyCase{"SmallBlockStaysInTheBuffers", 10, 20, kUnlimited, 20, 0},
                    CopyCase{"HeldBytesFirstThenTheFileCopy", 10, 800, kUnlimited, 800, 746},
                    CopyCase{"OneBufferWithNothingHeld", 64, 64, kUnlimited, 64, 64},
                    CopyCase{"JustUnderOneBuffer", 64, 63, kUnlimited, 63, 0},
                    CopyCase{"RestShorterThanABufferAfterHeldBytes", 10, 100, kUnlimited, 100, 0},
                    CopyCase{"FileCopyStopsShort", 10, 800, 100, 800, 100},
                    CopyCase{"NoFileCopy", 10, 800, 0, 800, 0},
                    CopyCase{"PastTheEndOfTheFile", 10, 5000, kUnlimited, 990, 936},
                    CopyCase{"PastTheEndAfterAShortFileCopy", 10, 5000, 500, 990, 500}),
    [](const testing::TestParamInfo<CopyCase>& param) { return std::string(param.param.name); });

TEST(StreamCopyTest, NeverMovesPastTheMeasuredSize) {
  const std::string source = pattern(1000);
  Streams s(source, 64, kUnlimited);
  ASSERT_EQ(s.input->measure(), 1000u);
  s.disk.file("in")->bytes += "bytes added after the measurement";
  EXPECT_EQ(s.output->copyFrom(*s.input, 5000), 1000u);
  EXPECT_FALSE(s.input->failed());
  EXPECT_TRUE(s.output->close());
  EXPECT_EQ(s.disk.bytes("out"), source);
}

TEST(StreamCopyTest, AFileThatShrankAfterItsMeasurementIsAFailedRead) {
  const std::string source = pattern(1000);
  Streams s(source, 64, kUnlimited);
  ASSERT_EQ(s.input->measure(), 1000u);
  s.disk.file("in")->bytes.resize(600);
  EXPECT_EQ(s.output->copyFrom(*s.input, 1000), 600u);
  EXPECT_TRUE(s.input->failed());
}

TEST(StreamCopyTest, TheFileCopyWaitsForTheHeldBytesAndStopsAfterAFailure) {
  Streams s(pattern(1000), 64, kUnlimited);
  char first[10] = {};
  ASSERT_EQ(s.input->read(first, sizeof first), sizeof first);
  EXPECT_EQ(s.input->transferTo(*s.copying, 0, 500), 0u);  // 54 bytes are held
  EXPECT_EQ(s.input->skip(54), 54u);
  // The bytes land at the offset given, whatever the output stream holds.
  EXPECT_EQ(s.input->transferTo(*s.copying, 7, 500), 500u);
  EXPECT_EQ(s.input->position(), 564u);
  EXPECT_EQ(s.disk.bytes("out"), std::string(7, '\0') + pattern(1000).substr(64, 500));

  s.disk.file("in")->readFailsAt = 600;
  EXPECT_EQ(s.input->skip(100), 0u);
  ASSERT_TRUE(s.input->failed());
  EXPECT_EQ(s.input->transferTo(*s.copying, 507, 10), 0u);
}

TEST(StreamCopyTest, AFailedOutputTakesNoFileCopy) {
  Streams s(pattern(1000), 64, kUnlimited);
  s.disk.file("out")->capacity = 10;
  s.output->write("0123456789abcdef", 16);
  s.output->copyFrom(*s.input, 900);
  EXPECT_EQ(s.copying->totalMoved, 0u);
  EXPECT_FALSE(s.output->close());
}

// The output stream writes its file front to back, each byte once, as long
// as a step back stays within the bytes it still holds.
TEST(OutputStreamTest, AStepBackOverHeldBytesRewritesThemInMemory) {
  const struct {
    const char* name;
    size_t bufferSize;
    bool reachesTheFile;
  } cases[] = {
      {"bytes still held", 64, false},
      {"bytes written out already", 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string written;
    FrontToBackFile file(&written);
    OutputStream out(file, c.bufferSize);
    out.write("0123456789", 10);
    out.seek(8);
    out.write("AB", 2);
    out.write("cd", 2);
    EXPECT_EQ(out.close(), !c.reachesTheFile);
    EXPECT_EQ(file.wentBack, c.reachesTheFile);
    if (!c.reachesTheFile) {
      EXPECT_EQ(written, "01234567ABcd");
    }
  }
}

// However the writes fall, the file is written in whole buffers, and a run
// of a buffer's size or more after the room is filled goes straight to it.
TEST(OutputStreamTest, WritesTheFileInWholeBuffers) {
  std::string written;
  FrontToBackFile file(&written);
  OutputStream out(file, 8);
  for (int i = 0; i < 5; ++i) out.write("abcde", 5);
  out.write("0123456789abcdefXYZ", 19);
  EXPECT_TRUE(out.close());
  std::vector<std::pair<uint64_t, size_t>> writes;
  for (const FrontToBackFile::Write& w : file.writes) writes.emplace_back(w.offset, w.length);
  const std::vector<std::pair<uint64_t, size_t>> expected = {
      {0, 8}, {8, 8}, {16, 8}, {24, 8}, {32, 12}};
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(written, "abcdeabcdeabcdeabcdeabcde0123456789abcdefXYZ");
}

TEST(OutputStreamTest, FailsOnceAStopIsRequested) {
  std::string written;
  StringWritable file(&written);
  OutputStream out(file, 4);
  bool stop = false;
  out.stopWhen([&] { return stop; });
  out.write("abcdefgh", 8);  // fills the buffer, and the rest goes straight to the file
  EXPECT_FALSE(out.failed());
  stop = true;
  out.write("ij", 2);
  EXPECT_FALSE(out.close());
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(written, "abcdefgh");
}

// A converter over memory files with the emulated copy.
struct Conversion {
  Conversion(const std::string& source, uint64_t budget, size_t bufferSize = 4096)
      : streams(source, bufferSize, budget) {
    converter.attach(std::move(streams.input), std::move(streams.output));
  }
  ConverterFailure run() {
    if (converter.recognise() == 3) converter.convert();
    converter.close();
    return converter.failure();
  }
  uint64_t moved() const { return streams.copying->totalMoved; }

  Streams streams;
  ScenarioConverter converter;
};

// A grid of 13 000 bytes and a variable block of 50 000.
ScenarioFixture largeBlocks() { return scenarioFixture(3, 2, 200, 20, 50000, 99); }

TEST(ConverterFileCopyTest, OutputIsTheSameWhateverTheFileCopyMoves) {
  const std::string source = makeScenario(largeBlocks());
  const std::string expected = *referenceConvert(source);
  for (const uint64_t budget : {kUnlimited, uint64_t{0}, uint64_t{1}, uint64_t{20000}}) {
    SCOPED_TRACE(budget);
    Conversion c(source, budget);
    EXPECT_EQ(c.run(), ConverterFailure::kNone);
    EXPECT_EQ(c.streams.disk.bytes("out"), expected);
    // The grid and the variable block are each larger than a buffer.
    if (budget == kUnlimited) {
      EXPECT_GT(c.moved(), 13000u + 40000u);
    }
  }
}

TEST(ConverterFileCopyTest, FailuresAroundAFileCopyAreToldApart) {
  const std::string source = makeScenario(largeBlocks());
  // The file copies cover the grid and the variable block, which end at
  // 16681 + 13000 + 50000 - 1024 - 1939.
  const uint64_t insideTheCopy = 40000;
  const uint64_t behindTheCopy = source.size() - 500;
  const struct {
    const char* what;
    uint64_t budget;
    std::optional<uint64_t> readFailsAt;
    std::optional<uint64_t> capacity;
    ConverterFailure expected;
  } cases[] = {
      {"read fails inside the file copy", kUnlimited, insideTheCopy, {}, ConverterFailure::kRead},
      {"read fails behind the file copy", kUnlimited, behindTheCopy, {}, ConverterFailure::kRead},
      {"read fails after a short file copy", 5000, insideTheCopy, {}, ConverterFailure::kRead},
      {"write fails inside the file copy", kUnlimited, {}, insideTheCopy, ConverterFailure::kWrite},
      {"write fails behind the file copy", kUnlimited, {}, behindTheCopy, ConverterFailure::kWrite},
      {"write fails after a short file copy", 5000, {}, insideTheCopy, ConverterFailure::kWrite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Conversion run(source, c.budget);
    run.streams.disk.file("in")->readFailsAt = c.readFailsAt;
    run.streams.disk.file("out")->capacity = c.capacity;
    EXPECT_EQ(run.run(), c.expected);
    EXPECT_GT(run.moved(), 0u);
  }
}

}  // namespace
}  // namespace brennick
