// The disk on Windows: Win32 file handles, 64-bit offsets, the "W" calls.
//
// Names arrive as UTF-8 and are converted to UTF-16 in one place, path(),
// which also makes them full paths of the "\\?\" form: no name is limited
// to 260 characters, and no name is mapped to a look-alike of another file.
//
// A replace is ReplaceFileW: the new file takes the old one's name and what
// the old one carries (attributes, access list, creation time, streams,
// short name), and the old one stays under the name the caller keeps it by.
// Windows renames no file that a handle holds open without delete sharing,
// so the caller closes its own handles before it replaces.
//
// Windows has no access bits, owners or groups of the POSIX kind: a file
// carries an access list. Where the interface asks for those, the answers
// below say so.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/disk.h"
#include "platform/utf16_windows.h"
#include "platform/windows_api.h"
// After windows.h, which they need.
#include <sddl.h>
#include <winioctl.h>

namespace brennick {
namespace {

// Other programs may read, write, rename or delete the files while the run
// holds them open: the run judges files by their handles, and a program
// that wants a file for itself opens it without sharing.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ReadFile and WriteFile take a 32-bit count.
constexpr size_t kMaxTransfer = size_t{1} << 30;

// The byte that lock() locks: far beyond the end of any file, so that the
// lock never blocks the reads and writes of other handles, and within the
// signed 64-bit offsets of POSIX locks, so that where Windows locks become
// POSIX locks (a Samba share, wine) every system on the file sees it.
constexpr uint64_t kLockOffset = 0x7FFFFFFFFFFFFFFE;

// A virus scanner, an indexer or a backup program opens a file that was
// just written or renamed for a moment, sharing it with nobody: a replace
// or rename that meets one is tried again, waiting twice as long each time
// (about three quarters of a second in all) before it gives up.
constexpr int kMoveAttempts = 6;
constexpr DWORD kFirstMoveWait = 25;

// The attributes a new file takes from the one it replaces, besides what
// ReplaceFileW carries over: those that say how it is shown and handled.
// The read-only attribute is never taken (a read-only input is refused),
// and the archive attribute is the system's to set on a changed file.
constexpr DWORD kTakenAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool closeOnce(HANDLE& file) {
  if (file == INVALID_HANDLE_VALUE) return true;
  HANDLE closing = file;
  file = INVALID_HANDLE_VALUE;
  return ::CloseHandle(closing) != 0;
}

uint64_t joined(DWORD high, DWORD low) { return (uint64_t{high} << 32) | low; }

// Volume serial and file index. ReFS numbers its files with 128 bits, of
// which the 64-bit index of GetFileInformationByHandle keeps only a part
// that need not be unique; FileIdInfo has all of them. Their upper half,
// 0 on NTFS, goes into the volume, so that two files of one volume never
// share an identity and NTFS files have the same one either way.
FileIdentity identityOf(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity identity{info.dwVolumeSerialNumber, joined(info.nFileIndexHigh, info.nFileIndexLow)};
  FILE_ID_INFO id;
  if (::GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
    uint64_t high = 0;
    std::memcpy(&identity.index, id.FileId.Identifier, sizeof identity.index);
    std::memcpy(&high, id.FileId.Identifier + sizeof identity.index, sizeof high);
    identity.volume ^= high;
  }
  return identity;
}

// A symbolic link, a junction or a mount point, opened as itself. Other
// reparse points (deduplicated files, cloud files) are files whose data a
// filter supplies. A tag that cannot be read counts as a link.
bool isLink(HANDLE file, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) return true;
  return IsReparseTagNameSurrogate(tag.ReparseTag) != 0;
}

// The update sequence number of the file's last change in the volume's
// change journal (NTFS, ReFS). Unlike the change times it does not depend on
// the clock's resolution. 0 where the volume keeps no journal.
uint64_t changeNumberOf(HANDLE file) {
  // A record of version 2 or 3 with a name of at most 255 characters.
  alignas(8) char record[1024];
  DWORD got = 0;
  if (!::DeviceIoControl(file, FSCTL_READ_FILE_USN_DATA, nullptr, 0, record, sizeof record, &got,
                         nullptr)) {
    return 0;
  }
  // Version 2 numbers files with 64 bits, version 3 with 128: the number
  // of the change stands after the file's and its folder's.
  WORD major = 0;
  if (got < 8) return 0;
  std::memcpy(&major, record + 4, sizeof major);
  const size_t at = major == 2 ? 24 : major == 3 ? 40 : 0;
  int64_t usn = 0;
  if (at == 0 || got < at + sizeof usn) return 0;
  std::memcpy(&usn, record + at, sizeof usn);
  return static_cast<uint64_t>(usn);
}

// Times stay in the units of FILETIME, 100 ns: in nanoseconds the years
// since 1601 would not fit.
std::optional<FileFacts> factsOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file, &info)) return std::nullopt;
  FileFacts facts;
  facts.identity = identityOf(file, info);
  facts.regular = ::GetFileType(file) == FILE_TYPE_DISK &&
                  (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                  !isLink(file, info.dwFileAttributes);
  facts.links = info.nNumberOfLinks;
  facts.size = joined(info.nFileSizeHigh, info.nFileSizeLow);
  facts.modified = static_cast<int64_t>(
      joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
  // The change time moves with every change of the file, its attributes
  // and names included; some file systems (FAT) keep none.
  FILE_BASIC_INFO basic;
  if (::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    facts.statusChanged = basic.ChangeTime.QuadPart;
  }
  facts.changeNumber = changeNumberOf(file);
  // Whoever may open a file for writing may use it: the access list, not an
  // owner, decides that. There are no access bits, owners or groups to
  // compare, so they stay 0 on every file alike.
  facts.ownedByUser = true;
  facts.owner = 0;
  facts.group = 0;
  facts.permissions = 0;
  return facts;
}

OVERLAPPED at(uint64_t position) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(position);
  where.OffsetHigh = static_cast<DWORD>(position >> 32);
  return where;
}

