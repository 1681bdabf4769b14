// Arbitrary bytes as a scenario: the streaming converter against the plain
// reference conversion of the whole file in memory.
//
// The first byte picks how the rest is used:
//   0  the rest is the scenario file itself;
//   1  small counts and grid words, a short variable block, a size slack,
//      the version byte, the stream buffer size, a disk fault and how much
//      the file-to-file copy may move come from the next bytes, and the
//      bytes behind them fill the file: most such files are recognised, some
//      only just, some just not;
//   2  counts and grid words are whole 16-bit words from the input, in a
//      file of at most 64 KiB beyond the fixed part: claims larger than the
//      file, and grids whose size wraps 32 bits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "bytes.h"
#include "fuzz_input.h"
#include "io/input_stream.h"
#include "io/output_stream.h"
#include "memory_files.h"
#include "reference_conversion.h"
#include "scenario/scenario_converter.h"

namespace brennick {
namespace {

// The per-byte loops of the target itself guide nothing; without coverage
// hooks they run many times faster (the reference conversion is compiled
// without them, see CMakeLists.txt).
#define BRENNICK_NO_COVERAGE __attribute__((no_sanitize("coverage")))

// A scenario as the converter is to see it, and what its disk does.
struct Case {
  std::string source;
  // Small by default: a fresh 256 KiB buffer per run would cost more than
  // the conversion of most inputs.
  size_t bufferSize = 4096;
  std::optional<uint64_t> readFailsAt;  // offset of the first byte that cannot be read
  std::optional<uint64_t> capacity;     // size the working file cannot grow past
  uint64_t copyBudget = 0;              // bytes the file-to-file copy moves in all
};

// ---- Reading the fuzz input ----

// A file of `size` bytes filled from `filler`, with the interpreted words set.
BRENNICK_NO_COVERAGE std::string buildFile(uint64_t size, const std::string& filler, uint16_t a,
                                           uint16_t b, uint16_t widthWord, uint16_t height,
                                           uint8_t version, uint8_t high) {
  std::string s(static_cast<size_t>(std::max<uint64_t>(size, 13706)), '\0');
  for (size_t i = 0; i < s.size(); ++i) {
    s[i] = filler.empty() ? static_cast<char>((i * 131) >> 3) : filler[i % filler.size()];
  }
  s[10] = static_cast<char>(version);
  s[11] = static_cast<char>(high);
  putWord(&s, 58, a);
  putWord(&s, 60, b);
  putWord(&s, 13702, widthWord);
  putWord(&s, 13704, height);
  s.resize(static_cast<size_t>(size));
  return s;
}

Case readCase(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  Case c;
  const uint8_t mode = in.byte() % 3;
  if (mode == 0) {
    c.source = in.rest();
    return c;
  }
  if (mode == 1) {
    const uint16_t a = in.byte();
    const uint16_t b = in.byte();
    const uint16_t widthWord = in.byte();
    const uint16_t height = in.byte() & 0x0F;
    const uint64_t variable = in.word() & 0x0FFF;
    const int slack = (in.byte() ^ 0x80) - 0x80;  // the byte as a signed number
    const uint8_t versionChoice = in.byte();
    const uint8_t high = in.byte();
    const uint8_t buffer = in.byte();
    const uint8_t fault = in.byte();
    const uint32_t faultAt = in.triple();
    const uint8_t copyBudget = in.byte();
    const uint64_t claimed =
        16679 + 13ULL * (widthWord / 2) * height + 32ULL * a + 88ULL * b + variable;
    const auto fileSize = static_cast<uint64_t>(static_cast<int64_t>(claimed) + slack);
    const uint8_t version = versionChoice >= 0xF0 ? high : 44;
    c.source = buildFile(fileSize, in.rest(), a, b, widthWord, height, version, high);
    if (buffer == 0xFF) c.bufferSize = InputStream::kDefaultBufferSize;
    if (buffer != 0 && buffer != 0xFF) c.bufferSize = buffer;
    if (fault % 4 == 1) c.readFailsAt = faultAt;
    if (fault % 4 == 2) c.capacity = faultAt;
    c.copyBudget = copyBudget == 0xFF ? UINT64_MAX : uint64_t{copyBudget} * 512;
    return c;
  }
  const uint16_t a = in.word();
  const uint16_t b = in.word();
  const uint16_t widthWord = in.word();
  const uint16_t height = in.word();
  const uint64_t fileSize = 16679 + uint64_t{in.word()};
  c.source = buildFile(fileSize, in.rest(), a, b, widthWord, height, 44, 0);
  return c;
}

// ---- The check ----

void check(const Case& c) {
  const std::optional<ReferenceLayout> layout = referenceLayout(c.source);
  const std::optional<std::string> target = referenceConvert(c.source);
  std::string written;
  const std::optional<uint64_t> capacity = c.capacity;
  StringReadable source(c.source, c.readFailsAt);
  CopyBudgetFile output(
      std::make_unique<StringWritable>(&written, capacity), [capacity] { return capacity; },
      c.copyBudget);
  ScenarioConverter converter;
  converter.attach(std::make_unique<InputStream>(source, c.bufferSize),
                   std::make_unique<OutputStream>(output, c.bufferSize));
  const int recognised = converter.recognise();
  if (recognised == 3) converter.convert();
  require(converter.close() == 1);
  const ConverterFailure failure = converter.failure();

  const bool readFault = c.readFailsAt && *c.readFailsAt < c.source.size();
  if (!layout) {
    require(recognised == -1);
    require(written.empty());
    require(failure != ConverterFailure::kWrite);
    return;
  }
  if (readFault) {
    // Every byte of a recognised source is read, so the fault is met.
    require(failure == ConverterFailure::kRead);
    if (recognised != 3) require(written.empty());
    return;
  }
  require(recognised == 3);
  require(converter.tableACount == static_cast<int32_t>(layout->tableACount));
  require(converter.tableBCount == static_cast<int32_t>(layout->tableBCount));
  require(converter.gridWidth == static_cast<int32_t>(layout->gridWidth));
  require(converter.gridHeight == static_cast<int32_t>(layout->gridHeight));
  require(converter.variableLength == static_cast<int64_t>(layout->variableLength));
  require(converter.fileSize == static_cast<int64_t>(layout->fileSize));
  if (c.capacity && *c.capacity < target->size()) {
    require(failure == ConverterFailure::kWrite);
    return;
  }
  require(failure == ConverterFailure::kNone);
  require(written == *target);
}

}  // namespace
}  // namespace brennick

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  brennick::check(brennick::readCase(data, size));
  return 0;
}
