// What a run would find, told without changing anything: no working file,
// no lock, no write, no time stamp touched.
#ifndef BRENNICK_DRIVER_CHECK_H_
#define BRENNICK_DRIVER_CHECK_H_

#include <functional>
#include <string>
#include <vector>

#include "platform/disk.h"

namespace brennick {

// The label lists already told of, so that each is told once.
using CheckedLists = std::vector<FileIdentity>;

// Prints a message with its slots filled by names.
using Say = std::function<void(const char* message, const std::vector<std::string>& names)>;

// Tells what a run on the scenario `fileName` in the current folder would
// find, in one line, and the state of the folder's label list the first
// time it comes: 0 when the scenario is ready to convert, 1 otherwise.
int checkScenario(const std::string& fileName, Disk& disk, CheckedLists* lists, const Say& say);

}  // namespace brennick

#endif  // BRENNICK_DRIVER_CHECK_H_
