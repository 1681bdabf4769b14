// The built executable over whole folders as map makers keep them: several
// scenarios sharing one label list, names in capitals, and the originals
// kept on request.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bytes.h"
#include "expected_output.h"
#include "fixtures.h"
#include "process.h"
#include "reference_conversion.h"
#include "scratch.h"

namespace brennick {
namespace {

using Files = std::map<std::string, std::string>;

// The tests call this again with the same seed wherever they need the same bytes, once for the
// input and once for the expected conversion, so equal seeds must give equal scenarios. Different
// seeds keep the files of one folder apart.
std::string scenario(unsigned seed) { return smallScenario(seed, 100); }

// The end marker and the one empty line that close a rewritten list when its source has the
// marker. It has to stay above kRewritten, which is built from it during static initialisation, in
// the order of definition.
const std::string kTail = "Rename Default Values\r\n\r\n";

// Runs the tool with the scratch folder as its working directory, so the relative names in the
// arguments, and the folder names in the expected messages, are seen from there.
ProcessResult brennick(const ScratchDirectory& folder, const std::vector<std::string>& arguments) {
  return runProcess(BRENNICK_EXECUTABLE, arguments, folder.path().string());
}

// Every scenario of a folder converted in turn rewrites the shared list
// once: the later runs find it converted and leave it as it is.
TEST(FolderTest, AListSharedByThreeScenariosIsRewrittenOnce) {
  // A rewrite drops the first line, ends each line in CR LF and cuts what follows the end marker
  // down to one empty line. The numbers are overwritten from the left, not replaced whole: 16368
  // covers the first five digits and 606 the first three, so 1234567 becomes 1636867 and 4321
  // becomes 6061, while 12345 and 321 become plain 16368 and 606.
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
  // SCOPED_TRACE adds the case's name to a failure inside the loop, where the line number alone
  // would not tell the rows apart.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case: a list converted by the previous row would change what the
    // first run here says.
    const ScratchDirectory folder;
    Files want;
    for (unsigned k = 1; k <= 3; ++k) {
      const std::string name = "war" + std::to_string(k) + ".scn";
      folder.write(name, scenario(k));
      // The expected bytes come from the reference conversion of the same seed, not from anything
      // the executable wrote.
      want[name] = *referenceConvert(scenario(k));
    }
    folder.write("labels.txt", c.list);
    want["labels.txt"] = c.rewritten;
    // The order matters: war1 is the run that rewrites the list, and the two after it must find it
    // converted.
    for (const char* name : {"war1", "war2", "war3"}) {
      const ProcessResult run = brennick(folder, {name});
      EXPECT_EQ(run.exitStatus, 0) << name;
      // Only the first run stays silent about the list. The name is wrapped in std::string because
      // == on two char pointers would compare addresses, not text.
      const std::string leftAlone = std::string(name) == "war1"
                                        ? ""
                                        : "labels.txt is already converted and is left as it is\n";
      // The scenario is named without its extension on the command line, but the tool reports it
      // with .scn added.
      EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine(std::string(name) + ".scn") +
                                        leftAlone + kTerminated));
      // Checked after each run, not just at the end, so that a failure shows which run did it. A
      // second rewrite would drop one more line: the "long numbers" list would lose its line
      // "first". A missing list reads as an empty string here and fails too.
      EXPECT_EQ(snapshot(folder.path())["labels.txt"], c.rewritten) << "after " << name;
    }
    // Comparing the whole folder also catches files that should not be there, such as a working
    // file or a backup nobody asked for.
    EXPECT_EQ(snapshot(folder.path()), want);
  }
}

