// A terminal outlives the programs started in it, so nothing waits here.
#include "platform/session.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace brennick {

void keepFreedMemory() {
#if defined(__GLIBC__)
  // glibc gives the top of its heap back once 128 KiB of it are free, and
  // serves a request of 128 KiB or more with a mapping of its own: the
  // buffers of one scenario cross both. A run holds at most a few MiB.
  // Fixed thresholds end glibc's own raising of them; one it refuses (a
  // mapping threshold past its largest, on 32-bit systems) leaves its
  // default.
  constexpr int kKept = 8 << 20;
  constexpr int kLargestFromHeap = 4 << 20;
  mallopt(M_TRIM_THRESHOLD, kKept);
  mallopt(M_MMAP_THRESHOLD, kLargestFromHeap);
#endif
}

std::vector<std::string> commandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

// The shell has expanded them already.
bool shellLeavesWildcards() { return false; }

ConsoleFacts consoleFacts() { return {}; }

void waitForEnter() {}

}  // namespace brennick
