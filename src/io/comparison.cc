/*
 * Reads files through their handles and judges whether their bytes match other contents: output
 * still being produced, a second file, a digest or a snapshot in memory. All byte reads go through
 * readFully, so a short count tells its callers that the file ended, while an empty optional means
 * that a read failed. ComparingFile takes writes in order, keeps the first difference and the
 * written length, and result() turns these into a verdict, reading `expected` again when it
 * differs or is longer.
 */
#include "io/comparison.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace brennick {
namespace {

constexpr size_t kChunk = size_t{256} << 10;

}  // namespace

// Asks again after each partial read, until `n` bytes are in or a read returns zero, which counts
// as the end. A failure discards the count of what came before it, and with `n` of zero the file
// is not touched.
std::optional<size_t> readFully(ReadableFile& file, uint64_t offset, char* buffer, size_t n) {
  size_t done = 0;
  while (done < n) {
    const std::optional<size_t> got = file.readAt(offset + done, buffer + done, n - done);
    if (!got) return std::nullopt;
    if (*got == 0) break;
    done += *got;
  }
  return done;
}

std::optional<uint64_t> sizeOf(ReadableFile& file) {
  const std::optional<FileFacts> facts = file.facts();
  if (!facts) return std::nullopt;
  return facts->size;
}

ComparingFile::ComparingFile(ReadableFile& expected)
    : expected_(expected), expectedSize_(sizeOf(expected)) {
  // With no size there is nothing to compare against. The flag makes writeAt and result return
  // before they dereference expectedSize_.
  if (!expectedSize_) readFailed_ = true;
}

std::optional<size_t> ComparingFile::readAt(uint64_t /*offset*/, char* /*buffer*/, size_t /*n*/) {
  return std::nullopt;
}

bool ComparingFile::writeAt(uint64_t offset, const char* data, size_t n) {
  if (readFailed_) return false;
  // Only front to back: a write that skips or goes back proves nothing.
  if (offset != written_) {
    // Keeps an earlier difference if there is one. written_ stays where it was, so a later write
    // must still continue from there.
    if (!differs_) differsAt_ = written_;
    differs_ = true;
    return false;
  }
  // Past a difference only the length of the new contents counts.
  if (differs_) {
    written_ += n;
    return true;
  }
  written_ += n;
  if (offset >= *expectedSize_) return true;
  // With 100 bytes expected, 20 bytes written at 90 overlap by 10. Only those are compared, and
  // written_ at 110 is what later yields kPrefix.
  const auto overlap = static_cast<size_t>(std::min<uint64_t>(n, *expectedSize_ - offset));
  if (held_.size() < overlap) held_.resize(overlap);
  const std::optional<size_t> got = readFully(expected_, offset, held_.data(), overlap);
  if (!got) {
    readFailed_ = true;
    return false;
  }
  if (*got != overlap || std::memcmp(held_.data(), data, overlap) != 0) {
    // Looks only at the bytes that were read. If they all match but the file ended early, the
    // difference lies where the file ended.
    const auto mismatch =
        std::mismatch(held_.begin(), held_.begin() + static_cast<ptrdiff_t>(*got), data);
    differsAt_ = offset + static_cast<uint64_t>(mismatch.first - held_.begin());
    differs_ = true;
  }
  return true;
}

namespace {

// Whether `file` holds nothing but zero bytes from `from` to its end;
// nothing when a read failed.
std::optional<bool> zerosFrom(ReadableFile& file, uint64_t from, uint64_t end) {
  std::vector<char> chunk(static_cast<size_t>(std::min<uint64_t>(kChunk, end - from)));
  for (uint64_t at = from; at < end;) {
    const auto want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), end - at));
    const std::optional<size_t> got = readFully(file, at, chunk.data(), want);
    if (!got) return std::nullopt;
    // The file ended before `end`, so the rest of the range cannot be vouched for as zeros.
    if (*got < want) return false;
    if (std::any_of(chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(want),
                    [](char c) { return c != 0; })) {
      return false;
    }
    at += want;
  }
  return true;
}

}  // namespace

Match ComparingFile::result() {
  if (readFailed_) return Match::kReadFailed;
  // Also taken without a difference when the writes ended early: the rest of `expected` is then
  // either all zeros or makes it kDiffers.
  if (differs_ || written_ < *expectedSize_) {
    const uint64_t from = differs_ ? differsAt_ : written_;
    const std::optional<bool> zeros = zerosFrom(expected_, from, *expectedSize_);
    if (!zeros) return Match::kReadFailed;
    if (*zeros && from < *expectedSize_) return Match::kPrefixThenZeros;
    // For a file shorter than kHeadAgreement the whole file must agree. In a file of 10000 bytes,
    // a first difference at 5000 passes and one at 4000 does not.
    const bool head = from >= std::min(kHeadAgreement, *expectedSize_);
    return differs_ && head && written_ == *expectedSize_ ? Match::kTornInPlace : Match::kDiffers;
  }
  return written_ == *expectedSize_ ? Match::kEqual : Match::kPrefix;
}