// A list counts as converted when the rewrite would change no number,
// whatever an editor did to its line ends, its last line or its end: such a
// list is left alone, and the run says so. Any other list is rewritten.
TEST(FolderTest, AListIsConvertedOnceWhateverAnEditorDidToIt) {
  const std::string leftAlone = "labels.txt is already converted and is left as it is\n";
  // A list without a heap-size line has nothing that could mark it as converted, so it gets a
  // message of its own instead of a rewrite.
  const std::string noHeap =
      "labels.txt has no @STRINGHEAP line; it is left as it is, since every later run would drop "
      "another of its lines\n";
  // The rows set out where the line is drawn. Missing markers, LF ends or trailing lines do not
  // make a list old as long as the numbers it has begin with 16368 and 606. One number that
  // differs is enough for a rewrite, as in "an old label count", where 123 becomes 606 and the
  // line "h" is dropped.
  const struct {
    const char* name;
    std::string list;
    std::string after;  // empty: left as it is
    // Needed beside an empty `after`, since both kinds of untouched list leave the same bytes and
    // differ only in the message.
    bool heapless = false;
  } cases[] = {
      {"LF line ends", "@STRINGHEAP\n16368\n@LABELS\n606\nRename Default Values\n\n", ""},
      {"the last empty line trimmed",
       "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\nRename Default Values\r\n", ""},
      {"no end marker", "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\nL1\r\n\r\n", ""},
      {"lines behind the end marker",
       "h\r\n@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\n" + kTail + "more\r\n", ""},
      {"a seven-digit heap line", "first\r\n@STRINGHEAP\r\n1636867\r\n@LABELS\r\n6061\r\n" + kTail,
       ""},
      {"only a heap marker", "first\r\n@STRINGHEAP\r\n16368\r\nL1\r\n", ""},
      {"other numbers", "h\r\n@STRINGHEAP\r\n12345\r\n@LABELS\r\n606\r\n" + kTail,
       "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\n" + kTail},
      {"an old label count", "h\r\n@STRINGHEAP\r\n16368\r\n@LABELS\r\n123\r\n" + kTail,
       "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\n" + kTail},
      // A converted list begins at its heap marker: edited since, it is
      // never rewritten again.
      {"an edited converted list", "@STRINGHEAP\r\n99999\r\n@LABELS\r\n123\r\n", ""},
      // Without a heap-size line every rewrite would drop another line.
      {"no heap marker", "Header line\r\nL1\r\n", "", true},
      {"a heap marker as its last line", "Title\r\n@STRINGHEAP\r\n", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory folder;
    folder.write("war1.scn", scenario(1));
    folder.write("labels.txt", c.list);
    const ProcessResult run = brennick(folder, {"war1"});
    // Leaving a list alone is no failure, even when it has no heap marker: the scenario is
    // converted and the run succeeds.
    EXPECT_EQ(run.exitStatus, 0);
    // The order of the tests counts: a heapless row has an empty `after` as well and would
    // otherwise expect the "already converted" message. A rewritten list gets no message.
    const std::string note = c.heapless ? noHeap : c.after.empty() ? leftAlone : "";
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") + note + kTerminated));
    // An untouched list is compared with its own source byte for byte, so quietly normalising its
    // line ends or adding an end marker would fail.
    EXPECT_EQ(snapshot(folder.path()), (Files{{"labels.txt", c.after.empty() ? c.list : c.after},
                                              {"war1.scn", *referenceConvert(scenario(1))}}));
  }
}

#ifndef _WIN32
// Files that came from Windows in capitals are found on a file system that
// tells letter case apart, and keep their names.
TEST(FolderTest, NamesInAnotherLetterCaseAreFound) {
  // One source serves for the files in all the spellings. Which of them was converted shows in the
  // expected folder, where a file left alone still holds `source`.
  const std::string source = scenario(1);
  const std::string converted = *referenceConvert(source);
  const std::string list = "h\r\n@STRINGHEAP\r\n12345\r\n@LABELS\r\n321\r\n" + kTail;
  const std::string rewritten = "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\n" + kTail;
  // An exact match is taken before one in another case. Without an exact match, two candidates are
  // not guessed between. For the scenario that ends the run with nothing changed; for the list the
  // scenario is still converted and only the list stays, yet the exit status reports failure.
  const struct {
    const char* name;
    // Some rows hold names that differ only in case. On a file system that folds case, the second
    // write would replace the first and the row would lose its meaning.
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
    // The argument is in small letters in every row, whatever the files are called, so a match in
    // capitals can only come from the tool's own search.
    const ProcessResult run = brennick(folder, {"war1"});
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    // The scenario line shows the name that was asked for, war1.scn, even where the file found is
    // WAR1.SCN.
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") + c.said));
    // The keys of the snapshot are the names on disk, so this also shows that a converted WAR1.SCN
    // was not renamed to small letters.
    EXPECT_EQ(snapshot(folder.path()), c.after);
  }
}
#endif

// Inside this unnamed namespace, this name and kRewritten hide the constants of the same names in
// expected_output.h. The two pairs hold different text, so moving a test between files changes the
// list it uses.
const std::string kList =
    "Ixol\r\n@STRINGHEAP\r\n12345\r\n@LABELS\r\n321\r\nRename Default "
    "Values\r\nbehind\r\n";
// What kList becomes: "Ixol" and "behind" are gone, 12345 is now 16368 and 321 is now 606. It also
// serves as input where a test needs a list that is already converted.
const std::string kRewritten = "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\n" + kTail;

TEST(FolderTest, KeepOriginalCopiesBothOriginalsBesideThem) {
  const std::string source = scenario(1);
  const std::string converted = *referenceConvert(source);
  // Covers both spellings of the option and both places for it, before and after the scenario.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-k", "maps/war1"},
        std::vector<std::string>{"maps/war1", "--keep-original"}}) {
    SCOPED_TRACE(arguments.front());
    const ScratchDirectory folder;
    // No folder is made first, so these tests rely on write() to create the missing folders of a
    // path.
    folder.write("maps/war1.scn", source);
    folder.write("maps/labels.txt", kList);
    const ProcessResult run = brennick(folder, arguments);
    EXPECT_EQ(run.exitStatus, 0);
    // Messages of a single run give the file name without its folder, and making the backups adds
    // no line.
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") + kTerminated));
    // A snapshot lists a folder as an entry with the text "<dir>". The backups have to appear
    // under maps, beside their originals, and not in the working directory.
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
  // Setting this one byte to the number 40, not to the digits, is enough for the tool to take the
  // file as already in version 40. The rest stays as in the source.
  version40[10] = 40;
  // Both backup names must be free before anything is written: with labels.txt.v44 in the way,
  // war1.scn stays unconverted and gets no backup either. A list that needs no rewrite needs no
  // backup, so there the old labels.txt.v44 does not matter. The rejected scenario leaves no
  // backups, only an empty out.scn, and the advice it prints repeats the -k.
  const struct {
    const char* name;
    Files before;
    // What follows the scenario line, up to the end of the output. The closing kTerminated is part
    // of it because the failing rows here end without that line.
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
       "labels.txt is already converted and is left as it is\n" + kTerminated,
       0,
       {{"war1.scn", converted},
        {"war1.scn.v44", source},
        {"labels.txt", kRewritten},
        {"labels.txt.v44", "older"}}},
      {"not a scenario: the run stops before the list",
       {{"war1.scn", version40}, {"labels.txt", kList}},
       "Error converting war1.scn SCN file\nprobably file is not an Ixol scenario\n"
       "war1.scn is already in format version 40\n"
       "labels.txt is not converted yet; brennick --each -k war1.scn rewrites it\n",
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
    // Existing backups hold "older", a text no run would write, so an overwritten one shows up at
    // once.
    EXPECT_EQ(snapshot(folder.path()), c.after);
  }
}

