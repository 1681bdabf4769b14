#include "io/output_stream.h"

#include <algorithm>
#include <cstring>

namespace brennick {

OutputStream::OutputStream(std::unique_ptr<WritableFile> file, size_t bufferSize)
    : file_(std::move(file)), buffer_(bufferSize), failed_(file_ == nullptr) {}

void OutputStream::writeToFile(const char* data, size_t n) {
  if (!failed_ && (file_ == nullptr || !file_->write(data, n))) failed_ = true;
}

void OutputStream::flush() {
  if (used_ == 0) return;
  writeToFile(buffer_.data(), used_);
  used_ = 0;
}

void OutputStream::write(const char* data, size_t n) {
  position_ += n;
  if (used_ + n > buffer_.size()) {
    flush();
    // A block as large as the buffer goes straight to the file.
    if (n >= buffer_.size()) {
      writeToFile(data, n);
      return;
    }
  }
  std::memcpy(buffer_.data() + used_, data, n);
  used_ += n;
}

void OutputStream::writeZeros(uint64_t n) {
  while (n > 0) {
    if (used_ == buffer_.size()) flush();
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, buffer_.size() - used_));
    std::memset(buffer_.data() + used_, 0, take);
    used_ += take;
    position_ += take;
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
      if (!failed_ && file_ != nullptr) {
        const uint64_t moved = source.transferTo(*file_, n - copied);
        position_ += moved;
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

void OutputStream::seek(uint64_t position) {
  flush();
  if (!failed_ && (file_ == nullptr || !file_->seek(position))) failed_ = true;
  position_ = position;
}

bool OutputStream::close() {
  if (file_ == nullptr) return !failed_;
  flush();
  if (!failed_ && !file_->sync()) failed_ = true;
  if (!file_->close()) failed_ = true;
  file_.reset();
  return !failed_;
}

}  // namespace brennick