std::optional<uint64_t> firstDifference(ReadableFile& a, ReadableFile& b, uint64_t from,
                                        uint64_t end) {
  // The inner min keeps the subtraction from wrapping when `from` lies past `end`. The chunk is
  // then empty, the loop is skipped and `end` is returned.
  const auto chunk = static_cast<size_t>(std::min<uint64_t>(kChunk, end - std::min(end, from)));
  std::vector<char> left(chunk);
  std::vector<char> right(chunk);
  uint64_t at = from;
  while (at < end) {
    const auto want = static_cast<size_t>(std::min<uint64_t>(chunk, end - at));
    const std::optional<size_t> gotA = readFully(a, at, left.data(), want);
    const std::optional<size_t> gotB = readFully(b, at, right.data(), want);
    if (!gotA || !gotB) return std::nullopt;
    const size_t both = std::min(*gotA, *gotB);
    const auto mismatch =
        std::mismatch(left.begin(), left.begin() + static_cast<ptrdiff_t>(both), right.begin());
    const auto same = static_cast<uint64_t>(mismatch.first - left.begin());
    // A short read ends the search even when the bytes agree: with 100 wanted, 100 read from `a`
    // and 60 from `b`, the answer is at + 60, the end of `b`.
    if (same < both || both < want) return at + same;
    at += want;
  }
  return end;
}

std::optional<bool> sameFrom(ReadableFile& a, ReadableFile& b, uint64_t from) {
  const std::optional<uint64_t> sizeA = sizeOf(a);
  const std::optional<uint64_t> sizeB = sizeOf(b);
  if (!sizeA || !sizeB) return std::nullopt;
  // Unequal sizes settle it before any content is read, whatever `from` is.
  if (*sizeA != *sizeB) return false;
  if (from >= *sizeA) return true;
  const std::optional<uint64_t> difference = firstDifference(a, b, from, *sizeA);
  if (!difference) return std::nullopt;
  return *difference == *sizeA;
}

namespace {

// Four lanes over 32-byte blocks, held in locals so that the
// multiplications overlap; each step is a bijection of the lane, and the
// shift carries the high bits, which the multiplication fills, back into
// the low ones. The value is this machine's own: digests are compared
// within one run only.
class Digest {
 public:
  void add(const char* data, size_t n) {
    uint64_t a = lanes_[0];
    uint64_t b = lanes_[1];
    uint64_t c = lanes_[2];
    uint64_t d = lanes_[3];
    size_t at = 0;
    for (; at + kBlock <= n; at += kBlock) {
      mix(a, word(data + at));
      mix(b, word(data + at + 8));
      mix(c, word(data + at + 16));
      mix(d, word(data + at + 24));
    }
    // Of 70 bytes, two blocks go through the four lanes and the last six bytes go one by one into
    // the first. A call that leaves such a tail must be the last, or the split would change the
    // digest.
    for (; at < n; ++at) mix(a, static_cast<unsigned char>(data[at]) | kByteMark);
    lanes_ = {a, b, c, d};
    length_ += n;
  }

  uint64_t value() const {
    // Starting from the length and folding the lanes in a fixed order makes both count in the
    // result.
    uint64_t h = length_;
    for (const uint64_t lane : lanes_) mix(h, lane);
    return h;
  }

  // Bytes added in pieces of a whole number of blocks digest as they would
  // at once.
  static constexpr size_t kBlock = 32;

 private:
  static constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
  // Sets a trailing byte apart from a word that holds the same value.
  static constexpr uint64_t kByteMark = uint64_t{1} << 63;

  static uint64_t word(const char* p) {
    uint64_t w = 0;
    // Copying avoids any demand on the alignment of `p`. The word takes the machine's byte order.
    std::memcpy(&w, p, sizeof w);
    return w;
  }

  static void mix(uint64_t& h, uint64_t w) {
    h = (h ^ w) * kMultiplier;
    h ^= h >> 31;
  }

  std::array<uint64_t, 4> lanes_{1, 2, 3, 4};
  uint64_t length_ = 0;
};

}  // namespace

std::optional<uint64_t> contentDigest(ReadableFile& file, uint64_t size) {
  constexpr size_t kPiece = size_t{32} << 10;
  static_assert(kPiece % Digest::kBlock == 0, "pieces must be whole blocks");
  std::array<char, kPiece> piece;
  Digest digest;
  for (uint64_t at = 0; at < size;) {
    const auto want = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - at));
    const std::optional<size_t> got = readFully(file, at, piece.data(), want);
    if (!got) return std::nullopt;
    // readFully falls short only at the end of the file, so every piece but the last is whole
    // blocks, as Digest::add needs.
    digest.add(piece.data(), *got);
    at += *got;
    if (*got < want) break;
  }
  return digest.value();
}

std::optional<bool> holdsSnapshot(ReadableFile& file, uint64_t size, const SnapshotFile& snapshot) {
  std::array<char, size_t{32} << 10> piece;
  uint64_t at = 0;
  while (at < size) {
    const auto want = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - at));
    const std::optional<size_t> got = readFully(file, at, piece.data(), want);
    if (!got) return std::nullopt;
    // The bounds test must come first: it keeps memcmp from reading past the end of the snapshot
    // when the file holds more.
    if (at + *got > snapshot.size() || std::memcmp(piece.data(), snapshot.data() + at, *got) != 0) {
      return false;
    }
    at += *got;
    if (*got < want) break;
  }
  // Everything read has matched by now. This rejects a file that ended, or a `size` that stopped,
  // before the snapshot did.
  return at == snapshot.size();
}

std::unique_ptr<SnapshotFile> takeSnapshot(ReadableFile& file, const FileFacts& facts) {
  // Left unset: the read fills what the snapshot keeps.
  const auto size = static_cast<size_t>(facts.size);
  std::unique_ptr<char[]> bytes(new char[size]);
  const std::optional<size_t> got = readFully(file, 0, bytes.get(), size);
  if (!got) return nullptr;
  // The snapshot's length is the count read, which can be below facts.size if the file has shrunk,
  // so the unset tail of the buffer is not counted as content.
  return std::make_unique<SnapshotFile>(std::move(bytes), *got, facts);
}

}  // namespace brennick
