// Termination requests on Windows: the console's control events. While
// held, Ctrl+C and Ctrl+Break are recorded and answered; a closed window, a
// logoff or a shutdown ends the process once its handler returns, so the
// handler waits for the run to release it (the system gives it a few
// seconds, then ends the process all the same). Once released, the system's
// own handler ends the process at every request, as it does in a program
// that never held any.
#include <atomic>

#include "platform/termination.h"
#include "platform/windows_api.h"

namespace brennick {
namespace {

// The status of a process ended by Ctrl+C (STATUS_CONTROL_C_EXIT), which
// the system's own handler gives it too.
constexpr UINT kControlCExit = 0xC000013A;

std::atomic<bool> pending{false};
std::atomic<bool> released{false};
HANDLE releaseEvent = nullptr;

// Runs on a thread of its own for each event. FALSE passes the event on to
// the system's handler, which ends the process.
BOOL WINAPI recordRequest(DWORD event) {
  if (released) return FALSE;
  pending = true;
  // A release between the two looks may not have seen the request: it is
  // not held then, and ends the process as any later one does.
  if (released) return FALSE;
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    if (releaseEvent != nullptr) ::WaitForSingleObject(releaseEvent, INFINITE);
  }
  return TRUE;
}

class WindowsTermination final : public Termination {
 public:
  void hold() override {
    if (installed_) return;
    releaseEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    installed_ = ::SetConsoleCtrlHandler(recordRequest, TRUE) != 0;
  }

  bool requested() override { return pending; }

  // A request held so far ends the process here, with the status that the
  // system gives a process that Ctrl+C ends; the handler waiting for a
  // closed window ends with it.
  void release() override {
    released = true;
    if (pending) ::ExitProcess(kControlCExit);
    if (releaseEvent != nullptr) ::SetEvent(releaseEvent);
  }

 private:
  bool installed_ = false;
};

}  // namespace

// A closed standard output fails the write that meets it on Windows: there
// is no signal to keep from ending the process, and no file-size limit
// that would end it.
Termination& systemTermination() {
  static WindowsTermination termination;
  return termination;
}

}  // namespace brennick
