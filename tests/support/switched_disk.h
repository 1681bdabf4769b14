// The machine's disk as a file system that gives less would show it, for
// the tests' second executable (brennick_switches), chosen by environment
// variables that only that executable reads: no locks that other runs see
// (BRENNICK_TEST_NO_LOCKS), time stamps in whole seconds
// (BRENNICK_TEST_COARSE_TIME), no watch for writes (BRENNICK_TEST_NO_WATCH).
// The tool itself reads no environment.
#ifndef BRENNICK_TESTS_SUPPORT_SWITCHED_DISK_H_
#define BRENNICK_TESTS_SUPPORT_SWITCHED_DISK_H_

#include <memory>

#include "platform/disk.h"

namespace brennick {

struct Switches {
  bool noLocks = false;
  bool coarseTime = false;
  bool noWatch = false;

  static Switches fromEnvironment();
};

// `inner` with the switches' limits; `inner` must outlive it.
std::unique_ptr<Disk> switchedDisk(Disk& inner, Switches switches);

}  // namespace brennick

#endif  // BRENNICK_TESTS_SUPPORT_SWITCHED_DISK_H_
