// The bytes of brennick.exe's redirected output, as the Windows tests expect
// them: in the console's output code page, or the OEM code page where there
// is no console (as under wine, which takes both code pages from the
// locale: 437 under C.UTF-8, 932 under ja_JP.UTF-8). The programs this
// process starts share its console, or its lack of one, so they pick the
// same code page.
#ifndef BRENNICK_TESTS_E2E_WINDOWS_CONSOLE_H_
#define BRENNICK_TESTS_E2E_WINDOWS_CONSOLE_H_

#include <string>

#include "platform/windows_api.h"
#include "windows_text.h"

namespace brennick {

inline unsigned outputCodePage() {
  const UINT console = ::GetConsoleOutputCP();
  return console != 0 ? console : ::GetOEMCP();
}

// `utf8` in the output code page: a character it lacks is '?', never a
// look-alike; UTF-8 holds every character.
inline std::string outputBytes(const std::string& utf8) {
  const std::wstring wide = wideText(utf8);
  const UINT codePage = outputCodePage();
  const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* missing = codePage == CP_UTF8 ? nullptr : "?";
  const int size = static_cast<int>(wide.size());
  const int length =
      ::WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, missing, nullptr);
  std::string bytes(static_cast<size_t>(length > 0 ? length : 0), '\0');
  ::WideCharToMultiByte(codePage, flags, wide.data(), size, bytes.data(), length, missing, nullptr);
  return bytes;
}

}  // namespace brennick

#endif  // BRENNICK_TESTS_E2E_WINDOWS_CONSOLE_H_
