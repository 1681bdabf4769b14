/*
 * Runs the scenario converter over files in memory and compares the outcome with referenceConvert,
 * which builds the target in one piece. The usual order is attach, recognise, convert, close;
 * output and failure are examined after close, because buffered bytes and the sync reach the file
 * only then. The cases cover table and grid sizes up to their limits, small buffers, refused
 * sources, failing streams and the order of writes. For sources beyond 4 GiB the bytes are
 * computed on reading, and only the end of the output is kept.
 */
#include "scenario/scenario_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "fixtures.h"
#include "memory_disk.h"
#include "memory_files.h"
#include "reference_conversion.h"

namespace brennick {
namespace {

// A converter attached to the memory files "in" and "out", with stream
// buffers of `bufferSize` bytes. The streams borrow the two handles, which
// outlive them.
struct Attached {
  explicit Attached(const std::string& source,
                    size_t bufferSize = InputStream::kDefaultBufferSize) {
    disk.addFile("in", source);
    in = disk.openForReading("in");
    out = disk.createForWriting("out");
    converter.attach(std::make_unique<InputStream>(*in, bufferSize),
                     std::make_unique<OutputStream>(*out, bufferSize));
  }
  // Shows only what has reached the file, so call it after the converter's close().
  std::string output() { return disk.bytes("out"); }

  MemoryDisk disk;
  std::unique_ptr<WritableFile> in;
  std::unique_ptr<WritableFile> out;
  // Declared last and so destroyed first, while the handles its streams borrow still exist.
  ScenarioConverter converter;
};

struct LayoutCase {
  const char* name;
  ScenarioFixture fixture;
  // In cells: half the fixture's width word, rounded down.
  int32_t expectedGridWidth;
};

// `widthWord` is the raw word of the file, twice the grid width, and `v` is the length of the
// variable block. Only the low byte of `versionWord` has to be 44 for the source to be recognised.
ScenarioFixture layout(uint16_t a, uint16_t b, uint16_t widthWord, uint16_t height, uint64_t v,
                       uint16_t versionWord = 44) {
  ScenarioFixture f =
      scenarioFixture(a, b, widthWord, height, v, 7u + a + b + widthWord + height + v);
  f.versionWord = versionWord;
  return f;
}

// GoogleTest finds this by the argument's namespace and prints the case's name in failures instead
// of the raw bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class ConverterLayoutTest : public testing::TestWithParam<std::tuple<LayoutCase, size_t>> {};

TEST_P(ConverterLayoutTest, WritesTheByteCorrespondenceOfTheLayouts) {
  const LayoutCase& c = std::get<0>(GetParam());
  const std::string source = makeScenario(c.fixture);
  Attached run(source, std::get<1>(GetParam()));

  ASSERT_EQ(run.converter.recognise(), 3);
  EXPECT_EQ(run.converter.tableACount, c.fixture.tableACount);
  EXPECT_EQ(run.converter.tableBCount, c.fixture.tableBCount);
  EXPECT_EQ(run.converter.gridWidth, c.expectedGridWidth);
  EXPECT_EQ(run.converter.gridHeight, c.fixture.heightWord);
  EXPECT_EQ(run.converter.variableLength, static_cast<int64_t>(c.fixture.variableLength));
  EXPECT_EQ(run.converter.fileSize, static_cast<int64_t>(source.size()));
  EXPECT_EQ(run.converter.convert(), 1);
  EXPECT_EQ(run.converter.close(), 1);
  EXPECT_EQ(run.converter.failure(), ConverterFailure::kNone);

  const std::string target = run.output();
  // A table A record shrinks from 32 to 26 bytes and a table B record from 88 to 84, and two zero
  // bytes are added at the end. With one of each, the target is 6 + 4 - 2 = 8 bytes shorter than
  // the source.
  EXPECT_EQ(target.size(), source.size() - size_t{6} * c.fixture.tableACount -
                               size_t{4} * c.fixture.tableBCount + 2u);
  ASSERT_EQ(target, *referenceConvert(source));
  // Both bytes of the version word are replaced. Version word 300 is 0x012C: its low byte is 44,
  // so the source is accepted, and its high byte 1 must not survive in the target.
  EXPECT_EQ(target.substr(10, 2), std::string("\x28\x00", 2));
  // The grid header is copied as it stands: an odd width word such as 201 stays 201, though the
  // converter counts 100 cells.
  EXPECT_EQ(target.substr(13702, 14), source.substr(13702, 14));
  EXPECT_EQ(target.substr(target.size() - 2), std::string(2, '\0'));
}

// Each of the eight layouts runs with each of the three buffer sizes, 24 tests in all.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ConverterLayoutTest,
    testing::Combine(testing::Values(LayoutCase{"Empty", layout(0, 0, 0, 0, 0), 0},
                                     LayoutCase{"OneOfEach", layout(1, 1, 1, 1, 1), 0},
                                     LayoutCase{"Width201", layout(3, 2, 201, 3, 100), 100},
                                     LayoutCase{"WidthZeroHeightNine", layout(5, 7, 0, 9, 0), 0},
                                     LayoutCase{"VersionWord300", layout(2, 1, 4, 4, 10, 300), 2},
                                     LayoutCase{"TableAFull", layout(65535, 0, 0, 0, 0), 0},
                                     LayoutCase{"TableBFull", layout(0, 65535, 10, 10, 0), 5},
                                     LayoutCase{"BothTablesFull",
                                                layout(65535, 65535, 202, 300, 70000), 101}),
                     // The default buffer, a tiny one that splits every step, and one
                     // that ends just inside the grid header.
                     testing::Values(InputStream::kDefaultBufferSize, size_t{7}, size_t{13703})),
    [](const testing::TestParamInfo<std::tuple<LayoutCase, size_t>>& param) {
      // Test names may hold only letters, digits and underscores, and must be unique, so the
      // buffer size is part of the name, as in "Width201_Buffer7".
      return std::string(std::get<0>(param.param).name) + "_Buffer" +
             std::to_string(std::get<1>(param.param));
    });

TEST(ConverterTest, RefusesWhatIsNotAVersion44SourceAndWritesNothing) {
  // The 50 bytes of variable block are slack: the counts claim 16679 + 13·4·3 + 32·3 + 88·2 =
  // 17107 bytes of a 17157-byte file. Cutting 50 bytes would still leave a valid source, so the
  // case that is one byte short cuts 51.
  const std::string valid = makeScenario(layout(3, 2, 8, 3, 50));
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"version byte 40", withByte(valid, 10, 40)},
      {"empty file", ""},
      {"eleven bytes", valid.substr(0, 11)},
      {"no table counts", valid.substr(0, 60)},
      {"grid header cut", valid.substr(0, 13705)},
      {"one byte short of its tables", valid.substr(0, valid.size() - 50 - 1)},
      {"table A claims more than the file", withWord(valid, 58, 65535)},
      {"table B claims more than the file", withWord(valid, 60, 65535)},
      {"grid claims more than the file", withWord(valid, 13704, 65535)},
      // 13·5284·62525 is 2^32 + 4: in 32 bits the grid would look 4 bytes long.
      {"grid wraps 32 bits",
       withWord(withWord(makeScenario(layout(0, 0, 0, 0, 4)), 13702, 10568), 13704, 62525)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Attached run(c.file);
    EXPECT_EQ(run.converter.recognise(), -1);
    // Closing comes before the look at the output, so that bytes left in the buffer would show up
    // there.
    run.converter.close();
    EXPECT_EQ(run.output(), "");
    // A refused source is not a stream failure: recognise() reports it by its result alone.
    EXPECT_EQ(run.converter.failure(), ConverterFailure::kNone);
  }
}

