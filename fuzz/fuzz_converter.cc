// Arbitrary bytes as a scenario: the streaming converter against a plain
// conversion, written here straight from the byte correspondence of the two
// layouts over the whole file in memory.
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
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "io/input_stream.h"
#include "io/output_stream.h"
#include "scenario/scenario_converter.h"

namespace brennick {
namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// The per-byte loops of the target itself guide nothing; without coverage
// hooks they run many times faster.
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

// ---- The plain conversion ----

struct PlainResult {
  uint64_t a, b, w, h, s;
  int64_t v;
  std::string target;
};

unsigned plainByte(const std::string& s, uint64_t at) { return static_cast<unsigned char>(s[at]); }
uint64_t plainWord(const std::string& s, uint64_t at) {
  return plainByte(s, at) | (plainByte(s, at + 1) << 8);
}

BRENNICK_NO_COVERAGE std::optional<PlainResult> plainConvert(const std::string& s) {
  if (s.size() < 13706 || plainByte(s, 10) != 44) return std::nullopt;
  PlainResult r{};
  r.a = plainWord(s, 58);
  r.b = plainWord(s, 60);
  r.w = plainWord(s, 13702) / 2;
  r.h = plainWord(s, 13704);
  r.s = s.size();
  r.v = static_cast<int64_t>(r.s) - static_cast<int64_t>(32 * r.a + 13 * r.w * r.h + 88 * r.b) -
        16679;
  if (r.v < 0) return std::nullopt;
  const uint64_t p = 13716 + 13 * r.w * r.h + static_cast<uint64_t>(r.v) + 1024;
  const uint64_t t = r.s - 6 * r.a - 4 * r.b + 2;
  r.target.assign(t, '\0');
  for (uint64_t i = 0; i < t; ++i) {
    uint64_t from = i;  // target bytes 0–9 and 12 to P − 1 keep their offsets
    if (i == 10 || i == 11) {
      r.target[i] = i == 10 ? '\x28' : '\0';
      continue;
    }
    if (i >= p) {
      const uint64_t inTables = i - p;
      if (inTables < 26 * r.a) {
        from = p + 32 * (inTables / 26) + inTables % 26;
      } else if (inTables - 26 * r.a < 84 * r.b) {
        const uint64_t inB = inTables - 26 * r.a;
        from = p + 32 * r.a + 88 * (inB / 84) + inB % 84;
      } else if (i < t - 2) {
        from = p + 32 * r.a + 88 * r.b + (inTables - 26 * r.a - 84 * r.b);
      } else {
        continue;  // the two bytes no source byte supplies: 0
      }
    }
    r.target[i] = s[from];
  }
  return r;
}

// ---- Files in memory ----

class SourceFile final : public ReadableFile {
 public:
  SourceFile(const std::string& bytes, std::optional<uint64_t> failsAt)
      : bytes_(bytes), failsAt_(failsAt) {}
  std::optional<size_t> read(char* buffer, size_t n) override {
    if (position_ >= bytes_.size()) return 0;
    uint64_t end = std::min<uint64_t>(bytes_.size(), position_ + n);
    if (failsAt_) {
      if (position_ >= *failsAt_) return std::nullopt;
      end = std::min(end, *failsAt_);
    }
    const size_t got = static_cast<size_t>(end - position_);
    std::memcpy(buffer, bytes_.data() + position_, got);
    position_ = end;
    return got;
  }
  bool seek(uint64_t position) override {
    position_ = position;
    return true;
  }
  std::optional<uint64_t> size() override { return bytes_.size(); }
  bool close() override { return true; }

 private:
  const std::string& bytes_;
  std::optional<uint64_t> failsAt_;
  uint64_t position_ = 0;
};

// Its file-to-file copy moves at most a budget of bytes in all, then none,
// like a system without one; like a kernel copy it stops where the source
// cannot be read or the file is full.
class WorkingFile final : public WritableFile {
 public:
  WorkingFile(std::string* bytes, std::optional<uint64_t> capacity, uint64_t copyBudget)
      : bytes_(bytes), capacity_(capacity), copyBudget_(copyBudget) {}
  bool write(const char* data, size_t n) override {
    if (capacity_ && position_ + n > *capacity_) return false;
    if (bytes_->size() < position_ + n) bytes_->resize(position_ + n);
    std::memcpy(&(*bytes_)[position_], data, n);
    position_ += n;
    return true;
  }
  bool seek(uint64_t position) override {
    position_ = position;
    return true;
  }
  bool sync() override { return true; }
  bool close() override { return true; }

