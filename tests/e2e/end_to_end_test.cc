// The built executable, run in scratch directories as a user would run it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "expected_output.h"
#include "fixtures.h"
#include "process.h"
#include "reference_conversion.h"
#include "scenario_fixture.h"
#include "scenario_name.h"
#include "scratch.h"

namespace brennick {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using Entry = Files::value_type;

// A run in a folder of its own: the files it starts with, what the tool
// says after the scenario file line (unchecked when absent) and every file
// it leaves. Among the files to start with, "<dir>" makes a directory,
// "-> target" a symbolic link and "=> name" a second name of the file
// `name` (a hard link).
struct FolderCase {
  const char* name;
  Files before;
  std::string argument;
  int exitStatus;
  std::optional<std::string> said;
  Files after;
};

void plant(const ScratchDirectory& dir, const Files& files) {
  for (const auto& [name, bytes] : files) {
    if (bytes == "<dir>") {
      fs::create_directories(dir.path() / name);
    } else if (bytes.rfind("-> ", 0) == 0) {
      fs::create_symlink(bytes.substr(3), dir.path() / name);
    } else if (bytes.rfind("=> ", 0) != 0) {
      dir.write(name, bytes);
    }
  }
  for (const auto& [name, bytes] : files) {
    if (bytes.rfind("=> ", 0) == 0) {
      fs::create_hard_link(dir.path() / bytes.substr(3), dir.path() / name);
    }
  }
}

void expectRun(const FolderCase& c) {
  const ScratchDirectory dir;
  plant(dir, c.before);
  const ProcessResult run = runProcess(BRENNICK_EXECUTABLE, {c.argument}, dir.path().string());
  EXPECT_EQ(run.exitStatus, c.exitStatus);
  if (c.said) {
    const std::string said =
        consoleText(kBanner + scenarioLine(scenarioName(c.argument)) + *c.said);
    EXPECT_EQ(run.output, withReasons(said, run.output));
  }
  if (c.exitStatus == 0) {
    EXPECT_EQ(run.errors, "");
  }
  EXPECT_EQ(snapshot(dir.path()), c.after);
}

class EndToEndTest : public testing::Test {
 protected:
  // The values matter: some rows cut the file by the sizes they give.
  EndToEndTest()
      : source(makeScenario(scenarioFixture(4, 3, 201, 3, 777))),
        converted(*referenceConvert(source)) {}

  ProcessResult brennick(const std::vector<std::string>& arguments) {
    return runProcess(BRENNICK_EXECUTABLE, arguments, scratch.path().string());
  }