// The name of the open file as the system has it now: with VOLUME_NAME_DOS
// in the "\\?\" form, with VOLUME_NAME_NONE from the volume's root. Empty
// when the system cannot tell.
std::wstring finalPathOf(HANDLE file, DWORD volumeName) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(
        file, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED | volumeName);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);
  }
}

// `path` as a user writes it: "C:\maps" for "\\?\C:\maps", "\\server\share"
// for "\\?\UNC\server\share".
std::wstring withoutExtendedPrefix(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

// Whether the volume of `file` is reached over a network: the redirector
// tells its protocol where one is asked (SMB, WebDAV, NFS), and a path of
// a share or of a network drive tells it otherwise.
bool isRemote(HANDLE file) {
  FILE_REMOTE_PROTOCOL_INFO protocol;
  if (::GetFileInformationByHandleEx(file, FileRemoteProtocolInfo, &protocol, sizeof protocol)) {
    return true;
  }
  const std::wstring path = finalPathOf(file, VOLUME_NAME_DOS);
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return true;
  const std::wstring plain = withoutExtendedPrefix(path);
  if (plain.size() < 2 || plain[1] != L':') return false;
  const std::wstring root = plain.substr(0, 2) + L"\\";
  return ::GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
}

// What the volume of `file` can be relied on for. Windows renames no file
// that a handle holds open without delete sharing, and its replace is
// ReplaceFileW everywhere. FAT and exFAT rename over an existing name in
// steps that a power cut can tear; a share's handles answer for whatever
// the server has under the name.
FileSystemTraits volumeTraits(HANDLE file) {
  FileSystemTraits traits;
  traits.renamesOpenFiles = false;
  traits.mayIgnoreCase = true;
  traits.replacesInPlatform = true;
  if (isRemote(file)) {
    traits.handlesProveIdentity = false;
    return traits;
  }
  wchar_t name[MAX_PATH + 1];
  if (!::GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, nullptr, name,
                                       MAX_PATH + 1)) {
    // Unknown: the cautious answer.
    traits.handlesProveIdentity = false;
    traits.atomicReplace = false;
    return traits;
  }
  const std::string fileSystem = toUtf8(name);
  for (const char* fat : {"FAT", "FAT32", "exFAT"}) {
    if (equalIgnoringCase(fileSystem, fat)) traits.atomicReplace = false;
  }
  return traits;
}

// One open file, for reading alone or for reading and writing: a handle
// opened for reading refuses every write.
class WindowsFile final : public WritableFile {
 public:
  WindowsFile(HANDLE file, bool writable, std::wstring path)
      : file_(file), writable_(writable), path_(std::move(path)) {}
  ~WindowsFile() override { closeOnce(file_); }
  WindowsFile(const WindowsFile&) = delete;
  WindowsFile& operator=(const WindowsFile&) = delete;

  HANDLE handle() const { return file_; }

  // The full path the file was opened by.
  const std::wstring& path() const { return path_; }

