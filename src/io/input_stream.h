// Buffered sequential reading of a file, with a sticky failure flag, so that
// many small reads cost neither a system call nor an allocation each.
#ifndef BRENNICK_IO_INPUT_STREAM_H_
#define BRENNICK_IO_INPUT_STREAM_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "io/stream_buffer.h"
#include "platform/disk.h"

namespace brennick {

class InputStream {
 public:
  static constexpr size_t kDefaultBufferSize = size_t{256} << 10;
  // The least a buffer of a stream over a file holds: every step back a
  // worker makes stays within it.
  static constexpr size_t kSmallestBufferSize = size_t{64} << 10;

  // The buffer a stream over a file of `size` bytes needs: no more than
  // the file, so that small files cost what their bytes cost.
  static size_t bufferFor(std::optional<uint64_t> size) {
    if (!size) return kDefaultBufferSize;
    const uint64_t pages = (*size + 4095) / 4096 * 4096;
    return static_cast<size_t>(
        std::min<uint64_t>(kDefaultBufferSize, std::max<uint64_t>(kSmallestBufferSize, pages)));
  }

  // Reads `file` from its start; the file must outlive the stream, which
  // never closes it.
  explicit InputStream(ReadableFile& file, size_t bufferSize = kDefaultBufferSize);

  // Delivers up to `n` bytes into `destination` and returns how many. Fewer
  // than `n` arrive only at the end of the file or once the stream failed.
  size_t read(char* destination, size_t n);

  // Reads and drops up to `n` bytes; returns how many were passed over.
  uint64_t skip(uint64_t n) {
    if (n > held()) return deliver(nullptr, n);
    consume(static_cast<size_t>(n));
    return n;
  }

  // Makes at least one byte available unless the file is at its end or the
  // stream failed; returns the bytes now available without a file read.
  // The span stays valid until the next call on the stream.
  size_t fill(const char** data) {
    if (begin_ == end_) refill();
    *data = buffer_.data() + begin_;
    return end_ - begin_;
  }

  // Marks `n` bytes of those made available by fill() or held() as
  // delivered.
  void consume(size_t n) {
    begin_ += n;
    position_ += n;
  }

  // The bytes read ahead and not yet delivered, valid until the next call
  // that reads.
  size_t held() const { return end_ - begin_; }
  const char* heldData() const { return buffer_.data() + begin_; }

  // Moves up to `n` bytes from the file to `destination` at
  // `destinationOffset` past the buffer, by the file's own copy
  // (WritableFile::copyFrom), and returns how many moved. Moves nothing
  // while bytes are held, after a failure, or at the measured size; never
  // moves past it.
  uint64_t transferTo(WritableFile& destination, uint64_t destinationOffset, uint64_t n);

  // Moves to an absolute position.
  bool seek(uint64_t position);

  uint64_t position() const { return position_; }

  // Measures the file: takes its size once and holds it. From then on a
  // file that ends before this size is a failed read, and nothing behind it
  // is ever delivered. Later calls return the size taken first.
  std::optional<uint64_t> measure();

  // True once a read, seek or size query failed, or the file ended early.
  bool failed() const { return failed_; }

  // Ends the reading; the file stays open for its owner.
  void close() { closed_ = true; }

 private:
  bool refill();
  // Delivers up to `n` bytes into `destination`, or drops them when it is
  // null; returns how many.
  uint64_t deliver(char* destination, uint64_t n);

  ReadableFile& file_;
  StreamBuffer buffer_;
  size_t begin_ = 0;  // next byte to deliver
  size_t end_ = 0;    // end of the bytes held
  uint64_t position_ = 0;
  std::optional<uint64_t> size_;
  bool failed_ = false;
  bool closed_ = false;
};

}  // namespace brennick

#endif  // BRENNICK_IO_INPUT_STREAM_H_
