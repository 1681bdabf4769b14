// Finds a file named in one letter case where the file system keeps
// another: lists made on Windows often name WAR1.SCN or LABELS.TXT.
#ifndef BRENNICK_IO_NAME_LOOKUP_H_
#define BRENNICK_IO_NAME_LOOKUP_H_

#include <string>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/disk.h"

namespace brennick {

// An input opened by its name, or else by its one case variant.
struct FoundInput {
  std::string name;  // the name it was opened by, or `name` when none
  Opened<ReadableFile> opened;
  // Two or more names that equal `name` but for ASCII letter case, when
  // `name` itself is not there (and none was opened); sorted.
  std::vector<std::string> ambiguous;
};

// Opens `name` in the current folder as Disk::openInput does. Only when
// nothing of that name is there is its one case variant opened instead:
// the exact name always wins.
FoundInput openInputInAnyCase(const std::string& name, Disk& disk);

}  // namespace brennick

#endif  // BRENNICK_IO_NAME_LOOKUP_H_
