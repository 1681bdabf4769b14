// The command line as the tool reads it: its options and the scenarios it
// names.
#ifndef BRENNICK_DRIVER_ARGUMENTS_H_
#define BRENNICK_DRIVER_ARGUMENTS_H_

#include <string>
#include <vector>

namespace brennick {

struct Arguments {
  enum class Kind { kConvert, kEach, kCheck, kHelp, kVersion, kWrong } kind = Kind::kWrong;
  std::vector<std::string> scenarios;
  bool keepOriginal = false;
  // kWrong: the message that says what is wrong, and the option it names;
  // none where the usage text says it all.
  const char* error = nullptr;
  std::string option;
};

// `arguments` holds the program's name first. Started as "brennick-each"
// (a file dropped on brennick-each.exe, in any letter case and with
// anything behind, as a copy's "brennick-each (1).exe"), the program
// converts each scenario it is given, as --each does.
Arguments parseArguments(const std::vector<std::string>& arguments);

}  // namespace brennick

#endif  // BRENNICK_DRIVER_ARGUMENTS_H_