  // Positioned reads and writes through the offset in OVERLAPPED: no file
  // pointer is shared or moved, so two handles never move each other.
  std::optional<size_t> readAt(uint64_t offset, char* buffer, size_t n) override {
    OVERLAPPED where = at(offset);
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min(n, kMaxTransfer));
    if (::ReadFile(file_, buffer, wanted, &got, &where)) return got;
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    return failed<std::optional<size_t>>(std::nullopt);
  }

  std::optional<FileFacts> facts() override {
    std::optional<FileFacts> facts = factsOf(file_);
    if (!facts) error_ = static_cast<int>(::GetLastError());
    return facts;
  }

  bool close() override { return closeOnce(file_) || failed(false); }

  int lastError() const override { return error_; }

  bool writeAt(uint64_t offset, const char* data, size_t n) override {
    if (!writable_) {
      error_ = ERROR_ACCESS_DENIED;
      return false;
    }
    while (n > 0) {
      OVERLAPPED where = at(offset);
      DWORD put = 0;
      const auto chunk = static_cast<DWORD>(std::min(n, kMaxTransfer));
      if (!::WriteFile(file_, data, chunk, &put, &where)) return failed(false);
      // A write that stores nothing without saying why: the disk is full.
      if (put == 0) {
        error_ = ERROR_DISK_FULL;
        return false;
      }
      data += put;
      n -= put;
      offset += put;
    }
    return true;
  }

  // A file's name needs no sync of its own: NTFS journals names with the
  // file's metadata, and the renames that give names go through with
  // write-through.
  bool sync() override { return (writable_ && ::FlushFileBuffers(file_) != 0) || failed(false); }

  // Windows has no copy between two open files: CopyFileEx copies by name
  // into a file it makes itself, and offloaded copies need a storage array
  // that does them. The caller moves the bytes itself.
  uint64_t copyFrom(ReadableFile& /*source*/, uint64_t /*from*/, uint64_t /*to*/,
                    uint64_t /*n*/) override {
    return 0;
  }

  // ReplaceFileW gives the new file the access list, attributes, creation
  // time, streams and short name of the file it replaces. The attributes
  // that say how the file is shown come over now as well, where the volume
  // takes them: so they are there also where the new contents go in place
  // by a rename (a replace that an earlier run began), and where the
  // system's replace leaves them out.
  Metadata takeMetadataOf(ReadableFile& source) override {
    auto* original = dynamic_cast<WindowsFile*>(&source);
    if (original == nullptr) return Metadata::kDone;
    takeAccessList(*original);
    FILE_BASIC_INFO theirs;
    FILE_BASIC_INFO mine;
    if (!::GetFileInformationByHandleEx(original->handle(), FileBasicInfo, &theirs,
                                        sizeof theirs) ||
        !::GetFileInformationByHandleEx(file_, FileBasicInfo, &mine, sizeof mine)) {
      return Metadata::kDone;
    }
    const DWORD wanted =
        (mine.FileAttributes & ~kTakenAttributes) | (theirs.FileAttributes & kTakenAttributes);
    if (wanted == mine.FileAttributes) return Metadata::kDone;
    FILE_BASIC_INFO change{};
    // Times of 0 stay as they are.
    change.FileAttributes = wanted;
    ::SetFileInformationByHandle(file_, FileBasicInfo, &change, sizeof change);
    return Metadata::kDone;
  }

  // The original's access list, exactly, while the file is empty: a file
  // made in the folder has the folder's, which may let more users read
  // what goes in until ReplaceFileW gives it the original's. A file system
  // without access lists (FAT), or a handle that may not set one (a working
  // file an earlier run left, whose bytes are all there already), keeps
  // what it has.
  void takeAccessList(WindowsFile& original) {
    DWORD needed = 0;
    ::GetKernelObjectSecurity(original.handle(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    if (needed == 0) return;
    std::vector<BYTE> security(needed);
    if (!::GetKernelObjectSecurity(original.handle(), DACL_SECURITY_INFORMATION, security.data(),
                                   needed, &needed)) {
      return;
    }
    ::SetKernelObjectSecurity(file_, DACL_SECURITY_INFORMATION, security.data());
  }

  // LockFileEx on one byte: exclusive, held by this handle and dropped by
  // the system when the handle is closed or the process ends.
  Locking lock() override {
    OVERLAPPED where = at(kLockOffset);
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
    if (::LockFileEx(file_, flags, 0, 1, 0, &where)) return Locking::kLocked;
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return Locking::kHeld;
    // ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION: no byte-range locks here.
    return Locking::kUnsupported;
  }

  // Windows has no call that drops what it caches of one file (only a
  // handle opened without buffering goes past the cache): a read back on a
  // share reads what the redirector gives.
  Outcome dropCache() override { return Outcome::kUnsupported; }

 private:
  template <typename T>
  T failed(T value) {
    error_ = static_cast<int>(::GetLastError());
    return value;
  }

  HANDLE file_;
  bool writable_;
  std::wstring path_;
  int error_ = 0;
};

template <typename File>
Opened<File> failedOpen(OpenError error, DWORD code) {
  Opened<File> opened;
  opened.error = error;
  opened.code = static_cast<int>(code);
  return opened;
}

OpenError openError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    // A link that loops leads to no file.
    case ERROR_CANT_RESOLVE_FILENAME:
    // A name being removed names no file any more.
    case ERROR_DELETE_PENDING:
      return OpenError::kNotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return OpenError::kExists;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return OpenError::kInUse;
    default:
      return OpenError::kOther;
  }
}

