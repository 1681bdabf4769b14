// Buffered writing of a working file, with a sticky failure flag. Closing
// makes the file durable: every file this tool writes is about to be copied
// over a user's file, which must not happen before the copy is on disk.
#ifndef BRENNICK_IO_OUTPUT_STREAM_H_
#define BRENNICK_IO_OUTPUT_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "io/input_stream.h"
#include "platform/disk.h"

namespace brennick {

class OutputStream {
 public:
  static constexpr size_t kDefaultBufferSize = size_t{256} << 10;

  explicit OutputStream(std::unique_ptr<WritableFile> file, size_t bufferSize = kDefaultBufferSize);

  void write(const char* data, size_t n);
  void writeZeros(uint64_t n);

  // Copies `n` bytes from `source` and returns how many it delivered: fewer
  // only where the source ended or failed. What the source holds read ahead
  // goes through the buffer; a rest of a buffer's size or more goes through
  // the file's own copy, and whatever that leaves through the buffers again.
  uint64_t copyFrom(InputStream& source, uint64_t n) {
    // The common small step: from one buffer into the other.
    if (n > source.held() || n > buffer_.size() - used_) return copyThroughFiles(source, n);
    const auto length = static_cast<size_t>(n);
    std::memcpy(buffer_.data() + used_, source.heldData(), length);
    used_ += length;
    position_ += length;
    source.consume(length);
    return n;
  }

  // Moves to an absolute position; later writes overwrite from there.
  void seek(uint64_t position);

  uint64_t position() const { return position_; }

  // True once a write, seek, flush or sync failed, or when there is no file.
  bool failed() const { return failed_; }

  // Writes out what is buffered, syncs the file to disk and closes it.
  // Returns false when this or anything before it failed.
  bool close();

 private:
  void flush();
  // Writes past the buffer; a failure stays on the failure flag.
  void writeToFile(const char* data, size_t n);
  uint64_t copyThroughFiles(InputStream& source, uint64_t n);

  std::unique_ptr<WritableFile> file_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  uint64_t position_ = 0;
  bool failed_;
};

}  // namespace brennick

#endif  // BRENNICK_IO_OUTPUT_STREAM_H_
