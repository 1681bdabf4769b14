// The built executable, run in scratch directories as a user would run it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "expected_output.h"
#include "process.h"
#include "reference_conversion.h"
#include "scenario_fixture.h"
#include "scratch.h"

namespace brennick {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using Entry = Files::value_type;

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
  EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") + kTerminated));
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
  EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") + kTerminated));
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
  EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") +
                                    "Error! Unable to rewrite labels.txt file\n" + kTerminated));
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
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") + kTerminated));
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
    EXPECT_EQ(run.output, consoleText(c.output));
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
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine(shown) + c.message));
    EXPECT_EQ(snapshot(dir.path()), c.after);
  }
}

TEST_F(EndToEndTest, DirectoriesWhereFilesShouldBe) {
  fs::create_directories(scratch.path() / "war1.scn");
  ProcessResult run = brennick({"war1"});
  EXPECT_EQ(run.exitStatus, failureExitStatus());
  EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") +
                                    "Error! Unable to find war1.scn file\n"));

  ScratchDirectory other;
  other.write("war1.scn", source);
  fs::create_directories(other.path() / "out.scn");
  run = runProcess(BRENNICK_EXECUTABLE, {"war1"}, other.path().string());
  EXPECT_EQ(run.exitStatus, failureExitStatus());
  EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") +
                                    "Error! Unable to create out.scn file\n"));
  EXPECT_EQ(snapshot(other.path()), (Files{Entry{"war1.scn", source}, Entry{"out.scn", "<dir>"}}));
}

TEST_F(EndToEndTest, WorkingFilesThatAreTheirInputsThroughALinkAreRefused) {
  ProcessResult run;
#ifndef _WIN32
  // Creating symbolic links on Windows needs a privilege that tests do not
  // have.
  scratch.write("war1.scn", source);
  fs::create_symlink("war1.scn", scratch.path() / "out.scn");
  run = brennick({"war1"});
  EXPECT_EQ(run.exitStatus, failureExitStatus());
  EXPECT_EQ(run.output,
            consoleText(kBanner + scenarioLine("war1.scn") +
                        "Error! war1.scn cannot be converted: out.scn is the working file\n"));
  EXPECT_EQ(snapshot(scratch.path()),
            (Files{Entry{"war1.scn", source}, Entry{"out.scn", "-> war1.scn"}}));

  ScratchDirectory labels;
  labels.write("war1.scn", source);
  labels.write("labels.txt", kList);
  fs::create_symlink("labels.txt", labels.path() / "outlabels2.txt");
  run = runProcess(BRENNICK_EXECUTABLE, {"war1"}, labels.path().string());
  EXPECT_EQ(run.exitStatus, failureExitStatus());
  EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") +
                                    "Error! Unable to rewrite labels.txt file\n" + kTerminated));
  EXPECT_EQ(snapshot(labels.path()),
            (Files{Entry{"war1.scn", converted}, Entry{"labels.txt", kList},
                   Entry{"outlabels2.txt", "-> labels.txt"}}));
#endif

  ScratchDirectory hard;
  hard.write("war1.scn", source);
  fs::create_hard_link(hard.path() / "war1.scn", hard.path() / "out.scn");
  run = runProcess(BRENNICK_EXECUTABLE, {"war1"}, hard.path().string());
  EXPECT_EQ(run.exitStatus, failureExitStatus());
  EXPECT_EQ(snapshot(hard.path()), (Files{Entry{"war1.scn", source}, Entry{"out.scn", source}}));
}

#ifdef _WIN32
std::string windowsPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// The drive of an absolute Windows path, such as "C:".
std::string driveOf(const fs::path& path) { return path.string().substr(0, 2); }

