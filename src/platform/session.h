// The process as its user started it: the arguments it was given and the
// window it may have been given with them.
#ifndef BRENNICK_PLATFORM_SESSION_H_
#define BRENNICK_PLATFORM_SESSION_H_

#include <string>
#include <vector>

namespace brennick {

// The arguments of the process, its program's name first, as UTF-8 where
// the platform gives them as characters (Windows) and as given elsewhere.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Asks the allocator to keep what the process frees for its next use. A
// run over many small files takes and frees the same buffers for each
// file; handing them back to the system every time, and taking them again
// as fresh pages, costs more than a small file's own work where syncs are
// cheap. Peak memory is the same either way. Nothing where the allocator
// has no such setting.
void keepFreedMemory();

// Whether the shell hands wildcards to programs unexpanded, as cmd does.
bool shellLeavesWildcards();

// What the process can tell of the console it runs in.
struct ConsoleFacts {
  unsigned processes = 0;  // processes attached to it, this one included
  bool inputIsConsole = false;
  bool outputIsConsole = false;
};

// Whether the console was made for this run alone and reads and shows its
// standard input and output, as when the program is started from the
// desktop or a file is dropped on it: the window then closes with the
// process, before anyone could read the last line. A program started from
// a shell, a script or with redirected input or output never waits.
inline bool windowClosesWithRun(const ConsoleFacts& console) {
  return console.processes == 1 && console.inputIsConsole && console.outputIsConsole;
}

// The facts of this process's console; none where there is no console.
ConsoleFacts consoleFacts();

// Returns once the user has pressed Enter, or when standard input ends.
void waitForEnter();

}  // namespace brennick

#endif  // BRENNICK_PLATFORM_SESSION_H_
