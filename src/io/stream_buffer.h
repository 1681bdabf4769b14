// The fixed buffer of a stream. Its bytes are left as the allocator gives
// them: a stream writes each byte before it reads it, so that a small file
// pays for no clearing, and no page, of room it never uses.
#ifndef BRENNICK_IO_STREAM_BUFFER_H_
#define BRENNICK_IO_STREAM_BUFFER_H_

#include <cstddef>
#include <memory>

namespace brennick {

class StreamBuffer {
 public:
  explicit StreamBuffer(size_t size) : bytes_(new char[size]), size_(size) {}

  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_;
};

}  // namespace brennick

#endif  // BRENNICK_IO_STREAM_BUFFER_H_
