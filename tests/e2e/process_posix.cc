/*
 * Runs a program through fork and execv with its two output streams sent into pipes. The parent
 * reads both pipes to their end and only then collects the status with waitpid.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "process.h"

namespace brennick {
namespace {

// Takes over `fd` and closes it. The read ends only once no process holds the write end, so the
// caller must close its own copy first.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return text;
}

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory) {
  int out[2];
  int err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int input = ::open("/dev/null", O_RDONLY);
    // The directory changes before execv, so a relative `program` is looked up from there. A
    // failed setup shows up as status 127, not as an exception.
    if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0 ||
        ::chdir(workingDirectory.c_str()) != 0) {
      ::_exit(127);
    }
    ::close(out[0]);
    ::close(err[0]);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  ProcessResult result;
  // The tool writes little to standard error (nothing at all), so reading the
  // two pipes one after the other cannot block.
  result.output = drain(out[0]);
  result.errors = drain(err[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by signal 9 gives 128 + 9 = 137, as in a shell.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Only the low eight bits of a status reach the parent: -1 becomes 255.
int failureExitStatus() { return 255; }

std::string consoleText(const std::string& text) { return text; }

}  // namespace brennick