// What users convert a folder with: one invocation for every scenario of
// it, each scenario as its own run would be, the list rewritten once.
TEST(FolderTest, EachConvertsAFolderAndItsListOnce) {
  // A list that lacks the end marker. The rewrite does not invent one: it changes the numbers,
  // drops the first line and adds just the empty line at the end.
  const std::string noEnd = "Ixol\r\n@STRINGHEAP\r\n12345\r\n@LABELS\r\n321\r\nL1\r\n";
  const std::string noEndRewritten = "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\nL1\r\n\r\n";
  const std::string leftAlone = "labels.txt is already converted and is left as it is\n";
  // The conversions that several rows share are worked out once here. The digit is the seed, not
  // the number in the file name: one row stores converted1 as war4.scn.
  const std::string converted1 = *referenceConvert(scenario(1));
  const std::string converted2 = *referenceConvert(scenario(2));
  const std::string converted3 = *referenceConvert(scenario(3));
  // "In ...:" headings appear only when the invocation spans more than one folder; war1 and ./war2
  // count as one. The closing count takes in missing and already converted scenarios: with one of
  // two converted in a, and one of two in b already done, it reads 2 of 4. Only the missing one
  // makes the run fail.
  const struct {
    const char* name;
    // Paths of files only; their folders come into being as the files are written. `after` has to
    // name each folder as well, as "<dir>".
    Files before;
    std::vector<std::string> arguments;
    // Everything after the banner. Unlike the tables above, the scenario lines are part of it,
    // since one invocation prints several.
    std::string said;
    int exitStatus;
    // An out.scn present before is absent here: a run that converts scenarios in a folder leaves
    // no working file behind. Sorting with case folded puts war1.scn before War2.SCN, where plain
    // byte order would put the capital W first.
    Files after;
  } cases[] = {
      {"one folder, its list without an end marker, the originals kept",
       {{"maps/war1.scn", scenario(1)}, {"maps/war2.scn", scenario(2)}, {"maps/labels.txt", noEnd}},
       {"--each", "-k", "maps/war1", "maps/war2.scn"},
       scenarioLine("war1.scn") + kTerminated + scenarioLine("war2.scn") + kTerminated +
           "Converted 2 of 2 scenarios\n",
       0,
       {{"maps", "<dir>"},
        {"maps/labels.txt", noEndRewritten},
        {"maps/labels.txt.v44", noEnd},
        {"maps/war1.scn", converted1},
        {"maps/war1.scn.v44", scenario(1)},
        {"maps/war2.scn", converted2},
        {"maps/war2.scn.v44", scenario(2)}}},
      {"two folders, a missing and a converted scenario among them",
       {{"a/war1.scn", scenario(1)},
        {"a/labels.txt", kList},
        {"b/war3.scn", scenario(3)},
        {"b/war4.scn", converted1},
        {"b/labels.txt", kList}},
       {"--each", "a/war1", "a/gone", "b/war4", "b/war3"},
       "In a:\n" + scenarioLine("war1.scn") + kTerminated + scenarioLine("gone.scn") +
           "Error! Unable to find gone.scn file\n" + "In b:\n" + scenarioLine("war4.scn") +
           "war4.scn is already in format version 40\n" + scenarioLine("war3.scn") + kTerminated +
           "Converted 2 of 4 scenarios (1 was already in format version 40)\n"
           "Not converted: a/gone\n",
       failureExitStatus(),
       {{"a", "<dir>"},
        {"a/labels.txt", kRewritten},
        {"a/war1.scn", converted1},
        {"b", "<dir>"},
        {"b/labels.txt", kRewritten},
        {"b/war3.scn", converted3},
        {"b/war4.scn", converted1}}},
      // A name without a folder is found where the invocation started.
      {"a scenario of the same name in both folders",
       {{"maps/war1.scn", scenario(1)}, {"maps/war2.scn", scenario(2)}, {"war2.scn", scenario(3)}},
       {"--each", "maps/war1", "war2"},
       "In maps:\n" + scenarioLine("war1.scn") + kTerminated + "In .:\n" +
           scenarioLine("war2.scn") + kTerminated + "Converted 2 of 2 scenarios\n",
       0,
       {{"maps", "<dir>"},
        {"maps/war1.scn", converted1},
        {"maps/war2.scn", scenario(2)},
        {"war2.scn", converted3}}},
      // Each time the run enters a folder it lets go of the lock it holds
      // before it takes that folder's: the same folder by another name
      // would wait for the run itself.
      {"one folder by two names",
       {{"war1.scn", scenario(1)}, {"war2.scn", scenario(2)}, {"war3.scn", scenario(3)}},
       {"--each", "war1", "./war2", "war3"},
       scenarioLine("war1.scn") + kTerminated + scenarioLine("war2.scn") + kTerminated +
           scenarioLine("war3.scn") + kTerminated + "Converted 3 of 3 scenarios\n",
       0,
       {{"war1.scn", converted1}, {"war2.scn", converted2}, {"war3.scn", converted3}}},
      // A folder stands for the scenarios directly in it, in the order of
      // their names with the letter case folded: no working file, backup,
      // hidden file or folder.
      {"a folder",
       {{"maps/War2.SCN", scenario(2)},
        {"maps/war1.scn", scenario(1)},
        {"maps/FINALE.SCN", scenario(3)},
        {"maps/out.scn", ""},
        {"maps/.hidden.scn", "x"},
        {"maps/notes.txt", "x"},
        {"maps/war1.scn.v44", "x"},
        {"maps/sub.scn/war9.scn", scenario(4)}},
       {"--each", "maps"},
       scenarioLine("FINALE.SCN") + kTerminated + scenarioLine("war1.scn") + kTerminated +
           scenarioLine("War2.SCN") + kTerminated + "Converted 3 of 3 scenarios\n",
       0,
       {{"maps", "<dir>"},
        {"maps/.hidden.scn", "x"},
        {"maps/FINALE.SCN", converted3},
        {"maps/War2.SCN", converted2},
        {"maps/notes.txt", "x"},
        {"maps/sub.scn", "<dir>"},
        {"maps/sub.scn/war9.scn", scenario(4)},
        {"maps/war1.scn", converted1},
        {"maps/war1.scn.v44", "x"}}},
      {"a folder as tab completion types it",
       {{"maps/war1.scn", scenario(1)}},
       {"--each", "maps/"},
       scenarioLine("war1.scn") + kTerminated + "Converted 1 of 1 scenario\n",
       0,
       {{"maps", "<dir>"}, {"maps/war1.scn", converted1}}},
      {"the folder it runs in, and its parent",
       {{"maps/war1.scn", scenario(1)}, {"war2.scn", scenario(2)}, {"maps/labels.txt", kList}},
       {"--each", "maps/.", "maps/.."},
       "In maps/.:\n" + scenarioLine("war1.scn") + kTerminated + "In maps/..:\n" +
           scenarioLine("war2.scn") + kTerminated + "Converted 2 of 2 scenarios\n",
       0,
       {{"maps", "<dir>"},
        {"maps/labels.txt", kRewritten},
        {"maps/war1.scn", converted1},
        {"war2.scn", converted2}}},
      // maps.scn is the scenario maps names.
      {"a folder beside a scenario of its name",
       {{"maps/war1.scn", scenario(1)}, {"maps.scn", scenario(2)}},
       {"--each", "maps"},
       scenarioLine("maps.scn") + kTerminated + "Converted 1 of 1 scenario\n",
       0,
       {{"maps", "<dir>"}, {"maps/war1.scn", scenario(1)}, {"maps.scn", converted2}}},
      // The shell's *.scn names the working file a failed run left.
      {"a working file among the scenarios",
       {{"maps/war1.scn", scenario(1)}, {"maps/out.scn", ""}},
       {"--each", "maps/out.scn", "maps/war1.scn"},
       "maps/out.scn is a working file and is skipped\n" + scenarioLine("war1.scn") + kTerminated +
           "Converted 1 of 1 scenario\n",
       0,
       {{"maps", "<dir>"}, {"maps/war1.scn", converted1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory folder;
    for (const auto& [name, bytes] : c.before) folder.write(name, bytes);
    // One process handles all the arguments of the row, so state carried from one scenario or
    // folder to the next is put to the test as well.
    const ProcessResult run = brennick(folder, c.arguments);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.output, consoleText(kBanner + c.said));
    // Files that were passed over, such as a hidden file or a scenario in a subfolder, must still
    // be there with their old bytes.
    EXPECT_EQ(snapshot(folder.path()), c.after);
  }
}

// A folder is no scenario of a single run: the message says what does it.
TEST(FolderTest, AFolderNamedAloneSaysWhatConvertsIt) {
  const ScratchDirectory folder;
  folder.write("maps/war1.scn", scenario(1));
  // Taken once and compared after both runs, since neither may change anything, not even leave a
  // working file.
  const Files before = snapshot(folder.path());
  const ProcessResult run = brennick(folder, {"maps"});
  EXPECT_EQ(run.exitStatus, failureExitStatus());
  EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("maps.scn") +
                                    "Error! maps is a folder; brennick --each maps converts every "
                                    "scenario in it\n"));
  // The current folder can be named as well. "maps" is reported as maps.scn, the scenario it would
  // have meant, but "." gets no extension.
  const ProcessResult here = brennick(folder, {"."});
  EXPECT_EQ(here.exitStatus, failureExitStatus());
  EXPECT_EQ(here.output,
            consoleText(kBanner + scenarioLine(".") +
                        "Error! . is a folder; brennick --each . converts every scenario in it\n"));
  EXPECT_EQ(snapshot(folder.path()), before);
}