// Whether a code means that another program holds the file for a moment.
bool mayPass(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

// Whether Windows takes `name` for a device wherever it stands: CON, PRN,
// AUX, NUL, COM1 to COM9 and LPT1 to LPT9 (also with ¹, ² or ³), in any
// letter case, with any extension, and with spaces before it.
bool isDeviceName(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  std::string stem = path.substr(slash == std::string::npos ? 0 : slash + 1);
  stem = stem.substr(0, stem.find_first_of(".:"));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (equalIgnoringCase(stem, device)) return true;
  }
  if (stem.size() < 4) return false;
  const std::string port = stem.substr(0, 3);
  if (!equalIgnoringCase(port, "COM") && !equalIgnoringCase(port, "LPT")) return false;
  const std::string number = stem.substr(3);
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

// A handle may only be used as a file when it is one: a name such as
// "\\.\pipe\x" or a console leads elsewhere.
template <typename File>
Opened<File> judged(HANDLE handle, bool writable, const std::wstring& path) {
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return failedOpen<File>(OpenError::kIsDevice, 0);
  }
  return {std::make_unique<WindowsFile>(handle, writable, path), OpenError::kNone, 0};
}

std::wstring fullPathOf(const std::wstring& path) {
  DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  for (;;) {
    if (size == 0) return {};
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length < size) {
      full.resize(length);
      return full;
    }
    size = length;
  }
}

// The name as the file functions take it at any length: a full path in
// the "\\?\" form, which the system passes on without changing it. The
// full path drops the dots and blanks at the end of a name, as Windows
// does with every name it is given.
std::wstring extendedPath(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  const std::wstring full = fullPathOf(path);
  if (full.empty()) return path;
  // NOLINTNEXTLINE(performance-no-automatic-move): a copy of a name, once per open.
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Whether `name` is found from the current folder: no root, no drive.
bool isRelative(const std::wstring& name) {
  if (!name.empty() && (name[0] == L'\\' || name[0] == L'/')) return false;
  return name.size() < 2 || name[1] != L':';
}

bool isFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// `name` without what Windows drops from it: a "::$DATA" at its end, which
// names the file's own bytes, and dots and blanks at the end.
std::string withoutDroppedEnd(std::string name) {
  constexpr char kDataStream[] = "::$DATA";
  if (endsWithIgnoringCase(name, kDataStream)) name.resize(name.size() - (sizeof kDataStream - 1));
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return name;
}

// The access list of the open `file` in the system's text form, with
// whether it inherits from its folder; empty when it cannot be read.
std::wstring accessListOf(HANDLE file) {
  std::vector<char> descriptor(1024);
  for (;;) {
    DWORD needed = 0;
    auto* security = reinterpret_cast<PSECURITY_DESCRIPTOR>(descriptor.data());
    if (::GetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, security,
                                  static_cast<DWORD>(descriptor.size()), &needed)) {
      LPWSTR text = nullptr;
      if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
              security, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        return {};
      }
      std::wstring list = text;
      ::LocalFree(text);
      return list;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= descriptor.size()) return {};
    descriptor.resize(needed);
  }
}

// What ReplaceFileW says it left, by its documented codes; the lookups
// after it decide where they can (leftBy).
Replaced documentedState(DWORD error) {
  switch (error) {
    // The replaced file could not be moved away; both as they were.
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    // The replacement could not be moved in: with a backup name given, the
    // replaced file was moved back, and both are as they were.
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
      return Replaced::kNothingMoved;
    // The replaced file is under the backup name, the replacement (with
    // the replaced file's streams and attributes) still under its own.
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
      return Replaced::kReplacedMoved;
    default:
      // Documented to leave both names as they were, but without a promise
      // about what the replacement took over: the caller looks.
      return Replaced::kFailed;
  }
}

class WindowsFolderLock final : public FolderLock {
 public:
  explicit WindowsFolderLock(HANDLE mutex) : mutex_(mutex) {}
  ~WindowsFolderLock() override {
    if (mutex_ == nullptr) return;
    ::ReleaseMutex(mutex_);
    ::CloseHandle(mutex_);
  }
  WindowsFolderLock(const WindowsFolderLock&) = delete;
  WindowsFolderLock& operator=(const WindowsFolderLock&) = delete;

 private:
  HANDLE mutex_;
};

