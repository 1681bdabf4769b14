// Names as the Windows tests write them and as brennick.exe shows them.
#ifndef BRENNICK_TESTS_E2E_WINDOWS_TEXT_H_
#define BRENNICK_TESTS_E2E_WINDOWS_TEXT_H_

#include <string>

#include "platform/windows_api.h"

namespace brennick {

inline std::wstring wideText(const std::string& utf8) {
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
  return wide;
}

// `utf8` in the bytes of this process's ANSI code page, which the programs
// it starts share: what redirected output holds. A character the code page
// lacks is '?', never a look-alike.
inline std::string ansiBytes(const std::string& utf8) {
  const std::wstring wide = wideText(utf8);
  const int size = static_cast<int>(wide.size());
  const int length = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr,
                                           0, "?", nullptr);
  std::string bytes(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, bytes.data(), length, "?",
                        nullptr);
  return bytes;
}

}  // namespace brennick

#endif  // BRENNICK_TESTS_E2E_WINDOWS_TEXT_H_