  ScratchDirectory scratch;
  std::string source;
  std::string converted;
};

TEST_F(EndToEndTest, ConvertsInPlace) {
  // By design a source cut by less than its variable block is a valid source
  // with a shorter one.
  const std::string cut = source.substr(0, source.size() - 777);
  const FolderCase cases[] = {
      {"in a directory named relatively",
       {Entry{"maps/war1.scn", source}, Entry{"maps/other.scn", source}},
       "maps/war1",
       0,
       kTerminated,
       {Entry{"maps", "<dir>"}, Entry{"maps/war1.scn", converted},
        Entry{"maps/other.scn", source}}},
      {"named with backslashes",
       {Entry{"maps/war1.scn", source}},
       "maps\\war1.scn",
       0,
       kTerminated,
       {Entry{"maps", "<dir>"}, Entry{"maps/war1.scn", converted}}},
      {"the label list beside the scenario",
       {Entry{"maps/war1.scn", source}, Entry{"maps/labels.txt", kList},
        Entry{"labels.txt", kList}},
       "maps/war1",
       0,
       kTerminated,
       {Entry{"maps", "<dir>"}, Entry{"maps/war1.scn", converted},
        Entry{"maps/labels.txt", kRewritten}, Entry{"labels.txt", kList}}},
      {"cut within its variable block",
       {Entry{"war1.scn", cut}},
       "war1",
       0,
       kTerminated,
       {Entry{"war1.scn", *referenceConvert(cut)}}},
#ifndef _WIN32
      // The file a link leads to is converted beside itself, and the link
      // stays a link; the list is the one beside the link.
      {"a link to a scenario in another folder",
       {Entry{"store/war1.scn", source}, Entry{"maps/war1.scn", "-> ../store/war1.scn"},
        Entry{"maps/labels.txt", kList}},
       "maps/war1",
       0,
       kTerminated,
       {Entry{"maps", "<dir>"}, Entry{"maps/war1.scn", "-> ../store/war1.scn"},
        Entry{"maps/labels.txt", kRewritten}, Entry{"store", "<dir>"},
        Entry{"store/war1.scn", converted}}},
      // Found in another letter case, a link leads the same way.
      {"a list found in another letter case that is a link",
       {Entry{"war1.scn", source}, Entry{"Labels.txt", "-> real.txt"}, Entry{"real.txt", kList}},
       "war1",
       0,
       kTerminated,
       {Entry{"war1.scn", converted}, Entry{"Labels.txt", "-> real.txt"},
        Entry{"real.txt", kRewritten}}},
#endif
      // Not rewritten as a list.
      {"scenario named like the label list",
       {Entry{"labels.txt", source}},
       "labels.txt",
       0,
       kTerminated,
       {Entry{"labels.txt", converted}}},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectRun(c);
  }
}

TEST_F(EndToEndTest, AbsoluteArgumentNamesTheFile) {
  scratch.write("maps/war1.scn", source);
  const ProcessResult run = brennick({(scratch.path() / "maps" / "war1.scn").string()});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") + kTerminated));
  EXPECT_EQ(snapshot(scratch.path()),
            (Files{Entry{"maps", "<dir>"}, Entry{"maps/war1.scn", converted}}));
}

TEST_F(EndToEndTest, UsageHelpAndVersion) {
  scratch.write("war1.scn", source);
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int exitStatus;
    std::string output;
  } cases[] = {
      {"no arguments", {}, failureExitStatus(), kBanner + kUsage},
      {"two names", {"war1", "war1"}, failureExitStatus(), kBanner + kUsage},
      {"unknown option",
       {"-x", "war1"},
       failureExitStatus(),
       kBanner + "Error! Unknown option -x\n" + kUsage},
      {"help", {"--help"}, 0, kBanner + kUsage + kHelp},
      {"help as cmd asks for it", {"/?"}, 0, kBanner + kUsage + kHelp},
      {"version", {"--version"}, 0, kBanner + kCopyrightAndLicence},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult run = brennick(c.arguments);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.output, consoleText(c.output));
  }
  EXPECT_EQ(snapshot(scratch.path()), (Files{Entry{"war1.scn", source}}));
}

