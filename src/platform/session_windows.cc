// The wide command line, read again: the arguments the C runtime hands to
// main are in the ANSI code page, where a character it lacks becomes '?' or
// a look-alike, and would name another file.
#include "platform/windows_api.h"
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/session.h"
#include "platform/utf16_windows.h"

namespace brennick {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(toUtf8(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

// cmd and PowerShell hand "*" and "?" to a program as typed, and the wide
// command line read above keeps them so: the tool expands them itself.
bool shellLeavesWildcards() { return true; }

ConsoleFacts consoleFacts() {
  ConsoleFacts facts;
  DWORD processes[2];
  facts.processes = ::GetConsoleProcessList(processes, 2);
  DWORD mode = 0;
  facts.inputIsConsole = ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
  facts.outputIsConsole = ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  return facts;
}

// The process heap keeps freed blocks for reuse already.
void keepFreedMemory() {}

void waitForEnter() {
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  wchar_t typed[64];
  DWORD got = 0;
  // The console reads a whole line at a time: the first read that returns
  // holds the Enter.
  (void)::ReadConsoleW(input, typed, 64, &got, nullptr);
}

}  // namespace brennick
