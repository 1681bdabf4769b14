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

// The line under a failure that gives the system's reason: the text of
// `code` in the system's own words (the locale's, under wine), as the tool
// prints it.
inline std::string reasonLine(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text != nullptr ? text : L"", length);
  ::LocalFree(text);
  while (!message.empty() &&
         (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  const int size = static_cast<int>(message.size());
  const int bytes =
      ::WideCharToMultiByte(CP_UTF8, 0, message.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, message.data(), size, utf8.data(), bytes, nullptr, nullptr);
  return "  " + outputBytes(utf8) + "\n";
}

}  // namespace brennick

#endif  // BRENNICK_TESTS_E2E_WINDOWS_CONSOLE_H_
