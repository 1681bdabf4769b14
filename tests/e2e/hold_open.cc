// Holds a file open without sharing it, as an editor or a game may, until a
// second file appears or a minute has passed:
//   hold_open <file> <release-file>
// Prints "held" once the file is open; exits with 1 when it cannot open it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::printf("held\n");
  (void)std::fflush(stdout);
  for (int waited = 0; waited < 6000; ++waited) {
    if (::GetFileAttributesW(argv[2]) != INVALID_FILE_ATTRIBUTES) break;
    ::Sleep(10);
  }
  ::CloseHandle(file);
  return 0;
}
