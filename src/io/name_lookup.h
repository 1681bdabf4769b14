// Finds a file named in one letter case where the file system keeps
// another: lists made on Windows often name WAR1.SCN or LABELS.TXT.
#ifndef BRENNICK_IO_NAME_LOOKUP_H_
#define BRENNICK_IO_NAME_LOOKUP_H_

#include <string>
#include <vector>

#include "platform/disk.h"

namespace brennick {

struct NameLookup {
  // The name to open: `name` itself when something of that name is there
  // (or it cannot be told), else its one case variant, else `name`.
  std::string found;
  // Two or more names that equal `name` but for ASCII letter case, when
  // `name` itself is not there; sorted.
  std::vector<std::string> ambiguous;
};

// Looks `name` up in the current folder. The exact name always wins.
NameLookup lookUpName(const std::string& name, Disk& disk);

}  // namespace brennick

#endif  // BRENNICK_IO_NAME_LOOKUP_H_
