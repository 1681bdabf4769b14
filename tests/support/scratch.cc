/*
 * Gives a test a directory of its own, fills it with files and reads a tree back as a map that can
 * be compared whole. The directory lasts as long as its ScratchDirectory object, whose destructor
 * removes it with all its contents.
 */
#include "scratch.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace brennick {

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory(const fs::path& parent) {
  static std::atomic<int> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The counter keeps names apart within one process even when two clock readings are equal.
  path_ = parent / ("brennick-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  fs::create_directories(path_);
}

ScratchDirectory::~ScratchDirectory() {
  // With an error code remove_all reports a failure there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void ScratchDirectory::write(const std::string& relative, const std::string& bytes) const {
  const fs::path target = path_ / fs::u8path(relative);
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + target.string());
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).generic_u8string();
    // Links are tested first because is_directory follows them: a link to a directory would
    // otherwise be entered as "<dir>".
    if (entry.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(entry.path()).generic_u8string();
    } else if (entry.is_directory()) {
      entries[name] = "<dir>";
    } else if (entry.is_fifo()) {
      entries[name] = "<fifo>";  // opening it would wait for a writer
    } else {
      entries[name] = readFile(entry.path());
    }
  }
  return entries;
}

}  // namespace brennick