TEST_F(EndToEndTest, FailuresReportAndLeaveTheFilesTheySay) {
  std::string version40 = source;
  version40[10] = 40;
  // One byte short of what the counts and the grid claim.
  const std::string truncated = source.substr(0, 16679 + 13 * 100 * 3 + 32 * 4 + 88 * 3 - 1);
  const int failed = failureExitStatus();
  const std::string unableToRewrite = "Error! Unable to rewrite labels.txt file\n" + kTerminated;
  // What no run makes has a working file's name.
  const std::string notMadeHere =
      "  out.scn is no file this tool made; move it away, then run again\n";
  const std::string listNotMadeHere = "Error! Unable to rewrite labels.txt file\n" + kReason +
                                      "  outlabels2.txt is no file this tool made; move it away, "
                                      "then run again\n" +
                                      kTerminated;
  const FolderCase cases[] = {
      {"missing",
       {Entry{"labels.txt", "x\r\n"}},
       "war1",
       failed,
       "Error! Unable to find war1.scn file\n",
       {Entry{"labels.txt", "x\r\n"}}},
      // The command that finishes the list names the scenario as the
      // argument gives its folder, in quotes where a shell would split it.
      {"converted already in a folder whose list is not",
       {Entry{"my maps/war1.scn", converted}, Entry{"my maps/labels.txt", kList}},
       "my maps/war1",
       failed,
       "Error converting war1.scn SCN file\nprobably file is not an Ixol scenario\n"
       "war1.scn is already in format version 40\n"
       "labels.txt is not converted yet; brennick --each \"my maps/war1.scn\" rewrites it\n",
       {Entry{"my maps", "<dir>"}, Entry{"my maps/labels.txt", kList}, Entry{"my maps/out.scn", ""},
        Entry{"my maps/war1.scn", converted}}},
      {"missing directory",
       {Entry{"war1.scn", source}},
       "maps/war1",
       failed,
       "Error! Unable to find war1.scn file\n" + kReason,
       {Entry{"war1.scn", source}}},
      {"not a scenario",
       {Entry{"war1.scn", version40}, Entry{"labels.txt", "a\r\nb\r\n"}},
       "war1",
       failed,
       "Error converting war1.scn SCN file\nprobably file is not an Ixol scenario\n"
       "war1.scn is already in format version 40\n",
       {Entry{"war1.scn", version40}, Entry{"labels.txt", "a\r\nb\r\n"}, Entry{"out.scn", ""}}},
      {"empty scenario",
       {Entry{"war1.scn", ""}},
       "war1",
       failed,
       "Error converting war1.scn SCN file\nprobably file is not an Ixol scenario\n",
       {Entry{"war1.scn", ""}, Entry{"out.scn", ""}}},
      {"truncated scenario",
       {Entry{"war1.scn", truncated}},
       "war1",
       failed,
       "Error converting war1.scn SCN file\nprobably file is not an Ixol scenario\n",
       {Entry{"war1.scn", truncated}, Entry{"out.scn", ""}}},
      {"scenario named out.scn",
       {Entry{"out.scn", source}},
       "out",
       failed,
       "Error! out.scn cannot be converted: out.scn is the working file\n",
       {Entry{"out.scn", source}}},
      {"scenario is a directory",
       {Entry{"war1.scn", "<dir>"}},
       "war1",
       failed,
       "Error! Unable to find war1.scn file\n",
       {Entry{"war1.scn", "<dir>"}}},
      {"working file is a directory",
       {Entry{"war1.scn", source}, Entry{"out.scn", "<dir>"}},
       "war1",
       failed,
       "Error! Unable to create out.scn file\n" + kReason + notMadeHere,
       {Entry{"war1.scn", source}, Entry{"out.scn", "<dir>"}}},
      // The scenario is converted; the list is kept and fails the run.
      {"label working file is a directory",
       {Entry{"war1.scn", source}, Entry{"labels.txt", kList}, Entry{"outlabels2.txt", "<dir>"}},
       "war1",
       failed,
       listNotMadeHere,
       {Entry{"war1.scn", converted}, Entry{"labels.txt", kList},
        Entry{"outlabels2.txt", "<dir>"}}},
      {"label list is a directory",
       {Entry{"war1.scn", source}, Entry{"labels.txt", "<dir>"}},
       "war1",
       failed,
       unableToRewrite,
       {Entry{"war1.scn", converted}, Entry{"labels.txt", "<dir>"}}},
      // No phase empties a file of the other.
      {"scenario named like the label working file",
       {Entry{"outlabels2.txt", source}, Entry{"labels.txt", kList}},
       "outlabels2.txt",
       failed,
       unableToRewrite,
       {Entry{"outlabels2.txt", converted}, Entry{"labels.txt", kList}}},
      {"working file is the label list by a hard link",
       {Entry{"war1.scn", source}, Entry{"labels.txt", kList}, Entry{"out.scn", "=> labels.txt"}},
       "war1",
       failed,
       "Error! Unable to create out.scn file\n" + kReason,
       {Entry{"war1.scn", source}, Entry{"labels.txt", kList}, Entry{"out.scn", kList}}},
      // Working files that are their inputs through a link are refused.
      {"working file is the scenario by a hard link",
       {Entry{"war1.scn", source}, Entry{"out.scn", "=> war1.scn"}},
       "war1",
       failed,
       std::nullopt,
       {Entry{"war1.scn", source}, Entry{"out.scn", source}}},
#ifndef _WIN32
      // Creating symbolic links on Windows needs a privilege that tests do
      // not have.
      {"working file links to the scenario",
       {Entry{"war1.scn", source}, Entry{"out.scn", "-> war1.scn"}},
       "war1",
       failed,
       "Error! war1.scn cannot be converted: out.scn is the working file\n",
       {Entry{"war1.scn", source}, Entry{"out.scn", "-> war1.scn"}}},
      {"label working file links to the list",
       {Entry{"war1.scn", source}, Entry{"labels.txt", kList},
        Entry{"outlabels2.txt", "-> labels.txt"}},
       "war1",
       failed,
       unableToRewrite,
       {Entry{"war1.scn", converted}, Entry{"labels.txt", kList},
        Entry{"outlabels2.txt", "-> labels.txt"}}},
      // A link that leads nowhere is not the input; it cannot be created
      // either.
      {"working file links to itself",
       {Entry{"war1.scn", source}, Entry{"out.scn", "-> out.scn"}},
       "war1",
       failed,
       "Error! Unable to create out.scn file\n" + kReason,
       {Entry{"war1.scn", source}, Entry{"out.scn", "-> out.scn"}}},
#endif
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectRun(c);
  }
}

