// Names and text inside the tool are UTF-8; Windows takes UTF-16. The
// conversion is lossless both ways: a UTF-16 unit that pairs with no other
// (which NTFS names may hold) travels as the three bytes it would have were
// it a character, so every name read from the system names the same file
// when it goes back.
#ifndef BRENNICK_PLATFORM_UTF16_WINDOWS_H_
#define BRENNICK_PLATFORM_UTF16_WINDOWS_H_

#include <string>

namespace brennick {

std::wstring toUtf16(const std::string& utf8);
std::string toUtf8(const std::wstring& utf16);

}  // namespace brennick

#endif  // BRENNICK_PLATFORM_UTF16_WINDOWS_H_
