// The whole run of the tool, from the argument vector to the exit status.
#ifndef BRENNICK_DRIVER_DRIVER_H_
#define BRENNICK_DRIVER_DRIVER_H_

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/disk.h"
#include "platform/termination.h"

namespace brennick {

// The operating system as the run sees it.
struct System {
  Disk& disk;
  Console& console;
  Termination& termination;
  // Whether the shell hands over wildcards unexpanded (cmd on Windows), so
  // that the tool expands them itself.
  bool expandsWildcards = false;
};

// `arguments` holds the program's name first; started under the name
// "brennick-each", the program converts each scenario it is given as
// --each does. May change the current directory of the process. A
// termination request held during the run is left for the caller to
// release.
int runBrennick(const std::vector<std::string>& arguments, const System& system);

}  // namespace brennick

#endif  // BRENNICK_DRIVER_DRIVER_H_
