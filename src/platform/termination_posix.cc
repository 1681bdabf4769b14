// Termination requests on POSIX systems: the signals that ask a process to
// end, caught while held and raised again on release.
#include <csignal>

#include "platform/termination.h"

namespace brennick {
namespace {

constexpr int kRequests[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile sig_atomic_t pendingSignal = 0;

extern "C" void recordRequest(int signal) {
  if (pendingSignal == 0) pendingSignal = signal;
}

class PosixTermination final : public Termination {
 public:
  PosixTermination() {
    // A closed standard output or a file-size limit fails the call that
    // meets it, which the run reports, instead of ending the process.
    // Neither can fail for these signals.
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
  }

  void hold() override {
    // Held once for the whole invocation.
    if (holding_) return;
    holding_ = true;
    for (const int request : kRequests) {
      struct sigaction before {};
      // A signal the process was started to ignore stays ignored.
      if (::sigaction(request, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = recordRequest;
      // Calls that a request interrupts go on: the run decides when to stop.
      action.sa_flags = SA_RESTART;
      ::sigemptyset(&action.sa_mask);
      if (::sigaction(request, &action, nullptr) == 0) held_ |= 1U << request;
    }
  }

  bool requested() override { return pendingSignal != 0; }

  void release() override {
    for (const int request : kRequests) {
      if ((held_ & (1U << request)) != 0) (void)std::signal(request, SIG_DFL);
    }
    held_ = 0;
    holding_ = false;
    const int signal = pendingSignal;
    // When the signal does not end the process after all, the run's own
    // exit status stands.
    if (signal != 0) (void)std::raise(signal);
  }

 private:
  unsigned held_ = 0;  // the signals whose handler hold() set
  bool holding_ = false;
};

}  // namespace

Termination& systemTermination() {
  static PosixTermination termination;
  return termination;
}

}  // namespace brennick
