// <windows.h> as the tests include it: without the rarely used parts and
// without the min and max macros.
#ifndef BRENNICK_TESTS_SUPPORT_WINDOWS_API_H_
#define BRENNICK_TESTS_SUPPORT_WINDOWS_API_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#endif  // BRENNICK_TESTS_SUPPORT_WINDOWS_API_H_
