/*
 * Gathers the arguments and the system's services, makes one run, and returns that run's status
 * unchanged once any closing prompt has been answered.
 */
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/messages.h"
#include "platform/session.h"

int main(int argc, char** argv) {
  brennick::keepFreedMemory();
  const std::vector<std::string> arguments = brennick::commandLineArguments(argc, argv);
  brennick::Termination& termination = brennick::systemTermination();
  brennick::Console& console = brennick::systemConsole();
  const brennick::System system{brennick::systemDisk(), console, termination,
                                brennick::shellLeavesWildcards()};
  const int status = brennick::runBrennick(arguments, system);
  // The run leaves a held termination request pending; releasing it first keeps the wait for Enter
  // from holding it back.
  termination.release();
  if (brennick::windowClosesWithRun(brennick::consoleFacts())) {
    console.print(brennick::messages::kPressEnter);
    brennick::waitForEnter();
  }
  return status;
}
