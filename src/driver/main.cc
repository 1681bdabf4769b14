#include <string>
#include <vector>

#include "driver/driver.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  brennick::Termination& termination = brennick::systemTermination();
  const brennick::System system{brennick::systemDisk(), brennick::systemConsole(), termination};
  const int status = brennick::runBrennick(arguments, system);
  termination.release();
  return status;
}