// Without streams, the copying steps must return -1 rather than reach for a file.
TEST(ConverterTest, UnattachedConverterTouchesNothing) {
  ScenarioConverter converter;
  EXPECT_FALSE(converter.isOpen);
  EXPECT_EQ(converter.convert(), -1);
  EXPECT_EQ(converter.copyBlock(5, 1), -1);
  EXPECT_EQ(converter.copyFixedRecord(), -1);
  EXPECT_EQ(converter.copyGrid(), -1);
  EXPECT_EQ(converter.copyTableARecord(), -1);
  EXPECT_EQ(converter.copyTableBRecord(), -1);
}

// Flag 1 doubles the count, so 5 copies 10 bytes. Flag 2 still copies 5, which shows that the flag
// is compared with 1 and not merely tested for being nonzero. No recognise() is needed first: the
// copy starts at the beginning of both files.
TEST(ConverterTest, CopyBlockCountsWordsOnlyForFlagOne) {
  const struct {
    int32_t count;
    unsigned char inWords;
    size_t bytes;
  } cases[] = {{5, 1, 10}, {5, 0, 5}, {5, 2, 5}, {0, 1, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    Attached run("0123456789abcdef");
    EXPECT_EQ(run.converter.copyBlock(c.count, c.inWords), 1);
    run.converter.close();
    EXPECT_EQ(run.output(), std::string("0123456789").substr(0, c.bytes));
  }
  // What the input cannot supply is written as zero bytes.
  Attached shortRun("abc");
  // Three words are 6 bytes, of which the input has 3.
  shortRun.converter.copyBlock(3, 1);
  shortRun.converter.close();
  EXPECT_EQ(shortRun.output(), std::string("abc\0\0\0", 6));
}

TEST(ConverterTest, ReportsStreamFailures) {
  // The source is 17107 + 5000 = 22107 bytes long. The read fault at 20000 therefore lies well
  // behind the headers, where recognise() still succeeds and convert() runs into it, and the
  // target is far larger than the capacity of 9000. The 4096-byte buffer matters: a larger one
  // could meet the read fault while the source is still being recognised.
  const std::string source = makeScenario(layout(3, 2, 8, 3, 5000));
  const struct {
    const char* name;
    size_t bufferSize;
    std::function<void(MemoryDisk&)> beforeMeasuring;
    std::function<void(MemoryDisk&)> afterMeasuring;
    ConverterFailure expected;
  } cases[] = {
      {"read fails", 4096, [](MemoryDisk& d) { d.file("in")->readFailsAt = 20000; }, nullptr,
       ConverterFailure::kRead},
      {"source shrinks after it was measured", 4096, nullptr,
       [&](MemoryDisk& d) { d.file("in")->bytes.resize(source.size() - 100); },
       ConverterFailure::kRead},
      {"disk full", 4096, [](MemoryDisk& d) { d.file("out")->capacity = 9000; }, nullptr,
       ConverterFailure::kWrite},
      {"sync fails", InputStream::kDefaultBufferSize,
       [](MemoryDisk& d) { d.file("out")->syncFails = true; }, nullptr, ConverterFailure::kWrite},
      // The files belong to whoever opened them: the converter never closes
      // them, so a close that would fail is none of its business.
      {"close would fail", InputStream::kDefaultBufferSize,
       [](MemoryDisk& d) { d.file("out")->closeFails = true; }, nullptr, ConverterFailure::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Attached run(source, c.bufferSize);
    if (c.beforeMeasuring) c.beforeMeasuring(run.disk);
    ASSERT_EQ(run.converter.recognise(), 3);
    // The converter already holds the old file size here, so the 100 missing bytes must surface as
    // a read failure and not as a shorter variable block.
    if (c.afterMeasuring) c.afterMeasuring(run.disk);
    run.converter.convert();
    run.converter.close();
    // Asked only after close(), since the sync failure arises there.
    EXPECT_EQ(run.converter.failure(), c.expected);
  }
}

TEST(ConverterTest, CloseSyncsTheOutputAndLeavesBothFilesOpen) {
  Attached run(makeScenario(layout(3, 2, 8, 3, 50)));
  ASSERT_EQ(run.converter.recognise(), 3);
  run.converter.convert();
  // Drops the calls made so far, so that the list below holds those of close() alone: the
  // remaining bytes go out before the sync, and no close of a file follows.
  run.disk.calls.clear();
  EXPECT_EQ(run.converter.close(), 1);
  EXPECT_EQ(run.disk.calls, (std::vector<std::string>{"write", "sync"}));
  // Both handles still work for their owner.
  char first = 0;
  EXPECT_EQ(run.in->readAt(0, &first, 1), std::optional<size_t>(1));
  EXPECT_TRUE(run.out->writeAt(0, "x", 1));
}

// The working file is written once, front to back: the step back at the
// grid header lands in bytes the output still holds.
TEST(ConverterTest, WritesEveryByteOfTheWorkingFileOnceFrontToBack) {
  const struct {
    const char* name;
    ScenarioFixture fixture;
  } cases[] = {
      {"empty", layout(0, 0, 0, 0, 0)},
      {"small", layout(3, 2, 8, 3, 50)},
      {"grid and variable block larger than the buffer", layout(4, 5, 200, 120, 300000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = makeScenario(c.fixture);
    StringReadable in(source);
    std::string written;
    FrontToBackFile out(&written);
    ScenarioConverter converter;
    converter.attach(std::make_unique<InputStream>(in), std::make_unique<OutputStream>(out));
    ASSERT_EQ(converter.recognise(), 3);
    converter.convert();
    converter.close();
    EXPECT_FALSE(out.wentBack);
    EXPECT_EQ(converter.failure(), ConverterFailure::kNone);
    uint64_t end = 0;
    // Each write must start where the one before it ended, beginning at 0, which rules out gaps as
    // well as bytes written twice.
    for (const FrontToBackFile::Write& write : out.writes) {
      EXPECT_EQ(write.offset, end);
      end += write.length;
    }
    EXPECT_EQ(written, *referenceConvert(source));
  }
}

// A source of several GiB whose bytes are computed, not stored: the fixture's
// header and a byte per page elsewhere.
class HugeSource final : public PlainTestFile {
 public:
  HugeSource(std::string head, uint64_t size) : head_(std::move(head)), size_(size) {}
  std::optional<size_t> readAt(uint64_t offset, char* buffer, size_t n) override {
    if (offset >= size_) return 0;
    const auto got = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
    size_t done = 0;
    while (done < got) {
      const uint64_t at = offset + done;
      // Stops at the next page boundary, because the filler byte is constant only within a page:
      // from offset 5000 a step takes at most 8192 - 5000 = 3192 bytes.
      const auto take =
          static_cast<size_t>(std::min<uint64_t>(got - done, (at / 4096 + 1) * 4096 - at));
      if (at < head_.size()) {
        // The head may end in the middle of a page, so this page goes byte by byte and byteAt()
        // switches to the filler where the head stops.
        for (size_t i = 0; i < take; ++i) buffer[done + i] = byteAt(at + i);
      } else {
        std::memset(buffer + done, static_cast<int>((at / 4096) % 251), take);
      }
      done += take;
    }
    return got;
  }
  std::optional<FileFacts> facts() override { return factsOfSize(size_); }
  bool writeAt(uint64_t /*offset*/, const char* /*data*/, size_t /*n*/) override { return false; }
  // Must give the same filler as the memset in readAt(), since the test computes the expected tail
  // from it.
  char byteAt(uint64_t at) const {
    return at < head_.size() ? head_[at] : static_cast<char>((at / 4096) % 251);
  }

 private:
  std::string head_;
  uint64_t size_;
};

// Keeps the last bytes written in one run and how far the writes reached.
class CountingSink final : public PlainTestFile {
 public:
  CountingSink(std::string* tail, uint64_t* written) : tail_(tail), written_(written) {}
  std::optional<size_t> readAt(uint64_t /*offset*/, char* /*buffer*/, size_t /*n*/) override {
    return std::nullopt;
  }
  std::optional<FileFacts> facts() override { return factsOfSize(*written_); }
  bool writeAt(uint64_t offset, const char* data, size_t n) override {
    // A write that does not continue the last one starts a new run, so the tail never joins bytes
    // that are not neighbours in the file.
    if (offset != end_) tail_->clear();
    tail_->append(data, n);
    // 4096 bytes are enough for the 1941 that the test compares, and keep memory small over
    // gigabytes of output.
    if (tail_->size() > 4096) tail_->erase(0, tail_->size() - 4096);
    end_ = offset + n;
    *written_ = std::max(*written_, end_);
    return true;
  }

 private:
  std::string* tail_;
  uint64_t* written_;
  uint64_t end_ = 0;
};

TEST(ConverterTest, MeasuresAndConvertsSourcesOfMoreThan4GiB) {
  // More than 2^32, so a length held in 32 bits anywhere on the way would come out wrong.
  const uint64_t variable = (uint64_t{9} << 29) + 12345;  // 4.5 GiB
  ScenarioFixture f = layout(2, 3, 4, 2, 0);
  // The fixture has no variable block of its own; only its first 13716 bytes are used, which hold
  // the counts and the grid header. The block's length is added to the size below.
  const std::string head = makeScenario(f).substr(0, 13716);
  const uint64_t size = fixtureSize(f) + variable;
  std::string tail;
  uint64_t written = 0;
  HugeSource source(head, size);
  CountingSink sink(&tail, &written);
  ScenarioConverter converter;
  converter.attach(std::make_unique<InputStream>(source), std::make_unique<OutputStream>(sink));
  ASSERT_EQ(converter.recognise(), 3);
  EXPECT_EQ(converter.variableLength, static_cast<int64_t>(variable));
  converter.convert();
  converter.close();
  EXPECT_EQ(converter.failure(), ConverterFailure::kNone);
  // Two table A records lose 12 bytes, three table B records lose 12, and 2 are added: 22 bytes
  // less than the source.
  EXPECT_EQ(written, size - uint64_t{6} * 2 - uint64_t{4} * 3 + 2);
  // The tail: the source's last 1939 bytes, then two zero bytes.
  std::string expectedTail;
  for (uint64_t at = size - 1939; at < size; ++at) expectedTail += source.byteAt(at);
  expectedTail += std::string(2, '\0');
  EXPECT_EQ(tail.substr(tail.size() - 1941), expectedTail);
}

}  // namespace
}  // namespace brennick
