// Buffered writing of a working file, with a sticky failure flag. Bytes go
// to the file front to back, each once: a step back over bytes still held
// rewrites them in memory. Closing makes the file durable: every file this
// tool writes is about to be copied over a user's file, which must not
// happen before the copy is on disk.
#ifndef BRENNICK_IO_OUTPUT_STREAM_H_
#define BRENNICK_IO_OUTPUT_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "io/input_stream.h"
#include "io/stream_buffer.h"
#include "platform/disk.h"

namespace brennick {

class OutputStream {
 public:
  static constexpr size_t kDefaultBufferSize = size_t{256} << 10;

  // Writes `file` from its start; the file must outlive the stream, which
  // never closes it.
  explicit OutputStream(WritableFile& file, size_t bufferSize = kDefaultBufferSize);

  void write(const char* data, size_t n) {
    // The common small write: into the buffer.
    if (n <= buffer_.size() - at_) {
      placeInBuffer(data, n);
      return;
    }
    writePastTheBuffer(data, n);
  }
  void writeZeros(uint64_t n);

  // Copies `n` bytes from `source` and returns how many it delivered: fewer
  // only where the source ended or failed. What the source holds read ahead
  // goes through the buffer; a rest of a buffer's size or more goes through
  // the file's own copy, and whatever that leaves through the buffers again.
  uint64_t copyFrom(InputStream& source, uint64_t n) {
    // The common small step: from one buffer into the other.
    if (n <= source.held() && n <= buffer_.size() - at_) {
      placeInBuffer(source.heldData(), static_cast<size_t>(n));
      source.consume(static_cast<size_t>(n));
      return n;
    }
    return copyThroughFiles(source, n);
  }

  // Moves to an absolute position; later writes overwrite from there.
  void seek(uint64_t position);

  uint64_t position() const { return bufferStart_ + at_; }

  // From now on the stream fails once `requested` says so, so that a long
  // write can be given up between two of its steps.
  void stopWhen(std::function<bool()> requested) { stopRequested_ = std::move(requested); }

  // True once a write, flush or sync failed, or a stop was requested.
  bool failed() const { return failed_; }

  // Writes out what is buffered and syncs the file to disk; the file stays
  // open. Returns false when this or anything before it failed.
  bool close();

 private:
  void placeInBuffer(const char* data, size_t n) {
    std::memcpy(buffer_.data() + at_, data, n);
    at_ += n;
    if (at_ > used_) used_ = at_;
  }
  void flush();
  // A write that does not fit in the buffer's room.
  void writePastTheBuffer(const char* data, size_t n);
  bool stopped();
  // Writes past the buffer; a failure stays on the failure flag.
  void writeToFile(uint64_t offset, const char* data, size_t n);
  uint64_t copyThroughFiles(InputStream& source, uint64_t n);

  WritableFile& file_;
  StreamBuffer buffer_;
  uint64_t bufferStart_ = 0;  // the file offset of the buffer's first byte
  size_t used_ = 0;           // bytes held from bufferStart_ on
  size_t at_ = 0;             // where the next write lands: no further than used_
  std::function<bool()> stopRequested_;
  bool failed_ = false;
  bool closed_ = false;
};

}  // namespace brennick

#endif  // BRENNICK_IO_OUTPUT_STREAM_H_