class WindowsDisk final : public Disk {
 public:
  // Backup semantics let a directory open too, so that its facts tell it
  // apart from a file that may not be read.
  Opened<ReadableFile> openInput(const std::string& name) override {
    if (isDeviceName(name)) return failedOpen<ReadableFile>(OpenError::kIsDevice, 0);
    const std::wstring full = path(name);
    HANDLE file = ::CreateFileW(full.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = failure();
      return failedOpen<ReadableFile>(openError(error), error);
    }
    Opened<WritableFile> opened = judged<WritableFile>(file, false, full);
    return {std::move(opened.file), opened.error, opened.code};
  }

  // Delete access is what the replace needs of the file: a program that
  // holds it open without delete sharing (an editor, the game) refuses it
  // here, before any work. A file with the read-only attribute is refused
  // also where the system would let the open through (wine run as root),
  // as Explorer and editors refuse it.
  Opened<WritableFile> openForWriting(const std::string& name) override {
    if (isDeviceName(name)) return failedOpen<WritableFile>(OpenError::kIsDevice, 0);
    const std::wstring full = path(name);
    HANDLE file = ::CreateFileW(full.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = failure();
      // The read-only attribute, an access list that allows reading alone,
      // a write-protected medium; and a folder, which opens only with
      // backup semantics.
      if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) {
        return failedOpen<WritableFile>(
            isFolder(full) ? OpenError::kIsFolder : OpenError::kReadOnly, error);
      }
      return failedOpen<WritableFile>(openError(error), error);
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(file, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      ::CloseHandle(file);
      error_ = ERROR_ACCESS_DENIED;
      return failedOpen<WritableFile>(OpenError::kReadOnly, ERROR_ACCESS_DENIED);
    }
    return judged<WritableFile>(file, true, full);
  }

  // CREATE_NEW never replaces anything, and with the reparse point opened
  // as itself a link in the name's place, also one that leads nowhere,
  // takes the name instead of being followed. The file gets its folder's
  // access list until the replace gives it the original's: Windows files
  // have no `permissions` to narrow.
  Opened<WritableFile> createNew(const std::string& name, uint32_t /*permissions*/) override {
    if (isDeviceName(name)) return failedOpen<WritableFile>(OpenError::kIsDevice, 0);
    const std::wstring full = path(name);
    // WRITE_DAC: the new file takes the original's access list while empty.
    HANDLE file =
        ::CreateFileW(full.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC, kShareAll, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = failure();
      return failedOpen<WritableFile>(openError(error), error);
    }
    return judged<WritableFile>(file, true, full);
  }

  // Any reparse point in the name's place is refused as a link: the files
  // the tool makes are plain ones, and a reparse point of another kind
  // (a cloud or deduplicated file) opened as itself may not hold its bytes.
  // A file with the read-only attribute is refused as openForWriting
  // refuses it.
  Opened<WritableFile> openExisting(const std::string& name) override {
    if (isDeviceName(name)) return failedOpen<WritableFile>(OpenError::kIsDevice, 0);
    const std::wstring full = path(name);
    HANDLE file = ::CreateFileW(full.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = failure();
      if (error == ERROR_ACCESS_DENIED && isFolder(full)) {
        return failedOpen<WritableFile>(OpenError::kIsFolder, error);
      }
      return failedOpen<WritableFile>(openError(error), error);
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(file, &info)) {
      const DWORD error = failure();
      ::CloseHandle(file);
      return failedOpen<WritableFile>(OpenError::kOther, error);
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      ::CloseHandle(file);
      return failedOpen<WritableFile>(OpenError::kIsLink, 0);
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      ::CloseHandle(file);
      error_ = ERROR_ACCESS_DENIED;
      return failedOpen<WritableFile>(OpenError::kReadOnly, ERROR_ACCESS_DENIED);
    }
    return judged<WritableFile>(file, true, full);
  }

