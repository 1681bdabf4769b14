// The built executable, run in scratch directories as a user would run it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "process.h"
#include "reference_conversion.h"
#include "scenario_fixture.h"
#include "scratch.h"

namespace brennick {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using Entry = Files::value_type;

const std::string kBanner =
    "Brennick V1.0\n"
    "Converts Ixol scenarios from format version 44 to version 40\n";
const std::string kUsage =
    "Usage: Brennick <nomefile> \n"
    "where <nomefile> is the name of Ixol scenario to convert\n";
const std::string kTerminated = "Conversion Terminated\n";

std::string scenarioLine(const std::string& name) { return "Ixol Scenario File: " + name + "\n"; }

class EndToEndTest : public testing::Test {
 protected:
  EndToEndTest() {
    ScenarioFixture fixture;
    fixture.tableACount = 4;
    fixture.tableBCount = 3;
    fixture.widthWord = 201;
    fixture.heightWord = 3;
    fixture.variableLength = 777;
    source = makeScenario(fixture);
    converted = *referenceConvert(source);
  }

  ProcessResult brennick(const std::vector<std::string>& arguments) {
    return runProcess(BRENNICK_EXECUTABLE, arguments, scratch.path().string());
  }

  ScratchDirectory scratch;
  std::string source;
  std::string converted;
};

TEST_F(EndToEndTest, ConvertsAScenarioInADirectoryNamedRelatively) {
  scratch.write("maps/war1.scn", source);
  scratch.write("maps/other.scn", source);
  const ProcessResult run = brennick({"maps/war1"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, kBanner + scenarioLine("war1.scn") + kTerminated);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(snapshot(scratch.path()),
            (Files{Entry{"maps", "<dir>"}, Entry{"maps/war1.scn", converted},
                   Entry{"maps/other.scn", source}}));
}

const std::string kList =
    "Ixol labels\r\n@STRINGHEAP\r\n20000\r\nheap\r\n@LABELS\r\n0412\r\nL1 3 4\n"
    "Rename Default Values\r\nleft behind\r\n";
const std::string kRewritten =
    "@STRINGHEAP\r\n16368\r\nheap\r\n@LABELS\r\n6062\r\nL1 3 4\r\n"
    "Rename Default Values\r\n\r\n";

TEST_F(EndToEndTest, RewritesTheLabelListBesideTheScenario) {
  scratch.write("maps/war1.scn", source);
  scratch.write("maps/labels.txt", kList);
  scratch.write("labels.txt", kList);
  const ProcessResult run = brennick({"maps/war1"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, kBanner + scenarioLine("war1.scn") + kTerminated);
  EXPECT_EQ(snapshot(scratch.path()),
            (Files{Entry{"maps", "<dir>"}, Entry{"maps/war1.scn", converted},
                   Entry{"maps/labels.txt", kRewritten}, Entry{"labels.txt", kList}}));
}

TEST_F(EndToEndTest, LabelListThatCannotBeRewrittenIsKeptAndFailsTheRun) {
  scratch.write("war1.scn", source);
  scratch.write("labels.txt", kList);
  fs::create_directories(scratch.path() / "outlabels2.txt");
  const ProcessResult run = brennick({"war1"});
  EXPECT_EQ(run.exitStatus, failureExitStatus());
  EXPECT_EQ(run.output, kBanner + scenarioLine("war1.scn") +
                            "Error! Unable to rewrite labels.txt file\n" + kTerminated);
  EXPECT_EQ(snapshot(scratch.path()),
            (Files{Entry{"war1.scn", converted}, Entry{"labels.txt", kList},
                   Entry{"outlabels2.txt", "<dir>"}}));
}

TEST_F(EndToEndTest, AbsoluteAndBackslashArgumentsNameTheSameFile) {
  for (const std::string& argument :
       {(scratch.path() / "maps" / "war1.scn").string(), std::string("maps\\war1.scn")}) {
    SCOPED_TRACE(argument);
    scratch.write("maps/war1.scn", source);
    const ProcessResult run = brennick({argument});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, kBanner + scenarioLine("war1.scn") + kTerminated);
    EXPECT_EQ(snapshot(scratch.path()),
              (Files{Entry{"maps", "<dir>"}, Entry{"maps/war1.scn", converted}}));
  }
}

TEST_F(EndToEndTest, UsageHelpAndVersion) {
  scratch.write("war1.scn", source);
  const struct {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string output;
  } cases[] = {
      {{}, failureExitStatus(), kBanner + kUsage},
      {std::vector<std::string>{"war1", "war1"}, failureExitStatus(), kBanner + kUsage},
      {{"--help"}, 0, kBanner + kUsage},
      {{"--version"}, 0, kBanner},
  };
  for (const auto& c : cases) {
    const ProcessResult run = brennick(c.arguments);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.output, c.output);
  }
  EXPECT_EQ(snapshot(scratch.path()), (Files{Entry{"war1.scn", source}}));
}

TEST_F(EndToEndTest, FailuresReportAndChangeNothing) {
  std::string version40 = source;
  version40[10] = 40;
  // One byte short of what the counts and the grid claim.
  const std::string truncated = source.substr(0, 16679 + 13 * 100 * 3 + 32 * 4 + 88 * 3 - 1);
  const struct {
    const char* name;
    Files before;
    std::string argument;
    std::string message;
    Files after;
  } cases[] = {
      {"missing",
       {Entry{"labels.txt", "x\r\n"}},
       "war1",
       "Error! Unable to find war1.scn file\n",
       {Entry{"labels.txt", "x\r\n"}}},
      {"missing directory",
       {Entry{"war1.scn", source}},
       "maps/war1",
       "Error! Unable to find war1.scn file\n",
       {Entry{"war1.scn", source}}},
      {"not a scenario",
       {Entry{"war1.scn", version40}, Entry{"labels.txt", "a\r\nb\r\n"}},
       "war1",
       "Error converting war1.scn SCN file\nprobably file is not an Ixol scenario\n",
       {Entry{"war1.scn", version40}, Entry{"labels.txt", "a\r\nb\r\n"}, Entry{"out.scn", ""}}},
      {"empty scenario",
       {Entry{"war1.scn", ""}},
       "war1",
       "Error converting war1.scn SCN file\nprobably file is not an Ixol scenario\n",
       {Entry{"war1.scn", ""}, Entry{"out.scn", ""}}},
      {"truncated scenario",
       {Entry{"war1.scn", truncated}},
       "war1",
       "Error converting war1.scn SCN file\nprobably file is not an Ixol scenario\n",
       {Entry{"war1.scn", truncated}, Entry{"out.scn", ""}}},
      {"scenario named out.scn",
       {Entry{"out.scn", source}},
       "out",
       "Error! out.scn cannot be converted: out.scn is the working file\n",
       {Entry{"out.scn", source}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    for (const auto& [name, bytes] : c.before) dir.write(name, bytes);
    const ProcessResult run = runProcess(BRENNICK_EXECUTABLE, {c.argument}, dir.path().string());
    const std::string shown = c.argument == "out" ? "out.scn" : "war1.scn";
    EXPECT_EQ(run.exitStatus, failureExitStatus());
    EXPECT_EQ(run.output, kBanner + scenarioLine(shown) + c.message);
    EXPECT_EQ(snapshot(dir.path()), c.after);
  }
}

TEST_F(EndToEndTest, DirectoriesWhereFilesShouldBe) {
  fs::create_directories(scratch.path() / "war1.scn");
  ProcessResult run = brennick({"war1"});
  EXPECT_EQ(run.exitStatus, failureExitStatus());
  EXPECT_EQ(run.output,
            kBanner + scenarioLine("war1.scn") + "Error! Unable to find war1.scn file\n");

  ScratchDirectory other;
  other.write("war1.scn", source);
  fs::create_directories(other.path() / "out.scn");
  run = runProcess(BRENNICK_EXECUTABLE, {"war1"}, other.path().string());
  EXPECT_EQ(run.exitStatus, failureExitStatus());
  EXPECT_EQ(run.output,
            kBanner + scenarioLine("war1.scn") + "Error! Unable to create out.scn file\n");
  EXPECT_EQ(snapshot(other.path()), (Files{Entry{"war1.scn", source}, Entry{"out.scn", "<dir>"}}));
}

#ifndef _WIN32
TEST_F(EndToEndTest, WorkingFilesThatAreTheirInputsThroughALinkAreRefused) {
  scratch.write("war1.scn", source);
  fs::create_symlink("war1.scn", scratch.path() / "out.scn");
  ProcessResult run = brennick({"war1"});
  EXPECT_EQ(run.exitStatus, failureExitStatus());
  EXPECT_EQ(run.output, kBanner + scenarioLine("war1.scn") +
                            "Error! war1.scn cannot be converted: out.scn is the working file\n");
  EXPECT_EQ(snapshot(scratch.path()),
            (Files{Entry{"war1.scn", source}, Entry{"out.scn", "-> war1.scn"}}));

  ScratchDirectory labels;
  labels.write("war1.scn", source);
  labels.write("labels.txt", kList);
  fs::create_symlink("labels.txt", labels.path() / "outlabels2.txt");
  run = runProcess(BRENNICK_EXECUTABLE, {"war1"}, labels.path().string());
  EXPECT_EQ(run.exitStatus, failureExitStatus());
  EXPECT_EQ(run.output, kBanner + scenarioLine("war1.scn") +
                            "Error! Unable to rewrite labels.txt file\n" + kTerminated);
  EXPECT_EQ(snapshot(labels.path()),
            (Files{Entry{"war1.scn", converted}, Entry{"labels.txt", kList},
                   Entry{"outlabels2.txt", "-> labels.txt"}}));

  ScratchDirectory hard;
  hard.write("war1.scn", source);
  fs::create_hard_link(hard.path() / "war1.scn", hard.path() / "out.scn");
  run = runProcess(BRENNICK_EXECUTABLE, {"war1"}, hard.path().string());
  EXPECT_EQ(run.exitStatus, failureExitStatus());
  EXPECT_EQ(snapshot(hard.path()), (Files{Entry{"war1.scn", source}, Entry{"out.scn", source}}));
}
#endif

}  // namespace
}  // namespace brennick
