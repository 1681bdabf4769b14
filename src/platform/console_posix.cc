#include <unistd.h>

#include <cstdio>

#include "platform/console.h"

namespace brennick {
namespace {

class StandardOutput final : public Console {
 public:
  void print(const std::string& text) override {
    // Nothing can be reported when standard output itself fails.
    (void)std::fwrite(text.data(), 1, text.size(), stdout);
    (void)std::fflush(stdout);
  }

  // Asked once: what standard output is stays so for the whole run.
  bool isTerminal() const override { return terminal_; }

 private:
  const bool terminal_ = ::isatty(STDOUT_FILENO) == 1;
};

}  // namespace

Console& systemConsole() {
  static StandardOutput console;
  return console;
}

}  // namespace brennick
