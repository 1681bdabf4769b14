// Switches that only the test build reads (BRENNICK_TEST_SWITCHES), so that
// the suite can show what the checks do where a file system gives less: no
// locks that other runs see (BRENNICK_TEST_NO_LOCKS), time stamps in whole
// seconds (BRENNICK_TEST_COARSE_TIME), no watch for writes
// (BRENNICK_TEST_NO_WATCH). The tool itself reads no environment.
#ifndef BRENNICK_PLATFORM_TEST_SWITCHES_H_
#define BRENNICK_PLATFORM_TEST_SWITCHES_H_

#include <cstdlib>

namespace brennick {

inline bool testSwitch(const char* name) {
#ifdef BRENNICK_TEST_SWITCHES
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' && *value != '0';
#else
  (void)name;
  return false;
#endif
}

}  // namespace brennick

#endif  // BRENNICK_PLATFORM_TEST_SWITCHES_H_
