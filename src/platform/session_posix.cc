// A terminal outlives the programs started in it, so nothing waits here.
#include "platform/session.h"

namespace brennick {

std::vector<std::string> commandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

// The shell has expanded them already.
bool shellLeavesWildcards() { return false; }

ConsoleFacts consoleFacts() { return {}; }

void waitForEnter() {}

}  // namespace brennick