TEST_F(EndToEndTest, WindowsArgumentsWithDrivesAndBackslashes) {
  // Beside the test program, which wine shows on drive Z:, while the runs
  // start in a directory on the drive of the temporary files (C: under
  // wine).
  const ScratchDirectory elsewhere{fs::path(BRENNICK_TEST_BINARY_DIR)};
  const struct {
    const char* name;
    std::string argument;
    const ScratchDirectory& where;
    std::string file;
  } cases[] = {
      {"absolute, another drive",
       (elsewhere.path() / "maps" / "war1.scn").make_preferred().string(), elsewhere,
       "maps/war1.scn"},
      {"absolute, another drive, slashes",
       (elsewhere.path() / "maps" / "war1.scn").generic_string(), elsewhere, "maps/war1.scn"},
      {"absolute, this drive", (scratch.path() / "maps" / "war1").make_preferred().string(),
       scratch, "maps/war1.scn"},
      {"relative, backslashes", "maps\\old\\war1.scn", scratch, "maps/old/war1.scn"},
      {"drive without a directory", driveOf(scratch.path()) + "war1", scratch, "war1.scn"},
      {"drive and a relative directory", driveOf(scratch.path()) + "maps\\war1", scratch,
       "maps/war1.scn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.argument);
    c.where.write(c.file, source);
    c.where.write("maps/other.scn", source);
    const ProcessResult run = brennick({c.argument});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") + kTerminated));
    EXPECT_EQ(readFile(c.where.path() / c.file), converted);
    EXPECT_EQ(readFile(c.where.path() / "maps" / "other.scn"), source);
    EXPECT_FALSE(fs::exists(c.where.path() / fs::path(c.file).parent_path() / "out.scn"));
    fs::remove(c.where.path() / c.file);
  }
  EXPECT_EQ(snapshot(elsewhere.path()),
            (Files{Entry{"maps", "<dir>"}, Entry{"maps/other.scn", source}}));
  EXPECT_EQ(snapshot(scratch.path()), (Files{Entry{"maps", "<dir>"}, Entry{"maps/old", "<dir>"},
                                             Entry{"maps/other.scn", source}}));
}

// The file system ignores letter case, so the working file is "out.scn" in
// any case.
TEST_F(EndToEndTest, WorkingFileInAnyLetterCase) {
  for (const std::string name : {"OUT.SCN", "Out.scn", "out.SCN"}) {
    SCOPED_TRACE(name);
    ScratchDirectory dir;
    dir.write(name, source);
    ProcessResult run = runProcess(BRENNICK_EXECUTABLE, {name}, dir.path().string());
    EXPECT_EQ(run.exitStatus, failureExitStatus());
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine(name) + "Error! " + name +
                                      " cannot be converted: out.scn is the working file\n"));
    EXPECT_EQ(snapshot(dir.path()), (Files{Entry{name, source}}));

    // A stale working file of another case is emptied, used and deleted.
    dir.write("war1.scn", source);
    run = runProcess(BRENNICK_EXECUTABLE, {"war1"}, dir.path().string());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(snapshot(dir.path()), (Files{Entry{"war1.scn", converted}}));
  }
}

// The scenario and the label list are found in any letter case and keep
// their names: the converted copies are written into the files themselves.
TEST_F(EndToEndTest, NamesInAnyLetterCaseAreConvertedInPlace) {
  scratch.write("maps/WAR1.SCN", source);
  scratch.write("maps/Labels.TXT", kList);
  const ProcessResult run = brennick({"maps\\war1"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") + kTerminated));
  EXPECT_EQ(snapshot(scratch.path()),
            (Files{Entry{"maps", "<dir>"}, Entry{"maps/WAR1.SCN", converted},
                   Entry{"maps/Labels.TXT", kRewritten}}));
}

// What a batch file sees: cmd.exe shows the status as a signed number.
TEST_F(EndToEndTest, FailureExitStatusAsCmdShowsIt) {
  const char* const cmd = std::getenv("ComSpec");
  ASSERT_NE(cmd, nullptr);
  const ProcessResult run =
      runProcess(cmd, {"/v:on", "/c", windowsPath(BRENNICK_EXECUTABLE) + " & echo !ERRORLEVEL!"},
                 scratch.path().string());
  EXPECT_EQ(run.output, consoleText(kBanner + kUsage + "-1\n"));
}

#endif

}  // namespace
}  // namespace brennick
