// The name the tool shows for the scenario an argument names.
#ifndef BRENNICK_TESTS_SUPPORT_SCENARIO_NAME_H_
#define BRENNICK_TESTS_SUPPORT_SCENARIO_NAME_H_

#include <string>

namespace brennick {

// The argument's file name, with ".scn" when it has no extension.
inline std::string scenarioName(const std::string& argument) {
  const std::string name = argument.substr(argument.find_last_of("/\\") + 1);
  return name.find('.') == std::string::npos ? name + ".scn" : name;
}

}  // namespace brennick

#endif  // BRENNICK_TESTS_SUPPORT_SCENARIO_NAME_H_
