// Wildcards in scenario names, for systems whose shell leaves them to the
// program (cmd on Windows): "maps\*.scn" names every scenario in maps.
#ifndef BRENNICK_DRIVER_WILDCARDS_H_
#define BRENNICK_DRIVER_WILDCARDS_H_

#include <string>
#include <vector>

#include "driver/driver.h"

namespace brennick {

// Whether `name` matches `pattern`, where "*" stands for any run of
// characters and "?" for one, ignoring ASCII letter case as the file
// systems of such systems do.
bool matchesWildcard(const std::string& pattern, const std::string& name);

// The arguments, each with a "*" or "?" in its last part replaced by the
// names it matches in its folder, as stored there and sorted. One that
// matches nothing stays, to be reported as not found. Where the shell
// expands wildcards itself, the arguments as they are.
std::vector<std::string> expandWildcards(const std::vector<std::string>& arguments,
                                         const System& system);

}  // namespace brennick

#endif  // BRENNICK_DRIVER_WILDCARDS_H_
