#include "driver/driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/messages.h"
#include "fixtures.h"
#include "memory_disk.h"
#include "reference_conversion.h"
#include "scenario_name.h"

namespace brennick {
namespace {

class CapturedConsole final : public Console {
 public:
  void print(const std::string& text) override { printed += text; }
  bool isTerminal() const override { return terminal; }
  std::string printed;
  bool terminal = false;
};

using Files = std::map<std::string, std::string>;

const std::string kBanner = messages::kBanner;
const std::string kTerminated = "Conversion Terminated\n";
const std::string kList = "h\n@STRINGHEAP\n12345\n@LABELS\n123\nRename Default Values\n";
const std::string kRewritten =
    "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\nRename Default Values\r\n\r\n";

std::string scenarioLine(const std::string& name) { return "Ixol Scenario File: " + name + "\n"; }

const std::string kSource = smallScenario();
const std::string kConverted = *referenceConvert(kSource);

// One run of the tool over a disk in memory.
struct Runner {
  int run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "brennick");
    return runBrennick(arguments, System{disk, console, termination});
  }

  MemoryDisk disk;
  CapturedConsole console;
  TestTermination termination;
};

TEST(DriverTest, WrongArgumentsPrintUsageAndTouchNothing) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
  } cases[] = {
      {"none", {}},
      {"two names", {"war1", "war1"}},
      {"unknown option", {"-x", "war1"}},
      {"unknown option alone", {"-x"}},
      {"option without a name", {"-k"}},
      {"option twice", {"-k", "-k", "war1"}},
      {"help with a name", {"--help", "war1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Runner r;
    r.disk.addFile("war1.scn", kSource);
    EXPECT_EQ(r.run(c.arguments), -1);
    EXPECT_EQ(r.console.printed, kBanner + messages::kUsage);
    EXPECT_EQ(r.disk.contents(), (Files{{"war1.scn", kSource}}));
    EXPECT_TRUE(r.disk.directoryChanges.empty());
  }
}

TEST(DriverTest, HelpAndVersion) {
  const std::string help = kBanner + messages::kUsage + messages::kUsageOptions;
  const struct {
    std::string argument;
    std::string printed;
  } cases[] = {{"--help", help},
               {"-h", help},
               {"--version", kBanner + messages::kCopyright + messages::kLicence}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    Runner r;
    EXPECT_EQ(r.run({c.argument}), 0);
    EXPECT_EQ(r.console.printed, c.printed);
    EXPECT_TRUE(r.disk.names().empty());
  }
}

TEST(DriverTest, ConvertsInPlaceUnderTheFolderLockAndLeavesNoWorkingFile) {
  Runner r;
  r.disk.addFile("war1.scn", kSource);
  r.disk.addFile("labels.txt", kList);
  // Every file call after the lock was taken happens while it is held.
  bool locked = false;
  r.disk.hook = [&](const std::string& call) {
    if (call == "lockFolder") locked = true;
    if (locked && call != "lockFolder") {
      EXPECT_EQ(r.disk.locksHeld, 1) << call;
    }
  };
  EXPECT_EQ(r.run({"war1"}), 0);
  EXPECT_EQ(r.console.printed, kBanner + scenarioLine("war1.scn") + kTerminated);
  EXPECT_EQ(r.disk.contents(), (Files{{"labels.txt", kRewritten}, {"war1.scn", kConverted}}));
  EXPECT_EQ(r.disk.locksHeld, 0);
  EXPECT_TRUE(r.termination.held);
  // No directory part, no directory change.
  EXPECT_TRUE(r.disk.directoryChanges.empty());
}

TEST(DriverTest, WaitsOnceForAnotherRunInTheFolder) {
  Runner r;
  r.disk.addFile("war1.scn", kSource);
  r.disk.lockedByAnotherRun = true;
  EXPECT_EQ(r.run({"war1"}), 0);
  EXPECT_EQ(r.console.printed,
            kBanner + scenarioLine("war1.scn") + messages::kWaiting + kTerminated);
  EXPECT_EQ(r.disk.lockWaits, 1);
  EXPECT_EQ(r.disk.bytes("war1.scn"), kConverted);
}

TEST(DriverTest, DerivesDirectoryAndFileNameFromTheArgument) {
  const struct {
    std::string argument;
    std::string directoryChange;  // empty: none
    std::string fileName;
  } cases[] = {
      {"maps/war1.scn", "maps/", "war1.scn"},
      {"maps\\war1", "maps\\", "war1.scn"},
      {"maps.old/war1", "maps.old/", "war1.scn"},
      {"war1.", "", "war1."},
      {"maps/", "maps/", ".scn"},
      {"C:war1", "C:", "war1.scn"},
      {"D:\\games\\war1.scn", "D:\\games\\", "war1.scn"},
      {"war1.dat", "", "war1.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    Runner r;
    r.disk.addFile(c.fileName, kSource);
    EXPECT_EQ(r.run({c.argument}), 0);
    EXPECT_EQ(r.console.printed, kBanner + scenarioLine(c.fileName) + kTerminated);
    EXPECT_EQ(r.disk.contents(), (Files{{c.fileName, kConverted}}));
    EXPECT_EQ(r.disk.directoryChanges, c.directoryChange.empty()
                                           ? std::vector<std::string>{}
                                           : std::vector<std::string>{c.directoryChange});
  }
}

std::string version40() {
  std::string old = kSource;
  old[10] = 40;
  return old;
}

// A run over the files a row sets up: what it says and every file it
// leaves. The rows of the tables below.
struct RunCase {
  const char* name;
  std::function<void(MemoryDisk&)> setUp;
  std::string said;  // after the scenario file line
  Files after;
  std::string argument = "war1";
  int exitStatus = -1;
};

void expectRun(const RunCase& c) {
  Runner r;
  c.setUp(r.disk);
  EXPECT_EQ(r.run({c.argument}), c.exitStatus);
  EXPECT_EQ(r.console.printed, kBanner + scenarioLine(scenarioName(c.argument)) + c.said);
  EXPECT_EQ(r.disk.contents(), c.after);
}

void withScenario(MemoryDisk& d) {
  d.addFile("war1.scn", kSource);
  d.addFile("labels.txt", kList);
}

TEST(DriverTest, ScenarioFailuresKeepTheScenarioOrTheWholeConversion) {
  const Files untouched{{"labels.txt", kList}, {"war1.scn", kSource}};
  auto with = [&](const std::function<void(MemoryDisk&)>& more) {
    return [more](MemoryDisk& d) {
      withScenario(d);
      more(d);
    };
  };
  auto plus = [&](Files files, Files more) {
    files.insert(more.begin(), more.end());
    for (auto& [name, bytes] : more) files[name] = bytes;
    return files;
  };
  const RunCase cases[] = {
      {"missing",
       [](MemoryDisk& d) { d.addFile("labels.txt", "x"); },
       "Error! Unable to find war1.scn file\n",
       {{"labels.txt", "x"}}},
      {"directory change fails",
       [](MemoryDisk& d) {
         // A same-named file where the run started is not taken.
         d.addFile("war1.scn", kSource);
         d.missingDirectories.insert("maps/");
       },
       "Error! Unable to find war1.scn file\n",
       {{"war1.scn", kSource}},
       "maps/war1"},
      {"scenario is a directory",
       [](MemoryDisk& d) { d.addDirectory("war1.scn"); },
       "Error! Unable to find war1.scn file\n",
       {{"war1.scn", "<dir>"}}},
      {"scenario is a FIFO",
       [](MemoryDisk& d) { d.addFifo("war1.scn"); },
       "Error! Unable to find war1.scn file\n",
       {{"war1.scn", "<fifo>"}}},
      {"scenario in use",
       [](MemoryDisk& d) {
         d.addFile("war1.scn", kSource);
         d.inputErrors["war1.scn"] = OpenError::kInUse;
       },
       "Error! war1.scn is in use by another program\n",
       {{"war1.scn", kSource}}},
      {"scenario is a device",
       [](MemoryDisk& d) { d.inputErrors["war1.scn"] = OpenError::kIsDevice; },
       "Error! war1.scn is a device, not a scenario file\n",
       {}},
      {"not a scenario",
       [](MemoryDisk& d) {
         d.addFile("war1.scn", version40());
         d.addFile("labels.txt", kList);
         d.addFile("out.scn");
       },
       "Error converting war1.scn SCN file\nprobably file is not an Ixol scenario\n",
       {{"labels.txt", kList}, {"out.scn", ""}, {"war1.scn", version40()}}},
      {"working file cannot be created",
       with([](MemoryDisk& d) { d.cannotCreate.insert("out.scn"); }),
       "Error! Unable to create out.scn file\n", untouched},
      {"working file is a directory", with([](MemoryDisk& d) { d.addDirectory("out.scn"); }),
       "Error! Unable to create out.scn file\n", plus(untouched, {{"out.scn", "<dir>"}})},
      {"working file is a FIFO", with([](MemoryDisk& d) { d.addFifo("out.scn"); }),
       "Error! Unable to create out.scn file\n", plus(untouched, {{"out.scn", "<fifo>"}})},
      {"working file links elsewhere", with([](MemoryDisk& d) {
         d.addFile("notes.txt", "notes");
         d.addSymbolicLink("out.scn", "notes.txt");
       }),
       "Error! Unable to create out.scn file\n",
       plus(untouched, {{"notes.txt", "notes"}, {"out.scn", "-> notes.txt"}})},
      {"working file links nowhere",
       with([](MemoryDisk& d) { d.addSymbolicLink("out.scn", "../gone"); }),
       "Error! Unable to create out.scn file\n", plus(untouched, {{"out.scn", "-> ../gone"}})},
      {"working file is a hard link to another file", with([](MemoryDisk& d) {
         d.addFile("notes.txt");
         d.addLink("out.scn", "notes.txt");
       }),
       "Error! Unable to create out.scn file\n",
       plus(untouched, {{"notes.txt", ""}, {"out.scn", ""}})},
      {"working file is the label list",
       with([](MemoryDisk& d) { d.addLink("out.scn", "labels.txt"); }),
       "Error! Unable to create out.scn file\n", plus(untouched, {{"out.scn", kList}})},
      {"working file belongs to another user",
       with([](MemoryDisk& d) { d.addFile("out.scn")->ownedByUser = false; }),
       "Error! Unable to create out.scn file\n", plus(untouched, {{"out.scn", ""}})},
      // A handle that cannot tell what it is refuses, never counts as fine.
      {"working file's handle cannot tell what it is",
       with([](MemoryDisk& d) { d.addFile("out.scn")->factsFail = true; }),
       "Error! Unable to create out.scn file\n", plus(untouched, {{"out.scn", ""}})},
      {"scenario's handle cannot tell what it is",
       with([](MemoryDisk& d) { d.file("war1.scn")->factsFail = true; }),
       "Error! Unable to find war1.scn file\n", untouched},
      {"scenario is the working file by a hard link",
       with([](MemoryDisk& d) { d.addLink("out.scn", "war1.scn"); }),
       "Error! war1.scn cannot be converted: out.scn is the working file\n",
       plus(untouched, {{"out.scn", kSource}})},
      {"scenario is the working file by a symbolic link",
       with([](MemoryDisk& d) { d.addSymbolicLink("out.scn", "war1.scn"); }),
       "Error! war1.scn cannot be converted: out.scn is the working file\n",
       plus(untouched, {{"out.scn", "-> war1.scn"}})},
      {"working file left from an earlier run",
       with([](MemoryDisk& d) { d.addFile("out.scn", kConverted); }),
       "Error! out.scn is left from an earlier run and may hold a converted copy; nothing was "
       "changed\n",
       plus(untouched, {{"out.scn", kConverted}})},
      {"read fails", with([](MemoryDisk& d) { d.file("war1.scn")->readFailsAt = 14000; }),
       "Error! Unable to read war1.scn file\n", untouched},
      {"disk full", with([](MemoryDisk& d) { d.newFileCapacity = 10000; }),
       "Error! Unable to write out.scn file\n", untouched},
      {"replace cannot open the scenario",
       with([](MemoryDisk& d) { d.cannotReplace.insert("war1.scn"); }),
       "Error! Unable to replace war1.scn; the converted scenario is in out.scn\n",
       plus(untouched, {{"out.scn", kConverted}})},
      {"no room for the replace", with([](MemoryDisk& d) { d.reservationFails = true; }),
       "Error! Unable to replace war1.scn; the converted scenario is in out.scn\n",
       plus(untouched, {{"out.scn", kConverted}})},
      {"replace fails after writing",
       with([](MemoryDisk& d) { d.file("war1.scn")->syncFails = true; }),
       "Error! Unable to replace war1.scn, which is now damaged; the converted scenario is in "
       "out.scn\n",
       {{"labels.txt", kList}, {"out.scn", kConverted}, {"war1.scn", kConverted}}},
      {"scenario named like the working file",
       [](MemoryDisk& d) { d.addFile("out.scn", kSource); },
       "Error! out.scn cannot be converted: out.scn is the working file\n",
       {{"out.scn", kSource}},
       "out"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectRun(c);
  }
}

TEST(DriverTest, WorkingFilesTakeNoWiderPermissionsThanTheirInputs) {
  Runner r;
  r.disk.addFile("war1.scn", kSource)->permissions = 0600;
  r.disk.addFile("labels.txt", kList)->permissions = 0640;
  r.disk.addFile("outlabels2.txt")->permissions = 0666;
  std::map<std::string, uint32_t> seen;
  r.disk.hook = [&](const std::string& call) {
    if (call != "removeFile") return;
    for (const char* working : {"out.scn", "outlabels2.txt"}) {
      if (r.disk.exists(working)) seen[working] = r.disk.file(working)->permissions;
    }
  };
  EXPECT_EQ(r.run({"war1"}), 0);
  EXPECT_EQ(seen, (std::map<std::string, uint32_t>{{"out.scn", 0600}, {"outlabels2.txt", 0640}}));
}

TEST(DriverTest, ScenarioChangedByAnotherProgramIsLeftAsItIs) {
  Runner r;
  withScenario(r.disk);
  r.disk.hook = [&](const std::string& call) {
    if (call == "openForReplacing" && r.disk.exists("war1.scn")) {
      r.disk.file("war1.scn")->bytes += "appended";
      MemoryDisk::changed(*r.disk.file("war1.scn"));
    }
  };
  EXPECT_EQ(r.run({"war1"}), -1);
  EXPECT_EQ(r.console.printed,
            kBanner + scenarioLine("war1.scn") +
                "Error! war1.scn changed during the conversion and is left as it is\n");
  EXPECT_EQ(r.disk.contents(), (Files{{"labels.txt", kList}, {"war1.scn", kSource + "appended"}}));
}

// A request to end the run stops it before an input is overwritten, and not
// while one is.
TEST(DriverTest, TerminationRequestsWaitForTheInputBeingOverwritten) {
  const struct {
    const char* name;
    const char* requestAt;  // the disk call during which the request comes
    int occurrence;
    std::string said;
    Files after;
  } cases[] = {
      {"while the working file is written",
       "write",
       1,
       "Conversion interrupted; war1.scn is left as it is\n",
       {{"labels.txt", kList}, {"war1.scn", kSource}}},
      {"while the scenario is overwritten",
       "openForReplacing",
       1,
       "Conversion interrupted after war1.scn; the label list is left as it is\n",
       {{"labels.txt", kList}, {"war1.scn", kConverted}}},
      {"while the list is overwritten",
       "openForReplacing",
       2,
       kTerminated,
       {{"labels.txt", kRewritten}, {"war1.scn", kConverted}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Runner r;
    withScenario(r.disk);
    int seen = 0;
    r.disk.hook = [&](const std::string& call) {
      if (call == c.requestAt && ++seen == c.occurrence) r.termination.pending = true;
    };
    r.run({"war1"});
    EXPECT_EQ(r.console.printed, kBanner + scenarioLine("war1.scn") + c.said);
    EXPECT_EQ(r.disk.contents(), c.after);
  }
}

TEST(DriverTest, LabelListPhase) {
  auto scenarioAnd = [](const std::function<void(MemoryDisk&)>& more) {
    return [more](MemoryDisk& d) {
      d.addFile("war1.scn", kSource);
      more(d);
    };
  };
  const std::string unableToRewrite = "Error! Unable to rewrite labels.txt file\n";
  const RunCase cases[] = {
      {"rewritten",
       scenarioAnd([](MemoryDisk& d) { d.addFile("labels.txt", kList); }),
       kTerminated,
       {{"labels.txt", kRewritten}, {"war1.scn", kConverted}},
       "war1",
       0},
      {"already converted",
       scenarioAnd([](MemoryDisk& d) { d.addFile("labels.txt", kRewritten); }),
       kTerminated,
       {{"labels.txt", kRewritten}, {"war1.scn", kConverted}},
       "war1",
       0},
      {"found in another letter case",
       scenarioAnd([](MemoryDisk& d) { d.addFile("LABELS.TXT", kList); }),
       kTerminated,
       {{"LABELS.TXT", kRewritten}, {"war1.scn", kConverted}},
       "war1",
       0},
      {"the exact name wins",
       scenarioAnd([](MemoryDisk& d) {
         d.addFile("labels.txt", kList);
         d.addFile("LABELS.TXT", kList);
       }),
       kTerminated,
       {{"LABELS.TXT", kList}, {"labels.txt", kRewritten}, {"war1.scn", kConverted}},
       "war1",
       0},
      {"ambiguous letter case",
       scenarioAnd([](MemoryDisk& d) {
         d.addFile("Labels.txt", kList);
         d.addFile("LABELS.TXT", kList);
       }),
       "Error! Unable to rewrite the label list: LABELS.TXT, Labels.txt name it in different "
       "letter case\n" +
           kTerminated,
       {{"LABELS.TXT", kList}, {"Labels.txt", kList}, {"war1.scn", kConverted}}},
      {"cannot be opened",
       scenarioAnd([](MemoryDisk& d) {
         d.addFile("labels.txt", kList);
         d.cannotOpen.insert("labels.txt");
       }),
       unableToRewrite + kTerminated,
       {{"labels.txt", kList}, {"war1.scn", kConverted}}},
      {"a FIFO",
       scenarioAnd([](MemoryDisk& d) { d.addFifo("labels.txt"); }),
       unableToRewrite + kTerminated,
       {{"labels.txt", "<fifo>"}, {"war1.scn", kConverted}}},
      {"working file cannot be created",
       scenarioAnd([](MemoryDisk& d) {
         d.addFile("labels.txt", kList);
         d.cannotCreate.insert("outlabels2.txt");
       }),
       unableToRewrite + kTerminated,
       {{"labels.txt", kList}, {"war1.scn", kConverted}}},
      {"working file links elsewhere",
       scenarioAnd([](MemoryDisk& d) {
         d.addFile("labels.txt", kList);
         d.addSymbolicLink("outlabels2.txt", "notes.txt");
       }),
       unableToRewrite + kTerminated,
       {{"labels.txt", kList}, {"outlabels2.txt", "-> notes.txt"}, {"war1.scn", kConverted}}},
      {"working file left from an earlier run",
       scenarioAnd([](MemoryDisk& d) {
         d.addFile("labels.txt", kList);
         d.addFile("outlabels2.txt", kRewritten);
       }),
       "Error! outlabels2.txt is left from an earlier run and may hold a converted copy; "
       "nothing was changed\n" +
           kTerminated,
       {{"labels.txt", kList}, {"outlabels2.txt", kRewritten}, {"war1.scn", kConverted}}},
      {"replace fails",
       scenarioAnd([](MemoryDisk& d) {
         d.addFile("labels.txt", kList);
         d.cannotReplace.insert("labels.txt");
       }),
       "Error! Unable to replace labels.txt; the rewritten list is in outlabels2.txt\n" +
           kTerminated,
       {{"labels.txt", kList}, {"outlabels2.txt", kRewritten}, {"war1.scn", kConverted}}},
      {"replace fails after writing",
       scenarioAnd([](MemoryDisk& d) { d.addFile("labels.txt", kList)->syncFails = true; }),
       "Error! Unable to replace labels.txt, which is now damaged; the rewritten list is in "
       "outlabels2.txt\n" +
           kTerminated,
       {{"labels.txt", kRewritten}, {"outlabels2.txt", kRewritten}, {"war1.scn", kConverted}}},
      {"list is the scenario by a link",
       scenarioAnd([](MemoryDisk& d) { d.addLink("labels.txt", "war1.scn"); }),
       unableToRewrite + kTerminated,
       {{"labels.txt", kConverted}, {"war1.scn", kConverted}}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectRun(c);
  }
}

TEST(DriverTest, WorkingFilesThatCannotBeDeletedFailTheRunAfterTheConversion) {
  const RunCase cases[] = {
      {"out.scn",
       [](MemoryDisk& d) {
         withScenario(d);
         d.cannotRemove.insert("out.scn");
       },
       "Error! Unable to delete out.scn file\n" + kTerminated,
       {{"labels.txt", kRewritten}, {"out.scn", kConverted}, {"war1.scn", kConverted}}},
      {"outlabels2.txt",
       [](MemoryDisk& d) {
         withScenario(d);
         d.cannotRemove.insert("outlabels2.txt");
       },
       "Error! Unable to delete outlabels2.txt file\n" + kTerminated,
       {{"labels.txt", kRewritten}, {"outlabels2.txt", kRewritten}, {"war1.scn", kConverted}}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectRun(c);
  }
}

TEST(DriverTest, TheFilesOfOnePhaseAreNeverTheFilesOfTheOther) {
  const RunCase cases[] = {
      // A scenario named like the label list is converted and not rewritten
      // as one.
      {"scenario named like the list",
       [](MemoryDisk& d) { d.addFile("labels.txt", kSource); },
       kTerminated,
       {{"labels.txt", kConverted}},
       "labels.txt",
       0},
      // A scenario named like the label working file is not emptied by it.
      {"scenario named like the label working file",
       [](MemoryDisk& d) {
         d.addFile("outlabels2.txt", kSource);
         d.addFile("labels.txt", kList);
       },
       "Error! Unable to rewrite labels.txt file\n" + kTerminated,
       {{"labels.txt", kList}, {"outlabels2.txt", kConverted}},
       "outlabels2.txt"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectRun(c);
  }
}

TEST(DriverTest, ScenarioFoundInAnotherLetterCaseKeepsItsName) {
  const struct {
    const char* name;
    Files before;
    std::string said;
    Files after;
  } cases[] = {
      {"one variant", {{"WAR1.SCN", kSource}}, kTerminated, {{"WAR1.SCN", kConverted}}},
      {"the exact name wins",
       {{"WAR1.SCN", kSource}, {"war1.scn", kSource}},
       kTerminated,
       {{"WAR1.SCN", kSource}, {"war1.scn", kConverted}}},
      {"two variants",
       {{"WAR1.SCN", kSource}, {"War1.scn", kSource}},
       "Error! Unable to find war1.scn file\n",
       {{"WAR1.SCN", kSource}, {"War1.scn", kSource}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Runner r;
    for (const auto& [name, bytes] : c.before) r.disk.addFile(name, bytes);
    r.run({"war1"});
    EXPECT_EQ(r.console.printed, kBanner + scenarioLine("war1.scn") + c.said);
    EXPECT_EQ(r.disk.contents(), c.after);
  }
}

TEST(DriverTest, NamesShownOnATerminalCannotDriveIt) {
  const std::string name =
      "war\x1b[2J\xc2\x9b"
      "1";
  Runner r;
  r.console.terminal = true;
  EXPECT_EQ(r.run({name}), -1);
  EXPECT_EQ(r.console.printed, kBanner + scenarioLine("war\\x1B[2J\\xC2\\x9B1.scn") +
                                   "Error! Unable to find war\\x1B[2J\\xC2\\x9B1.scn file\n");
  Runner piped;
  EXPECT_EQ(piped.run({name}), -1);
  EXPECT_EQ(piped.console.printed, kBanner + scenarioLine(name + ".scn") +
                                       "Error! Unable to find " + name + ".scn file\n");
}

// What a power cut may leave after every disk call of a run: the bytes and
// names as last synced, and a file changed since its last sync in any
// state. Each user file must be its original or its converted self, or its
// working file the complete converted one.
TEST(DriverTest, APowerCutAtAnyCallLeavesEveryFileOrItsCompleteCopy) {
  const struct {
    const char* user;
    const char* working;
    std::string original;
    std::string converted;
  } pairs[] = {{"war1.scn", "out.scn", kSource, kConverted},
               {"labels.txt", "outlabels2.txt", kList, kRewritten}};
  for (const bool keepOriginal : {false, true}) {
    SCOPED_TRACE(keepOriginal ? "keeping the originals" : "plain");
    Runner r;
    withScenario(r.disk);
    int checked = 0;
    r.disk.hook = [&](const std::string& call) {
      const auto state = r.disk.afterPowerCut();
      const auto holds = [&](const char* name, const std::string& bytes) {
        const auto found = state.find(name);
        return found != state.end() && found->second == bytes;
      };
      for (const auto& p : pairs) {
        const std::string backup = std::string(p.user) + ".v44";
        const bool whole = holds(p.user, p.original) || holds(p.user, p.converted) ||
                           holds(p.working, p.converted);
        EXPECT_TRUE(whole) << p.user << " after call " << checked << " (" << call << ")";
        if (keepOriginal && !holds(p.user, p.original)) {
          EXPECT_TRUE(holds(backup.c_str(), p.original))
              << backup << " after call " << checked << " (" << call << ")";
        }
      }
      ++checked;
    };
    EXPECT_EQ(r.run(keepOriginal ? std::vector<std::string>{"-k", "war1"}
                                 : std::vector<std::string>{"war1"}),
              0);
    EXPECT_GT(checked, 20);
  }
}

}  // namespace
}  // namespace brennick