  uint64_t copyFrom(ReadableFile& source, uint64_t n) override {
    uint64_t moved = 0;
    char chunk[4096];
    while (moved < n && copyBudget_ > 0) {
      const uint64_t room =
          capacity_ ? *capacity_ - std::min(*capacity_, position_) : uint64_t{sizeof chunk};
      const auto want =
          static_cast<size_t>(std::min<uint64_t>({n - moved, copyBudget_, room, sizeof chunk}));
      if (want == 0) break;
      const std::optional<size_t> got = source.read(chunk, want);
      if (!got || *got == 0 || !write(chunk, *got)) break;
      moved += *got;
      copyBudget_ -= *got;
    }
    return moved;
  }

 private:
  std::string* bytes_;
  std::optional<uint64_t> capacity_;
  uint64_t copyBudget_;
  uint64_t position_ = 0;
};

// ---- Reading the fuzz input ----

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
  uint32_t triple() { return byte() | (uint32_t{byte()} << 8) | (uint32_t{byte()} << 16); }
  std::string rest() const {
    return at_ < size_ ? std::string(reinterpret_cast<const char*>(data_ + at_), size_ - at_) : "";
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void putWord(std::string& s, size_t at, uint16_t word) {
  s[at] = static_cast<char>(word & 0xFF);
  s[at + 1] = static_cast<char>(word >> 8);
}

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
  putWord(s, 58, a);
  putWord(s, 60, b);
  putWord(s, 13702, widthWord);
  putWord(s, 13704, height);
  s.resize(static_cast<size_t>(size));
  return s;
}

Case readCase(const uint8_t* data, size_t size) {
  Reader in(data, size);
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
    const int slack = static_cast<int8_t>(in.byte());
    const uint8_t versionChoice = in.byte();
    const uint8_t high = in.byte();
    const uint8_t buffer = in.byte();
    const uint8_t fault = in.byte();
    const uint32_t faultAt = in.triple();
    const uint8_t copyBudget = in.byte();
    const uint64_t claimed =
        16679 + 13ULL * (widthWord / 2) * height + 32ULL * a + 88ULL * b + variable;
    const uint64_t fileSize = static_cast<uint64_t>(static_cast<int64_t>(claimed) + slack);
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
  const std::optional<PlainResult> plain = plainConvert(c.source);
  std::string written;
  ScenarioConverter converter;
  converter.attach(
      std::make_unique<InputStream>(std::make_unique<SourceFile>(c.source, c.readFailsAt),
                                    c.bufferSize),
      std::make_unique<OutputStream>(
          std::make_unique<WorkingFile>(&written, c.capacity, c.copyBudget), c.bufferSize));
  const int recognised = converter.recognise();
  if (recognised == 3) converter.convert();
  require(converter.close() == 1);
  const ConverterFailure failure = converter.failure();

  const bool readFault = c.readFailsAt && *c.readFailsAt < c.source.size();
  if (!plain) {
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
  require(converter.tableACount == static_cast<int32_t>(plain->a));
  require(converter.tableBCount == static_cast<int32_t>(plain->b));
  require(converter.gridWidth == static_cast<int32_t>(plain->w));
  require(converter.gridHeight == static_cast<int32_t>(plain->h));
  require(converter.variableLength == plain->v);
  require(converter.fileSize == static_cast<int64_t>(plain->s));
  if (c.capacity && *c.capacity < plain->target.size()) {
    require(failure == ConverterFailure::kWrite);
    return;
  }
  require(failure == ConverterFailure::kNone);
  require(written == plain->target);
}

}  // namespace
}  // namespace brennick

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  brennick::check(brennick::readCase(data, size));
  return 0;
}
