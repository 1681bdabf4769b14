// Standard output on Windows. A console shows UTF-16, which WriteConsoleW
// takes as it is. Any other standard output (a file, a pipe) gets the bytes
// of the console's output code page with CR LF line ends, as the output of
// cmd's own commands (dir, type) has them: what a user reads back with
// `type` or `more` in that console shows the same characters.
#include <algorithm>
#include <string>

#include "platform/console.h"
#include "platform/utf16_windows.h"
#include "platform/windows_api.h"

namespace brennick {
namespace {

// WriteConsoleW and WriteFile take a 32-bit count; a console takes less.
constexpr size_t kMaxChunk = size_t{1} << 14;

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

// The console's output code page; the OEM code page, which a console
// starts with, where the process has none.
UINT outputCodePage() {
  const UINT console = ::GetConsoleOutputCP();
  return console != 0 ? console : ::GetOEMCP();
}

std::wstring withCrLf(const std::wstring& text) {
  std::wstring lines;
  for (const wchar_t c : text) {
    if (c == L'\n') lines.push_back(L'\r');
    lines.push_back(c);
  }
  return lines;
}

class StandardOutput final : public Console {
 public:
  // Nothing can be reported when standard output itself fails.
  void print(const std::string& text) override {
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    const std::wstring wide = toUtf16(text);
    if (isConsole(out)) {
      for (size_t done = 0; done < wide.size();) {
        const auto chunk = static_cast<DWORD>(std::min(wide.size() - done, kMaxChunk));
        DWORD put = 0;
        if (!::WriteConsoleW(out, wide.data() + done, chunk, &put, nullptr) || put == 0) return;
        done += put;
      }
      return;
    }
    const std::string bytes = toCodePage(withCrLf(wide), outputCodePage());
    for (size_t done = 0; done < bytes.size();) {
      const auto chunk = static_cast<DWORD>(std::min(bytes.size() - done, kMaxChunk));
      DWORD put = 0;
      if (!::WriteFile(out, bytes.data() + done, chunk, &put, nullptr) || put == 0) return;
      done += put;
    }
  }

  bool isTerminal() const override { return isConsole(::GetStdHandle(STD_OUTPUT_HANDLE)); }
};

}  // namespace

Console& systemConsole() {
  static StandardOutput console;
  return console;
}

}  // namespace brennick
