// Splits a command-line path into drive, directory, file name and extension,
// the same way on every platform: a colon in second place makes a drive, and
// the slash and the backslash are both separators.
#ifndef BRENNICK_DRIVER_SPLIT_PATH_H_
#define BRENNICK_DRIVER_SPLIT_PATH_H_

#include <string>

#include "platform/code_page.h"

namespace brennick {

struct PathParts {
  std::string drive;      // empty, or two characters of which the second is ':'
  std::string directory;  // empty, or up to and including the last separator
  std::string fileName;   // the name part up to its last dot
  std::string extension;  // empty, or the name part's last dot and what follows
};

// Nothing is cut: drive + directory + fileName + extension == path. The
// second byte of a double-byte character (after a byte for which
// `isLeadByte` holds) is never taken as a separator or a dot.
PathParts splitPath(const std::string& path, LeadByteTest isLeadByte);

// Where a scenario named on the command line is.
struct ScenarioLocation {
  std::string directory;  // drive and directory part; empty for none
  std::string fileName;   // file name and extension, ".scn" when none
};

// Names are UTF-8 inside the tool on every platform: no byte of a
// multi-byte character is a separator or a dot.
ScenarioLocation locateScenario(const std::string& argument);

}  // namespace brennick

#endif  // BRENNICK_DRIVER_SPLIT_PATH_H_
