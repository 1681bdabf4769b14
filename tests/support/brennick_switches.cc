// brennick over the switched disk (switched_disk.h): the tool as it runs on
// a file system that gives less, for the tests alone.
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/session.h"
#include "switched_disk.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = brennick::commandLineArguments(argc, argv);
  brennick::Termination& termination = brennick::systemTermination();
  const std::unique_ptr<brennick::Disk> disk =
      brennick::switchedDisk(brennick::systemDisk(), brennick::Switches::fromEnvironment());
  const brennick::System system{*disk, brennick::systemConsole(), termination,
                                brennick::shellLeavesWildcards()};
  const int status = brennick::runBrennick(arguments, system);
  termination.release();
  return status;
}
