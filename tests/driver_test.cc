#include "driver/driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/messages.h"
#include "memory_disk.h"
#include "reference_conversion.h"
#include "scenario_fixture.h"

namespace brennick {
namespace {

class CapturedConsole final : public Console {
 public:
  void print(const std::string& text) override { printed += text; }
  std::string printed;
};

bool noLeadBytes(unsigned char /*byte*/) { return false; }

std::string slashes(const std::string& directory) {
  std::string native = directory;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

const std::string kBanner = messages::kBanner;
const std::string kTerminated = "Conversion Terminated\n";

class DriverTest : public testing::Test {
 protected:
  DriverTest() {
    ScenarioFixture fixture;
    fixture.tableACount = 3;
    fixture.tableBCount = 2;
    fixture.widthWord = 8;
    fixture.heightWord = 3;
    fixture.variableLength = 300;
    source = makeScenario(fixture);
    converted = *referenceConvert(source);
  }

  int run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "brennick");
    return runBrennick(arguments, System{disk, console, noLeadBytes, slashes});
  }

  std::string scenarioLine(const std::string& name) { return "Ixol Scenario File: " + name + "\n"; }

  MemoryDisk disk;
  CapturedConsole console;
  std::string source;
  std::string converted;
};

TEST_F(DriverTest, WrongArgumentCountPrintsUsageAndTouchesNothing) {
  disk.addFile("war1.scn", source);
  for (const auto& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"war1", "war1"}}) {
    console.printed.clear();
    EXPECT_EQ(run(arguments), -1);
    EXPECT_EQ(console.printed, kBanner + messages::kUsage);
  }
  EXPECT_EQ(disk.names(), std::vector<std::string>{"war1.scn"});
  EXPECT_EQ(disk.bytes("war1.scn"), source);
  EXPECT_TRUE(disk.directoryChanges.empty());
}

TEST_F(DriverTest, HelpAndVersion) {
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_EQ(console.printed, kBanner + messages::kUsage);
  console.printed.clear();
  EXPECT_EQ(run({"-h"}), 0);
  EXPECT_EQ(console.printed, kBanner + messages::kUsage);
  console.printed.clear();
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_EQ(console.printed, kBanner);
  EXPECT_TRUE(disk.names().empty());
}

TEST_F(DriverTest, ConvertsInPlaceAndLeavesNoWorkingFile) {
  disk.addFile("war1.scn", source);
  EXPECT_EQ(run({"war1"}), 0);
  EXPECT_EQ(console.printed, kBanner + scenarioLine("war1.scn") + kTerminated);
  EXPECT_EQ(disk.names(), std::vector<std::string>{"war1.scn"});
  EXPECT_EQ(disk.bytes("war1.scn"), converted);
  // No directory part, no directory change.
  EXPECT_TRUE(disk.directoryChanges.empty());
}

