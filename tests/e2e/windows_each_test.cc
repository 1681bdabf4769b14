// brennick.exe as cmd users call it: cmd hands wildcards over unexpanded, so
// the tool expands those of --each and --check itself; "/?" asks for help;
// and brennick-each.exe, the same program under a second name, converts
// every scenario it is given, as when files are dropped on it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/messages.h"
#include "expected_output.h"
#include "fixtures.h"
#include "process.h"
#include "reference_conversion.h"
#include "scratch.h"
#include "windows_console.h"

namespace brennick {
namespace {

using Files = std::map<std::string, std::string>;

std::string scenario(unsigned seed) { return smallScenario(seed, 100); }

// A folder of scenarios, a list beside them and other files, and a
// scenario in the folder the program starts in.
Files startingFiles() {
  return {{"maps/war1.scn", scenario(1)},     {"maps/war2.scn", scenario(2)},
          {"maps/war10.scn", scenario(3)},    {"maps/labels.txt", kList},
          {"maps/notes.txt", "war3.scn\r\n"}, {"top.scn", scenario(4)}};
}

// The starting files with those named converted, and the list rewritten
// when any of maps/ is.
Files afterConverting(const std::set<std::string>& converted) {
  Files files = startingFiles();
  for (auto& [name, bytes] : files) {
    if (converted.count(name) != 0) bytes = *referenceConvert(bytes);
    if (name == "maps/labels.txt") {
      for (const std::string& other : converted) {
        if (other.rfind("maps/", 0) == 0) bytes = kRewritten;
      }
    }
  }
  files["maps"] = "<dir>";
  return files;
}

struct Invocation {
  const char* name;
  std::string program;
  std::vector<std::string> arguments;
  std::string said;  // after the banner
  int exitStatus;
  std::set<std::string> converted;
};

void expectInvocations(const std::vector<Invocation>& cases) {
  for (const Invocation& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory dir;
    for (const auto& [name, bytes] : startingFiles()) dir.write(name, bytes);
    const ProcessResult run = runProcess(c.program, c.arguments, dir.path().string());
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.output, consoleText(kBanner + c.said));
    EXPECT_EQ(snapshot(dir.path()), afterConverting(c.converted));
  }
}

// Only the last part of an argument holds wildcards; the names that match
// in any letter case are converted in the order of their names, each found
// from the folder the program started in. The list, rewritten with the
// first scenario, is a new file under its name: the next scenario finds it
// converted and says so, and later ones have been told.
TEST(WindowsEachTest, WildcardsAreExpandedByTheTool) {
  const std::string war1 = scenarioLine("war1.scn") + kTerminated;
  // The list the first run rewrote is the invocation's: later runs say
  // nothing of it.
  const std::string war2 = scenarioLine("war2.scn") + kTerminated;
  const std::string war10 = scenarioLine("war10.scn") + kTerminated;
  expectInvocations({
      {"every scenario of a folder",
       BRENNICK_EXECUTABLE,
       {"--each", "maps\\*.scn"},
       war1 + war10 + scenarioLine("war2.scn") + kTerminated + "Converted 3 of 3 scenarios\n",
       0,
       {"maps/war1.scn", "maps/war10.scn", "maps/war2.scn"}},
      {"one character",
       BRENNICK_EXECUTABLE,
       {"--each", "maps/war?.scn"},
       war1 + war2 + "Converted 2 of 2 scenarios\n",
       0,
       {"maps/war1.scn", "maps/war2.scn"}},
      {"in capitals",
       BRENNICK_EXECUTABLE,
       {"--each", "maps\\WAR?.SCN"},
       war1 + war2 + "Converted 2 of 2 scenarios\n",
       0,
       {"maps/war1.scn", "maps/war2.scn"}},
      {"a folder, then the starting folder",
       BRENNICK_EXECUTABLE,
       {"--each", "maps\\war1", "*.scn"},
       "In maps:\n" + war1 + "In .:\n" + scenarioLine("top.scn") + kTerminated +
           "Converted 2 of 2 scenarios\n",
       0,
       {"maps/war1.scn", "top.scn"}},
      {"nothing matches",
       BRENNICK_EXECUTABLE,
       {"--each", "maps\\*.xyz"},
       scenarioLine("*.xyz") + "Error! Unable to find *.xyz file\n" +
           "Converted 0 of 1 scenario\n" + "Not converted: maps\\*.xyz\n",
       failureExitStatus(),
       {}},
      {"told, not converted",
       BRENNICK_EXECUTABLE,
       {"--check", "maps\\war?.scn"},
       "maps\\war1.scn: version 44, ready to convert\nmaps\\labels.txt: will be rewritten\n"
       "maps\\war2.scn: version 44, ready to convert\n",
       0,
       {}},
  });
}

// "/?" is cmd's way to ask for help, and alone as -h is; the help points
// to the README beside the program.
TEST(WindowsEachTest, SlashQuestionMarkAsksForHelp) {
  expectInvocations({
      {"alone",
       BRENNICK_EXECUTABLE,
       {"/?"},
       std::string(messages::kUsage) + messages::kHelp + messages::kHelpReadme,
       0,
       {}},
      {"with a scenario",
       BRENNICK_EXECUTABLE,
       {"/?", "top"},
       messages::format(messages::kAlone, {"/?"}) + messages::kUsage,
       failureExitStatus(),
       {}},
  });
}

// brennick-each.exe works as --each, wildcards and all.
TEST(WindowsEachTest, TheSecondProgramConvertsEachScenario) {
  expectInvocations({
      {"two scenarios",
       BRENNICK_EACH_EXECUTABLE,
       {"top", "maps\\war2.scn"},
       "In .:\n" + scenarioLine("top.scn") + kTerminated + "In maps:\n" + scenarioLine("war2.scn") +
           kTerminated + "Converted 2 of 2 scenarios\n",
       0,
       {"top.scn", "maps/war2.scn"}},
      {"wildcards",
       BRENNICK_EACH_EXECUTABLE,
       {"maps\\war?.scn"},
       scenarioLine("war1.scn") + kTerminated + scenarioLine("war2.scn") + kTerminated +
           "Converted 2 of 2 scenarios\n",
       0,
       {"maps/war1.scn", "maps/war2.scn"}},
      {"nothing given", BRENNICK_EACH_EXECUTABLE, {}, kUsage, failureExitStatus(), {}},
  });
}

}  // namespace
}  // namespace brennick
