// Starts a program as a user would, in a given directory, and collects its
// standard output and exit status.
#ifndef BRENNICK_TESTS_E2E_PROCESS_H_
#define BRENNICK_TESTS_E2E_PROCESS_H_

#include <string>
#include <vector>

namespace brennick {

struct ProcessResult {
  int exitStatus = 0;  // as the caller sees it
  std::string output;  // standard output
  std::string errors;  // standard error
};

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory);

// The exit status a caller sees for a program that ends with status -1.
int failureExitStatus();

// `text` as it comes out of a console program that prints it: Windows
// programs write their standard output in text mode, where "\n" becomes
// CR LF.
std::string consoleText(const std::string& text);

#ifdef _WIN32
// The ANSI code page of this process. Under wine the programs it starts
// run under the same one, whatever their environment says.
unsigned ansiCodePage();
#endif

}  // namespace brennick

#endif  // BRENNICK_TESTS_E2E_PROCESS_H_
