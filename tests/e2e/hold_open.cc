// Holds a file open as an editor or a game may, until a second file appears
// or a minute has passed:
//   hold_open <file> <release-file> [none|read|write]
// With "none" (the default) nobody else may open the file at all; with
// "read" others may read it but neither write nor delete it; with "write"
// others may read and write it but neither delete nor rename it, as most
// editors share the files they have open. Prints "held" once the file is
// open; exits with 1 when it cannot open it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 && argc != 4) return 2;
  DWORD share = 0;
  if (argc == 4 && std::wcscmp(argv[3], L"read") == 0) {
    share = FILE_SHARE_READ;
  } else if (argc == 4 && std::wcscmp(argv[3], L"write") == 0) {
    share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  } else if (argc == 4 && std::wcscmp(argv[3], L"none") != 0) {
    return 2;
  }
  // The test that started this program looks for the hold by opening the
  // file itself, which may meet this open for a moment: it is tried again.
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int tries = 0; tries < 500 && file == INVALID_HANDLE_VALUE; ++tries) {
    file = ::CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_SHARING_VIOLATION) return 1;
    if (file == INVALID_HANDLE_VALUE) ::Sleep(10);
  }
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
