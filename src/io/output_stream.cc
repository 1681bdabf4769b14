#include "io/output_stream.h"

#include <algorithm>
#include <cstring>

namespace brennick {

OutputStream::OutputStream(WritableFile& file, size_t bufferSize)
    : file_(file), buffer_(bufferSize) {}

bool OutputStream::stopped() {
  if (!failed_ && stopRequested_ && stopRequested_()) failed_ = true;
  return failed_;
}

void OutputStream::writeToFile(uint64_t offset, const char* data, size_t n) {
  if (closed_) failed_ = true;
  if (stopped()) return;
  if (!file_.writeAt(offset, data, n)) failed_ = true;
}

void OutputStream::flush() {
  if (used_ > 0) writeToFile(bufferStart_, buffer_.data(), used_);
  bufferStart_ += at_;
  used_ = 0;
  at_ = 0;
}

void OutputStream::seek(uint64_t position) {
  // A step within the bytes held rewrites them in memory.
  if (position >= bufferStart_ && position - bufferStart_ <= used_) {
    at_ = static_cast<size_t>(position - bufferStart_);
    return;
  }
  flush();
  bufferStart_ = position;
}

void OutputStream::writePastTheBuffer(const char* data, size_t n) {
  // The room left is filled first, so that the file is written in whole
  // buffers however the writes fall.
  const size_t room = buffer_.size() - at_;
  placeInBuffer(data, room);
  data += room;
  n -= room;
  flush();
  // A block as large as the buffer goes straight to the file.
  if (n >= buffer_.size()) {
    writeToFile(bufferStart_, data, n);
    bufferStart_ += n;
    return;
  }
  placeInBuffer(data, n);
}

void OutputStream::writeZeros(uint64_t n) {
  static constexpr char kZeros[4096] = {};
  while (n > 0) {
    const auto take = static_cast<size_t>(std::min<uint64_t>(n, sizeof kZeros));
    write(kZeros, take);
    n -= take;
  }
}

uint64_t OutputStream::copyThroughFiles(InputStream& source, uint64_t n) {
  uint64_t copied = 0;
  bool tryFileCopy = true;
  while (copied < n) {
    if (tryFileCopy && source.held() == 0 && n - copied >= buffer_.size()) {
      // One attempt: after a short file copy the buffered path below either
      // finishes the block or meets the failure and records it on its side.
      tryFileCopy = false;
      flush();
      if (!stopped()) {
        const uint64_t moved = source.transferTo(file_, bufferStart_, n - copied);
        bufferStart_ += moved;
        copied += moved;
        continue;
      }
    }
    const char* data = nullptr;
    const size_t available = source.fill(&data);
    if (available == 0) break;
    const auto take = static_cast<size_t>(std::min<uint64_t>(available, n - copied));
    write(data, take);
    source.consume(take);
    copied += take;
  }
  return copied;
}

bool OutputStream::close() {
  if (closed_) return !failed_;
  flush();
  if (!failed_ && !file_.sync()) failed_ = true;
  closed_ = true;
  return !failed_;
}

}  // namespace brennick
