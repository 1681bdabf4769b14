#include "io/input_stream.h"

#include <algorithm>
#include <cstring>

namespace brennick {

InputStream::InputStream(ReadableFile& file, size_t bufferSize)
    : file_(file), buffer_(bufferSize) {}

bool InputStream::refill() {
  begin_ = 0;
  end_ = 0;
  if (failed_ || closed_) return false;
  size_t want = buffer_.size();
  if (size_) {
    if (position_ >= *size_) return false;
    want = static_cast<size_t>(std::min<uint64_t>(want, *size_ - position_));
  }
  const std::optional<size_t> got = file_.readAt(position_, buffer_.data(), want);
  if (!got) {
    failed_ = true;
    return false;
  }
  if (*got == 0) {
    // The file is shorter than the size it had when it was measured.
    if (size_) failed_ = true;
    return false;
  }
  end_ = *got;
  return true;
}

uint64_t InputStream::transferTo(WritableFile& destination, uint64_t destinationOffset,
                                 uint64_t n) {
  if (failed_ || closed_ || held() > 0) return 0;
  if (size_) n = std::min(n, *size_ - std::min(*size_, position_));
  if (n == 0) return 0;
  // With nothing held the file stands at position_: held bytes are cut back
  // only at the measured size, and nothing is read or moved beyond it.
  const uint64_t moved = destination.copyFrom(file_, position_, destinationOffset, n);
  begin_ = 0;
  end_ = 0;
  position_ += moved;
  return moved;
}

uint64_t InputStream::deliver(char* destination, uint64_t n) {
  uint64_t delivered = 0;
  while (delivered < n) {
    const char* data = nullptr;
    const size_t available = fill(&data);
    if (available == 0) break;
    const auto take = static_cast<size_t>(std::min<uint64_t>(available, n - delivered));
    if (destination != nullptr) std::memcpy(destination + delivered, data, take);
    consume(take);
    delivered += take;
  }
  return delivered;
}

size_t InputStream::read(char* destination, size_t n) {
  return static_cast<size_t>(deliver(destination, n));
}

bool InputStream::seek(uint64_t position) {
  if (failed_ || closed_) return false;
  // A move within the bytes held costs no system call.
  const uint64_t heldStart = position_ - begin_;
  if (position >= heldStart && position <= heldStart + end_) {
    begin_ = static_cast<size_t>(position - heldStart);
    position_ = position;
    return true;
  }
  begin_ = 0;
  end_ = 0;
  position_ = position;
  return true;
}

std::optional<uint64_t> InputStream::measure() {
  if (!size_ && !closed_ && !failed_) {
    const std::optional<FileFacts> facts = file_.facts();
    if (!facts) {
      failed_ = true;
      return size_;
    }
    size_ = facts->size;
    // Bytes held from before the measurement never reach past it.
    const uint64_t heldStart = position_ - begin_;
    if (heldStart + end_ > *size_) {
      end_ = static_cast<size_t>(std::max<uint64_t>(*size_, position_) - heldStart);
    }
  }
  return size_;
}

}  // namespace brennick
