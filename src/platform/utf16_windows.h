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

// `text` in the bytes of the code page `codePage`, for readers that take
// no UTF-16. A character the code page lacks becomes '?', never a
// look-alike ("best fit") that would name another file. The code pages
// that refuse both rules (UTF-8, UTF-7 and the stateful ones) get the
// system's plain conversion: UTF-8 holds every character anyway.
std::string toCodePage(const std::wstring& text, unsigned codePage);

}  // namespace brennick

#endif  // BRENNICK_PLATFORM_UTF16_WINDOWS_H_