  // Opens the name itself for its attributes alone, which no program's
  // sharing refuses. A link is a name surrogate, as in the facts: a file
  // that a filter supplies (a OneDrive file not yet downloaded) is a file.
  NameState lookUp(const std::string& name) override {
    if (isDeviceName(name)) return {NameState::Kind::kUnknown, {}};
    HANDLE file =
        ::CreateFileW(path(name).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = failure();
      const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                           error == ERROR_INVALID_NAME || error == ERROR_DELETE_PENDING;
      return {missing ? NameState::Kind::kMissing : NameState::Kind::kUnknown, {}};
    }
    BY_HANDLE_FILE_INFORMATION info;
    NameState state;
    if (::GetFileInformationByHandle(file, &info)) {
      state = {NameState::Kind::kPresent, identityOf(file, info),
               isLink(file, info.dwFileAttributes),
               (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
    } else {
      failure();
    }
    ::CloseHandle(file);
    return state;
  }

  bool removeFile(const std::string& name) override {
    if (isDeviceName(name)) {
      error_ = ERROR_INVALID_NAME;
      return false;
    }
    return ::DeleteFileW(path(name).c_str()) != 0 || failed();
  }

  // Write-through: the rename is on the disk when the call returns, as no
  // sync of the folder could make it here.
  bool rename(const std::string& from, const std::string& to) override {
    if (isDeviceName(from) || isDeviceName(to)) {
      error_ = ERROR_INVALID_NAME;
      return false;
    }
    const std::wstring source = path(from);
    const std::wstring target = path(to);
    DWORD wait = kFirstMoveWait;
    for (int attempt = 1;; ++attempt) {
      if (::MoveFileExW(source.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
      }
      const DWORD error = failure();
      if (!mayPass(error) || attempt == kMoveAttempts) return false;
      ::Sleep(wait);
      wait *= 2;
    }
  }

  // ReplaceFileW with `kept` as its backup: the replaced file is renamed
  // to it, never copied. It never takes the place of a file already there.
  Replaced replace(const std::string& replacement, const std::string& replaced,
                   const std::string& kept) override {
    const NameState taken = lookUp(kept);
    if (taken.kind != NameState::Kind::kMissing) {
      if (taken.kind == NameState::Kind::kPresent) error_ = ERROR_ALREADY_EXISTS;
      return Replaced::kNothingMoved;
    }
    const NameState original = lookUp(replaced);
    const NameState made = lookUp(replacement);
    // Where identities prove nothing, the codes alone tell what was left.
    const bool provable = original.kind == NameState::Kind::kPresent &&
                          made.kind == NameState::Kind::kPresent &&
                          original.identity != made.identity && provesIdentity(replaced);
    const std::wstring replacedPath = path(replaced);
    const std::wstring replacementPath = path(replacement);
    const std::wstring keptPath = path(kept);
    const DWORD flags = mergeFlags(replacedPath, replacementPath);
    DWORD wait = kFirstMoveWait;
    for (int attempt = 1;; ++attempt) {
      if (::ReplaceFileW(replacedPath.c_str(), replacementPath.c_str(), keptPath.c_str(), flags,
                         nullptr, nullptr)) {
        return Replaced::kDone;
      }
      const DWORD error = failure();
      const Replaced left =
          provable ? leftBy(replacement, replaced, kept, made, original) : documentedState(error);
      error_ = static_cast<int>(error);
      const bool nothingMoved =
          left == Replaced::kNothingMoved || (!provable && left == Replaced::kFailed);
      const bool passing = mayPass(error) || error == ERROR_UNABLE_TO_REMOVE_REPLACED ||
                           error == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
      if (!nothingMoved || !passing || attempt == kMoveAttempts) return left;
      ::Sleep(wait);
      wait *= 2;
    }
  }

  // No second names on Windows: the backup is the replaced file itself,
  // moved to its name by ReplaceFileW.
  Outcome link(ReadableFile& /*file*/, const std::string& /*name*/) override {
    return Outcome::kUnsupported;
  }

  // Windows has no call that flushes a folder's names: NTFS journals them
  // with the files' metadata, and the renames go through with
  // write-through.
  Outcome syncFolder(const std::string& /*folder*/) override { return Outcome::kUnsupported; }

  // The folder becomes the base of every later name instead of the current
  // directory, which Windows keeps to 260 characters. The current directory
  // never changes, so every path is found from the folder the process
  // started in, and "" goes back there. "D:" alone is the current directory
  // of drive D:.
  bool changeDirectory(const std::string& directory) override {
    if (directory.empty()) {
      base_.clear();
      return true;
    }
    std::wstring full = fullPathOf(toUtf16(directory));
    if (full.empty()) return failed();
    if (full.back() != L'\\') full.push_back(L'\\');
    const DWORD attributes = ::GetFileAttributesW(extendedPath(full).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return failed();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      error_ = ERROR_DIRECTORY;
      return false;
    }
    base_ = full;
    return true;
  }

  // A mutex named after the folder's identity, whatever name it is reached
  // by. The system abandons it when the process ends, and the next run
  // takes it over. Mutexes are seen by the runs of one session only; the
  // working files' own locks keep apart the runs of other sessions and
  // machines.
  std::unique_ptr<FolderLock> lockFolder(LockWait wait) override {
    HANDLE folder = ::CreateFileW(path(".").c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return std::make_unique<WindowsFolderLock>(nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = ::GetFileInformationByHandle(folder, &info) != 0;
    const FileIdentity identity = known ? identityOf(folder, info) : FileIdentity{};
    ::CloseHandle(folder);
    if (!known) return std::make_unique<WindowsFolderLock>(nullptr);
    wchar_t name[64];
    // NOLINTNEXTLINE(cert-err33-c): the name fits, at most 48 characters.
    std::swprintf(name, 64, L"Local\\brennick-%llx-%llx",
                  static_cast<unsigned long long>(identity.volume),
                  static_cast<unsigned long long>(identity.index));
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name);
    if (mutex == nullptr) return std::make_unique<WindowsFolderLock>(nullptr);
    const DWORD waited = ::WaitForSingleObject(mutex, wait == LockWait::kYes ? INFINITE : 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
      return std::make_unique<WindowsFolderLock>(mutex);
    }
    ::CloseHandle(mutex);
    if (waited == WAIT_TIMEOUT) return nullptr;
    return std::make_unique<WindowsFolderLock>(nullptr);
  }

  std::optional<std::vector<std::string>> listFolder(const std::string& folder) override {
    WIN32_FIND_DATAW entry;
    HANDLE search = ::FindFirstFileExW(path(joinPath(folder, "*")).c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
      if (failure() == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
      return std::nullopt;
    }
    std::vector<std::string> names;
    do {
      const std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") names.push_back(toUtf8(name));
    } while (::FindNextFileW(search, &entry));
    const bool complete = failure() == ERROR_NO_MORE_FILES;
    ::FindClose(search);
    if (!complete) return std::nullopt;
    return names;
  }

  // ReadDirectoryChangesW tells of writes only by folder, late (NTFS
  // reports a write once the file's metadata is flushed) and not at all on
  // many network shares: nothing cheap that would be reliable. The change
  // time and the change journal's number in the facts tell a change.
  std::unique_ptr<ChangeWatch> watch(ReadableFile& /*file*/) override { return nullptr; }
  std::optional<int64_t> now() const override { return std::nullopt; }

  // Asked once for each volume, by its serial number.
  FileSystemTraits traits(ReadableFile& file) override {
    auto* windows = dynamic_cast<WindowsFile*>(&file);
    if (windows == nullptr) return cautious();
    return cachedTraits(windows->handle());
  }

  bool mayNameOneFile(const std::string& a, const std::string& b) const override {
    return equalIgnoringCase(withoutDroppedEnd(a), withoutDroppedEnd(b));
  }

  // Windows opens a name in any letter case, with dots and blanks at its
  // end, and by a file's short name too; the handle's normalized name is
  // the one its folder stores, long and in its own case. It counts only
  // where it names the handle's own file in the folder the file was opened
  // in: a link that the system follows without showing it (a POSIX one
  // under wine) leads to a name in another folder.
  std::optional<std::string> storedName(ReadableFile& file) override {
    auto* windows = dynamic_cast<WindowsFile*>(&file);
    if (windows == nullptr) return std::nullopt;
    const std::wstring final = finalPathOf(windows->handle(), VOLUME_NAME_NONE);
    const size_t slash = final.find_last_of(L'\\');
    const std::wstring& opened = windows->path();
    const size_t folderEnd = opened.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash + 1 == final.size() ||
        folderEnd == std::wstring::npos) {
      return std::nullopt;
    }
    const std::optional<FileFacts> own = windows->facts();
    if (!own) return std::nullopt;
    const std::wstring stored = final.substr(slash + 1);
    HANDLE named =
        ::CreateFileW((opened.substr(0, folderEnd + 1) + stored).c_str(), FILE_READ_ATTRIBUTES,
                      kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool same =
        ::GetFileInformationByHandle(named, &info) && identityOf(named, info) == own->identity;
    ::CloseHandle(named);
    if (!same) return std::nullopt;
    return toUtf8(stored);
  }

  // A symbolic link (the name surrogates among reparse points) leads where
  // the file it opens lies, through any number of links.
  std::optional<Place> linkTarget(const std::string& name) override {
    if (isDeviceName(name)) return std::nullopt;
    const std::wstring full = path(name);
    HANDLE link =
        ::CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (link == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool linked =
        ::GetFileInformationByHandle(link, &info) && isLink(link, info.dwFileAttributes);
    ::CloseHandle(link);
    if (!linked) return std::nullopt;
    HANDLE target = ::CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::wstring where = withoutExtendedPrefix(finalPathOf(target, VOLUME_NAME_DOS));
    ::CloseHandle(target);
    const size_t slash = where.find_last_of(L'\\');
    if (slash == std::wstring::npos) return std::nullopt;
    Place place{toUtf8(where.substr(0, slash)), toUtf8(where.substr(slash + 1))};
    // A link to a file of its own folder leaves the folder as it was named.
    const size_t nameStart = name.find_last_of("\\/");
    const std::string linkFolder = nameStart == std::string::npos ? "" : name.substr(0, nameStart);
    const std::wstring linkFolderPath =
        withoutExtendedPrefix(path(linkFolder.empty() ? "." : linkFolder));
    if (equalIgnoringCase(toUtf8(linkFolderPath), place.folder)) place.folder = linkFolder;
    return place;
  }

  std::string joinPath(const std::string& folder, const std::string& name) const override {
    if (folder.empty()) return name;
    const char last = folder.back();
    return last == '\\' || last == '/' ? folder + name : folder + '\\' + name;
  }

  void pause(int milliseconds) override { ::Sleep(static_cast<DWORD>(milliseconds)); }

  // Owners are not the tool's to give on Windows: the facts carry none
  // (factsOf), and every file counts as the user's.
  bool isAdministrator() const override { return false; }

  int lastError() const override { return error_; }

  std::string describeError(int code) const override {
    if (code == 0) return {};
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) return "Windows error " + std::to_string(code);
    std::wstring message(text, length);
    ::LocalFree(text);
    while (!message.empty() &&
           (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
      message.pop_back();
    }
    return toUtf8(message);
  }

 private:
  // `name` in the base folder, as the file functions take it; a name with
  // a root or a drive of its own as it is.
  std::wstring path(const std::string& name) const {
    const std::wstring wide = toUtf16(name);
    return extendedPath(isRelative(wide) ? base_ + wide : wide);
  }

  // Records the last failed call's code and returns it.
  DWORD failure() {
    const DWORD error = ::GetLastError();
    error_ = static_cast<int>(error);
    return error;
  }

  bool failed() {
    failure();
    return false;
  }

  static FileSystemTraits cautious() {
    FileSystemTraits traits;
    traits.handlesProveIdentity = false;
    traits.atomicReplace = false;
    traits.renamesOpenFiles = false;
    traits.mayIgnoreCase = true;
    traits.replacesInPlatform = true;
    return traits;
  }

  FileSystemTraits cachedTraits(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(file, &info)) return cautious();
    const auto known = traits_.find(info.dwVolumeSerialNumber);
    if (known != traits_.end()) return known->second;
    return traits_[info.dwVolumeSerialNumber] = volumeTraits(file);
  }

  // Whether the identities of files under `name`'s volume prove which file
  // a name holds.
  bool provesIdentity(const std::string& name) {
    HANDLE file = ::CreateFileW(path(name).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool proves = cachedTraits(file).handlesProveIdentity;
    ::CloseHandle(file);
    return proves;
  }

  // What ReplaceFileW may leave out of what it carries over. Where the new
  // file's access list, inherited from the folder, is the original's
  // already, nothing it could fail to merge would open the file to anyone
  // else, and the replace goes through whatever merge fails (a share that
  // takes no short names or streams, say). Elsewhere the access list must
  // come over, or the replace fails and changes nothing.
  static DWORD mergeFlags(const std::wstring& replaced, const std::wstring& replacement) {
    std::wstring lists[2];
    const std::wstring* names[2] = {&replaced, &replacement};
    for (int i = 0; i < 2; ++i) {
      HANDLE file = ::CreateFileW(names[i]->c_str(), READ_CONTROL, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (file == INVALID_HANDLE_VALUE) return 0;
      lists[i] = accessListOf(file);
      ::CloseHandle(file);
    }
    if (lists[0].empty() || lists[0] != lists[1]) return 0;
    return REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS;
  }

  // What a failed ReplaceFileW left, as the three names show it by the
  // files' identities, whatever its code says.
  Replaced leftBy(const std::string& replacement, const std::string& replaced,
                  const std::string& kept, const NameState& made, const NameState& original) {
    auto holds = [](const NameState& name, const NameState& file) {
      return name.kind == NameState::Kind::kPresent && name.identity == file.identity;
    };
    const NameState nowReplaced = lookUp(replaced);
    const NameState nowReplacement = lookUp(replacement);
    const NameState nowKept = lookUp(kept);
    if (holds(nowReplaced, original) && holds(nowReplacement, made)) return Replaced::kNothingMoved;
    if (holds(nowReplaced, made) && holds(nowKept, original) &&
        nowReplacement.kind == NameState::Kind::kMissing) {
      return Replaced::kDone;
    }
    if (nowReplaced.kind == NameState::Kind::kMissing && holds(nowKept, original) &&
        holds(nowReplacement, made)) {
      return Replaced::kReplacedMoved;
    }
    return Replaced::kFailed;
  }

  std::wstring base_;  // empty, or a full path that ends in a backslash
  int error_ = 0;
  std::map<DWORD, FileSystemTraits> traits_;  // by volume serial number
};

}  // namespace

Disk& systemDisk() {
  static WindowsDisk disk;
  return disk;
}

}  // namespace brennick
