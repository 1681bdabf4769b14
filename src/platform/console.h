// Standard output, the only channel on which the tool speaks.
#ifndef BRENNICK_PLATFORM_CONSOLE_H_
#define BRENNICK_PLATFORM_CONSOLE_H_

#include <string>

namespace brennick {

class Console {
 public:
  virtual ~Console() = default;
  virtual void print(const std::string& text) = 0;

  // Whether the text goes to a terminal, which control characters drive.
  virtual bool isTerminal() const { return false; }
};

// Writes to the process's standard output, unbuffered so that every message
// is out before the next file operation begins.
Console& systemConsole();

}  // namespace brennick

#endif  // BRENNICK_PLATFORM_CONSOLE_H_
