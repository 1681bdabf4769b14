// The built executable over whole folders as map makers keep them: several
// scenarios sharing one label list, names in capitals, and the originals
// kept on request.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "expected_output.h"
#include "fixtures.h"
#include "process.h"
#include "reference_conversion.h"
#include "scratch.h"

namespace brennick {
namespace {

using Files = std::map<std::string, std::string>;

std::string scenario(unsigned seed) { return smallScenario(seed, 100); }

const std::string kTail = "Rename Default Values\r\n\r\n";

ProcessResult brennick(const ScratchDirectory& folder, const std::vector<std::string>& arguments) {
  return runProcess(BRENNICK_EXECUTABLE, arguments, folder.path().string());
}

// Every scenario of a folder converted in turn rewrites the shared list
// once: the later runs find it converted and leave it as it is.
TEST(FolderTest, AListSharedByThreeScenariosIsRewrittenOnce) {
  const struct {
    const char* name;
    std::string list;
    std::string rewritten;
  } cases[] = {
      {"CR LF with a tail",
       "Ixol\r\n@STRINGHEAP\r\n12345\r\n@LABELS\r\n321\r\nL1\r\n"
       "Rename Default Values\r\nbehind\r\n",
       "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\nL1\r\n" + kTail},
      {"LF only", "Ixol\n@STRINGHEAP\n12345\n@LABELS\n321\nL1\nRename Default Values\n",
       "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\nL1\r\n" + kTail},
      {"no tail", "Ixol\r\n@STRINGHEAP\r\n12345\r\n@LABELS\r\n321\r\nRename Default Values\r\n",
       "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\n" + kTail},
      {"long numbers",
       "Ixol\r\nfirst\r\n@STRINGHEAP\r\n1234567\r\nheap\r\n@LABELS\r\n4321\r\n"
       "Rename Default Values\r\n",
       "first\r\n@STRINGHEAP\r\n1636867\r\nheap\r\n@LABELS\r\n6061\r\n" + kTail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory folder;
    Files want;
    for (unsigned k = 1; k <= 3; ++k) {
      const std::string name = "war" + std::to_string(k) + ".scn";
      folder.write(name, scenario(k));
      want[name] = *referenceConvert(scenario(k));
    }
    folder.write("labels.txt", c.list);
    want["labels.txt"] = c.rewritten;
    for (const char* name : {"war1", "war2", "war3"}) {
      const ProcessResult run = brennick(folder, {name});
      EXPECT_EQ(run.exitStatus, 0) << name;
      EXPECT_EQ(run.output,
                consoleText(kBanner + scenarioLine(std::string(name) + ".scn") + kTerminated));
      EXPECT_EQ(snapshot(folder.path())["labels.txt"], c.rewritten) << "after " << name;
    }
    EXPECT_EQ(snapshot(folder.path()), want);
  }
}

// A list that lacks any one mark of the rewrite is rewritten as any other.
TEST(FolderTest, ListsWithOnlySomeMarksAreRewritten) {
  const struct {
    const char* name;
    std::string list;
    std::string rewritten;
  } cases[] = {
      {"LF line ends", "@STRINGHEAP\n16368\n@LABELS\n606\nRename Default Values\n\n",
       "16368\r\n@LABELS\r\n606\r\n" + kTail},
      {"no end marker", "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\nL1\r\n\r\n",
       "16368\r\n@LABELS\r\n606\r\nL1\r\n\r\n\r\n"},
      {"a tail behind the end marker",
       "h\r\n@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\n" + kTail + "more\r\n",
       "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\n" + kTail},
      {"other numbers", "@STRINGHEAP\r\n12345\r\n@LABELS\r\n606\r\n" + kTail,
       "16368\r\n@LABELS\r\n606\r\n" + kTail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory folder;
    folder.write("war1.scn", scenario(1));
    folder.write("labels.txt", c.list);
    const ProcessResult run = brennick(folder, {"war1"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(snapshot(folder.path()),
              (Files{{"labels.txt", c.rewritten}, {"war1.scn", *referenceConvert(scenario(1))}}));
  }
}

#ifndef _WIN32
// Files that came from Windows in capitals are found on a file system that
// tells letter case apart, and keep their names.
TEST(FolderTest, NamesInAnotherLetterCaseAreFound) {
  const std::string source = scenario(1);
  const std::string converted = *referenceConvert(source);
  const std::string list = "h\r\n@STRINGHEAP\r\n12345\r\n@LABELS\r\n321\r\n" + kTail;
  const std::string rewritten = "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\n" + kTail;
  const struct {
    const char* name;
    Files before;
    std::string said;  // after the scenario file line
    int exitStatus;
    Files after;
  } cases[] = {
      {"scenario and list in capitals",
       {{"WAR1.SCN", source}, {"LABELS.TXT", list}},
       kTerminated,
       0,
       {{"WAR1.SCN", converted}, {"LABELS.TXT", rewritten}}},
      {"the exact names win",
       {{"war1.scn", source}, {"WAR1.SCN", source}, {"labels.txt", list}, {"LABELS.TXT", list}},
       kTerminated,
       0,
       {{"war1.scn", converted},
        {"WAR1.SCN", source},
        {"labels.txt", rewritten},
        {"LABELS.TXT", list}}},
      {"two scenarios differ only in case",
       {{"WAR1.SCN", source}, {"War1.Scn", source}},
       "Error! Unable to find war1.scn file\n",
       failureExitStatus(),
       {{"WAR1.SCN", source}, {"War1.Scn", source}}},
      {"two lists differ only in case",
       {{"war1.scn", source}, {"LABELS.TXT", list}, {"Labels.txt", list}},
       "Error! Unable to rewrite the label list: LABELS.TXT, Labels.txt name it in different "
       "letter case\n" +
           kTerminated,
       failureExitStatus(),
       {{"war1.scn", converted}, {"LABELS.TXT", list}, {"Labels.txt", list}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory folder;
    for (const auto& [name, bytes] : c.before) folder.write(name, bytes);
    const ProcessResult run = brennick(folder, {"war1"});
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") + c.said));
    EXPECT_EQ(snapshot(folder.path()), c.after);
  }
}
#endif

const std::string kList =
    "Ixol\r\n@STRINGHEAP\r\n12345\r\n@LABELS\r\n321\r\nRename Default "
    "Values\r\nbehind\r\n";
const std::string kRewritten = "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\n" + kTail;

TEST(FolderTest, KeepOriginalCopiesBothOriginalsBesideThem) {
  const std::string source = scenario(1);
  const std::string converted = *referenceConvert(source);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-k", "maps/war1"},
        std::vector<std::string>{"maps/war1", "--keep-original"}}) {
    SCOPED_TRACE(arguments.front());
    const ScratchDirectory folder;
    folder.write("maps/war1.scn", source);
    folder.write("maps/labels.txt", kList);
    const ProcessResult run = brennick(folder, arguments);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") + kTerminated));
    EXPECT_EQ(snapshot(folder.path()), (Files{{"maps", "<dir>"},
                                              {"maps/war1.scn", converted},
                                              {"maps/war1.scn.v44", source},
                                              {"maps/labels.txt", kRewritten},
                                              {"maps/labels.txt.v44", kList}}));
  }
}

TEST(FolderTest, KeepOriginalNeverOverwritesAndBacksUpOnlyWhatIsRewritten) {
  const std::string source = scenario(1);
  const std::string converted = *referenceConvert(source);
  std::string version40 = source;
  version40[10] = 40;
  const struct {
    const char* name;
    Files before;
    std::string said;
    int exitStatus;
    Files after;
  } cases[] = {
      {"the scenario's backup is there",
       {{"war1.scn", source}, {"labels.txt", kList}, {"war1.scn.v44", "older"}},
       "Error! war1.scn.v44 is already there; the original is not converted\n",
       failureExitStatus(),
       {{"war1.scn", source}, {"labels.txt", kList}, {"war1.scn.v44", "older"}}},
      {"the list's backup is there",
       {{"war1.scn", source}, {"labels.txt", kList}, {"labels.txt.v44", "older"}},
       "Error! labels.txt.v44 is already there; the original is not converted\n",
       failureExitStatus(),
       {{"war1.scn", source}, {"labels.txt", kList}, {"labels.txt.v44", "older"}}},
      {"the list is already converted",
       {{"war1.scn", source}, {"labels.txt", kRewritten}, {"labels.txt.v44", "older"}},
       kTerminated,
       0,
       {{"war1.scn", converted},
        {"war1.scn.v44", source},
        {"labels.txt", kRewritten},
        {"labels.txt.v44", "older"}}},
      {"not a scenario: the run stops before the list",
       {{"war1.scn", version40}, {"labels.txt", kList}},
       "Error converting war1.scn SCN file\nprobably file is not an Ixol scenario\n",
       failureExitStatus(),
       {{"war1.scn", version40}, {"labels.txt", kList}, {"out.scn", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory folder;
    for (const auto& [name, bytes] : c.before) folder.write(name, bytes);
    const ProcessResult run = brennick(folder, {"--keep-original", "war1"});
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") + c.said));
    EXPECT_EQ(snapshot(folder.path()), c.after);
  }
}

TEST(FolderTest, WithoutTheOptionNoBackupIsMade) {
  const ScratchDirectory folder;
  folder.write("war1.scn", scenario(1));
  folder.write("labels.txt", kList);
  EXPECT_EQ(brennick(folder, {"war1"}).exitStatus, 0);
  EXPECT_EQ(snapshot(folder.path()),
            (Files{{"war1.scn", *referenceConvert(scenario(1))}, {"labels.txt", kRewritten}}));
}

}  // namespace
}  // namespace brennick
