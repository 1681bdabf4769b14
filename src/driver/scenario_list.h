// The scenarios that --each and --check are given: names as the shell or
// the tool's own wildcards leave them, and folders, each standing for the
// scenarios directly in it.
#ifndef BRENNICK_DRIVER_SCENARIO_LIST_H_
#define BRENNICK_DRIVER_SCENARIO_LIST_H_

#include <string>
#include <vector>

#include "driver/driver.h"
#include "io/folder_names.h"

namespace brennick {

// The order of wildcard matches and of a folder's scenarios: by name with
// A-Z taken as a-z, then by the names' bytes.
bool comesBefore(const std::string& a, const std::string& b);

// Whether `argument` names a folder: it ends in a separator, or the
// scenario it names does not exist and the name itself is a folder. The
// process must stand in the folder it started in.
bool namesFolder(const std::string& argument, Disk& disk);

// Whether the argument of a single run, whose scenario is `fileName` in the
// current folder (the argument's own), names a folder instead: `fileName`
// is not there and the argument's last part is a folder. An argument that
// ends in a separator names the scenario ".scn" in it, as it always did.
bool namesFolderHere(const std::string& argument, const std::string& fileName, Disk& disk);

// Each argument as it names scenarios: a folder becomes the regular files
// directly in it whose names end in ".scn" in any letter case (no working
// file, backup or name that begins with a dot), in wildcard order, each
// named as the folder was given, then a separator, then its name. The
// folders' listings are the invocation's (`listings`). Leaves the process
// in the folder it started in.
std::vector<std::string> scenariosOf(const std::vector<std::string>& arguments,
                                     const System& system, FolderListings& listings);

}  // namespace brennick

#endif  // BRENNICK_DRIVER_SCENARIO_LIST_H_
