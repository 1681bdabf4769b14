/*
 * Prints through the C library's stdout, flushing after each message, from one shared object built
 * on first use.
 */
#include "platform/console.h"

#include <cstdio>

namespace brennick {
namespace {

class StandardOutput final : public Console {
 public:
  void print(const std::string& text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
};

}  // namespace

Console& systemConsole() {
  static StandardOutput console;
  return console;
}

}  // namespace brennick