TEST_F(DriverTest, DerivesDirectoryAndFileNameFromTheArgument) {
  const struct {
    std::string argument;
    std::string directoryChange;  // empty: none
    std::string fileName;
  } cases[] = {
      {"maps/war1.scn", "maps/", "war1.scn"},
      {"maps\\war1", "maps/", "war1.scn"},
      {"maps.old/war1", "maps.old/", "war1.scn"},
      {"war1.", "", "war1."},
      {"maps/", "maps/", ".scn"},
      {"C:war1", "C:", "war1.scn"},
      {"D:\\games\\war1.scn", "D:/games/", "war1.scn"},
      {"war1.dat", "", "war1.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    disk = MemoryDisk();
    console.printed.clear();
    disk.addFile(c.fileName, source);
    EXPECT_EQ(run({c.argument}), 0);
    EXPECT_EQ(console.printed, kBanner + scenarioLine(c.fileName) + kTerminated);
    EXPECT_EQ(disk.bytes(c.fileName), converted);
    EXPECT_EQ(disk.names(), std::vector<std::string>{c.fileName});
    EXPECT_EQ(disk.directoryChanges, c.directoryChange.empty()
                                         ? std::vector<std::string>{}
                                         : std::vector<std::string>{c.directoryChange});
  }
}

using Files = std::vector<std::pair<std::string, std::string>>;
using Entry = Files::value_type;

struct FailureCase {
  const char* name;
  std::string argument;
  std::function<void(MemoryDisk&, const std::string& source)> setUp;
  std::string message;  // after the scenario file line
  // Every file afterwards, by name.
  std::function<Files(const std::string& source, const std::string& converted)> files;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class DriverFailureTest : public DriverTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(DriverFailureTest, ReportsAndKeepsEitherTheScenarioOrTheWholeConversion) {
  const FailureCase& c = GetParam();
  c.setUp(disk, source);
  EXPECT_EQ(run({c.argument}), -1);
  EXPECT_EQ(console.printed, kBanner + scenarioLine("war1.scn") + c.message);
  Files files;
  for (const std::string& name : disk.names()) files.emplace_back(name, disk.bytes(name));
  EXPECT_EQ(files, c.files(source, converted));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DriverFailureTest,
    testing::Values(
        FailureCase{"Missing", "war1",
                    [](MemoryDisk& d, const std::string&) { d.addFile("labels.txt", "x"); },
                    "Error! Unable to find war1.scn file\n",
                    [](const std::string&, const std::string&) {
                      return Files{Entry{"labels.txt", "x"}};
                    }},
        FailureCase{"DirectoryChangeFails", "maps/war1",
                    [](MemoryDisk& d, const std::string& s) {
                      // A same-named file where the run started is not taken.
                      d.addFile("war1.scn", s);
                      d.missingDirectories.insert("maps/");
                    },
                    "Error! Unable to find war1.scn file\n",
                    [](const std::string& s, const std::string&) {
                      return Files{Entry{"war1.scn", s}};
                    }},
        FailureCase{"ScenarioIsADirectory", "war1",
                    [](MemoryDisk& d, const std::string&) { d.addDirectory("war1.scn"); },
                    "Error! Unable to find war1.scn file\n",
                    [](const std::string&, const std::string&) {
                      return Files{Entry{"war1.scn", ""}};
                    }},
        FailureCase{"NotAScenario", "war1",
                    [](MemoryDisk& d, const std::string& s) {
                      std::string old = s;
                      old[10] = 40;
                      d.addFile("war1.scn", old);
                      d.addFile("labels.txt", "a\nb\n");
                      d.addFile("out.scn", "an old working file");
                    },
                    "Error converting war1.scn SCN file\nprobably file is not an Ixol scenario\n",
                    [](const std::string& s, const std::string&) {
                      std::string old = s;
                      old[10] = 40;
                      return Files{Entry{"labels.txt", "a\nb\n"}, Entry{"out.scn", ""},
                                   Entry{"war1.scn", old}};
                    }},
        FailureCase{"CannotCreateWorkingFile", "war1",
                    [](MemoryDisk& d, const std::string& s) {
                      d.addFile("war1.scn", s);
                      d.cannotCreate.insert("out.scn");
                    },
                    "Error! Unable to create out.scn file\n",
                    [](const std::string& s, const std::string&) {
                      return Files{Entry{"war1.scn", s}};
                    }},
        FailureCase{"WorkingFileIsADirectory", "war1",
                    [](MemoryDisk& d, const std::string& s) {
                      d.addFile("war1.scn", s);
                      d.addDirectory("out.scn");
                    },
                    "Error! Unable to create out.scn file\n",
                    [](const std::string& s, const std::string&) {
                      return Files{Entry{"out.scn", ""}, Entry{"war1.scn", s}};
                    }},
        FailureCase{"ScenarioIsTheWorkingFileByLink", "war1",
                    [](MemoryDisk& d, const std::string& s) {
                      d.addFile("war1.scn", s);
                      d.addLink("out.scn", "war1.scn");
                    },
                    "Error! war1.scn cannot be converted: out.scn is the working file\n",
                    [](const std::string& s, const std::string&) {
                      return Files{Entry{"out.scn", s}, Entry{"war1.scn", s}};
                    }},
        FailureCase{"ReadFails", "war1",
                    [](MemoryDisk& d, const std::string& s) {
                      d.addFile("war1.scn", s)->readFailsAt = 14000;
                    },
                    "Error! Unable to read war1.scn file\n",
                    [](const std::string& s, const std::string&) {
                      return Files{Entry{"war1.scn", s}};
                    }},
        FailureCase{"DiskFull", "war1",
                    [](MemoryDisk& d, const std::string& s) {
                      d.addFile("war1.scn", s);
                      d.newFileCapacity = 10000;
                    },
                    "Error! Unable to write out.scn file\n",
                    [](const std::string& s, const std::string&) {
                      return Files{Entry{"war1.scn", s}};
                    }},
        FailureCase{"ReplaceFails", "war1",
                    [](MemoryDisk& d, const std::string& s) {
                      d.addFile("war1.scn", s);
                      d.addFile("labels.txt", "a\nb\n");
                      d.cannotCopyTo.insert("war1.scn");
                    },
                    "Error! Unable to replace war1.scn; the converted scenario is in out.scn\n",
                    [](const std::string& s, const std::string& c) {
                      return Files{Entry{"labels.txt", "a\nb\n"}, Entry{"out.scn", c},
                                   Entry{"war1.scn", s}};
                    }}));

const std::string kList = "h\n@STRINGHEAP\n12345\n@LABELS\n123\nRename Default Values\n";
const std::string kRewritten =
    "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\nRename Default Values\r\n\r\n";

TEST_F(DriverTest, RewritesTheLabelListAfterTheScenario) {
  disk.addFile("war1.scn", source);
  disk.addFile("labels.txt", kList);
  EXPECT_EQ(run({"war1"}), 0);
  EXPECT_EQ(console.printed, kBanner + scenarioLine("war1.scn") + kTerminated);
  EXPECT_EQ(disk.names(), (std::vector<std::string>{"labels.txt", "war1.scn"}));
  EXPECT_EQ(disk.bytes("war1.scn"), converted);
  EXPECT_EQ(disk.bytes("labels.txt"), kRewritten);
}

TEST_F(DriverTest, LabelFailuresStillEndTheRunButFailIt) {
  const struct {
    const char* name;
    void (*setUp)(MemoryDisk&);
    std::string message;
  } cases[] = {
      {"rewrite", [](MemoryDisk& d) { d.cannotCreate.insert("outlabels2.txt"); },
       "Error! Unable to rewrite labels.txt file\n"},
      {"replace", [](MemoryDisk& d) { d.cannotCopyTo.insert("labels.txt"); },
       "Error! Unable to replace labels.txt; the rewritten list is in outlabels2.txt\n"},
      // There, but unreadable: not the same as no list at all.
      {"open", [](MemoryDisk& d) { d.cannotOpen.insert("labels.txt"); },
       "Error! Unable to rewrite labels.txt file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    disk = MemoryDisk();
    console.printed.clear();
    disk.addFile("war1.scn", source);
    disk.addFile("labels.txt", kList);
    c.setUp(disk);
    EXPECT_EQ(run({"war1"}), -1);
    EXPECT_EQ(console.printed, kBanner + scenarioLine("war1.scn") + c.message + kTerminated);
    EXPECT_EQ(disk.bytes("war1.scn"), converted);
    EXPECT_EQ(disk.bytes("labels.txt"), kList);
  }
}

TEST_F(DriverTest, WorkingFilesThatCannotBeDeletedFailTheRunAfterTheConversion) {
  const struct {
    const char* working;
    std::string message;
    std::string labels;  // "labels.txt" afterwards
    std::string leftOver;
  } cases[] = {
      {"out.scn", "Error! Unable to delete out.scn file\n", kRewritten, converted},
      {"outlabels2.txt", "Error! Unable to delete outlabels2.txt file\n", kRewritten, kRewritten},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.working);
    disk = MemoryDisk();
    console.printed.clear();
    disk.addFile("war1.scn", source);
    disk.addFile("labels.txt", kList);
    disk.cannotRemove.insert(c.working);
    EXPECT_EQ(run({"war1"}), -1);
    EXPECT_EQ(console.printed, kBanner + scenarioLine("war1.scn") + c.message + kTerminated);
    EXPECT_EQ(disk.names(), (std::vector<std::string>{"labels.txt", c.working, "war1.scn"}));
    EXPECT_EQ(disk.bytes("war1.scn"), converted);
    EXPECT_EQ(disk.bytes("labels.txt"), c.labels);
    EXPECT_EQ(disk.bytes(c.working), c.leftOver);
  }
}

TEST_F(DriverTest, TheFilesOfOnePhaseAreNeverTheFilesOfTheOther) {
  // A scenario named like the label list is converted and not rewritten as one.
  disk.addFile("labels.txt", source);
  EXPECT_EQ(run({"labels.txt"}), 0);
  EXPECT_EQ(console.printed, kBanner + scenarioLine("labels.txt") + kTerminated);
  EXPECT_EQ(disk.names(), std::vector<std::string>{"labels.txt"});
  EXPECT_EQ(disk.bytes("labels.txt"), converted);

  // A scenario named like the label working file is not emptied by it.
  disk = MemoryDisk();
  console.printed.clear();
  disk.addFile("outlabels2.txt", source);
  disk.addFile("labels.txt", kList);
  EXPECT_EQ(run({"outlabels2.txt"}), -1);
  EXPECT_EQ(console.printed, kBanner + scenarioLine("outlabels2.txt") +
                                 "Error! Unable to rewrite labels.txt file\n" + kTerminated);
  EXPECT_EQ(disk.bytes("outlabels2.txt"), converted);
  EXPECT_EQ(disk.bytes("labels.txt"), kList);

  // A label list that is the scenario under another name is not rewritten.
  disk = MemoryDisk();
  console.printed.clear();
  disk.addFile("war1.scn", source);
  disk.addLink("labels.txt", "war1.scn");
  EXPECT_EQ(run({"war1"}), -1);
  EXPECT_EQ(console.printed, kBanner + scenarioLine("war1.scn") +
                                 "Error! Unable to rewrite labels.txt file\n" + kTerminated);
  EXPECT_EQ(disk.bytes("war1.scn"), converted);

  // A working file "out.scn" that is the label list would empty it.
  disk = MemoryDisk();
  console.printed.clear();
  disk.addFile("war1.scn", source);
  disk.addFile("labels.txt", kList);
  disk.addLink("out.scn", "labels.txt");
  EXPECT_EQ(run({"war1"}), -1);
  EXPECT_EQ(console.printed,
            kBanner + scenarioLine("war1.scn") + "Error! Unable to create out.scn file\n");
  EXPECT_EQ(disk.bytes("war1.scn"), source);
  EXPECT_EQ(disk.bytes("labels.txt"), kList);
}

TEST_F(DriverTest, ScenarioNamedLikeTheWorkingFileIsRefused) {
  disk.addFile("out.scn", source);
  EXPECT_EQ(run({"out"}), -1);
  EXPECT_EQ(console.printed,
            kBanner + scenarioLine("out.scn") +
                "Error! out.scn cannot be converted: out.scn is the working file\n");
  EXPECT_EQ(disk.bytes("out.scn"), source);
}

}  // namespace
}  // namespace brennick