// A map maker's campaign, converted with --each and then again: the second
// pass finds nothing to do, says so, and succeeds.
TEST(FolderTest, ACampaignConvertedTwice) {
  const ScratchDirectory folder;
  const std::string finale = scenario(5);
  // A scenario converted beforehand, so that the first pass already meets one with nothing left to
  // do.
  const std::string done = *referenceConvert(scenario(6));
  folder.write("campaign/act1/war1.scn", scenario(1));
  folder.write("campaign/act1/war2.scn", scenario(2));
  // Sorts before war1.scn and is therefore the first to be tried. Its failure must not keep the
  // rest of the folder, or the list, from being converted.
  folder.write("campaign/act1/notes.scn", "notes, not a scenario");
  folder.write("campaign/act1/labels.txt", kList);
  folder.write("campaign/act2/war3.scn", scenario(3));
  folder.write("campaign/act2/FINALE.SCN", finale);
  folder.write("campaign/act2/war5.scn", done);
  // Both passes use the same arguments, so only the state of the files can make their results
  // differ.
  const std::vector<std::string> arguments = {"--each", "campaign/act1", "campaign/act2"};
  const ProcessResult first = brennick(folder, arguments);
  // One file that is no scenario fails the whole invocation, although all the others were dealt
  // with.
  EXPECT_EQ(first.exitStatus, failureExitStatus());
  // The six are three in each folder: war1, war2, FINALE and war3 are converted, war5 was done
  // before and notes.scn fails, which gives 4 of 6. The last line names the failed file by its
  // path from the working directory, so that it can be found among several folders.
  EXPECT_EQ(first.output,
            consoleText(kBanner + "In campaign/act1:\n" + scenarioLine("notes.scn") +
                        "Error converting notes.scn SCN file\n"
                        "probably file is not an Ixol scenario\n" +
                        scenarioLine("war1.scn") + kTerminated + scenarioLine("war2.scn") +
                        kTerminated + "In campaign/act2:\n" + scenarioLine("FINALE.SCN") +
                        kTerminated + scenarioLine("war3.scn") + kTerminated +
                        scenarioLine("war5.scn") + "war5.scn is already in format version 40\n" +
                        "Converted 4 of 6 scenarios (1 was already in format version 40)\n"
                        "Not converted: campaign/act1/notes.scn\n"));
  // The state both passes must end in, without notes.scn, so the same map serves again once that
  // file is removed. There is no out.scn in it, even though a scenario was rejected.
  const Files converted{{"campaign", "<dir>"},
                        {"campaign/act1", "<dir>"},
                        {"campaign/act1/labels.txt", kRewritten},
                        {"campaign/act1/war1.scn", *referenceConvert(scenario(1))},
                        {"campaign/act1/war2.scn", *referenceConvert(scenario(2))},
                        {"campaign/act2", "<dir>"},
                        {"campaign/act2/FINALE.SCN", *referenceConvert(finale)},
                        {"campaign/act2/war3.scn", *referenceConvert(scenario(3))},
                        {"campaign/act2/war5.scn", done}};
  Files withNotes = converted;
  withNotes["campaign/act1/notes.scn"] = "notes, not a scenario";
  EXPECT_EQ(snapshot(folder.path()), withNotes);

  // With this file still there the second pass would fail on it again. It also brings the total
  // from six down to five, as the folders are read anew.
  std::filesystem::remove(folder.path() / "campaign/act1/notes.scn");
  const ProcessResult second = brennick(folder, arguments);
  // Having nothing to convert is a success under --each, while a single run on a version 40
  // scenario fails.
  EXPECT_EQ(second.exitStatus, 0);
  // The list is mentioned once for its folder, after the first scenario, and not again after war2.
  // The second folder has no list and so no such line.
  EXPECT_EQ(second.output,
            consoleText(kBanner + "In campaign/act1:\n" + scenarioLine("war1.scn") +
                        "war1.scn is already in format version 40\n"
                        "labels.txt is already converted and is left as it is\n" +
                        scenarioLine("war2.scn") + "war2.scn is already in format version 40\n" +
                        "In campaign/act2:\n" + scenarioLine("FINALE.SCN") +
                        "FINALE.SCN is already in format version 40\n" + scenarioLine("war3.scn") +
                        "war3.scn is already in format version 40\n" + scenarioLine("war5.scn") +
                        "war5.scn is already in format version 40\n" +
                        "Converted 0 of 5 scenarios (5 were already in format version 40)\n"));
  EXPECT_EQ(snapshot(folder.path()), converted);
}

