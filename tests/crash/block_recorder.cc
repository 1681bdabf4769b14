// block_recorder: serves one file, the disk image BACKING, as MOUNTPOINT/disk
// through FUSE, and appends every change of it to LOG before it answers:
//   block_recorder BACKING LOG MOUNTPOINT [FUSE-OPTION...]
// A loop device over MOUNTPOINT/disk with direct I/O sends each of its
// writes, flushes and discards here as it submits them; the log is the order
// in which a disk would have received them.
//
// Each record is a kind byte and two little-endian 64-bit numbers, offset and
// length; a write's bytes follow it:
//   'W' a write, 'F' an fsync (the device's flush), 'D' a discard (a hole
//   punched), 'Z' a range written with zeros.
// The server runs single-threaded, so records never interleave.
#define FUSE_USE_VERSION 35

#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kDiskName[] = "disk";
constexpr char kDiskPath[] = "/disk";

int backingFd = -1;
int logFd = -1;

bool writeAll(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A record that cannot be logged fails the request: the log must never miss
// a change that the disk took.
bool record(char kind, uint64_t offset, uint64_t length, const char* data) {
  unsigned char head[17];
  head[0] = static_cast<unsigned char>(kind);
  for (int i = 0; i < 8; ++i) {
    head[1 + i] = static_cast<unsigned char>(offset >> (8 * i));
    head[9 + i] = static_cast<unsigned char>(length >> (8 * i));
  }
  return writeAll(logFd, head, sizeof head) && (data == nullptr || writeAll(logFd, data, length));
}

int getAttributes(const char* path, struct stat* info, fuse_file_info* /*file*/) {
  std::memset(info, 0, sizeof *info);
  if (std::strcmp(path, "/") == 0) {
    info->st_mode = S_IFDIR | 0755;
    info->st_nlink = 2;
    return 0;
  }
  if (std::strcmp(path, kDiskPath) != 0) return -ENOENT;
  struct stat disk {};
  if (::fstat(backingFd, &disk) != 0) return -errno;
  info->st_mode = S_IFREG | 0600;
  info->st_nlink = 1;
  info->st_size = disk.st_size;
  info->st_blocks = disk.st_blocks;
  return 0;
}

int readFolder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t /*offset*/,
               fuse_file_info* /*file*/, fuse_readdir_flags /*flags*/) {
  if (std::strcmp(path, "/") != 0) return -ENOTDIR;
  for (const char* name : {".", "..", kDiskName}) {
    fill(buffer, name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  return 0;
}

// The kernel's page cache stays out of the way: every write of the loop
// device arrives here as it was submitted.
int openDisk(const char* path, fuse_file_info* file) {
  if (std::strcmp(path, kDiskPath) != 0) return -ENOENT;
  file->direct_io = 1;
  file->keep_cache = 0;
  return 0;
}

int readDisk(const char* /*path*/, char* buffer, size_t size, off_t offset,
             fuse_file_info* /*file*/) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(backingFd, buffer + done, size - done,
                              static_cast<off_t>(offset + static_cast<off_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -errno;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int>(done);
}

int writeDisk(const char* /*path*/, const char* data, size_t size, off_t offset,
              fuse_file_info* /*file*/) {
  if (!record('W', static_cast<uint64_t>(offset), size, data)) return -EIO;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(backingFd, data + done, size - done,
                               static_cast<off_t>(offset + static_cast<off_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? -errno : -EIO;
    done += static_cast<size_t>(n);
  }
  return static_cast<int>(done);
}

int syncDisk(const char* /*path*/, int /*dataOnly*/, fuse_file_info* /*file*/) {
  if (!record('F', 0, 0, nullptr)) return -EIO;
  return ::fdatasync(backingFd) == 0 ? 0 : -errno;
}

// A loop device discards by punching a hole and writes zeros by zeroing a
// range; both read back as zeros, which is all the log needs to know.
int allocateDisk(const char* /*path*/, int mode, off_t offset, off_t length,
                 fuse_file_info* /*file*/) {
  const int known = FALLOC_FL_KEEP_SIZE | FALLOC_FL_PUNCH_HOLE | FALLOC_FL_ZERO_RANGE;
  if ((mode & ~known) != 0 || (mode & (FALLOC_FL_PUNCH_HOLE | FALLOC_FL_ZERO_RANGE)) == 0) {
    return -EOPNOTSUPP;
  }
  const char kind = (mode & FALLOC_FL_PUNCH_HOLE) != 0 ? 'D' : 'Z';
  if (!record(kind, static_cast<uint64_t>(offset), static_cast<uint64_t>(length), nullptr)) {
    return -EIO;
  }
  return ::fallocate(backingFd, mode, offset, length) == 0 ? 0 : -errno;
}

fuse_operations operations() {
  fuse_operations ops{};
  ops.getattr = getAttributes;
  ops.readdir = readFolder;
  ops.open = openDisk;
  ops.read = readDisk;
  ops.write = writeDisk;
  ops.fsync = syncDisk;
  ops.fallocate = allocateDisk;
  return ops;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    (void)std::fputs("usage: block_recorder BACKING LOG MOUNTPOINT [FUSE-OPTION...]\n", stderr);
    return 2;
  }
  backingFd = ::open(argv[1], O_RDWR | O_CLOEXEC);
  if (backingFd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  logFd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (logFd < 0) {
    std::perror(argv[2]);
    return 1;
  }
  // In the foreground and single-threaded: the caller owns the process, and
  // requests are logged one after the other, in the order they are taken.
  std::vector<std::string> arguments = {argv[0], "-f", "-s", argv[3]};
  for (int i = 4; i < argc; ++i) arguments.emplace_back(argv[i]);
  std::vector<char*> pointers;
  pointers.reserve(arguments.size());
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  const fuse_operations ops = operations();
  return fuse_main(static_cast<int>(pointers.size()), pointers.data(), &ops, nullptr);
}
