// Termination requests on Windows: the console's control events. Ctrl+C and
// Ctrl+Break are recorded and answered; a closed window, a logoff or a
// shutdown ends the process once its handler returns, so the handler waits
// for the run to release it (the system gives it a few seconds, then ends
// the process all the same).
#include <atomic>

#include "platform/termination.h"
#include "platform/windows_api.h"

namespace brennick {
namespace {

// The status of a process ended by Ctrl+C (STATUS_CONTROL_C_EXIT).
constexpr UINT kControlCExit = 0xC000013A;

std::atomic<bool> pending{false};
std::atomic<bool> released{false};
HANDLE releaseEvent = nullptr;

BOOL WINAPI recordRequest(DWORD event) {
  // Once released, the system's own handler ends the process.
  if (released) return FALSE;
  pending = true;
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    if (releaseEvent != nullptr) ::WaitForSingleObject(releaseEvent, INFINITE);
  }
  return TRUE;
}

class WindowsTermination final : public Termination {
 public:
  void hold() override {
    if (releaseEvent == nullptr) releaseEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(recordRequest, TRUE);
  }

  bool requested() override { return pending; }

  void release() override {
    released = true;
    if (releaseEvent != nullptr) ::SetEvent(releaseEvent);
    if (pending) ::ExitProcess(kControlCExit);
  }
};

}  // namespace

// A closed standard output fails the write that meets it on Windows: there
// is no signal to keep from ending the process.
Termination& systemTermination() {
  static WindowsTermination termination;
  return termination;
}

}  // namespace brennick
