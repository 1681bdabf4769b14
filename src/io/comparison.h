// Comparing files by their bytes, through their handles: what the tool
// knows of a file left by an earlier run, it knows from these.
#ifndef BRENNICK_IO_COMPARISON_H_
#define BRENNICK_IO_COMPARISON_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "io/memory_only_file.h"
#include "io/snapshot_file.h"
#include "platform/disk.h"

namespace brennick {

// How new contents that a worker would write compare with a file.
enum class Match {
  kEqual,            // the file holds exactly the new contents
  kPrefix,           // the file holds their beginning, and nothing else
  kPrefixThenZeros,  // their beginning, then nothing but zero bytes: a
                     // write cut off where the file system had given the
                     // file its length already (FAT, exFAT)
  kTornInPlace,      // their length and their first kHeadAgreement bytes,
                     // other bytes further on: a write whose blocks a power
                     // cut kept only in part, where the file system had
                     // given the file its length and clusters already
  kDiffers,          // the file holds something else
  kNotRecognised,    // the worker does not take the input
  kReadFailed,       // a file could not be read
};

// How many bytes at its start a torn write must hold as the new contents
// have them to count as one (kTornInPlace): its first block, where every
// file's own layout words stand.
constexpr uint64_t kHeadAgreement = 4096;

// Stands where a worker writes its output, and compares every byte written
// with the byte at the same offset of `expected` instead of writing it.
// Writes must come front to back. Writing stops at the first difference.
class ComparingFile final : public MemoryOnlyFile {
 public:
  explicit ComparingFile(ReadableFile& expected);

  // What the writes so far make of `expected`: kEqual, kPrefix (`expected`
  // ends before the bytes written do), kPrefixThenZeros, kDiffers or
  // kReadFailed.
  Match result();

  std::optional<size_t> readAt(uint64_t offset, char* buffer, size_t n) override;
  std::optional<FileFacts> facts() override { return std::nullopt; }
  bool writeAt(uint64_t offset, const char* data, size_t n) override;

 private:
  ReadableFile& expected_;
  std::optional<uint64_t> expectedSize_;
  uint64_t written_ = 0;    // the end of the bytes written so far
  std::vector<char> held_;  // what `expected` holds where a write goes
  uint64_t differsAt_ = 0;  // the first byte of `expected` that differs
  bool differs_ = false;
  bool readFailed_ = false;
};

// Reads `n` bytes at `offset`, fewer only at the end of the file; nothing
// when a read failed.
std::optional<size_t> readFully(ReadableFile& file, uint64_t offset, char* buffer, size_t n);

// The size of a file as its handle tells it.
std::optional<uint64_t> sizeOf(ReadableFile& file);

// The first offset from `from` on at which `a` and `b` differ, reading
// both up to `end` (or the end of the shorter): `end` or the shorter one's
// size when they agree. Nothing when a read failed.
std::optional<uint64_t> firstDifference(ReadableFile& a, ReadableFile& b, uint64_t from,
                                        uint64_t end);

// Whether both files hold the same bytes from `from` to their ends, which
// must be one; nothing when a read failed.
std::optional<bool> sameFrom(ReadableFile& a, ReadableFile& b, uint64_t from);

// A digest of the first `size` bytes of `file`, read through its handle,
// or of all it holds where it ends before; nothing when a read failed. Two
// digests of one file differ when its bytes changed between them, but for
// odds of about one in 2^64: a watch on the file's contents. `size` is the
// one its facts gave, which the caller holds the file to as well: facts
// taken after the digest show a file that grew or shrank meanwhile.
std::optional<uint64_t> contentDigest(ReadableFile& file, uint64_t size);

// Whether the first `size` bytes of `file`, or all it holds where it ends
// before, are exactly `snapshot`'s; nothing when a read failed. As with a
// digest, facts taken after it show a file that grew or shrank meanwhile.
std::optional<bool> holdsSnapshot(ReadableFile& file, uint64_t size, const SnapshotFile& snapshot);

// The first `size` bytes of `file`, or all it holds where it ends before,
// read into memory; `facts` are the ones that gave `size`. Nothing when a
// read failed.
std::unique_ptr<SnapshotFile> takeSnapshot(ReadableFile& file, const FileFacts& facts);

}  // namespace brennick

#endif  // BRENNICK_IO_COMPARISON_H_
