// <windows.h> as the Windows side of the tool includes it: the lean set of
// declarations, and no min and max macros to break std::min and std::max.
#ifndef BRENNICK_PLATFORM_WINDOWS_API_H_
#define BRENNICK_PLATFORM_WINDOWS_API_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#endif  // BRENNICK_PLATFORM_WINDOWS_API_H_
