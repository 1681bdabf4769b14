/*
 * Serves strings in memory as files, with faults that a test can set: reads failing from an
 * offset, writes refused past a capacity or for going back. The writable string files share one
 * bounded read helper. The budgeted copy goes only through the source's readAt and the inner
 * file's writeAt, so a fault in either ends it early.
 */
#include "memory_files.h"

#include <algorithm>
#include <cstring>

namespace brennick {
namespace {

std::optional<size_t> readString(const std::string& bytes, uint64_t offset, char* buffer,
                                 size_t n) {
  if (offset >= bytes.size()) return 0;
  const auto got = static_cast<size_t>(std::min<uint64_t>(n, bytes.size() - offset));
  std::copy_n(bytes.data() + offset, got, buffer);
  return got;
}

}  // namespace

FileFacts PlainTestFile::factsOfSize(uint64_t size) {
  FileFacts facts;
  facts.regular = true;
  facts.links = 1;
  facts.size = size;
  facts.ownedByUser = true;
  facts.permissions = 0644;
  return facts;
}

std::optional<size_t> StringReadable::readAt(uint64_t offset, char* buffer, size_t n) {
  if (offset >= bytes_.size()) return 0;
  uint64_t end = std::min<uint64_t>(bytes_.size(), offset + n);
  if (failsAt_) {
    // With 10 bytes and failsAt_ 6, a read of 8 from offset 4 yields 2 bytes, and the next, from
    // 6, fails.
    if (offset >= *failsAt_) return std::nullopt;
    end = std::min(end, *failsAt_);
  }
  const auto got = static_cast<size_t>(end - offset);
  std::memcpy(buffer, bytes_.data() + offset, got);
  if (readEnd_ != nullptr) *readEnd_ = std::max(*readEnd_, static_cast<size_t>(end));
  return got;
}

std::optional<size_t> StringWritable::readAt(uint64_t offset, char* buffer, size_t n) {
  return readString(*bytes_, offset, buffer, n);
}

bool StringWritable::writeAt(uint64_t offset, const char* data, size_t n) {
  if (capacity_ && offset + n > *capacity_) return false;
  if (bytes_->size() < offset + n) bytes_->resize(static_cast<size_t>(offset + n));
  std::memcpy(&(*bytes_)[static_cast<size_t>(offset)], data, n);
  return true;
}

std::optional<size_t> FrontToBackFile::readAt(uint64_t offset, char* buffer, size_t n) {
  return readString(*bytes_, offset, buffer, n);
}

bool FrontToBackFile::writeAt(uint64_t offset, const char* data, size_t n) {
  if (offset < bytes_->size()) {
    wentBack = true;
    return false;
  }
  // A write starting past the end fills the gap with zero bytes, which then count as written.
  bytes_->resize(static_cast<size_t>(offset));
  bytes_->append(data, n);
  writes.push_back({offset, n});
  return true;
}

uint64_t CopyBudgetFile::copyFrom(ReadableFile& source, uint64_t from, uint64_t to, uint64_t n) {
  uint64_t moved = 0;
  char chunk[4096];
  const std::optional<uint64_t> capacity = capacity_ ? capacity_() : std::nullopt;
  while (moved < n && budget_ > 0) {
    const uint64_t at = to + moved;
    // Clamping keeps the unsigned subtraction from wrapping: capacity 10 with at 12 leaves room 0,
    // which ends the copy.
    const uint64_t room = capacity ? *capacity - std::min(*capacity, at) : UINT64_MAX;
    const auto want =
        static_cast<size_t>(std::min<uint64_t>({n - moved, budget_, room, sizeof chunk}));
    if (want == 0) break;
    const std::optional<size_t> got = source.readAt(from + moved, chunk, want);
    if (!got || *got == 0 || !inner_->writeAt(at, chunk, *got)) break;
    // Counted only once stored, so the caller can resume at the returned count. A budget of 5000
    // moves at most 4096, then 904.
    moved += *got;
    budget_ -= *got;
  }
  totalMoved += moved;
  return moved;
}

}  // namespace brennick
