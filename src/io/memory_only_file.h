// A file that only memory holds, such as the comparison of new contents
// with a file: it has none of the operations that a file system may have,
// and says so. No lock, owner or attributes; syncing and closing always
// work, since memory holds what was written and nothing is open.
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
  Metadata takeMetadataOf(ReadableFile& /*source*/) override { return Metadata::kDone; }
  Locking lock() override { return Locking::kUnsupported; }
  Outcome dropCache() override { return Outcome::kUnsupported; }
};

}  // namespace brennick

#endif  // BRENNICK_IO_MEMORY_ONLY_FILE_H_
