/*
 * Reads the argument vector in one pass and then picks the kind from what the pass collected, so
 * the order of options and scenarios doesn't matter. Errors that one argument shows by itself
 * return at once through wrong(); conflicts between options are judged after the loop. The kind
 * starts as kWrong and stays so unless a branch sets it, which is how a call without a usable
 * scenario ends without an error text.
 */
#include "driver/arguments.h"

#include "driver/messages.h"
#include "platform/ascii_case.h"

namespace brennick {
namespace {

// A lone "-" is too short to be an option and counts as a scenario.
bool isOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

// Cuts the path at the last slash of either sort and compares the first 13 characters:
// "x\Brennick-Each (1).exe" matches.
bool startedForEach(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  const std::string& program = arguments.front();
  const size_t slash = program.find_last_of("/\\");
  const std::string name = program.substr(slash == std::string::npos ? 0 : slash + 1);
  constexpr char kEachProgram[] = "brennick-each";
  return name.size() >= sizeof kEachProgram - 1 &&
         equalIgnoringCase(name.substr(0, sizeof kEachProgram - 1), kEachProgram);
}

// Leaves the kind at its default, kWrong.
Arguments wrong(const char* error, const std::string& option = "") {
  Arguments parsed;
  parsed.error = error;
  parsed.option = option;
  return parsed;
}

}  // namespace

// The options are this tool's own; anything else is a scenario. "--" ends
// the options, so that a name may begin with "-".
Arguments parseArguments(const std::vector<std::string>& arguments) {
  Arguments parsed;
  bool each = startedForEach(arguments);
  bool check = false;
  std::string alone;  // --help or --version, as given
  std::string keep;   // -k, as given
  bool optionsEnded = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || !(isOption(argument) || argument == "/?")) {
      parsed.scenarios.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-k" || argument == "--keep-original") {
      // Both spellings share one variable, so "-k --keep-original" is refused too; --each and
      // --check may be repeated.
      if (!keep.empty()) return wrong(messages::kGivenTwice, argument);
      keep = argument;
    } else if (argument == "--each") {
      each = true;
    } else if (argument == "--check") {
      check = true;
    } else if (argument == "-h" || argument == "--help" || argument == "/?" ||
               argument == "--version") {
      alone = argument;
    } else {
      return wrong(messages::kUnknownOption, argument);
    }
  }
  parsed.keepOriginal = !keep.empty();
  const size_t named = parsed.scenarios.size();
  if (!alone.empty()) {
    // Two entries are the program's name and the option itself, so "--help --help" is refused like
    // "--help x".
    if (arguments.size() != 2) return wrong(messages::kAlone, alone);
    parsed.kind = alone == "--version" ? Arguments::Kind::kVersion : Arguments::Kind::kHelp;
  } else if (check && (each || !keep.empty())) {
    return wrong(messages::kCheckTakesNothing);
  } else if (check) {
    if (named > 0) parsed.kind = Arguments::Kind::kCheck;
  } else if (each) {
    if (named > 0) parsed.kind = Arguments::Kind::kEach;
  } else if (named == 1) {
    // None or several scenarios without --each keep kWrong with a null error.
    parsed.kind = Arguments::Kind::kConvert;
  }
  return parsed;
}

}  // namespace brennick
