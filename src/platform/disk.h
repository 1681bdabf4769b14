// The operating system as the tool sees it: files, directories and the code
// page. Everything above this layer is plain C++ and can be driven by tests
// through another Disk.
#ifndef BRENNICK_PLATFORM_DISK_H_
#define BRENNICK_PLATFORM_DISK_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace brennick {

// A file opened for binary reading.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;

  // Reads up to `n` bytes at the current position. Returns the number of
  // bytes read (0 at the end of the file), or nothing when the read failed.
  virtual std::optional<size_t> read(char* buffer, size_t n) = 0;

  // Moves to an absolute position. Returns false when the move failed.
  virtual bool seek(uint64_t position) = 0;

  // The size of the file now, or nothing when it cannot be taken.
  virtual std::optional<uint64_t> size() = 0;

  // Returns false when the close reported a failure.
  virtual bool close() = 0;
};

// A file opened for binary writing.
class WritableFile {
 public:
  virtual ~WritableFile() = default;

  // Writes all `n` bytes at the current position, or returns false.
  virtual bool write(const char* data, size_t n) = 0;

  // Moves to an absolute position. Returns false when the move failed.
  virtual bool seek(uint64_t position) = 0;

  // Makes everything written so far durable on the storage device.
  virtual bool sync() = 0;

  // Moves up to `n` bytes from `source`, at its position, to this file at
  // its position, inside the operating system, advances both positions and
  // returns how many bytes moved. Fewer than `n` means the end of the source,
  // a failure, or no such copy between these two files (this default moves
  // nothing): the caller moves the rest through its own reads and writes,
  // which also tell a failed read from a failed write.
  virtual uint64_t copyFrom(ReadableFile& /*source*/, uint64_t /*n*/) { return 0; }

  // Returns false when the close reported a failure.
  virtual bool close() = 0;
};

// Whether a byte of the process's code page begins a double-byte character.
using LeadByteTest = bool (*)(unsigned char byte);

class Disk {
 public:
  virtual ~Disk() = default;

  // Opens an existing file for reading; nothing when it cannot be opened or
  // is a directory.
  virtual std::unique_ptr<ReadableFile> openForReading(const std::string& path) = 0;

  // Creates a file, or empties an existing one, and opens it for writing.
  virtual std::unique_ptr<WritableFile> createForWriting(const std::string& path) = 0;

  // True when both paths name one existing file (also through a link, or in
  // another letter case where the file system ignores case). Also true when
  // that cannot be told because looking a path up failed for another reason
  // than that nothing is there: the answer decides whether a working file may
  // be emptied, and a file that may be its own input must not be.
  virtual bool sameFile(const std::string& a, const std::string& b) = 0;

  // Replaces the contents of `to` by those of `from`, byte for byte, and
  // makes them durable before returning true. On failure `to` may be left
  // partly written; `from` is never changed.
  virtual bool copyFile(const std::string& from, const std::string& to) = 0;

  virtual bool removeFile(const std::string& path) = 0;

  virtual bool changeDirectory(const std::string& path) = 0;
};

// The disk of the machine the tool runs on.
Disk& systemDisk();

// The lead-byte test of the process's code page; no byte is a lead byte
// where the platform has no double-byte code pages.
bool isSystemLeadByte(unsigned char byte);

// The separator that names the current directory explicitly in ".<sep>name".
char nativeSeparator();

// Hands a directory part of an argument to the directory change: where the
// platform knows no backslash, it becomes a slash.
std::string nativeDirectory(const std::string& directory);

}  // namespace brennick

#endif  // BRENNICK_PLATFORM_DISK_H_
