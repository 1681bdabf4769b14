#include "memory_files.h"

#include <algorithm>
#include <cstring>

namespace brennick {

std::optional<size_t> StringReadable::read(char* buffer, size_t n) {
  if (position_ >= bytes_.size()) return 0;
  uint64_t end = std::min<uint64_t>(bytes_.size(), position_ + n);
  if (failsAt_) {
    if (position_ >= *failsAt_) return std::nullopt;
    end = std::min(end, *failsAt_);
  }
  const auto got = static_cast<size_t>(end - position_);
  std::memcpy(buffer, bytes_.data() + position_, got);
  position_ = end;
  if (readEnd_ != nullptr) *readEnd_ = std::max(*readEnd_, static_cast<size_t>(position_));
  return got;
}

bool StringWritable::write(const char* data, size_t n) {
  if (capacity_ && position_ + n > *capacity_) return false;
  if (bytes_->size() < position_ + n) bytes_->resize(static_cast<size_t>(position_ + n));
  std::memcpy(&(*bytes_)[static_cast<size_t>(position_)], data, n);
  position_ += n;
  return true;
}

uint64_t CopyBudgetFile::copyFrom(ReadableFile& source, uint64_t n) {
  uint64_t moved = 0;
  char chunk[4096];
  const std::optional<uint64_t> capacity = capacity_ ? capacity_() : std::nullopt;
  while (moved < n && budget_ > 0) {
    const uint64_t room = capacity ? *capacity - std::min(*capacity, position_) : UINT64_MAX;
    const auto want =
        static_cast<size_t>(std::min<uint64_t>({n - moved, budget_, room, sizeof chunk}));
    if (want == 0) break;
    const std::optional<size_t> got = source.read(chunk, want);
    if (!got || *got == 0 || !write(chunk, *got)) break;
    moved += *got;
    budget_ -= *got;
  }
  totalMoved += moved;
  return moved;
}

}  // namespace brennick
