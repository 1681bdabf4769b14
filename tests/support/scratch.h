// A scratch directory for one end-to-end test, and snapshots of every file
// in it.
#ifndef BRENNICK_TESTS_SUPPORT_SCRATCH_H_
#define BRENNICK_TESTS_SUPPORT_SCRATCH_H_

#include <filesystem>
#include <map>
#include <string>

namespace brennick {

class ScratchDirectory {
 public:
  // A new, empty directory in `parent`.
  explicit ScratchDirectory(
      const std::filesystem::path& parent = std::filesystem::temp_directory_path());
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` to the file at `relative`, making its directories.
  void write(const std::string& relative, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

// Every entry under `root` by relative path with '/' separators: a file maps
// to its bytes, a directory to "<dir>", a FIFO to "<fifo>" (never opened), a
// symbolic link to "-> target".
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

std::string readFile(const std::filesystem::path& path);

}  // namespace brennick

#endif  // BRENNICK_TESTS_SUPPORT_SCRATCH_H_
