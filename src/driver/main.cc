#include <string>
#include <vector>

#include "driver/driver.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  const brennick::System system{brennick::systemDisk(), brennick::systemConsole(),
                                brennick::isSystemLeadByte, brennick::nativeDirectory};
  return brennick::runBrennick(arguments, system);
}