TEST(FolderTest, BackupsAreNeverConverted) {
  const ScratchDirectory folder;
  folder.write("war1.scn", scenario(1));
  // An assertion rather than an expectation: without the backup this run makes, the checks below
  // would prove nothing.
  ASSERT_EQ(brennick(folder, {"-k", "war1"}).exitStatus, 0);
  const Files before = snapshot(folder.path());
  // Where letter case is told apart, no file has the second name, so the refusal must go by the
  // ending of the name, in either case. The name is repeated as it was typed, with no .scn added.
  for (const char* name : {"war1.scn.v44", "WAR1.SCN.V44"}) {
    const ProcessResult run = brennick(folder, {name});
    EXPECT_EQ(run.exitStatus, failureExitStatus());
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine(name) + "Error! " + name +
                                      " is a backup of a version-44 original; copy it to a new "
                                      "name to convert it\n"));
    EXPECT_EQ(snapshot(folder.path()), before);
  }
}

// The bytes and times of every file, to show that nothing was touched.
std::map<std::string, std::string> withTimes(const std::filesystem::path& root) {
  // Starts from the contents and appends the times to each value, so one map comparison covers
  // both. Folders are entries too: their times reveal a file that was created and deleted again,
  // which the contents alone would miss.
  std::map<std::string, std::string> files = snapshot(root);
  // `bytes` is a reference into the map, so appending to it changes the result itself.
  for (auto& [name, bytes] : files) {
    const std::filesystem::path path = root / name;
    std::error_code error;
    // The overload with an error code does not throw. If the time cannot be read it gives a fixed
    // value, and the entry stays comparable.
    const auto written = std::filesystem::last_write_time(path, error);
    bytes += "|" + std::to_string(written.time_since_epoch().count());
#ifndef _WIN32
    // The change time also moves when a file's mode is changed or its modification time is set
    // back, so it catches edits that the modification time hides. Access times are left out, as
    // merely reading a file can move them.
    struct stat info {};
    // lstat looks at a symbolic link itself and not at its target. If it fails, the entry simply
    // goes without this part.
    if (::lstat(path.c_str(), &info) == 0) {
      bytes +=
          "|" + std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec);
    }
#endif
  }
  return files;
}

