// A disk in memory for tests: files are byte strings, links share one
// string, and every operation can be made to fail.
#ifndef BRENNICK_TESTS_MEMORY_DISK_H_
#define BRENNICK_TESTS_MEMORY_DISK_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/disk.h"

namespace brennick {

struct MemoryFile {
  std::string bytes;
  bool isDirectory = false;
  // Faults: reads fail once they reach this offset; writes fail once the
  // file would grow past this size; sync or close fail.
  std::optional<uint64_t> readFailsAt;
  std::optional<uint64_t> capacity;
  bool syncFails = false;
  bool closeFails = false;
};

class MemoryDisk final : public Disk {
 public:
  // Adds a file, or a second name for an existing one (a link).
  std::shared_ptr<MemoryFile> addFile(const std::string& name, std::string bytes = "");
  void addLink(const std::string& name, const std::string& existing);
  void addDirectory(const std::string& name);

  bool exists(const std::string& name) const;
  const std::string& bytes(const std::string& name) const;
  std::shared_ptr<MemoryFile> file(const std::string& name) const;
  std::vector<std::string> names() const;

  std::unique_ptr<ReadableFile> openForReading(const std::string& path) override;
  std::unique_ptr<WritableFile> createForWriting(const std::string& path) override;
  bool sameFile(const std::string& a, const std::string& b) override;
  bool copyFile(const std::string& from, const std::string& to) override;
  bool removeFile(const std::string& path) override;
  bool changeDirectory(const std::string& path) override;

  // Faults of the disk as a whole.
  std::set<std::string> cannotCreate;
  std::set<std::string> cannotCopyTo;
  std::set<std::string> missingDirectories;
  // New files get this capacity (a full disk).
  std::optional<uint64_t> newFileCapacity;

  std::vector<std::string> directoryChanges;

 private:
  // "./name" and ".\\name" name the file "name".
  static std::string bare(const std::string& path);

  std::map<std::string, std::shared_ptr<MemoryFile>> files_;
};

}  // namespace brennick

#endif  // BRENNICK_TESTS_MEMORY_DISK_H_