std::string randomBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

struct HostileCase {
  std::string name;
  std::string file;
};

// Scenario files cut at every block boundary, with counts and grid words that
// claim more than the file holds, and random bytes.
std::vector<HostileCase> hostileScenarios() {
  // A = 3, B = 2, W = 4, H = 3, V = 600: every cut below removes more than
  // the 600 bytes of the variable block, so none leaves a smaller valid one.
  const std::string s = smallScenario(1, 600);
  const size_t g = 13716 + 13 * 4 * 3;
  const size_t p = g + 600 + 1024;
  std::vector<HostileCase> cases = {
      {"cut in the header", s.substr(0, 1000)},
      {"cut after the header", s.substr(0, 2280)},
      {"cut after the first fixed record", s.substr(0, 3708)},
      {"cut after the fixed records", s.substr(0, 13702)},
      {"cut after the width word", s.substr(0, 13704)},
      {"cut after the grid header", s.substr(0, 13716)},
      {"cut after the grid", s.substr(0, g)},
      {"cut after the variable block", s.substr(0, g + 600)},
      {"cut after the middle block", s.substr(0, p)},
      {"cut after table A", s.substr(0, p + size_t{32} * 3)},
      {"cut after table B", s.substr(0, p + size_t{32} * 3 + size_t{88} * 2)},
      {"cut in the tail, 601 bytes short", s.substr(0, s.size() - 601)},
      // 19 more table-A records need 608 bytes, 8 more than the variable
      // block has.
      {"table A claims 19 records too many", withWord(s, 58, 3 + 19)},
      {"table A claims 65535", withWord(s, 58, 65535)},
      {"table B claims 65535", withWord(s, 60, 65535)},
      {"width word claims 65535", withWord(s, 13702, 65535)},
      {"height claims 65535", withWord(s, 13704, 65535)},
  };
  // 13·5284·62525 = 2^32 + 4: in 32 bits the grid would be the file's last 4
  // bytes.
  ScenarioFixture small;
  small.variableLength = 4;
  cases.push_back({"grid size wraps 32 bits",
                   withWord(withWord(makeScenario(small), 13702, 10568), 13704, 62525)});
  cases.push_back({"random bytes", randomBytes(5000, 1)});
  std::string random44 = randomBytes(20000, 2);
  random44[10] = 44;
  cases.push_back({"random bytes with version byte 44", random44});
  return cases;
}

TEST_F(EndToEndTest, HostileScenariosAreRefusedAndChangeNothing) {
  for (const HostileCase& c : hostileScenarios()) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(referenceConvert(c.file).has_value());
    ScratchDirectory dir;
    dir.write("war1.scn", c.file);
    dir.write("labels.txt", kList);
    const ProcessResult run = runProcess(BRENNICK_EXECUTABLE, {"war1"}, dir.path().string());
    EXPECT_EQ(run.exitStatus, failureExitStatus());
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") +
                                      "Error converting war1.scn SCN file\n"
                                      "probably file is not an Ixol scenario\n"));
    EXPECT_EQ(snapshot(dir.path()),
              (Files{Entry{"war1.scn", c.file}, Entry{"labels.txt", kList}, Entry{"out.scn", ""}}));
  }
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

    // A working file of another case that holds data it cannot prove is
    // left alone (a copy of the scenario is no conversion of it); an empty
    // one is removed and made anew.
    dir.write("war1.scn", source);
    run = runProcess(BRENNICK_EXECUTABLE, {"war1"}, dir.path().string());
    EXPECT_EQ(run.exitStatus, failureExitStatus());
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") +
                                      "Error! out.scn is left from an earlier run and may hold a "
                                      "converted copy; nothing was changed\n"
                                      "out.scn is incomplete\n"));
    EXPECT_EQ(snapshot(dir.path()), (Files{Entry{name, source}, Entry{"war1.scn", source}}));
    dir.write(name, "");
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
