// replacefloor: the least a replace of each file costs on this machine, the
// floor that bench/run holds the tool against.
//   replacefloor [--copy-back] FILE... [--list LIST]
// For each FILE in turn, its bytes are written once into a new file beside
// it, which is synced and renamed over FILE, and the folder is synced. With
// --copy-back the old way instead: the bytes are copied into a new file,
// which is synced, copied back over FILE, which is synced, and removed.
// A scenario's bytes move inside the kernel where it can (copy_file_range),
// as the tool and cp move the bulk of a scenario; a label list's go through
// memory, read and written in buffers, as a rewrite line by line must make
// them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kBufferSize = size_t{256} << 10;

bool fail(const std::string& what) {
  (void)std::fprintf(stderr, "replacefloor: %s: %s\n", what.c_str(), std::strerror(errno));
  return false;
}

bool writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t wrote = ::write(fd, data, n);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    n -= static_cast<size_t>(wrote);
  }
  return true;
}

// Through a buffer, for what the kernel does not copy by itself.
bool copyThroughBuffer(int from, int to) {
  static std::vector<char> buffer(kBufferSize);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!writeAll(to, buffer.data(), static_cast<size_t>(got))) return false;
  }
}

// Copies the rest of `from` to `to`, both at their file offsets.
bool copyRest(int from, int to, bool inKernel) {
  if (!inKernel) return copyThroughBuffer(from, to);
  for (;;) {
    const ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, kBufferSize << 4, 0);
    if (moved == 0) return true;
    if (moved > 0) continue;
    if (errno == EINTR) continue;
    // Nothing has moved yet when the kernel refuses the copy outright.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
      return copyThroughBuffer(from, to);
    }
    return false;
  }
}

// Copies the file `from` into `to`, created new or emptied, and syncs it.
bool copyAndSync(const std::string& from, const std::string& to, int createFlags, bool inKernel) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(from);
  const int out = ::open(to.c_str(), O_WRONLY | O_CLOEXEC | createFlags, 0644);
  if (out < 0) {
    ::close(in);
    return fail(to);
  }
  bool ok = copyRest(in, out, inKernel) || fail("copying " + from + " to " + to);
  ok = ok && (::fsync(out) == 0 || fail(to));
  ok = (::close(out) == 0 || fail(to)) && ok;
  ::close(in);
  return ok;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool syncFolder(const std::string& path) {
  const std::string folder = folderOf(path);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(folder);
  const bool ok = ::fsync(fd) == 0 || fail(folder);
  ::close(fd);
  return ok;
}

bool renameFloor(const std::string& file, bool inKernel) {
  const std::string working = file + ".floor";
  return copyAndSync(file, working, O_CREAT | O_EXCL, inKernel) &&
         (::rename(working.c_str(), file.c_str()) == 0 || fail(working)) && syncFolder(file);
}

bool copyBackFloor(const std::string& file, bool inKernel) {
  const std::string working = file + ".floor";
  return copyAndSync(file, working, O_CREAT | O_EXCL, inKernel) &&
         copyAndSync(working, file, O_TRUNC, inKernel) &&
         (::unlink(working.c_str()) == 0 || fail(working));
}

int usage() {
  (void)std::fputs("usage: replacefloor [--copy-back] FILE... [--list LIST]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool copyBack = false;
  if (!args.empty() && args[0] == "--copy-back") {
    copyBack = true;
    args.erase(args.begin());
  }
  std::string list;
  if (args.size() >= 2 && args[args.size() - 2] == "--list") {
    list = args.back();
    args.resize(args.size() - 2);
  }
  if (args.empty() && list.empty()) return usage();
  const auto replace = [copyBack](const std::string& file, bool inKernel) {
    return copyBack ? copyBackFloor(file, inKernel) : renameFloor(file, inKernel);
  };
  for (const std::string& file : args) {
    if (file.rfind("--", 0) == 0) return usage();
    if (!replace(file, true)) return 1;
  }
  return list.empty() || replace(list, false) ? 0 : 1;
}
