// Files over one string in memory, with no disk around them, quick enough
// for every run of a fuzz target; and a file whose file-to-file copy stands
// in for the kernel's, over any other.
#ifndef BRENNICK_TESTS_SUPPORT_MEMORY_FILES_H_
#define BRENNICK_TESTS_SUPPORT_MEMORY_FILES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/disk.h"

namespace brennick {

// Reads `bytes`, which must outlive it. From offset `failsAt` on every read
// fails; a read that reaches it delivers the bytes before it. `readEnd`,
// when given, keeps the furthest offset a read reached.
class StringReadable final : public ReadableFile {
 public:
  explicit StringReadable(const std::string& bytes, std::optional<uint64_t> failsAt = std::nullopt,
                          size_t* readEnd = nullptr)
      : bytes_(bytes), failsAt_(failsAt), readEnd_(readEnd) {}

  std::optional<size_t> read(char* buffer, size_t n) override;
  bool seek(uint64_t position) override {
    position_ = position;
    return true;
  }
  std::optional<uint64_t> size() override { return bytes_.size(); }
  bool close() override { return true; }

 private:
  const std::string& bytes_;
  std::optional<uint64_t> failsAt_;
  size_t* readEnd_;
  uint64_t position_ = 0;
};

// Writes into `*bytes`; a write that would grow the file past `capacity`
// fails.
class StringWritable final : public WritableFile {
 public:
  explicit StringWritable(std::string* bytes, std::optional<uint64_t> capacity = std::nullopt)
      : bytes_(bytes), capacity_(capacity) {}

  bool write(const char* data, size_t n) override;
  bool seek(uint64_t position) override {
    position_ = position;
    return true;
  }
  bool sync() override { return true; }
  bool close() override { return true; }

 private:
  std::string* bytes_;
  std::optional<uint64_t> capacity_;
  uint64_t position_ = 0;
};

// Another file with a file-to-file copy of its own: it moves at most
// `budget` bytes in all, then behaves like a system without such a copy.
// Like a kernel copy it stops where the source cannot be read or the file
// is full (as far as `capacity` tells at the time of the copy), and leaves
// both positions just behind the bytes it moved.
class CopyBudgetFile final : public WritableFile {
 public:
  using Capacity = std::function<std::optional<uint64_t>()>;

  CopyBudgetFile(std::unique_ptr<WritableFile> inner, Capacity capacity, uint64_t budget)
      : inner_(std::move(inner)), capacity_(std::move(capacity)), budget_(budget) {}

  bool write(const char* data, size_t n) override {
    position_ += n;
    return inner_->write(data, n);
  }
  bool seek(uint64_t position) override {
    position_ = position;
    return inner_->seek(position);
  }
  bool sync() override { return inner_->sync(); }
  bool close() override { return inner_->close(); }
  uint64_t copyFrom(ReadableFile& source, uint64_t n) override;

  uint64_t totalMoved = 0;  // by the copies

 private:
  std::unique_ptr<WritableFile> inner_;
  Capacity capacity_;
  uint64_t budget_;
  uint64_t position_ = 0;
};

}  // namespace brennick

#endif  // BRENNICK_TESTS_SUPPORT_MEMORY_FILES_H_