TEST(FolderTest, CheckTellsEveryStateAndTouchesNothing) {
  const std::string source = scenario(1);
  const std::string converted = *referenceConvert(source);
  const ScratchDirectory folder;
  folder.write("maps/war1.scn", source);
  folder.write("maps/war2.scn", converted);
  folder.write("maps/junk.scn", "junk");
  folder.write("maps/labels.txt", kList);
  folder.write("maps/war1.scn.v44", source);
  // The folder of a run that was cut off: war1.scn is still the original, out.scn already holds
  // its conversion and the list is already rewritten. war2.scn is sound, but it cannot be
  // converted while out.scn belongs to war1.scn.
  folder.write("cut/war1.scn", source);
  folder.write("cut/out.scn", converted);
  folder.write("cut/war2.scn", scenario(2));
  folder.write("cut/labels.txt", kRewritten);
  // Must come after the last write, or the setup itself would count as a change.
  const auto before = withTimes(folder.path());
  const ProcessResult run =
      brennick(folder, {"--check", "maps/war1", "maps/war2", "maps/junk", "maps/gone",
                        "maps/war1.scn.v44", "cut/war1", "cut/war2"});
  // A missing file, a file that is no scenario, a backup and a blocked scenario are all among the
  // arguments, so the check reports that not everything is ready.
  EXPECT_EQ(run.exitStatus, 1);
  // The scenarios come in the order of the arguments, each with its folder in front. The state of
  // the list follows the first scenario of its folder and is given once.
  EXPECT_EQ(run.output,
            consoleText(kBanner +
                        "In maps:\n"
                        "maps/war1.scn: version 44, ready to convert\n"
                        "maps/labels.txt: will be rewritten\n"
                        "maps/war2.scn: already version 40\n"
                        "maps/junk.scn: not an Ixol scenario\n"
                        "maps/gone.scn: not found\n"
                        "maps/war1.scn.v44: war1.scn.v44 is a backup of a version-44 original; "
                        "copy it to a new name to convert it\n"
                        "In cut:\n"
                        "cut/war1.scn: an earlier run was cut off; running the tool finishes it\n"
                        "cut/labels.txt: already converted\n"
                        "cut/war2.scn: out.scn holds the conversion of war1.scn from another run "
                        "that is still going or was cut off; run the tool on war1.scn to finish "
                        "it\n"));
  // Equal contents and times show that the check created no working file and rewrote nothing, not
  // even with the same bytes.
  EXPECT_EQ(withTimes(folder.path()), before);
#ifndef _WIN32
  // FIFOs do not hang it (a folder of their own: reading one would hang the
  // snapshot).
  const ScratchDirectory pipes;
  // Opening a FIFO for reading normally waits until something opens it for writing, and nothing
  // here does. The tool must therefore look at what kind of file it has before it opens the
  // scenario, the list or the working file.
  ASSERT_EQ(::mkfifo((pipes.path() / "pipe.scn").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((pipes.path() / "labels.txt").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((pipes.path() / "out.scn").c_str(), 0600), 0);
  const ProcessResult pipe = brennick(pipes, {"--check", "pipe"});
  // A FIFO does not count as a scenario file and is reported as not found. The other two bring no
  // lines of their own.
  EXPECT_EQ(pipe.output, consoleText(kBanner + "pipe.scn: not found\n"));
#endif
  // Ready or in the new form already is all a run needs.
  const ProcessResult ready = brennick(folder, {"--check", "maps/war1", "maps/war2"});
  EXPECT_EQ(ready.exitStatus, 0);
  // Naming the folder gives the same lines as naming its two scenarios, less the heading, as there
  // is only one folder. out.scn is not listed as a scenario.
  const ProcessResult inFolder = brennick(folder, {"--check", "cut"});
  EXPECT_EQ(inFolder.output,
            consoleText(kBanner +
                        "cut/war1.scn: an earlier run was cut off; running the tool finishes it\n"
                        "cut/labels.txt: already converted\n"
                        "cut/war2.scn: out.scn holds the conversion of war1.scn from another run "
                        "that is still going or was cut off; run the tool on war1.scn to finish "
                        "it\n"));
}

TEST(FolderTest, WithoutTheOptionNoBackupIsMade) {
  const ScratchDirectory folder;
  folder.write("war1.scn", scenario(1));
  folder.write("labels.txt", kList);
  EXPECT_EQ(brennick(folder, {"war1"}).exitStatus, 0);
  // The exact comparison is the point here: a .v44 file of either original would be an extra entry
  // and fail it.
  EXPECT_EQ(snapshot(folder.path()),
            (Files{{"war1.scn", *referenceConvert(scenario(1))}, {"labels.txt", kRewritten}}));
}

}  // namespace
}  // namespace brennick
