// The names of a folder, listed at most once per invocation: finding a file
// named in one letter case where the folder stores another (lists made on
// Windows often name WAR1.SCN or LABELS.TXT), the spelling a rename must
// keep, the other files a working file may belong to, and a folder's
// scenarios all read the one listing.
#ifndef BRENNICK_IO_FOLDER_NAMES_H_
#define BRENNICK_IO_FOLDER_NAMES_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/disk.h"

namespace brennick {

class FolderNames {
 public:
  // `folder` is "" for the current one.
  FolderNames(Disk& disk, std::string folder) : disk_(disk), folder_(std::move(folder)) {}

  // The names as the system listed them, the first time they are asked
  // for; nothing when the folder cannot be read.
  const std::optional<std::vector<std::string>>& names();

  // The names equal to `name` but for ASCII letter case, `name` itself
  // included where the folder has it; sorted.
  std::vector<std::string> variantsOf(const std::string& name);

  // Whether the folder has `name`, as listed; nothing where it cannot be
  // listed.
  std::optional<bool> has(const std::string& name);

  const std::string& folder() const { return folder_; }

 private:
  const std::vector<std::string>& listed();

  // The names by their ASCII lower case, each list sorted: a lookup costs
  // the same in a folder of ten names and of ten thousand. Building it costs
  // more than a few scans of the names, so the first looks scan instead.
  const std::unordered_map<std::string, std::vector<std::string>>& byLowerCase();
  static constexpr int kScansBeforeIndex = 4;

  Disk& disk_;
  std::string folder_;
  std::optional<std::optional<std::vector<std::string>>> names_;
  std::optional<std::unordered_map<std::string, std::vector<std::string>>> byLowerCase_;
  int scans_ = 0;
};

// The listings of one invocation, one per folder as the invocation names
// it.
class FolderListings {
 public:
  explicit FolderListings(Disk& disk) : disk_(disk) {}

  // The names of `folder` (relative to the folder the invocation is in
  // while `place` names it: the argument's directory as given).
  FolderNames& of(const std::string& place, const std::string& folder);

 private:
  Disk& disk_;
  std::map<std::string, std::unique_ptr<FolderNames>> listings_;
};

// An input opened by its name, or else by its one case variant.
struct FoundInput {
  std::string name;  // the name it was opened by, or `name` when none
  Opened<ReadableFile> opened;
  // Two or more names that equal `name` but for ASCII letter case, when
  // `name` itself is not there (and none was opened); sorted.
  std::vector<std::string> ambiguous;
};

// Opens `name` in the folder of `names` as Disk::openInput does. Only when
// nothing of that name is there is its one case variant opened instead:
// the exact name always wins.
FoundInput openInputInAnyCase(const std::string& name, FolderNames& names, Disk& disk);

// The spelling under which the folder of `names` stores the file `name`
// opened as `file`: where the file system may ignore letter case, the
// handle's or the listing's; `name` itself elsewhere.
std::string storedSpelling(const std::string& name, ReadableFile& file, FolderNames& names,
                           Disk& disk);

}  // namespace brennick

#endif  // BRENNICK_IO_FOLDER_NAMES_H_
