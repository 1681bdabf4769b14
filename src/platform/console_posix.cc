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

  bool isTerminal() const override { return ::isatty(STDOUT_FILENO) == 1; }
};

}  // namespace

Console& systemConsole() {
  static StandardOutput console;
  return console;
}

}  // namespace brennick
