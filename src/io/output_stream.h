// Buffered writing of a working file, with a sticky failure flag. Closing
// makes the file durable: every file this tool writes is about to be copied
// over a user's file, which must not happen before the copy is on disk.
#ifndef BRENNICK_IO_OUTPUT_STREAM_H_
#define BRENNICK_IO_OUTPUT_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/disk.h"

namespace brennick {

class OutputStream {
 public:
  static constexpr size_t kDefaultBufferSize = size_t{256} << 10;

  explicit OutputStream(std::unique_ptr<WritableFile> file, size_t bufferSize = kDefaultBufferSize);

  void write(const char* data, size_t n);
  void writeZeros(uint64_t n);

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

  std::unique_ptr<WritableFile> file_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  uint64_t position_ = 0;
  bool failed_;
};

}  // namespace brennick

#endif  // BRENNICK_IO_OUTPUT_STREAM_H_
