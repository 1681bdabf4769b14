// A small file's bytes as one read found them, served from memory.
#ifndef BRENNICK_IO_SNAPSHOT_FILE_H_
#define BRENNICK_IO_SNAPSHOT_FILE_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/disk.h"

namespace brennick {

// A job that reads its input from a snapshot converts exactly the bytes
// the snapshot's read found, whatever the file holds by then; the file's
// own handle still tells its facts, and proves its bytes unchanged. No
// operation of the file system reaches it: a kernel copy from it moves
// nothing, and its bytes go through the streams' buffers.
class SnapshotFile final : public ReadableFile {
 public:
  // The first `size` of `bytes` are the file's. `facts` are the file's
  // when it was read, and stay so: the snapshot's facts never show a later
  // change, which only the file's own handle tells. Its size is the number
  // of bytes the read found.
  SnapshotFile(std::unique_ptr<char[]> bytes, size_t size, const FileFacts& facts)
      : bytes_(std::move(bytes)), size_(size), facts_(facts) {
    facts_.size = size_;
  }

  std::optional<size_t> readAt(uint64_t offset, char* buffer, size_t n) override {
    if (offset >= size_) return 0;
    const auto from = static_cast<size_t>(offset);
    const size_t count = std::min(n, size_ - from);
    std::memcpy(buffer, bytes_.get() + from, count);
    return count;
  }
  std::optional<FileFacts> facts() override { return facts_; }
  bool close() override { return true; }

  const char* data() const { return bytes_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_;
  FileFacts facts_;
};

}  // namespace brennick

#endif  // BRENNICK_IO_SNAPSHOT_FILE_H_
