// A file that only memory holds, such as the comparison of new contents
// with a file: it has none of the operations that a file system may have,
// and says so. No clone, reservation, lock, access bits, owner or
// attributes; syncing and closing always work, since memory holds what was
// written and nothing is open.
#ifndef BRENNICK_IO_MEMORY_ONLY_FILE_H_
#define BRENNICK_IO_MEMORY_ONLY_FILE_H_

#include <cstdint>
#include <optional>

#include "platform/disk.h"

namespace brennick {

class MemoryOnlyFile : public WritableFile {
 public:
  bool close() override { return true; }
  bool sync() override { return true; }
  // No kernel copies between such files: every byte passes through writeAt.
  uint64_t copyFrom(ReadableFile& /*source*/, uint64_t /*from*/, uint64_t /*to*/,
                    uint64_t /*n*/) override {
    return 0;
  }
  std::optional<uint64_t> cloneFrom(ReadableFile& /*source*/, uint64_t /*n*/) override { return 0; }
  Outcome reserve(uint64_t /*size*/) override { return Outcome::kUnsupported; }
  std::optional<uint64_t> freeSpace() override { return std::nullopt; }
  Outcome setPermissions(uint32_t /*permissions*/) override { return Outcome::kUnsupported; }
  Outcome setOwner(uint64_t /*owner*/, uint64_t /*group*/) override {
    return Outcome::kUnsupported;
  }
  Outcome copyAttributes(ReadableFile& /*source*/) override { return Outcome::kUnsupported; }
  Locking lock() override { return Locking::kUnsupported; }
  Outcome dropCache() override { return Outcome::kUnsupported; }
};

}  // namespace brennick

#endif  // BRENNICK_IO_MEMORY_ONLY_FILE_H_
