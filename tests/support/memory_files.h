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
#include <vector>

#include "io/memory_only_file.h"
#include "platform/disk.h"

namespace brennick {

// A file in memory for the tests, with none of the operations a file
// system may have (see MemoryOnlyFile).
class PlainTestFile : public MemoryOnlyFile {
 protected:
  // The facts of a regular file of `size` bytes.
  static FileFacts factsOfSize(uint64_t size);
};

// Reads `bytes`, which must outlive it; writes fail. From offset `failsAt`
// on every read fails; a read that reaches it delivers the bytes before
// it. `readEnd`, when given, keeps the furthest offset a read reached.
class StringReadable final : public PlainTestFile {
 public:
  explicit StringReadable(const std::string& bytes, std::optional<uint64_t> failsAt = std::nullopt,
                          size_t* readEnd = nullptr)
      : bytes_(bytes), failsAt_(failsAt), readEnd_(readEnd) {}

  std::optional<size_t> readAt(uint64_t offset, char* buffer, size_t n) override;
  std::optional<FileFacts> facts() override { return factsOfSize(bytes_.size()); }
  bool writeAt(uint64_t /*offset*/, const char* /*data*/, size_t /*n*/) override { return false; }

 private:
  const std::string& bytes_;
  std::optional<uint64_t> failsAt_;
  size_t* readEnd_;
};

// Writes into `*bytes`; a write that would grow the file past `capacity`
// fails.
class StringWritable final : public PlainTestFile {
 public:
  explicit StringWritable(std::string* bytes, std::optional<uint64_t> capacity = std::nullopt)
      : bytes_(bytes), capacity_(capacity) {}

  std::optional<size_t> readAt(uint64_t offset, char* buffer, size_t n) override;
  std::optional<FileFacts> facts() override { return factsOfSize(bytes_->size()); }
  bool writeAt(uint64_t offset, const char* data, size_t n) override;

 private:
  std::string* bytes_;
  std::optional<uint64_t> capacity_;
};

// Writes into `*bytes` and keeps the offset and length of every write. A
// write that would go back over bytes already written fails, so that a
// stream that writes any byte twice, or out of order, fails too.
class FrontToBackFile final : public PlainTestFile {
 public:
  struct Write {
    uint64_t offset;
    size_t length;
  };

  explicit FrontToBackFile(std::string* bytes) : bytes_(bytes) {}

  std::optional<size_t> readAt(uint64_t offset, char* buffer, size_t n) override;
  std::optional<FileFacts> facts() override { return factsOfSize(bytes_->size()); }
  bool writeAt(uint64_t offset, const char* data, size_t n) override;

  std::vector<Write> writes;  // those that were let through
  bool wentBack = false;      // a write was refused

 private:
  std::string* bytes_;
};

// Another file with a file-to-file copy of its own: it moves at most
// `budget` bytes in all, then behaves like a system without such a copy.
// Like a kernel copy it stops where the source cannot be read or the file
// is full (as far as `capacity` tells at the time of the copy).
class CopyBudgetFile final : public PlainTestFile {
 public:
  using Capacity = std::function<std::optional<uint64_t>()>;

  CopyBudgetFile(std::unique_ptr<WritableFile> inner, Capacity capacity, uint64_t budget)
      : inner_(std::move(inner)), capacity_(std::move(capacity)), budget_(budget) {}

  std::optional<size_t> readAt(uint64_t offset, char* buffer, size_t n) override {
    return inner_->readAt(offset, buffer, n);
  }
  std::optional<FileFacts> facts() override { return inner_->facts(); }
  bool writeAt(uint64_t offset, const char* data, size_t n) override {
    return inner_->writeAt(offset, data, n);
  }
  bool sync() override { return inner_->sync(); }
  bool close() override { return inner_->close(); }
  uint64_t copyFrom(ReadableFile& source, uint64_t from, uint64_t to, uint64_t n) override;

  uint64_t totalMoved = 0;  // by the copies

 private:
  std::unique_ptr<WritableFile> inner_;
  Capacity capacity_;
  uint64_t budget_;
};

}  // namespace brennick

#endif  // BRENNICK_TESTS_SUPPORT_MEMORY_FILES_H_
