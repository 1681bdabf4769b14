/*
 * Drives the tool's entry point, runBrennick, over a disk in memory, and compares the exit status,
 * the exact console text and the complete set of files left with what a table row or test expects.
 * Setup functions put files, links and faults on the disk before the run. Where something must
 * happen during it, such as a rival run, a late write or a power cut, they install a hook that the
 * disk calls with the name of the operation at hand. Expected conversions come from
 * referenceConvert. The last test copies the disk at the calls of a run and runs the same command
 * again on those copies.
 */
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bytes.h"
#include "driver/messages.h"
#include "fixtures.h"
#include "memory_disk.h"
#include "reference_conversion.h"
#include "scenario_name.h"

namespace brennick {
namespace {

// Text is appended, so printed holds all that a run said, in order, and one string comparison
// catches a message that is missing, extra or out of place. Nothing empties it between runs: a
// Runner that is run twice shows both outputs joined, which is why tests that need a clean text
// make a new Runner.
class CapturedConsole final : public Console {
 public:
  void print(const std::string& text) override { printed += text; }
  bool isTerminal() const override { return terminal; }
  std::string printed;
  // False stands for output that goes to a pipe or file: names are then printed byte for byte.
  // NamesShownOnATerminalCannotDriveIt sets it to true and expects control bytes in a name to come
  // out as visible escapes instead.
  bool terminal = false;
};

using Files = std::map<std::string, std::string>;

const std::string kBanner = messages::kBanner;
const std::string kTerminated = "Conversion Terminated\n";
// Has one of everything the rewrite touches. The line before the heap marker (h) is dropped, 12345
// becomes 16368, 123 becomes 606, and line ends turn into CR LF. Because this text ends with a
// line end, the result gets one more empty line; a list whose last line has no line end does not
// get it, as a row of LabelListPhase shows.
const std::string kList = "h\n@STRINGHEAP\n12345\n@LABELS\n123\nRename Default Values\n";
// It has 59 bytes. The marker line takes 13 and the line with 16368 takes 7, so the tests that cut
// it at 20 bytes leave exactly two whole lines: a true beginning of the rewrite, which a later run
// can recognise by comparing bytes.
const std::string kRewritten =
    "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\nRename Default Values\r\n\r\n";

// Opens the output for a scenario. The name is the file name worked out from the argument, without
// its directory and with the extension filled in: for the argument maps/war1 the line ends in
// war1.scn.
std::string scenarioLine(const std::string& name) { return "Ixol Scenario File: " + name + "\n"; }

// Several tests flip the byte at 15000 of this text or cut its conversion after 5000 bytes. A
// shorter sample would put those positions past the end, so its length is part of what the tests
// rely on.
const std::string kSource = smallScenario();
// Must stay below kSource: variables at namespace scope in one file are initialised from top to
// bottom, and this one reads kSource as it is made. The result is dereferenced without a check, so
// the sample has to be one that referenceConvert accepts.
const std::string kConverted = *referenceConvert(kSource);

// One run of the tool over a disk in memory.
struct Runner {
  Runner() = default;
  // Carries on from a disk with a past, such as one left by a power cut. The disk is moved in, so
  // the caller's object is spent afterwards; to run twice from the same state, hand over two
  // copies.
  explicit Runner(MemoryDisk&& start) : disk(std::move(start)) {}

  // Puts the program name in front, since runBrennick expects it as the first argument and also
  // acts on it: a name like brennick-each turns on --each. The members are handed over for the
  // length of the run and keep what it did to them, which is what the tests read afterwards.
  int run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "brennick");
    return runBrennick(arguments, System{disk, console, termination});
  }

  MemoryDisk disk;
  CapturedConsole console;
  TestTermination termination;
};

// The disk holds a scenario that could be converted, under the name most rows give. A command line
// that was accepted by mistake would therefore show up as changed contents or a directory change,
// and not merely as a different message.
TEST(DriverTest, WrongArgumentsPrintUsageAndTouchNothing) {
  // A wrong number of names gets the usage text alone. A wrong option is first named in the
  // spelling the user typed: with -k followed by --keep-original, the second one is the
  // repetition, so the long form is what the message shows.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string said;  // before the usage text
  } cases[] = {
      {"none", {}, ""},
      {"two names", {"war1", "war1"}, ""},
      {"unknown option", {"-x", "war1"}, "Error! Unknown option -x\n"},
      {"unknown option alone", {"-x"}, "Error! Unknown option -x\n"},
      {"unknown long option", {"war1", "--keep"}, "Error! Unknown option --keep\n"},
      {"option without a name", {"-k"}, ""},
      {"option twice", {"-k", "-k", "war1"}, "Error! -k is given twice\n"},
      {"option twice in its long form",
       {"-k", "--keep-original", "war1"},
       "Error! --keep-original is given twice\n"},
      {"help with a name", {"--help", "war1"}, "Error! --help goes alone\n"},
      {"version with an option", {"--each", "--version"}, "Error! --version goes alone\n"},
      {"each without a name", {"--each"}, ""},
      {"check without a name", {"--check"}, ""},
      {"check and each",
       {"--check", "--each", "war1"},
       "Error! --check changes nothing and takes no -k or --each\n"},
      {"check keeps nothing",
       {"--check", "-k", "x"},
       "Error! --check changes nothing and takes no -k or --each\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Runner r;
    r.disk.addFile("war1.scn", kSource);
    EXPECT_EQ(r.run(c.arguments), -1);
    EXPECT_EQ(r.console.printed, kBanner + c.said + messages::kUsage);
    EXPECT_EQ(r.disk.contents(), (Files{{"war1.scn", kSource}}));
    EXPECT_TRUE(r.disk.directoryChanges.empty());
  }
}

// The disk starts empty and must still be empty at the end, so asking for help or the version may
// not leave a working file behind. These are complete answers and exit with 0, unlike the usage
// text after a wrong command line, which comes with -1.
TEST(DriverTest, HelpAndVersion) {
  const std::string help = kBanner + messages::kUsage + messages::kHelp + messages::kHelpManual;
  const struct {
    std::string argument;
    std::string printed;
  } cases[] = {{"--help", help},
               {"-h", help},
               {"/?", help},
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
  // The lockFolder call itself is left out of the check because the hook runs before the lock is
  // counted; EachTakesAFoldersLockAsItEntersIt sees 0 at that moment. A file call made after the
  // lock was given back would see 0 here too, and fail.
  r.disk.hook = [&](const std::string& call) {
    if (call == "lockFolder") locked = true;
    if (locked && call != "lockFolder") {
      EXPECT_EQ(r.disk.locksHeld, 1) << call;
    }
  };
  EXPECT_EQ(r.run({"war1"}), 0);
  EXPECT_EQ(r.console.printed, kBanner + scenarioLine("war1.scn") + kTerminated);
  EXPECT_EQ(r.disk.contents(), (Files{{"labels.txt", kRewritten}, {"war1.scn", kConverted}}));
  // The names are durable: a power cut now leaves them as they are.
  const auto lost = [](const std::string& durable, const std::string& /*now*/) { return durable; };
  // cutPower asks the function for the bytes each file has after the cut, given those last synced
  // and those present now. Answering with the synced ones is the harshest outcome: a run that
  // skipped a sync or left a rename in memory would differ from the contents it reported.
  EXPECT_EQ(r.disk.cutPower(lost)->contents(), r.disk.contents());
  EXPECT_EQ(r.disk.locksHeld, 0);
  EXPECT_TRUE(r.termination.held);
  // No directory part, no directory change.
  EXPECT_TRUE(r.disk.directoryChanges.empty());
}

// Under --each the folder's lock is taken once for the scenarios named one
// after another in one folder, as the run enters it, with no other lock of
// the run held: it keeps a folder's scenarios together, and each folder's
// scenarios are converted under that folder's own lock.
TEST(DriverTest, EachTakesAFoldersLockAsItEntersIt) {
  Runner r;
  for (const char* name : {"war1.scn", "war2.scn", "war3.scn", "war4.scn"}) {
    // war3 and war4 are added without their folder because the memory disk keeps one flat set of
    // names. Going into b/ is recorded as a directory change, and the file is then looked up by
    // its bare name.
    r.disk.addFile(name, kSource);
  }
  std::vector<int> heldWhenTaken;
  r.disk.hook = [&](const std::string& call) {
    if (call == "lockFolder") heldWhenTaken.push_back(r.disk.locksHeld);
  };
  EXPECT_EQ(r.run({"--each", "war1", "war2", "b/war3", "b/war4"}), 0);
  // Four scenarios in two folders give two entries, one per folder entered. Both are 0: the first
  // folder's lock was given back before the second was asked for. Holding one while waiting for
  // the other could let two runs with the folders in opposite order block each other.
  EXPECT_EQ(heldWhenTaken, (std::vector<int>{0, 0}));
  EXPECT_EQ(r.disk.locksHeld, 0);
  EXPECT_EQ(r.disk.bytes("war4.scn"), kConverted);
}

TEST(DriverTest, WaitsOnceForAnotherRunInTheFolder) {
  Runner r;
  r.disk.addFile("war1.scn", kSource);
  r.disk.lockedByAnotherRun = true;
  EXPECT_EQ(r.run({"war1"}), 0);
  EXPECT_EQ(r.console.printed,
            kBanner + scenarioLine("war1.scn") + messages::kWaiting + kTerminated);
  // The waiting notice is printed once, between the scenario line and the closing line, and the
  // run then goes on as usual. Being locked out is a delay and not a failure, hence the exit
  // status 0.
  EXPECT_EQ(r.disk.lockWaits, 1);
  EXPECT_EQ(r.disk.bytes("war1.scn"), kConverted);
}

TEST(DriverTest, DerivesDirectoryAndFileNameFromTheArgument) {
  // The argument is split after its last slash, backslash or colon, and .scn is added when the
  // file part has no dot. So maps.old/war1 gains the extension, since that dot belongs to the
  // folder; war1. keeps its bare dot; and maps/ leaves an empty file part, which becomes .scn.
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
    // Added under the bare name: the tool is expected to change into the directory first and then
    // open the file without a path. The recorded directory change, compared below, is what proves
    // that the folder part was used at all.
    r.disk.addFile(c.fileName, kSource);
    EXPECT_EQ(r.run({c.argument}), 0);
    EXPECT_EQ(r.console.printed, kBanner + scenarioLine(c.fileName) + kTerminated);
    EXPECT_EQ(r.disk.contents(), (Files{{c.fileName, kConverted}}));
    EXPECT_EQ(r.disk.directoryChanges, c.directoryChange.empty()
                                           ? std::vector<std::string>{}
                                           : std::vector<std::string>{c.directoryChange});
  }
}

// A version-44 scenario in which just the version byte, at index 10, says 40. The row that uses it
// expects the answer for a converted file, so that answer rests on this byte and not on a check of
// what follows it.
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
  // Compared with the whole disk, so a forgotten working file or backup fails a row as surely as
  // wrong bytes do. What is not a plain file is written as a text: <dir>, <fifo>, or an arrow and
  // the target for a symbolic link.
  Files after;
  // Rows that leave out the last two members get a plain run on war1 that is expected to fail.
  // Since members are given in order, a row that expects success has to spell out the arguments as
  // well, even when they are just war1.
  std::vector<std::string> arguments = {"war1"};
  int exitStatus = -1;
};

// Makes its own Runner, so rows cannot affect one another and may be reordered. The row's setup
// runs before the tool starts; anything that has to happen later must be left behind by it as a
// hook or a fault on the disk.
void expectRun(const RunCase& c) {
  Runner r;
  c.setUp(r.disk);
  EXPECT_EQ(r.run(c.arguments), c.exitStatus);
  // The scenario line is built from the last argument, so a row has to put its scenario last and
  // can name just one. Tests of --each, which print a line per scenario, therefore do their own
  // comparing.
  EXPECT_EQ(r.console.printed, kBanner + scenarioLine(scenarioName(c.arguments.back())) + c.said);
  EXPECT_EQ(r.disk.contents(), c.after);
}

// The usual starting point: one scenario to convert and a list to rewrite. A row that expects
// kUntouched or kConvertedFiles relies on exactly these two files being there.
void withScenario(MemoryDisk& d) {
  d.addFile("war1.scn", kSource);
  d.addFile("labels.txt", kList);
}

std::function<void(MemoryDisk&)> with(const std::function<void(MemoryDisk&)>& more) {
  // The extra step is captured by value, because the row keeps this function long after the lambda
  // it was made from is gone. It runs second, so it can reach files that withScenario has just
  // made, for instance to mark war1.scn read-only.
  return [more](MemoryDisk& d) {
    withScenario(d);
    more(d);
  };
}

// Works on a copy, so the shared constants stay as they are. Assigning through the index lets an
// entry in more replace one of the same name. Nothing can be taken away with it, so a row that
// expects a name to be gone lists its files in full.
Files plus(Files files, const Files& more) {
  for (const auto& [name, bytes] : more) files[name] = bytes;
  return files;
}

const Files kUntouched{{"labels.txt", kList}, {"war1.scn", kSource}};
// Both files in their new form and neither working file left over: the end state of a run with
// nothing to report.
const Files kConvertedFiles{{"labels.txt", kRewritten}, {"war1.scn", kConverted}};

TEST(DriverTest, ScenarioFailuresKeepTheScenarioOrTheWholeConversion) {
  const std::string createFails = "Error! Unable to create out.scn file\n";
  // What has the working file's name is nothing a run makes.
  const std::string notPlain =
      createFails + "  out.scn is no file this tool made; move it away, then run again\n";
  const RunCase cases[] = {
      {"missing",
       [](MemoryDisk& d) { d.addFile("labels.txt", "x"); },
       "Error! Unable to find war1.scn file\n",
       {{"labels.txt", "x"}}},
      {"directory change fails",
       [](MemoryDisk& d) {
         // A same-named file where the run started is not taken.
         d.addFile("war1.scn", kSource);
         // The directory change fails while a file of the right name lies where the run started. A
         // tool that ignored the failure would convert that file, which the user did not name.
         d.missingDirectories.insert("maps/");
       },
       "Error! Unable to find war1.scn file\n",
       {{"war1.scn", kSource}},
       {"maps/war1"}},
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
         // The file exists but opening it reports that it is in use. This gets its own message, so
         // a user does not go looking for a file that is there.
         d.inputErrors["war1.scn"] = OpenError::kInUse;
       },
       "Error! war1.scn is in use by another program; nothing was changed\n",
       {{"war1.scn", kSource}}},
      {"scenario is a device",
       [](MemoryDisk& d) { d.inputErrors["war1.scn"] = OpenError::kIsDevice; },
       "Error! war1.scn is a device, not a scenario file\n",
       {}},
      {"a backup is no scenario",
       with([](MemoryDisk& d) { d.addFile("war1.scn.v44", kSource); }),
       "Error! war1.scn.v44 is a backup of a version-44 original; copy it to a new name to "
       "convert it\n",
       plus(kUntouched, {{"war1.scn.v44", kSource}}),
       {"war1.scn.v44"}},
      {"a backup in capitals is no scenario",
       with([](MemoryDisk& d) { d.addFile("WAR1.SCN.V44", kSource); }),
       "Error! WAR1.SCN.V44 is a backup of a version-44 original; copy it to a new name to "
       "convert it\n",
       plus(kUntouched, {{"WAR1.SCN.V44", kSource}}),
       {"WAR1.SCN.V44"}},
      {"not a scenario",
       [](MemoryDisk& d) {
         d.addFile("war1.scn", "random bytes");
         d.addFile("labels.txt", kList);
         // An empty working file is there from the start and stays. The rows after this one start
         // without it and still end with an empty out.scn, so for a single run that refuses the
         // scenario's contents this is the normal end state.
         d.addFile("out.scn");
       },
       "Error converting war1.scn SCN file\nprobably file is not an Ixol scenario\n",
       {{"labels.txt", kList}, {"out.scn", ""}, {"war1.scn", "random bytes"}}},
      {"already converted",
       [](MemoryDisk& d) {
         // The list beside it is still in its old form, and the text adds a hint. A single run on
         // a converted scenario does not go on to the list, so the hint names the command that
         // does; the next row has a converted list and gets no hint.
         d.addFile("war1.scn", kConverted);
         d.addFile("labels.txt", kList);
       },
       "Error converting war1.scn SCN file\nprobably file is not an Ixol scenario\n"
       "war1.scn is already in format version 40\n"
       "labels.txt is not converted yet; brennick --each war1.scn rewrites it\n",
       {{"labels.txt", kList}, {"out.scn", ""}, {"war1.scn", kConverted}}},
      {"already converted beside a converted list",
       [](MemoryDisk& d) {
         d.addFile("war1.scn", kConverted);
         d.addFile("labels.txt", kRewritten);
       },
       "Error converting war1.scn SCN file\nprobably file is not an Ixol scenario\n"
       "war1.scn is already in format version 40\n",
       {{"labels.txt", kRewritten}, {"out.scn", ""}, {"war1.scn", kConverted}}},
      {"version byte 40 with room for its counts",
       [](MemoryDisk& d) { d.addFile("war1.scn", version40()); },
       "Error converting war1.scn SCN file\nprobably file is not an Ixol scenario\n"
       "war1.scn is already in format version 40\n",
       {{"out.scn", ""}, {"war1.scn", version40()}}},
      {"working file cannot be created",
       with([](MemoryDisk& d) { d.cannotCreate.insert("out.scn"); }),
       createFails + "  Permission denied\n", kUntouched},
      {"working file is a directory", with([](MemoryDisk& d) { d.addDirectory("out.scn"); }),
       notPlain, plus(kUntouched, {{"out.scn", "<dir>"}})},
      {"working file is a FIFO", with([](MemoryDisk& d) { d.addFifo("out.scn"); }), notPlain,
       plus(kUntouched, {{"out.scn", "<fifo>"}})},
      {"working file links elsewhere", with([](MemoryDisk& d) {
         // The target has contents of its own so that writing through the link would show. The
         // link itself must survive as well: the tool refuses the name and neither follows nor
         // removes it.
         d.addFile("notes.txt", "notes");
         d.addSymbolicLink("out.scn", "notes.txt");
       }),
       notPlain, plus(kUntouched, {{"notes.txt", "notes"}, {"out.scn", "-> notes.txt"}})},
      {"working file links nowhere",
       with([](MemoryDisk& d) { d.addSymbolicLink("out.scn", "../gone"); }), notPlain,
       plus(kUntouched, {{"out.scn", "-> ../gone"}})},
      {"working file is a hard link to another file", with([](MemoryDisk& d) {
         // notes.txt is empty on purpose. By its bytes out.scn then looks like an empty working
         // file that may be used again; that it has a second name is the sign that it is something
         // else. Writing to it would fill notes.txt.
         d.addFile("notes.txt");
         d.addLink("out.scn", "notes.txt");
       }),
       notPlain, plus(kUntouched, {{"notes.txt", ""}, {"out.scn", ""}})},
      {"working file is the label list",
       with([](MemoryDisk& d) { d.addLink("out.scn", "labels.txt"); }), notPlain,
       plus(kUntouched, {{"out.scn", kList}})},
      {"working file belongs to another user",
       with([](MemoryDisk& d) { d.addFile("out.scn")->ownedByUser = false; }),
       "Error! out.scn belongs to another user; nothing was changed\n",
       plus(kUntouched, {{"out.scn", ""}})},
      // A handle that cannot tell what it is refuses, never counts as fine.
      {"working file's handle cannot tell what it is",
       with([](MemoryDisk& d) { d.addFile("out.scn")->factsFail = true; }), createFails,
       plus(kUntouched, {{"out.scn", ""}})},
      {"scenario's handle cannot tell what it is",
       with([](MemoryDisk& d) { d.file("war1.scn")->factsFail = true; }),
       "Error! Unable to find war1.scn file\n", kUntouched},
      {"scenario is the working file by a hard link",
       with([](MemoryDisk& d) { d.addLink("out.scn", "war1.scn"); }),
       "Error! war1.scn cannot be converted: out.scn is the working file\n",
       plus(kUntouched, {{"out.scn", kSource}})},
      {"scenario is the working file by a symbolic link",
       with([](MemoryDisk& d) { d.addSymbolicLink("out.scn", "war1.scn"); }),
       "Error! war1.scn cannot be converted: out.scn is the working file\n",
       plus(kUntouched, {{"out.scn", "-> war1.scn"}})},
      {"scenario named like the working file",
       [](MemoryDisk& d) { d.addFile("out.scn", kSource); },
       "Error! out.scn cannot be converted: out.scn is the working file\n",
       {{"out.scn", kSource}},
       {"out"}},
      // A file system that ignores letter case may give each spelling its
      // own file: the name alone refuses it.
      {"scenario named like the working file in capitals",
       [](MemoryDisk& d) { d.addFile("OUT.SCN", kSource); },
       "Error! OUT.SCN cannot be converted: out.scn is the working file\n",
       {{"OUT.SCN", kSource}},
       {"OUT.SCN"}},
      {"read fails", with([](MemoryDisk& d) { d.file("war1.scn")->readFailsAt = 14000; }),
       "Error! Unable to read war1.scn file\n  Input/output error\n", kUntouched},
      {"disk full", with([](MemoryDisk& d) { d.newFileCapacity = 10000; }),
       "Error! Unable to write out.scn file\n  No space left on device\n", kUntouched},
      {"working file cannot be synced", with([](MemoryDisk& d) {
         // The working file does not exist during the setup, so the fault cannot be placed on it
         // there. The hook puts it on at a createNew call that finds out.scn present. The scenario
         // must then stay as it was, because bytes that may not have reached the disk must not
         // replace it.
         d.hook = [&d](const std::string& call) {
           if (call == "createNew" && d.exists("out.scn")) d.file("out.scn")->syncFails = true;
         };
       }),
       "Error! Unable to write out.scn file\n  Input/output error\n", kUntouched},
      {"rename fails", with([](MemoryDisk& d) { d.cannotRename.insert("out.scn"); }),
       "Error! Unable to replace war1.scn; it is left as it was\n  Permission denied\n",
       kUntouched},
      {"working file cannot be removed after a failure", with([](MemoryDisk& d) {
         // Two failures in a row: the replace, then the clean-up. Both are reported in that order,
         // and out.scn stays behind with the complete conversion. A later run could recognise that
         // file by its bytes and finish from it.
         d.cannotRename.insert("out.scn");
         d.cannotRemove.insert("out.scn");
       }),
       "Error! Unable to replace war1.scn; it is left as it was\n  Permission denied\n"
       "Error! Unable to delete out.scn file\n",
       plus(kUntouched, {{"out.scn", kConverted}})},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectRun(c);
  }
}

// What cannot be written is refused before the conversion writes, and
// leaves no working file.
TEST(DriverTest, WhatCannotBeWrittenIsRefusedFirst) {
  // Three outcomes are told apart here. A refusal leaves both files alone. A list that cannot be
  // rewritten still lets the scenario be converted, but the exit status is -1. Extra hard links
  // just produce a notice and exit 0, because the other names keep the old contents and nothing is
  // lost.
  const RunCase cases[] = {
      {"read-only scenario", with([](MemoryDisk& d) { d.file("war1.scn")->readOnly = true; }),
       "Error! war1.scn is read-only; nothing was changed\n", kUntouched},
      // Refused before the working file is written, which would fail.
      {"read-only scenario on a full disk", with([](MemoryDisk& d) {
         // With both faults set, the message tells which check came first. Had the conversion been
         // written before the check, the text would complain about the space and not about the
         // read-only scenario.
         d.file("war1.scn")->readOnly = true;
         d.newFileCapacity = 10000;
       }),
       "Error! war1.scn is read-only; nothing was changed\n", kUntouched},
      {"scenario held by a program that shares neither writing nor removing",
       with([](MemoryDisk& d) { d.writeErrors["war1.scn"] = OpenError::kInUse; }),
       "Error! war1.scn is in use by another program; nothing was changed\n", kUntouched},
      {"scenario of another user",
       with([](MemoryDisk& d) { d.file("war1.scn")->ownedByUser = false; }),
       "Error! war1.scn belongs to another user; nothing was changed\n", kUntouched},
      {"group or access list that cannot be given",
       with([](MemoryDisk& d) { d.metadataRefusal = Metadata::kAccessRefused; }),
       "Error! The group or access list of war1.scn cannot be kept; nothing was changed\n",
       kUntouched},
      {"owner that cannot be given",
       with([](MemoryDisk& d) { d.metadataRefusal = Metadata::kOwnerRefused; }),
       "Error! war1.scn belongs to another user; nothing was changed\n", kUntouched},
      // The rename leaves the other names on the original.
      {"scenario with a second name",
       with([](MemoryDisk& d) { d.addLink("snapshot.scn", "war1.scn"); }),
       "war1.scn had other names (hard links); they keep the version-44 original\n" + kTerminated,
       plus(kConvertedFiles, {{"snapshot.scn", kSource}}),
       {"war1"},
       0},
      {"scenario with a second name, its original kept",
       with([](MemoryDisk& d) { d.addLink("snapshot.scn", "war1.scn"); }),
       "war1.scn had other names (hard links); they keep the version-44 original\n" + kTerminated,
       plus(kConvertedFiles,
            {{"snapshot.scn", kSource}, {"war1.scn.v44", kSource}, {"labels.txt.v44", kList}}),
       {"-k", "war1"},
       0},
      {"read-only list",
       with([](MemoryDisk& d) { d.file("labels.txt")->readOnly = true; }),
       "Error! labels.txt is read-only; the label list was not rewritten\n" + kTerminated,
       {{"labels.txt", kList}, {"war1.scn", kConverted}}},
      {"list with a second name",
       with([](MemoryDisk& d) { d.addLink("old.txt", "labels.txt"); }),
       "labels.txt had other names (hard links); they keep the original list\n" + kTerminated,
       {{"labels.txt", kRewritten}, {"old.txt", kList}, {"war1.scn", kConverted}},
       {"war1"},
       0},
      {"backup's name taken by a link that leads nowhere",
       with([](MemoryDisk& d) { d.addSymbolicLink("war1.scn.v44", "gone"); }),
       "Error! war1.scn.v44 is already there; the original is not converted\n",
       plus(kUntouched, {{"war1.scn.v44", "-> gone"}}),
       {"-k", "war1"}},
      {"backup's name taken by another file",
       with([](MemoryDisk& d) { d.addFile("war1.scn.v44", "older"); }),
       "Error! war1.scn.v44 is already there; the original is not converted\n",
       plus(kUntouched, {{"war1.scn.v44", "older"}}),
       {"-k", "war1"}},
      {"list's backup's name taken",
       with([](MemoryDisk& d) { d.addFile("labels.txt.v44", "older"); }),
       "Error! labels.txt.v44 is already there; the original is not converted\n",
       plus(kUntouched, {{"labels.txt.v44", "older"}}),
       {"-k", "war1"}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectRun(c);
  }
}

// Whatever a run that was cut off left, the next run tells by the bytes
// what it is and finishes the job; what proves nothing is left alone.
TEST(DriverTest, WorkingFilesLeftByAnEarlierRun) {
  // A different scenario, whose conversion does not match war1. A working file made from it stands
  // for one that belongs to somebody else, which the run may neither finish under the wrong name
  // nor throw away.
  const std::string other = smallScenario(7);
  const std::string otherConverted = *referenceConvert(other);
  // An older version copied the working file back over the scenario, and a
  // cut left this.
  const std::string torn = brennick::torn(kConverted, kSource, 15000);
  // A scenario larger than what the comparisons read at once.
  const std::string longConverted = *referenceConvert(smallScenario(1, 400000));
  // Said when a complete working file was found and used. A working file that holds just the
  // beginning of the conversion is replaced by a new one without a word, so rows with a partial
  // file expect kTerminated alone.
  const std::string finished = "Finished the conversion of war1.scn that an earlier run began\n";
  const std::string listFinished = "Finished the rewrite of labels.txt that an earlier run began\n";
  // The answer of a single run to a scenario that is converted already. Rows that start with it
  // end with exit -1, and those that reach it through the normal recognition leave an empty
  // out.scn.
  const std::string already =
      "Error converting war1.scn SCN file\nprobably file is not an Ixol scenario\n"
      "war1.scn is already in format version 40\n";
  // Begins the refusal of a working file whose origin cannot be proved. The text after it gives
  // the detail: incomplete, complete but matching nothing here, or in a folder that cannot be
  // listed.
  const std::string left =
      "Error! out.scn is left from an earlier run and may hold a converted copy; nothing was "
      "changed\n";
  const std::string matchesNothing =
      "out.scn is a complete version-40 scenario that matches no file here. If an older version "
      "of this tool was cut off while it copied it over a scenario here, that scenario is "
      "damaged and out.scn is its conversion: move out.scn in its place. Otherwise move out.scn "
      "away\n";
  const std::string listLeft =
      "Error! outlabels2.txt is left from an earlier run and may hold a converted copy; the label "
      "list was not rewritten\noutlabels2.txt does not hold the rewrite of labels.txt\n";
  // The rows follow one scheme. A working file that is a beginning of this scenario's conversion
  // is written anew, a complete one is finished, one that fits another scenario in the folder is
  // credited to that scenario, and one that fits nothing is refused and kept. The same is then
  // tried for the list and its own working file, and for the backup and kept names.
  const RunCase
      cases
          [] =
              {
                  {"stopped while writing the working file",
                   with([](MemoryDisk& d) { d.addFile("out.scn", kConverted.substr(0, 5000)); }),
                   kTerminated,
                   kConvertedFiles,
                   {"war1"},
                   0},
                  // FAT and exFAT give a file its length before its bytes: what a cut
                  // left there is zeros.
                  {"stopped while writing where the length came first",
                   with([](MemoryDisk& d) {
                     // The first 5000 bytes are right and zeros fill the file to its full length.
                     // Its size alone would make it look complete; it has to be compared byte by
                     // byte, and is then written anew like a short one.
                     d.addFile("out.scn", kConverted.substr(0, 5000) +
                                              std::string(kConverted.size() - 5000, '\0'));
                   }),
                   kTerminated,
                   kConvertedFiles,
                   {"war1"},
                   0},
                  {"stopped before the rename",
                   with([](MemoryDisk& d) { d.addFile("out.scn", kConverted); }),
                   finished + kTerminated,
                   kConvertedFiles,
                   {"war1"},
                   0},
                  // What an earlier run completed is made durable before its rename,
                  // as a new working file is.
                  {"stopped before the rename, and the working file cannot be synced",
                   with([](MemoryDisk& d) { d.addFile("out.scn", kConverted)->syncFails = true; }),
                   "Error! Unable to write out.scn file\n  Input/output error\n",
                   plus(kUntouched, {{"out.scn", kConverted}})},
                  {"stopped while writing, and the working file cannot be removed",
                   with([](MemoryDisk& d) {
                     // The leftover is recognised as this scenario's own and may be replaced, but
                     // it cannot be taken away. The run stops there and does not write into the
                     // old file.
                     d.addFile("out.scn", kConverted.substr(0, 5000));
                     d.cannotRemove.insert("out.scn");
                   }),
                   "Error! Unable to delete out.scn file\n  Permission denied\n",
                   plus(kUntouched, {{"out.scn", kConverted.substr(0, 5000)}})},
                  // An older version's copy back finished, its removal did not.
                  {"stopped before removing the working file",
                   with([](MemoryDisk& d) {
                     d.file("war1.scn")->bytes = kConverted;
                     d.addFile("out.scn", kConverted);
                   }),
                   finished + kTerminated,
                   kConvertedFiles,
                   {"war1"},
                   0},
                  // A read that fails past what the comparison with the conversion
                  // needs, where the copy is compared.
                  {"stopped before removing the working file, and the scenario cannot be read",
                   with([&](MemoryDisk& d) {
                     d.file("war1.scn")->bytes = longConverted;
                     // The scenario and out.scn hold the same conversion, which looks like a
                     // finished job with just the clean-up missing. The failing position lies deep
                     // in the file, so the error comes up late. Since equality cannot be proved,
                     // out.scn has to stay.
                     d.file("war1.scn")->readFailsAt = 300000;
                     d.addFile("out.scn", longConverted);
                   }),
                   "Error! Unable to read war1.scn file\n  Input/output error\n",
                   {{"labels.txt", kList},
                    {"out.scn", longConverted},
                    {"war1.scn", longConverted}}},
                  // The run that holds the working file's lock is still writing it:
                  // the lock is waited for, and what that run left is then finished.
                  {"another run holds the working file's lock until it has written it all",
                   with([](MemoryDisk& d) {
                     // Starts as the first 5000 bytes and becomes complete at the second lock
                     // call. If the run judged the file before it held the lock, it would take it
                     // for a partial one and the Finished message would be absent.
                     d.addFile("out.scn", kConverted.substr(0, 5000))->lockedByAnotherRun = true;
                     // The counter lives in the closure itself, which is why the lambda is
                     // mutable; a local variable of the setup function would be gone by the time
                     // the disk calls the hook.
                     d.hook = [&d, locks = 0](const std::string& call) mutable {
                       if (call == "lock" && ++locks == 2) d.file("out.scn")->bytes = kConverted;
                     };
                   }),
                   messages::kWaiting + finished + kTerminated,
                   kConvertedFiles,
                   {"war1"},
                   0},
                  // Another run on a share whose locks this machine does not see.
                  {"another run still writing the working file", with([](MemoryDisk& d) {
                     d.noLocks = true;
                     d.addFile("out.scn", kConverted.substr(0, 5000));
                     // Adds one byte at each pause between two looks at the file. The expected
                     // contents end in 40 added bytes, so the run looks on for 40 pauses, sees
                     // growth throughout and then gives up. Changing the number of looks in the
                     // tool means changing that number as well.
                     d.hook = [&d](const std::string& call) {
                       if (call == "pause") d.file("out.scn")->bytes += "x";
                     };
                   }),
                   messages::kWaiting +
                       std::string(
                           "Error! out.scn is still being written by another run; war1.scn is left "
                           "as it is\n"),
                   plus(kUntouched,
                        {{"out.scn", kConverted.substr(0, 5000) + std::string(40, 'x')}})},
                  // Nothing is lost, and the message says what to do.
                  {"an older version's copy back cut off",
                   with([&](MemoryDisk& d) {
                     d.file("war1.scn")->bytes = torn;
                     d.addFile("out.scn", kConverted);
                   }),
                   left + matchesNothing,
                   {{"labels.txt", kList}, {"out.scn", kConverted}, {"war1.scn", torn}}},
                  {"stopped before the rename, an earlier backup begun by a copy",
                   with([](MemoryDisk& d) {
                     d.addFile("out.scn", kConverted);
                     // The backup holds the first 3000 bytes of the original. Being a true
                     // beginning of it, it counts as an unfinished copy by the earlier run and is
                     // completed. A backup with other contents, as in a later row, is refused.
                     d.addFile("war1.scn.v44", kSource.substr(0, 3000));
                   }),
                   finished + kTerminated,
                   plus(kConvertedFiles, {{"war1.scn.v44", kSource}, {"labels.txt.v44", kList}}),
                   {"-k", "war1"},
                   0},
                  // The backup is a second name of the original: made by the earlier
                  // run, and no other name of the scenario.
                  {"stopped between the backup's link and the rename",
                   with([](MemoryDisk& d) {
                     d.addFile("out.scn", kConverted);
                     d.addLink("war1.scn.v44", "war1.scn");
                   }),
                   finished + kTerminated,
                   plus(kConvertedFiles, {{"war1.scn.v44", kSource}, {"labels.txt.v44", kList}}),
                   {"-k", "war1"},
                   0},
                  {"a backup's name taken by another file beside a complete working file",
                   with([&](MemoryDisk& d) {
                     // The working file could be finished, but the backup's name is taken by a
                     // different scenario. The promise to keep the original cannot be met, so
                     // nothing is renamed, and out.scn stays for a run that can finish it.
                     d.addFile("out.scn", kConverted);
                     d.addFile("war1.scn.v44", other);
                   }),
                   "Error! war1.scn.v44 is already there; the original is not converted\n",
                   plus(kUntouched, {{"out.scn", kConverted}, {"war1.scn.v44", other}}),
                   {"-k", "war1"}},
                  {"random bytes",
                   with([](MemoryDisk& d) { d.addFile("out.scn", "random bytes"); }),
                   left + "out.scn is incomplete\n",
                   plus(kUntouched, {{"out.scn", "random bytes"}})},
                  {"another scenario's conversion, that scenario gone",
                   with([&](MemoryDisk& d) { d.addFile("out.scn", otherConverted); }),
                   left + matchesNothing, plus(kUntouched, {{"out.scn", otherConverted}})},
                  {"another scenario's conversion, begun",
                   with(
                       [&](MemoryDisk& d) {
                         // The scenario that the working file began to convert is in the same
                         // folder. The run finds it by comparing, and can then name the file on
                         // which the tool has to be run, where the row before could just say that
                         // nothing matches.
                         d.addFile("war2.scn", other);
                         d.addFile("out.scn", otherConverted.substr(0, 9000));
                       }),
                   "Error! out.scn holds the conversion of war2.scn from another run that is still "
                   "going or "
                   "was cut off; run the tool on war2.scn to finish it\n",
                   plus(kUntouched,
                        {{"out.scn", otherConverted.substr(0, 9000)}, {"war2.scn", other}})},
                  // A file that cannot be read may be another the working file belongs
                  // to: no owner is named.
                  {"another scenario's conversion, begun, beside a copy that cannot be read",
                   with(
                       [&](MemoryDisk& d) {
                         d.addFile("war2.scn", other);
                         d.addFile("war3.scn", other)->readFailsAt = 5000;
                         d.addFile("out.scn", otherConverted.substr(0, 9000));
                       }),
                   left + "out.scn is incomplete\n",
                   plus(kUntouched, {{"out.scn", otherConverted.substr(0, 9000)},
                                     {"war2.scn", other},
                                     {"war3.scn", other}})},
                  // A folder that cannot be listed (mode -wx): what the input proves is
                  // finished, a working file of another scenario is unseen.
                  {"stopped while writing the working file, the folder unlistable",
                   with(
                       [](MemoryDisk& d) {
                         d.addFile("out.scn", kConverted.substr(0, 5000));
                         d.unlistable = true;
                       }),
                   kTerminated,
                   kConvertedFiles,
                   {"war1"},
                   0},
                  {"stopped before the rename, the folder unlistable",
                   with(
                       [](MemoryDisk& d) {
                         d.addFile("out.scn", kConverted);
                         d.unlistable = true;
                       }),
                   finished + kTerminated,
                   kConvertedFiles,
                   {"war1"},
                   0},
                  {"another scenario's conversion, the folder unlistable",
                   with(
                       [&](MemoryDisk& d) {
                         d.addFile("war2.scn", other);
                         d.addFile("out.scn", otherConverted);
                         d.unlistable = true;
                       }),
                   left + "out.scn is a complete version-40 scenario, and this folder cannot be "
                          "listed to "
                          "find the file it belongs to\n",
                   plus(kUntouched, {{"out.scn", otherConverted}, {"war2.scn", other}})},
                  // Where renames are not atomic the original is renamed away first: a
                  // cut between the two renames leaves the name empty.
                  {"a missing scenario beside its complete working file, the original kept",
                   [](MemoryDisk& d) {
                     // Without -k the original is kept under the working file's name with .v44
                     // added. It proves that out.scn is the conversion of war1.scn although
                     // war1.scn itself is gone. Once the rename is done, the kept name is removed
                     // again.
                     d.addFile("out.scn.v44", kSource);
                     d.addFile("out.scn", kConverted);
                     d.addFile("labels.txt", kList);
                   },
                   finished + kTerminated,
                   kConvertedFiles,
                   {"war1"},
                   0},
                  {"a missing scenario beside its complete working file, the original in its "
                   "backup",
                   [](MemoryDisk& d) {
                     // With -k the original was put aside under the backup's name at once. That
                     // serves as the proof just as the kept name does, but it stays, since the
                     // user asked for it.
                     d.addFile("war1.scn.v44", kSource);
                     d.addFile("out.scn", kConverted);
                     d.addFile("labels.txt", kList);
                   },
                   finished + kTerminated,
                   plus(kConvertedFiles, {{"war1.scn.v44", kSource}, {"labels.txt.v44", kList}}),
                   {"-k", "war1"},
                   0},
                  {"a missing scenario beside a complete working file, nothing kept",
                   [](MemoryDisk& d) {
                     // No original is left to compare with, so out.scn could be the conversion of
                     // any scenario. The message leaves the decision to the user and does not put
                     // the file under the name war1.scn.
                     d.addFile("out.scn", kConverted);
                     d.addFile("labels.txt", kList);
                   },
                   "Error! war1.scn is missing; out.scn, left from an earlier run, is a complete "
                   "version-40 "
                   "scenario that matches no original here: if it is the conversion of war1.scn, "
                   "move it in "
                   "its place\n",
                   {{"labels.txt", kList}, {"out.scn", kConverted}}},
                  {"a missing scenario beside a working file whose original is another's",
                   [&](MemoryDisk& d) {
                     // There is a kept original, but converting it does not give out.scn. The two
                     // do not belong together, and the answer is the same as with no original at
                     // all.
                     d.addFile("out.scn.v44", other);
                     d.addFile("out.scn", kConverted);
                   },
                   "Error! war1.scn is missing; out.scn, left from an earlier run, is a complete "
                   "version-40 "
                   "scenario that matches no original here: if it is the conversion of war1.scn, "
                   "move it in "
                   "its place\n",
                   {{"out.scn", kConverted}, {"out.scn.v44", other}}},
                  {"a missing scenario beside an incomplete working file",
                   [](MemoryDisk& d) { d.addFile("out.scn", kConverted.substr(0, 4000)); },
                   "Error! war1.scn is missing; out.scn, left from an earlier run, is incomplete "
                   "and is left "
                   "as it is\n",
                   {{"out.scn", kConverted.substr(0, 4000)}}},
                  // Cut after the rename, before the kept name went.
                  {"the original left under the kept name beside its conversion",
                   [](MemoryDisk& d) {
                     // The run has nothing to convert and says so, yet it removes out.scn.v44,
                     // because that file is shown to be the original of the finished conversion.
                     // Without this step the name would stay and be in the way of a later
                     // conversion.
                     d.addFile("war1.scn", kConverted);
                     d.addFile("out.scn.v44", kSource);
                     d.addFile("labels.txt", kRewritten);
                   },
                   already,
                   {{"labels.txt", kRewritten}, {"out.scn", ""}, {"war1.scn", kConverted}}},
                  {"the kept name taken by what is no original of the scenario",
                   with([&](MemoryDisk& d) {
                     // Without atomic replaces and hard links the original has to be renamed to
                     // out.scn.v44 before the new file can take its name. That name holds another
                     // scenario here, which the rename would destroy, so the run stops before it
                     // touches anything.
                     d.addFile("out.scn.v44", other);
                     d.fileSystem.atomicReplace = false;
                     d.noHardLinks = true;
                   }),
                   "Error! out.scn.v44 is left from an earlier run and is not the original of "
                   "war1.scn; "
                   "nothing was changed\n",
                   plus(kUntouched, {{"out.scn.v44", other}})},
                  {"the list stopped before its rename",
                   with(
                       [](MemoryDisk& d) {
                         // Twenty bytes are the first two lines of the rewrite: a recognisable
                         // beginning. It is written anew without a message, the same way as a
                         // partial out.scn.
                         d.addFile("outlabels2.txt", kRewritten.substr(0, 20));
                       }),
                   kTerminated,
                   kConvertedFiles,
                   {"war1"},
                   0},
                  {"the list stopped before removing its working file",
                   with(
                       [](MemoryDisk& d) {
                         d.file("labels.txt")->bytes = kRewritten;
                         d.addFile("outlabels2.txt", kRewritten);
                       }),
                   listFinished + kTerminated,
                   kConvertedFiles,
                   {"war1"},
                   0},
                  {"the list's working file proves nothing",
                   with([](MemoryDisk& d) { d.addFile("outlabels2.txt", "something else"); }),
                   listLeft + kTerminated,
                   {{"labels.txt", kList},
                    {"outlabels2.txt", "something else"},
                    {"war1.scn", kConverted}}},
                  // Cut off between the two renames: the scenario is converted, the
                  // list's working file is complete.
                  {"stopped between the two renames",
                   with(
                       [](MemoryDisk& d) {
                         // The scenario alone would give the answer for a converted file and exit
                         // -1. The complete outlabels2.txt shows that an earlier run was cut off
                         // between its two files, so this one finishes the list and exits with 0.
                         d.file("war1.scn")->bytes = kConverted;
                         d.addFile("outlabels2.txt", kRewritten);
                       }),
                   listFinished + kTerminated,
                   kConvertedFiles,
                   {"war1"},
                   0},
                  {"stopped between the two renames, the originals kept",
                   with(
                       [](MemoryDisk& d) {
                         d.file("war1.scn")->bytes = kConverted;
                         d.addFile("war1.scn.v44", kSource);
                         // The list's backup is a second name of the list that is still in place.
                         // After the rename labels.txt is the new file and the backup alone holds
                         // the old bytes, which is what the expected files show.
                         d.addLink("labels.txt.v44", "labels.txt");
                         d.addFile("outlabels2.txt", kRewritten);
                       }),
                   listFinished + kTerminated,
                   plus(kConvertedFiles, {{"war1.scn.v44", kSource}, {"labels.txt.v44", kList}}),
                   {"-k", "war1"},
                   0},
                  // An older version's copy back of the list, cut off: refused, nothing
                  // lost.
                  {"an older version's copy back of the list cut off",
                   with(
                       [&](MemoryDisk& d) {
                         d.file("war1.scn")->bytes = kConverted;
                         d.file("labels.txt")->bytes = kRewritten.substr(0, 20);
                         d.addFile("outlabels2.txt", kRewritten);
                       }),
                   already + listLeft,
                   {{"labels.txt", kRewritten.substr(0, 20)},
                    {"out.scn", ""},
                    {"outlabels2.txt", kRewritten},
                    {"war1.scn", kConverted}}},
                  // An old working file beside a list edited since: the list does not
                  // begin the working file, so its lines are not cut.
                  {"notes added to a converted list beside an old working file",
                   with([](MemoryDisk& d) {
                     d.file("war1.scn")->bytes = kConverted;
                     d.file("labels.txt")->bytes = kRewritten + "my notes\r\n";
                     d.addFile("outlabels2.txt", kRewritten);
                   }),
                   already + listLeft,
                   {{"labels.txt", kRewritten + "my notes\r\n"},
                    {"out.scn", ""},
                    {"outlabels2.txt", kRewritten},
                    {"war1.scn", kConverted}}},
                  // A finish that cannot be done is not told as done.
                  {"the list's rewrite begun, and the list read-only",
                   with(
                       [](MemoryDisk& d) {
                         d.file("war1.scn")->bytes = kConverted;
                         // The begun working file is cleaned away, although the list cannot be
                         // replaced. The exit status stays -1, and the message speaks of the list
                         // not being rewritten where a finished rewrite would have been announced.
                         d.file("labels.txt")->readOnly = true;
                         d.addFile("outlabels2.txt", kRewritten.substr(0, 20));
                       }),
                   "Error! labels.txt is read-only; the label list was not rewritten\n" +
                       kTerminated,
                   {{"labels.txt", kList}, {"war1.scn", kConverted}}},
                  {"a converted scenario beside a list's working file that proves nothing",
                   with([](MemoryDisk& d) {
                     d.file("war1.scn")->bytes = kConverted;
                     d.addFile("outlabels2.txt", "something else");
                   }),
                   already + listLeft,
                   {{"labels.txt", kList},
                    {"out.scn", ""},
                    {"outlabels2.txt", "something else"},
                    {"war1.scn", kConverted}}},
              };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectRun(c);
  }
}

// A working file whose size moves over a short look belongs to a run that
// is still writing it, on a share whose locks this machine does not see:
// it is neither judged nor removed; once it comes to rest it is judged.
TEST(DriverTest, AWorkingFileStillBeingWrittenIsLeftToItsRun) {
  const std::string waiting = messages::kWaiting;
  // growsFor decides the outcome. The row with 1000 outlasts the run's patience, which another
  // test shows to be 40 pauses; the row with 3 becomes complete while the run is still looking,
  // and is then finished like any complete working file.
  const struct {
    const char* name;
    int growsFor;  // looks during which it grows
    std::string said;
    int exitStatus;
  } cases[] = {
      {"written throughout", 1000,
       waiting +
           "Error! out.scn is still being written by another run; war1.scn is left as it is\n",
       -1},
      {"done after a few looks", 3,
       waiting + "Finished the conversion of war1.scn that an earlier run began\n" + kTerminated,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Runner r;
    withScenario(r.disk);
    // A share whose locks this machine does not see.
    r.disk.noLocks = true;
    r.disk.addFile("out.scn", kConverted.substr(0, 100));
    int looks = 0;
    r.disk.hook = [&](const std::string& call) {
      // Looks at which out.scn is absent are passed over, since there would be no file to grow.
      if (call != "pause" || !r.disk.exists("out.scn")) return;
      const std::shared_ptr<MemoryFile> working = r.disk.file("out.scn");
      // Traced for growsFor = 3: the file starts with 100 bytes, has 200 after the first look and
      // 300 after the second, and the third fills it with the whole conversion. From the fourth
      // look on the function returns here, the size rests, and the run may judge the file.
      if (looks++ >= c.growsFor) return;
      working->bytes =
          kConverted.substr(0, std::min(kConverted.size(), working->bytes.size() + 100));
      if (looks == c.growsFor) working->bytes = kConverted;
      // The bytes were changed behind the disk's back, directly in the file object. This call
      // tells the disk that it was a write.
      r.disk.changed(*working);
    };
    EXPECT_EQ(r.run({"war1"}), c.exitStatus);
    EXPECT_EQ(r.console.printed, kBanner + scenarioLine("war1.scn") + c.said);
    EXPECT_EQ(r.disk.bytes("war1.scn"), c.exitStatus == 0 ? kConverted : kSource);
  }
}

// Root gives the working file the input's owner: a working file of that
// owner, left by root's earlier run, is root's own.
TEST(DriverTest, RootTakesAWorkingFileOfTheInputsOwnerForItsOwn) {
  Runner r;
  withScenario(r.disk);
  // The run acts as administrator, so files owned by 1001 may be replaced although ownedByUser is
  // false. For an ordinary user the same flag on out.scn leads to the refusal that it belongs to
  // another user. The last line of the test checks that the owner carries over to the new file.
  r.disk.administrator = true;
  for (const char* name : {"war1.scn", "labels.txt"}) {
    r.disk.file(name)->owner = 1001;
    r.disk.file(name)->ownedByUser = false;
  }
  const std::shared_ptr<MemoryFile> left = r.disk.addFile("out.scn", kConverted);
  left->owner = 1001;
  left->ownedByUser = false;
  EXPECT_EQ(r.run({"war1"}), 0);
  EXPECT_EQ(r.console.printed,
            kBanner + scenarioLine("war1.scn") +
                "Finished the conversion of war1.scn that an earlier run began\n" + kTerminated);
  EXPECT_EQ(r.disk.contents(), kConvertedFiles);
  EXPECT_EQ(r.disk.file("war1.scn")->owner, 1001u);
}

// Another program or run that changes a file between the read and the
// replace makes the run leave it as it is.
TEST(DriverTest, ChangesDuringTheRunAreSeen) {
  const std::string appended = kSource + "appended";
  std::string edited = kSource;
  // Flips the lowest bit of one byte: the size stays the same, so just the contents, the times or
  // a watch can give it away. The cast is needed because the operation is done in int.
  edited[15000] = static_cast<char>(edited[15000] ^ 1);
  // Stands for file systems on which an open handle does not show which file a name holds. The
  // tool then has to look at names and sizes again, and the rows that use this check that it does.
  const auto proveNothing = [](MemoryDisk& d) { d.fileSystem.handlesProveIdentity = false; };
  const auto coarse = [](MemoryDisk& d) { d.coarseTimes = true; };
  const auto plain = [](MemoryDisk& /*d*/) {};
  // Times long past by the disk's clock: no watch is made, whose end costs
  // a wait, unless the times are whole seconds.
  static constexpr int64_t kLongAfter = int64_t{1000000000} * 3600;
  const auto old = [](MemoryDisk& d) { d.clock = kLongAfter; };
  const auto oldAndCoarse = [](MemoryDisk& d) {
    d.clock = kLongAfter;
    d.coarseTimes = true;
  };
  // One byte of the scenario changed, as a write does it (which a watch
  // sees and the times may show) and through a memory map (neither).
  const auto throughAMap = [](MemoryDisk& d) {
    // Changes the bytes and does not call changed, so neither times nor a watch learn of it.
    // editedInPlace does the same and then reports the write; the pair separates what a digest
    // finds from what the file system tells.
    std::string& bytes = d.file("war1.scn")->bytes;
    bytes[15000] = static_cast<char>(bytes[15000] ^ 1);
  };
  const auto editedInPlace = [&throughAMap](MemoryDisk& d) {
    throughAMap(d);
    d.changed(*d.file("war1.scn"));
  };
  const struct {
    const char* name;
    std::function<void(MemoryDisk&)> fileSystem;
    // Done once, when the working file is synced.
    std::function<void(MemoryDisk&)> change;
    std::string said;
    Files after;
  } cases[] = {
      {"appended",
       plain,
       [](MemoryDisk& d) {
         d.file("war1.scn")->bytes += "appended";
         d.changed(*d.file("war1.scn"));
       },
       "Error! war1.scn changed during the conversion and is left as it is\n",
       {{"labels.txt", kList}, {"war1.scn", appended}}},
      // Same size, and times that show no change: only a watch sees it.
      {"edited in place, times in whole seconds",
       coarse,
       editedInPlace,
       "Error! war1.scn changed during the conversion and is left as it is\n",
       {{"labels.txt", kList}, {"war1.scn", edited}}},
      {"edited in place, the input old: its times show it",
       old,
       editedInPlace,
       "Error! war1.scn changed during the conversion and is left as it is\n",
       {{"labels.txt", kList}, {"war1.scn", edited}}},
      {"edited in place, the input old, times in whole seconds: still digested",
       oldAndCoarse,
       editedInPlace,
       "Error! war1.scn changed during the conversion and is left as it is\n",
       {{"labels.txt", kList}, {"war1.scn", edited}}},
      // Through a memory map: no time and no watch shows it, the input's
      // digest does.
      {"written through a memory map",
       plain,
       throughAMap,
       "Error! war1.scn changed during the conversion and is left as it is\n",
       {{"labels.txt", kList}, {"war1.scn", edited}}},
      // Where reads may come from this machine's cache, the watch as well.
      {"edited in place where handles prove nothing, times in whole seconds",
       [](MemoryDisk& d) {
         d.fileSystem.handlesProveIdentity = false;
         d.coarseTimes = true;
       },
       editedInPlace,
       "Error! war1.scn changed during the conversion and is left as it is\n",
       {{"labels.txt", kList}, {"war1.scn", edited}}},
      // A file system with no change time, no journal and no watch (FAT
      // on Windows): the modification time alone shows the write.
      {"edited in place where only the modification time shows it",
       plain,
       [](MemoryDisk& d) {
         const std::shared_ptr<MemoryFile> file = d.file("war1.scn");
         file->bytes[15000] = static_cast<char>(file->bytes[15000] ^ 1);
         // Moves the modification time by one step and leaves out the call to changed. The other
         // ways of noticing stay silent, so this row fails if the comparison of modification times
         // is dropped.
         ++file->modified;
       },
       "Error! war1.scn changed during the conversion and is left as it is\n",
       {{"labels.txt", kList}, {"war1.scn", edited}}},
      {"saved by renaming over it",
       plain,
       [](MemoryDisk& d) {
         d.removeFile("war1.scn");
         d.addFile("war1.scn", "newer work");
       },
       "Error! war1.scn changed during the conversion and is left as it is\n",
       {{"labels.txt", kList}, {"war1.scn", "newer work"}}},
      // A share's client may answer a look at the name from its cache of
      // the folder: an open asks the server. The kept name, a second name of
      // the original, cannot prove itself the run's own once the name holds
      // another file, and stays.
      {"saved by renaming over it on a share whose client caches the folder",
       proveNothing,
       [](MemoryDisk& d) {
         // Taken before the file is removed, so the cached answer still describes the original.
         // Asking the name again would give that old answer; opening it is what reveals the newer
         // work.
         d.cachedLookUps["war1.scn"] = d.lookUp("war1.scn");
         d.removeFile("war1.scn");
         d.addFile("war1.scn", "newer work");
       },
       "Error! war1.scn changed during the conversion and is left as it is\n",
       {{"labels.txt", kList}, {"out.scn.v44", kSource}, {"war1.scn", "newer work"}}},
      {"the working file taken by another run", plain,
       [](MemoryDisk& d) {
         // The new out.scn belongs to somebody else from this moment. The run must neither rename
         // it over the scenario nor remove it while cleaning up, so it is still there at the end.
         d.removeFile("out.scn");
         d.addFile("out.scn", "another run's");
       },
       "Error! Another run took out.scn; war1.scn is left as it is\n",
       plus(kUntouched, {{"out.scn", "another run's"}})},
      // Where handles prove nothing the working file proves itself by name.
      {"the working file swapped for an empty one where handles prove nothing", proveNothing,
       [](MemoryDisk& d) {
         d.removeFile("out.scn");
         d.addFile("out.scn");
       },
       "Error! Another run took out.scn; war1.scn is left as it is\n",
       plus(kUntouched, {{"out.scn", ""}})},
      {"the working file cut short where handles prove nothing", proveNothing,
       [](MemoryDisk& d) { d.file("out.scn")->bytes.resize(kConverted.size() - 1); },
       "Error! Unable to write out.scn file\n", kUntouched},
      {"the working file made longer where handles prove nothing", proveNothing,
       [](MemoryDisk& d) { d.file("out.scn")->bytes += "x"; },
       "Error! Unable to write out.scn file\n", kUntouched},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Runner r;
    withScenario(r.disk);
    c.fileSystem(r.disk);
    bool done = false;
    r.disk.hook = [&](const std::string& call) {
      // The first sync comes after the scenario has been read and its conversion written, and
      // before the replace: the gap in which a late change would be lost. done is set before the
      // change is made, so that calls caused by the change itself cannot start it a second time.
      if (call == "sync" && !done) {
        done = true;
        c.change(r.disk);
      }
    };
    EXPECT_EQ(r.run({"war1"}), -1);
    EXPECT_EQ(r.console.printed, kBanner + scenarioLine("war1.scn") + c.said);
    EXPECT_EQ(r.disk.contents(), c.after);
  }
}

// The last digest reads to the size the input had; what is appended while
// it reads shows in the facts taken after it, also where the times are
// whole seconds and show nothing.
TEST(DriverTest, AnAppendWhileTheLastDigestReadsIsSeen) {
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "the handle closed, the name opened again" : "through the handle");
    Runner r;
    withScenario(r.disk);
    r.disk.coarseTimes = true;
    // Decides whether the run may keep the scenario open up to the rename or has to close it and
    // open the name again. An append must be noticed on both paths, so the test goes through them
    // in turn.
    r.disk.fileSystem.renamesOpenFiles = !closed;
    // The scenario's first read once its working file is synced is the
    // last digest's.
    bool synced = false;
    bool appended = false;
    r.disk.hook = [&](const std::string& call) {
      if (call == "sync") synced = true;
    };
    r.disk.file("war1.scn")->beforeRead = [&](MemoryFile& file) {
      // Waits for the first read after the sync and appends just once. The added bytes lie beyond
      // the size that read was told to cover, so the digest still matches; the size looked up
      // afterwards is what shows the change.
      if (!synced || appended) return;
      appended = true;
      file.bytes += "appended";
      r.disk.changed(file);
    };
    EXPECT_EQ(r.run({"war1"}), -1);
    EXPECT_TRUE(appended);
    EXPECT_EQ(r.console.printed,
              kBanner + scenarioLine("war1.scn") +
                  "Error! war1.scn changed during the conversion and is left as it is\n");
    EXPECT_EQ(r.disk.contents(),
              (Files{{"labels.txt", kList}, {"war1.scn", kSource + "appended"}}));
  }
}

// Where reading the input again stands for a watch, an input no larger than
// the smallest stream buffer is held as first read: its work reads those
// bytes, and the file itself is read once more, right before the replace.
// A larger one is digested and read for its work in between. Either way a
// write of the same size that no time shows is seen, here near the end.
TEST(DriverTest, AnInputIsReadAgainRightBeforeItsReplace) {
  // Past the 32 KiB that the last read takes at a time.
  const std::string held = smallScenario(1, 40000);
  const std::string large = smallScenario(1, uint64_t{1} << 20);
  const struct {
    const char* name;
    const std::string& source;
    bool held;
  } cases[] = {{"held", kSource, true},
               {"held, read again in two pieces", held, true},
               {"larger than the smallest stream buffer: digested", large, false}};
  for (const auto& c : cases) {
    for (const bool written : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (written ? ", written in place" : ""));
      Runner r;
      withScenario(r.disk);
      r.disk.coarseTimes = true;
      const std::shared_ptr<MemoryFile> scenario = r.disk.file("war1.scn");
      scenario->bytes = c.source;
      std::string edited = c.source;
      // Close to the end, so a check that reads just the first piece would miss it. In the
      // 40000-byte sample it falls into the second piece of 32768 bytes.
      const size_t at = edited.size() - 100;
      edited[at] = static_cast<char>(edited[at] ^ 1);
      size_t reads = 0;
      std::optional<size_t> readsBeforeSync;
      // Counts on the file object and not on the name. After a successful run war1.scn is a
      // different object, and reads of the new file do not disturb the count.
      scenario->beforeRead = [&](MemoryFile& /*file*/) { ++reads; };
      r.disk.hook = [&](const std::string& call) {
        // Notes the count at the first sync and ignores later ones, such as that of the list's
        // working file. Reads up to here served the conversion; those after it are the check right
        // before the replace.
        if (call != "sync" || readsBeforeSync) return;
        readsBeforeSync = reads;
        if (!written) return;
        scenario->bytes = edited;
        r.disk.changed(*scenario);
      };
      if (written) {
        EXPECT_EQ(r.run({"war1"}), -1);
        EXPECT_EQ(r.console.printed,
                  kBanner + scenarioLine("war1.scn") +
                      "Error! war1.scn changed during the conversion and is left as it is\n");
        // Compared whole, so that a megabyte is not printed.
        EXPECT_TRUE(r.disk.bytes("war1.scn") == edited);
      } else {
        EXPECT_EQ(r.run({"war1"}), 0);
        EXPECT_TRUE(r.disk.bytes("war1.scn") == *referenceConvert(c.source));
      }
      ASSERT_TRUE(readsBeforeSync);
      EXPECT_GT(reads, *readsBeforeSync);
      // The memory disk gives each read all it asks for.
      if (c.held) {
        EXPECT_EQ(*readsBeforeSync, 1U);
        // One read for the conversion plus as many as the check needs, rounded up. A source of
        // 40000 bytes gives (40000 + 32767) / 32768 = 2, so three reads in total. This holds for
        // the edited file too, because the edit sits in the last piece.
        EXPECT_EQ(reads, 1U + (c.source.size() + 32767) / 32768);
      }
    }
  }
}

// A held input that its first read finds shorter than its facts said a
// moment before was cut short meanwhile: it changed, whatever the rest
// would have made of it.
TEST(DriverTest, AnInputCutShortBeforeItsFirstReadChanged) {
  Runner r;
  withScenario(r.disk);
  bool cut = false;
  r.disk.file("war1.scn")->beforeRead = [&](MemoryFile& file) {
    // Empties the file at the first read and lets later reads pass. An empty file would otherwise
    // be called no scenario; the expected message shows that the loss of size between the look and
    // the read is noticed first.
    if (cut) return;
    cut = true;
    file.bytes.clear();
    r.disk.changed(file);
  };
  EXPECT_EQ(r.run({"war1"}), -1);
  EXPECT_EQ(r.console.printed,
            kBanner + scenarioLine("war1.scn") +
                "Error! war1.scn changed during the conversion and is left as it is\n");
  EXPECT_EQ(r.disk.contents(), (Files{{"labels.txt", kList}, {"war1.scn", ""}}));
}

// A watch costs the kernel's grace period at its end: it is made only where
// the times would miss a write and a digest of the whole input cannot
// stand for it (a large input, or reads that may come from a cache).
TEST(DriverTest, TheWatchIsMadeOnlyWhereNeitherTimesNorADigestTell) {
  static constexpr int64_t kLongAfter = int64_t{1000000000} * 3600;
  const std::string large = smallScenario(1, uint64_t{5} << 20);
  // The count covers the whole run, list included. Two watches mean one for the scenario and one
  // for the list; a large scenario gets one while the small list beside it is digested. A rise in
  // a count means that runs have become slower, even where the results stay right.
  const struct {
    const char* name;
    std::function<void(MemoryDisk&)> prepare;
    size_t watches;
  } cases[] = {
      {"small files, times that a write may not move", [](MemoryDisk&) {}, 0},
      {"small files, old fine times", [](MemoryDisk& d) { d.clock = kLongAfter; }, 0},
      {"handles that prove nothing",
       [](MemoryDisk& d) { d.fileSystem.handlesProveIdentity = false; }, 2},
      // FAT and exFAT on a local disk: reads come from the disk.
      {"renames that are not atomic", [](MemoryDisk& d) { d.fileSystem.atomicReplace = false; }, 0},
      {"a large scenario", [&](MemoryDisk& d) { d.file("war1.scn")->bytes = large; }, 1},
      {"a large scenario with old fine times",
       [&](MemoryDisk& d) {
         d.file("war1.scn")->bytes = large;
         // Reported as a write before the clock is moved, so the new contents are old by the time
         // the run starts. In the opposite order the file would look freshly written, and a watch
         // would be needed.
         d.changed(*d.file("war1.scn"));
         d.clock = kLongAfter;
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Runner r;
    withScenario(r.disk);
    c.prepare(r.disk);
    EXPECT_EQ(r.run({"war1"}), 0);
    EXPECT_EQ(std::count(r.disk.calls.begin(), r.disk.calls.end(), "watch"),
              static_cast<ptrdiff_t>(c.watches));
  }
}

// The working file takes the original's owner, group, access bits and
// attributes while it is empty: nobody who could not read the original
// ever reads a byte of the conversion.
TEST(DriverTest, TheConversionKeepsTheOriginalsOwnerAndAccess) {
  Runner r;
  withScenario(r.disk);
  const std::shared_ptr<MemoryFile> scenario = r.disk.file("war1.scn");
  scenario->owner = 1001;
  scenario->group = 2000;
  scenario->permissions = 0640;
  scenario->attributes = {{"user.origin", "map editor"}};
  r.disk.file("labels.txt")->permissions = 0664;
  std::map<std::string, uint32_t> whileWritten;
  bool ownedWhileWritten = true;
  r.disk.hook = [&](const std::string& call) {
    if (call != "write") return;
    for (const char* working : {"out.scn", "outlabels2.txt"}) {
      if (!r.disk.exists(working)) continue;
      const std::shared_ptr<MemoryFile> file = r.disk.file(working);
      // Collects the access bits seen during the writes with a bitwise or. One write at 0666 would
      // leave 0666 in the map for good and fail the comparison, even if the bits were narrowed
      // later. Bits set right before the first write give exactly 0640 and 0664.
      whileWritten[working] |= file->permissions;
      // Compared as a string because two char pointers would compare addresses and not text. The
      // owner and group are checked for the scenario alone, as the test gives the list none of its
      // own.
      if (working == std::string("out.scn") && (file->owner != 1001 || file->group != 2000)) {
        ownedWhileWritten = false;
      }
    }
  };
  EXPECT_EQ(r.run({"-k", "war1"}), 0);
  EXPECT_EQ(whileWritten,
            (std::map<std::string, uint32_t>{{"out.scn", 0640}, {"outlabels2.txt", 0664}}));
  EXPECT_TRUE(ownedWhileWritten);
  const std::shared_ptr<MemoryFile> converted = r.disk.file("war1.scn");
  EXPECT_EQ(converted->owner, 1001u);
  EXPECT_EQ(converted->group, 2000u);
  EXPECT_EQ(converted->permissions, 0640u);
  EXPECT_EQ(converted->attributes, scenario->attributes);
  // The backup is the original itself, under a second name.
  EXPECT_EQ(r.disk.file("war1.scn.v44"), scenario);
  EXPECT_EQ(scenario->bytes, kSource);
}

TEST(DriverTest, FileSystemsWhoseHandlesProveNothingOrWhoseRenamesAreNotAtomic) {
  // These three helpers combine the switches of one kind of file system. Rows call them first and
  // then add a fault of their own, so a fault is tested under the whole combination and not under
  // a single switch.
  const auto fat = [](MemoryDisk& d) {
    d.fileSystem.atomicReplace = false;
    d.noHardLinks = true;
  };
  const auto userSpace = [](MemoryDisk& d) {
    d.fileSystem.handlesProveIdentity = false;
    d.fileSystem.atomicReplace = false;
    d.fileSystem.renamesOpenFiles = false;
  };
  const auto windows = [](MemoryDisk& d) {
    d.fileSystem.replacesInPlatform = true;
    d.fileSystem.renamesOpenFiles = false;
    d.noHardLinks = true;
  };
  const struct {
    const char* name;
    std::function<void(MemoryDisk&)> setUp;
    std::vector<std::string> arguments;
    std::string said;
    Files after;
    int exitStatus;
  } cases[] = {
      {"a user-space file system stores the working file wrong",
       [&](MemoryDisk& d) {
         userSpace(d);
         d.hook = [&d](const std::string& call) {
           // The size test keeps the index 100 inside the file. The byte is spoiled as the file is
           // synced, after the writing went well, so no write reports an error. The run finds it
           // by reading the working file back, and the scenario is still untouched then.
           if (call == "sync" && d.exists("out.scn") && d.bytes("out.scn").size() > 100) {
             d.file("out.scn")->bytes[100] ^= 1;
             d.hook = nullptr;
           }
         };
       },
       {"war1"},
       "Error! Unable to write out.scn file\n",
       kUntouched,
       -1},
      {"a user-space file system that stores it right",
       userSpace,
       {"war1"},
       kTerminated,
       kConvertedFiles,
       0},
      {"a user-space file system, the originals kept",
       userSpace,
       {"-k", "war1"},
       kTerminated,
       plus(kConvertedFiles, {{"war1.scn.v44", kSource}, {"labels.txt.v44", kList}}),
       0},
      {"renames that are not atomic and no hard links",
       fat,
       {"war1"},
       kTerminated,
       kConvertedFiles,
       0},
      {"renames that are not atomic and no hard links, the originals kept",
       fat,
       {"-k", "war1"},
       kTerminated,
       plus(kConvertedFiles, {{"war1.scn.v44", kSource}, {"labels.txt.v44", kList}}),
       0},
      {"a user-space file system stores the renamed scenario wrong",
       [&](MemoryDisk& d) {
         userSpace(d);
         // The call after the scenario's rename finds it stored wrong.
         d.hook = [&d, calls = 0](const std::string& call) mutable {
           // Traced: calls is 0 until the hook hears a rename and sets it to 1. The next call
           // raises it to 2 and flips a byte of war1.scn, which holds the conversion by then.
           // Later calls go past 2 and change nothing more. The test of calls comes first so that
           // the rename does not count itself.
           if (calls > 0 && ++calls == 2) d.file("war1.scn")->bytes[100] ^= 1;
           if (call == "rename" && calls == 0) calls = 1;
         };
       },
       {"war1"},
       "Error! war1.scn does not hold the converted scenario after its replace; the original is "
       "in out.scn.v44\n",
       {{"labels.txt", kRewritten},
        {"out.scn.v44", kSource},
        {"war1.scn", withByte(kConverted, 100, static_cast<char>(kConverted[100] ^ 1))}},
       -1},
      {"a user-space file system cannot read the renamed scenario back",
       [&](MemoryDisk& d) {
         userSpace(d);
         d.hook = [&d, renamed = false](const std::string& call) mutable {
           // Read errors are set on the renamed file, not wrong bytes. The contents may be fine,
           // so the run goes on and ends normally, but it keeps the original in out.scn.v44 and
           // exits with -1. In the row before, the contents were shown to be wrong and the closing
           // line is missing.
           if (renamed && d.exists("war1.scn")) d.file("war1.scn")->readFailsAt = 0;
           if (call == "rename") renamed = true;
         };
       },
       {"war1"},
       "Error! Unable to read war1.scn back after its replace; the original is in out.scn.v44\n"
       "  Input/output error\n" +
           kTerminated,
       {{"labels.txt", kRewritten}, {"out.scn.v44", kSource}, {"war1.scn", kConverted}},
       -1},
      // On FAT the name's entry gets its size only once the file is
      // written out: until it is, the original stays under the kept name.
      {"renames that are not atomic, and the renamed scenario cannot be written out",
       [&](MemoryDisk& d) {
         fat(d);
         d.hook = [&d, renames = 0](const std::string& call) mutable {
           // Tested before the count goes up, so it takes effect at the call after the second
           // rename. The first rename puts the original aside and the second puts the conversion
           // in its place; the fault meets the step that would make the second one durable.
           if (renames == 2 && d.exists("war1.scn")) d.file("war1.scn")->syncFails = true;
           if (call == "rename") ++renames;
         };
       },
       {"war1"},
       "Error! Unable to delete out.scn.v44 file\n  Input/output error\n" + kTerminated,
       plus(kConvertedFiles, {{"out.scn.v44", kSource}}),
       -1},
      // Where the file system orders none of its writes, a complete working
      // file may read back right with its entry and clusters at odds: it
      // is written anew, never synced and renamed as it is.
      {"renames that are not atomic, a complete working file left",
       [&](MemoryDisk& d) {
         fat(d);
         // The sync failure belongs to the leftover file object. A run that tried to sync and
         // rename that file would fail, and one that writes a new out.scn gets an object without
         // the fault. Success therefore proves that the file was written anew.
         d.addFile("out.scn", kConverted)->syncFails = true;
       },
       {"war1"},
       "Finished the conversion of war1.scn that an earlier run began\n" + kTerminated,
       kConvertedFiles,
       0},
      {"renames that are not atomic, and the working file's rename fails",
       [&](MemoryDisk& d) {
         fat(d);
         d.cannotRename.insert("out.scn");
       },
       {"war1"},
       "Error! Unable to replace war1.scn; it is left as it was\n  Permission denied\n",
       kUntouched,
       -1},
      {"the kept name cannot be removed",
       [&](MemoryDisk& d) {
         userSpace(d);
         d.cannotRemove.insert("out.scn.v44");
       },
       {"war1"},
       "Error! Unable to delete out.scn.v44 file\n  Permission denied\n" + kTerminated,
       plus(kConvertedFiles, {{"out.scn.v44", kSource}}),
       -1},
      // A backup that a power cut could take away with the original is no
      // backup.
      {"the folder's names cannot be made durable before the renames",
       [](MemoryDisk& d) { d.folderSyncFails = true; },
       {"-k", "war1"},
       "Error! Unable to write war1.scn.v44; the original is not converted\n  Input/output error\n",
       kUntouched,
       -1},
      {"the platform replaces", windows, {"war1"}, kTerminated, kConvertedFiles, 0},
      {"the platform replaces, the originals kept",
       windows,
       {"-k", "war1"},
       kTerminated,
       plus(kConvertedFiles, {{"war1.scn.v44", kSource}, {"labels.txt.v44", kList}}),
       0},
      {"the platform's replace refused",
       [&](MemoryDisk& d) {
         windows(d);
         // The fault is on the scenario's own name, so the platform refuses the replace while both
         // files are still in place. In the last row the fault is on out.scn instead: the original
         // has moved to its kept name, the scenario's name is empty, and the message has to say
         // where both files are.
         d.cannotRename.insert("war1.scn");
       },
       {"war1"},
       "Error! Unable to replace war1.scn; it is left as it was\n  Permission denied\n",
       kUntouched,
       -1},
      {"the platform's replace left the name empty and the rename fails too",
       [&](MemoryDisk& d) {
         windows(d);
         d.cannotRename.insert("out.scn");
       },
       {"war1"},
       "Error! Unable to replace war1.scn, which is missing now: the original is in out.scn.v44 "
       "and the converted scenario in out.scn\n  Permission denied\n",
       {{"labels.txt", kList}, {"out.scn", kConverted}, {"out.scn.v44", kSource}},
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Runner r;
    withScenario(r.disk);
    c.setUp(r.disk);
    EXPECT_EQ(r.run(c.arguments), c.exitStatus);
    EXPECT_EQ(r.console.printed, kBanner + scenarioLine("war1.scn") + c.said);
    EXPECT_EQ(r.disk.contents(), c.after);
  }
}

// Each byte of the working file is written once, front to back: a file
// system that stores rewrites wrong never sees one.
TEST(DriverTest, TheWorkingFileIsWrittenOnceFrontToBack) {
  Runner r;
  withScenario(r.disk);
  r.disk.fileSystem.handlesProveIdentity = false;
  // The disk spoils bytes that are written a second time, and with handles that prove nothing the
  // run checks its working file. Going back to patch a header, for example, would thus end in an
  // error or in wrong contents.
  r.disk.corruptsRewrites = true;
  EXPECT_EQ(r.run({"war1"}), 0);
  EXPECT_EQ(r.disk.contents(), kConvertedFiles);
}

TEST(DriverTest, RunsThatShareNoLockNeverWriteOneWorkingFile) {
  // Another run's empty working file: removed, and the run's own made anew.
  Runner r;
  withScenario(r.disk);
  r.disk.noLocks = true;
  // The index tells file objects apart that share a name. If it is different at the last write to
  // out.scn, the run did not reuse the empty file it found, which another run might still be
  // holding open.
  const uint64_t planted = r.disk.addFile("out.scn")->index;
  uint64_t made = 0;
  r.disk.hook = [&](const std::string& call) {
    if (call == "write" && r.disk.exists("out.scn")) made = r.disk.file("out.scn")->index;
  };
  EXPECT_EQ(r.run({"war1"}), 0);
  EXPECT_NE(made, planted);
  EXPECT_EQ(r.disk.contents(), kConvertedFiles);

  // Another run holds the working file's lock: this one waits.
  Runner waiting;
  withScenario(waiting.disk);
  waiting.disk.addFile("out.scn")->lockedByAnotherRun = true;
  EXPECT_EQ(waiting.run({"war1"}), 0);
  EXPECT_EQ(waiting.console.printed,
            kBanner + scenarioLine("war1.scn") + messages::kWaiting + kTerminated);
  EXPECT_EQ(waiting.disk.contents(), kConvertedFiles);

  // The other run takes its working file's name away between this run's
  // look at the name and its removal: the name no longer holds that file,
  // which is all the removal was for.
  Runner raced;
  withScenario(raced.disk);
  raced.disk.addFile("out.scn")->lockedByAnotherRun = true;
  bool taken = false;
  raced.disk.hook = [&](const std::string& call) {
    // taken is set before the name is removed, because that removal may come back into this hook.
    // The removal the run is about to make then finds no file, and the run has to treat that as
    // done and not as an error.
    if (call != "removeFile" || taken) return;
    taken = true;
    raced.disk.removeFile("out.scn");
  };
  EXPECT_EQ(raced.run({"war1"}), 0);
  EXPECT_TRUE(taken);
  EXPECT_EQ(raced.console.printed,
            kBanner + scenarioLine("war1.scn") + messages::kWaiting + kTerminated);
  EXPECT_EQ(raced.disk.contents(), kConvertedFiles);
}

// Another run that finished the job while this one worked, whichever step
// meets it first: this run starts over, and finds the scenario converted
// as a run started after the other would.
TEST(DriverTest, AnotherRunsConversionMetAtAnyStepStartsTheRunOver) {
  const std::string already =
      "Error converting war1.scn SCN file\nprobably file is not an Ixol scenario\n"
      "war1.scn is already in format version 40\n";
  // The check that the input can be written, and the working file's sync.
  for (const char* step : {"openForWriting", "sync"}) {
    SCOPED_TRACE(step);
    Runner r;
    withScenario(r.disk);
    bool done = false;
    r.disk.hook = [&](const std::string& call) {
      // Both files are swapped at the first call of the chosen kind, as if the other run had
      // finished in that instant. The scenario line is expected once, so starting over does not
      // repeat it, and the converted list is why no hint about labels.txt follows.
      if (call != step || done) return;
      done = true;
      r.disk.removeFile("war1.scn");
      r.disk.addFile("war1.scn", kConverted);
      r.disk.removeFile("labels.txt");
      r.disk.addFile("labels.txt", kRewritten);
    };
    EXPECT_EQ(r.run({"war1"}), -1);
    EXPECT_TRUE(done);
    EXPECT_EQ(r.console.printed, kBanner + scenarioLine("war1.scn") + already);
    EXPECT_EQ(r.disk.contents(),
              Files({{"labels.txt", kRewritten}, {"out.scn", ""}, {"war1.scn", kConverted}}));
  }
}

// A request to end the run stops it before the first rename, and not once
// one has begun: the other rename comes first.
TEST(DriverTest, TerminationRequestsWaitForTheRenamesUnderWay) {
  const Files kept = plus(kConvertedFiles, {{"war1.scn.v44", kSource}, {"labels.txt.v44", kList}});
  const struct {
    const char* name;
    const char* requestAt;  // the disk call during which the request comes
    int occurrence;
    std::string said;
    Files after;
  } cases[] = {
      {"while the working file is written", "write", 1,
       "Conversion interrupted; war1.scn is left as it is\n", kUntouched},
      {"while the backups are made durable", "syncFolder", 1,
       "Conversion interrupted; war1.scn is left as it is\n", kUntouched},
      {"while the scenario is renamed", "rename", 1, kTerminated, kept},
      {"while the list is renamed", "rename", 2, kTerminated, kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Runner r;
    withScenario(r.disk);
    int seen = 0;
    r.disk.hook = [&](const std::string& call) {
      // The count goes up just for calls of the wanted kind, because the second half of the
      // condition is skipped for others. With rename and 2, the first rename passes and the
      // request arrives at the list's.
      if (call == c.requestAt && ++seen == c.occurrence) r.termination.pending = true;
    };
    r.run({"-k", "war1"});
    EXPECT_EQ(r.console.printed, kBanner + scenarioLine("war1.scn") + c.said);
    EXPECT_EQ(r.disk.contents(), c.after);
  }
}

TEST(DriverTest, LabelListPhase) {
  // Like with, but no list is added: these rows are about which list is found and in what state,
  // so each brings its own or a link in its place.
  auto scenarioAnd = [](const std::function<void(MemoryDisk&)>& more) {
    return [more](MemoryDisk& d) {
      d.addFile("war1.scn", kSource);
      more(d);
    };
  };
  const std::string unableToRewrite = "Error! Unable to rewrite labels.txt file\n";
  // The scenario is converted in all of these rows, whatever happens to the list. What differs is
  // the notice and the status: 0 if the list was rewritten or rightly left alone, -1 if it should
  // have been rewritten and could not be.
  const RunCase cases[] = {
      {"rewritten",
       scenarioAnd([](MemoryDisk& d) { d.addFile("labels.txt", kList); }),
       kTerminated,
       kConvertedFiles,
       {"war1"},
       0},
      {"already converted",
       scenarioAnd([](MemoryDisk& d) { d.addFile("labels.txt", kRewritten); }),
       "labels.txt is already converted and is left as it is\n" + kTerminated,
       kConvertedFiles,
       {"war1"},
       0},
      {"found in another letter case",
       scenarioAnd([](MemoryDisk& d) { d.addFile("LABELS.TXT", kList); }),
       kTerminated,
       {{"LABELS.TXT", kRewritten}, {"war1.scn", kConverted}},
       {"war1"},
       0},
      {"the exact name wins",
       scenarioAnd([](MemoryDisk& d) {
         d.addFile("labels.txt", kList);
         d.addFile("LABELS.TXT", kList);
       }),
       kTerminated,
       {{"LABELS.TXT", kList}, {"labels.txt", kRewritten}, {"war1.scn", kConverted}},
       {"war1"},
       0},
      {"ambiguous letter case",
       scenarioAnd([](MemoryDisk& d) {
         // Neither spelling is the exact one, so there is no reason to prefer either. Picking one
         // could rewrite the wrong file; both are left alone and named.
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
      {"reading it fails",
       scenarioAnd([](MemoryDisk& d) { d.addFile("labels.txt", kRewritten)->readFailsAt = 10; }),
       unableToRewrite + "  Input/output error\n" + kTerminated,
       {{"labels.txt", kRewritten}, {"war1.scn", kConverted}}},
      {"working file cannot be created",
       scenarioAnd([](MemoryDisk& d) {
         d.addFile("labels.txt", kList);
         d.cannotCreate.insert("outlabels2.txt");
       }),
       unableToRewrite + "  Permission denied\n" + kTerminated,
       {{"labels.txt", kList}, {"war1.scn", kConverted}}},
      {"working file is the list by a hard link",
       scenarioAnd([](MemoryDisk& d) {
         d.addFile("labels.txt", kList);
         d.addLink("outlabels2.txt", "labels.txt");
       }),
       unableToRewrite + kTerminated,
       {{"labels.txt", kList}, {"outlabels2.txt", kList}, {"war1.scn", kConverted}}},
      {"no room for the rewrite",
       scenarioAnd([](MemoryDisk& d) {
         d.addFile("labels.txt", kList);
         d.hook = [&d](const std::string& call) {
           // Once the scenario's working file is made, the disk is full.
           if (call == "createNew" && d.exists("out.scn")) d.newFileCapacity = 20;
         };
       }),
       unableToRewrite + "  No space left on device\n" + kTerminated,
       {{"labels.txt", kList}, {"war1.scn", kConverted}}},
      {"the list's rename fails",
       scenarioAnd([](MemoryDisk& d) {
         d.addFile("labels.txt", kList);
         d.cannotRename.insert("outlabels2.txt");
       }),
       "Error! Unable to replace labels.txt; it is left as it was\n  Permission denied\n" +
           kTerminated,
       {{"labels.txt", kList}, {"war1.scn", kConverted}}},
      {"working file links elsewhere",
       scenarioAnd([](MemoryDisk& d) {
         // notes.txt does not exist, so this link leads nowhere. Creating a file through it would
         // make one in a place the user did not choose; the name is refused and the link stays.
         d.addFile("labels.txt", kList);
         d.addSymbolicLink("outlabels2.txt", "notes.txt");
       }),
       unableToRewrite +
           "  outlabels2.txt is no file this tool made; move it away, then run again\n" +
           kTerminated,
       {{"labels.txt", kList}, {"outlabels2.txt", "-> notes.txt"}, {"war1.scn", kConverted}}},
      {"working file belongs to another user",
       scenarioAnd([](MemoryDisk& d) {
         d.addFile("labels.txt", kList);
         d.addFile("outlabels2.txt")->ownedByUser = false;
       }),
       "Error! outlabels2.txt belongs to another user; the label list was not rewritten\n" +
           kTerminated,
       {{"labels.txt", kList}, {"outlabels2.txt", ""}, {"war1.scn", kConverted}}},
      // Every later run would drop another of its lines.
      {"without a heap marker",
       scenarioAnd([](MemoryDisk& d) { d.addFile("labels.txt", "Title\nHQ 1 2\nFord 7 8\n"); }),
       "labels.txt has no @STRINGHEAP line; it is left as it is, since every later run would "
       "drop another of its lines\n" +
           kTerminated,
       {{"labels.txt", "Title\nHQ 1 2\nFord 7 8\n"}, {"war1.scn", kConverted}},
       {"war1"},
       0},
      {"a heap marker as its last line",
       scenarioAnd([](MemoryDisk& d) { d.addFile("labels.txt", "Title\n@STRINGHEAP\n"); }),
       "labels.txt has no @STRINGHEAP line; it is left as it is, since every later run would "
       "drop another of its lines\n" +
           kTerminated,
       {{"labels.txt", "Title\n@STRINGHEAP\n"}, {"war1.scn", kConverted}},
       {"war1"},
       0},
      // A rewritten list begins at its heap marker: edited since, it is
      // never rewritten again.
      {"an edited rewritten list",
       scenarioAnd([](MemoryDisk& d) { d.addFile("labels.txt", "@STRINGHEAP\n99999\nx\n"); }),
       "labels.txt is already converted and is left as it is\n" + kTerminated,
       {{"labels.txt", "@STRINGHEAP\n99999\nx\n"}, {"war1.scn", kConverted}},
       {"war1"},
       0},
      {"a last line without a line end",
       scenarioAnd([](MemoryDisk& d) {
         // The counterpart to kList: the last line has no line end, gets one, and no empty line
         // follows it.
         d.addFile("labels.txt", "h\n@STRINGHEAP\n12345\n@LABELS\n123\nlast");
       }),
       kTerminated,
       {{"labels.txt", "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\nlast\r\n"},
        {"war1.scn", kConverted}},
       {"war1"},
       0},
      {"the list's working file cannot be synced",
       scenarioAnd([](MemoryDisk& d) {
         d.addFile("labels.txt", kList);
         d.hook = [&d](const std::string& call) {
           // Set at a write, when outlabels2.txt is sure to have been made. The scenario is
           // complete by this row's end, and just the list keeps its old bytes.
           if (call == "write" && d.exists("outlabels2.txt")) {
             d.file("outlabels2.txt")->syncFails = true;
           }
         };
       }),
       unableToRewrite + "  Input/output error\n" + kTerminated,
       {{"labels.txt", kList}, {"war1.scn", kConverted}}},
      {"list is the scenario by a link",
       scenarioAnd([](MemoryDisk& d) { d.addSymbolicLink("labels.txt", "war1.scn"); }),
       unableToRewrite + kTerminated,
       {{"labels.txt", "-> war1.scn"}, {"war1.scn", kConverted}}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectRun(c);
  }
}

TEST(DriverTest, TheFilesOfOnePhaseAreNeverTheFilesOfTheOther) {
  const RunCase cases[] = {
      // A scenario named like the label list is converted and not rewritten
      // as one, in any letter case.
      {"scenario named like the list",
       [](MemoryDisk& d) { d.addFile("labels.txt", kSource); },
       kTerminated,
       {{"labels.txt", kConverted}},
       {"labels.txt"},
       0},
      {"scenario named like the list in capitals",
       [](MemoryDisk& d) {
         // Two names that differ in letter case alone. The one given is converted as a scenario,
         // and the other is left as it is: with a scenario named like the list, the list's phase
         // does not go looking for another spelling.
         d.addFile("Labels.txt", kSource);
         d.addFile("labels.txt", kList);
       },
       kTerminated,
       {{"Labels.txt", kConverted}, {"labels.txt", kList}},
       {"Labels.txt"},
       0},
      // A scenario named like the label working file is not emptied by it.
      {"scenario named like the label working file",
       [](MemoryDisk& d) {
         // outlabels2.txt is what the list's rewrite would be written to, and here it is the
         // user's scenario. The scenario is converted, the rewrite is given up with an error, and
         // the exit status is -1.
         d.addFile("outlabels2.txt", kSource);
         d.addFile("labels.txt", kList);
       },
       "Error! Unable to rewrite labels.txt file\n" + kTerminated,
       {{"labels.txt", kList}, {"outlabels2.txt", kConverted}},
       {"outlabels2.txt"}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectRun(c);
  }
}

TEST(DriverTest, ScenarioFoundInAnotherLetterCaseKeepsItsName) {
  const struct {
    const char* name;
    // The argument is looked up exactly first. If that fails, a single file that differs in letter
    // case is taken and keeps the spelling it has on the disk. Two such files give no safe choice,
    // and the answer is the same as for a missing one.
    Files before;
    std::string said;
    Files after;
    std::string argument = "war1";
  } cases[] = {
      {"one variant", {{"WAR1.SCN", kSource}}, kTerminated, {{"WAR1.SCN", kConverted}}},
      // Z and z are letters too.
      {"a Z in capitals", {{"WARZ.SCN", kSource}}, kTerminated, {{"WARZ.SCN", kConverted}}, "warz"},
      {"a z in small letters",
       {{"zone.scn", kSource}},
       kTerminated,
       {{"zone.scn", kConverted}},
       "ZONE"},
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
    r.run({c.argument});
    // The scenario line shows the name as it was typed with .scn added, and not the spelling found
    // on the disk: ZONE prints ZONE.scn although the file converted is zone.scn.
    EXPECT_EQ(r.console.printed, kBanner + scenarioLine(c.argument + ".scn") + c.said);
    EXPECT_EQ(r.disk.contents(), c.after);
  }
}

TEST(DriverTest, NamesShownOnATerminalCannotDriveIt) {
  // The name holds the sequence that clears a terminal, a control character in its two-byte UTF-8
  // form (C2 9B) and the delete character. The literal is split before the 1 because a hexadecimal
  // escape takes every hex digit that follows, and \x7f1 would not fit into a char.
  const std::string name =
      "war\x1b[2J\xc2\x9b\x7f"
      "1";
  Runner r;
  r.console.terminal = true;
  EXPECT_EQ(r.run({name}), -1);
  EXPECT_EQ(r.console.printed, kBanner + scenarioLine("war\\x1B[2J\\xC2\\x9B\\x7F1.scn") +
                                   "Error! Unable to find war\\x1B[2J\\xC2\\x9B\\x7F1.scn file\n");
  // The same name with output that is no terminal: the bytes are printed unchanged, so that a
  // script reading the output gets the true file name.
  Runner piped;
  EXPECT_EQ(piped.run({name}), -1);
  EXPECT_EQ(piped.console.printed, kBanner + scenarioLine(name + ".scn") +
                                       "Error! Unable to find " + name + ".scn file\n");
}

TEST(DriverTest, EachConvertsEveryScenarioAsItsOwnRunWouldAndTheListOnce) {
  const std::string other = smallScenario(5);
  const std::string listWithoutEnd = "h\n@STRINGHEAP\n12345\n@LABELS\n123\nlast\n";
  const std::string rewrittenWithoutEnd = "@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\nlast\r\n\r\n";
  Runner r;
  r.disk.addFile("war1.scn", kSource);
  r.disk.addFile("war2.scn", other);
  r.disk.addFile("war3.scn", kConverted);
  r.disk.addFile("labels.txt", listWithoutEnd);
  // Four names, of which two are converted, one is in its new form and one is missing. The missing
  // one alone makes the status -1. The list is rewritten during the first scenario; a second
  // rewrite would show as another dropped line or a spoiled backup in the expected files.
  EXPECT_EQ(r.run({"--each", "-k", "war1", "war2", "war3", "gone"}), -1);
  EXPECT_EQ(r.console.printed,
            kBanner + scenarioLine("war1.scn") + kTerminated + scenarioLine("war2.scn") +
                kTerminated + scenarioLine("war3.scn") +
                "war3.scn is already in format version 40\n" + scenarioLine("gone.scn") +
                "Error! Unable to find gone.scn file\n" +
                "Converted 2 of 4 scenarios (1 was already in format version 40)\n"
                "Not converted: gone\n");
  // A scenario in its new form gets no working file.
  EXPECT_EQ(r.disk.contents(), (Files{{"labels.txt", rewrittenWithoutEnd},
                                      {"labels.txt.v44", listWithoutEnd},
                                      {"war1.scn", kConverted},
                                      {"war1.scn.v44", kSource},
                                      {"war2.scn", *referenceConvert(other)},
                                      {"war2.scn.v44", other},
                                      {"war3.scn", kConverted}}));

  Runner all;
  all.disk.addFile("war1.scn", kSource);
  EXPECT_EQ(all.run({"--each", "war1"}), 0);
  EXPECT_EQ(all.console.printed,
            kBanner + scenarioLine("war1.scn") + kTerminated + "Converted 1 of 1 scenario\n");
  // Started under the name of the Windows drop target, or of a copy of it,
  // the program works as --each.
  for (const char* program : {"C:\\Games\\BRENNICK-EACH.EXE", "brennick-each (1).exe"}) {
    SCOPED_TRACE(program);
    Runner dropped;
    dropped.disk.addFile("war1.scn", kSource);
    dropped.disk.addFile("war2.scn", other);
    // Calls the entry point directly, since Runner puts in the plain program name. The two names
    // show that the folder, the letter case and the number a copy gets are ignored when the name
    // is looked at.
    EXPECT_EQ(runBrennick({program, "war1", "war2"},
                          System{dropped.disk, dropped.console, dropped.termination}),
              0);
    EXPECT_EQ(dropped.console.printed, kBanner + scenarioLine("war1.scn") + kTerminated +
                                           scenarioLine("war2.scn") + kTerminated +
                                           "Converted 2 of 2 scenarios\n");
  }
}

// A second pass has nothing left to do, and says so with exit 0; what a
// first pass could not finish, it finishes.
TEST(DriverTest, EachBringsWhatItIsGivenToVersion40) {
  const std::string other = smallScenario(5);
  const std::string noHeap = "Title\nHQ 1 2\nDepot 3 4\nBridge 5 6\nFord 7 8\n";
  const std::string noHeapSaid =
      "labels.txt has no @STRINGHEAP line; it is left as it is, since every later run would drop "
      "another of its lines\n";
  // said covers everything after the banner, summary included, because with several scenarios the
  // order of the lines matters. One row depends on it: war2 is converted before war1, as the
  // cut-off working file is shown to be war2's and would block war1.
  const struct {
    const char* name;
    Files before;
    std::vector<std::string> arguments;
    std::string said;  // after the banner
    Files after;
    int exitStatus;
    bool readOnlyList = false;
  } cases[] = {
      {"everything converted already",
       {{"labels.txt", kRewritten}, {"war1.scn", kConverted}, {"war2.scn", kConverted}},
       {"--each", "war1", "war2"},
       scenarioLine("war1.scn") + "war1.scn is already in format version 40\n" +
           "labels.txt is already converted and is left as it is\n" + scenarioLine("war2.scn") +
           "war2.scn is already in format version 40\n" +
           "Converted 0 of 2 scenarios (2 were already in format version 40)\n",
       {{"labels.txt", kRewritten}, {"war1.scn", kConverted}, {"war2.scn", kConverted}},
       0},
      // The list's rewrite failed on the first pass: the second finishes it.
      {"a list not rewritten beside converted scenarios",
       {{"labels.txt", kList}, {"war1.scn", kConverted}},
       {"--each", "war1"},
       scenarioLine("war1.scn") + "war1.scn is already in format version 40\n" +
           "Converted 0 of 1 scenario (1 was already in format version 40)\n",
       {{"labels.txt", kRewritten}, {"war1.scn", kConverted}},
       0},
      // The shell's *.scn names every working file left beside them.
      {"a working file named among the scenarios",
       {{"out.scn", ""}, {"war1.scn", kSource}},
       {"--each", "out.scn", "war1.scn"},
       "out.scn is a working file and is skipped\n" + scenarioLine("war1.scn") + kTerminated +
           "Converted 1 of 1 scenario\n",
       {{"war1.scn", kConverted}},
       0},
      {"a list without a heap marker, once",
       {{"labels.txt", noHeap}, {"war1.scn", kSource}, {"war2.scn", other}},
       {"--each", "war1", "war2"},
       scenarioLine("war1.scn") + noHeapSaid + kTerminated + scenarioLine("war2.scn") +
           kTerminated + "Converted 2 of 2 scenarios\n",
       {{"labels.txt", noHeap}, {"war1.scn", kConverted}, {"war2.scn", *referenceConvert(other)}},
       0},
      // A cut-off run on the second left its working file: the second's run
      // finishes it first, and the first finds the way clear.
      {"the working file of a later scenario of the invocation",
       {{"war1.scn", kSource},
        {"war2.scn", other},
        {"out.scn", referenceConvert(other)->substr(0, 9000)}},
       {"--each", "war1", "war2"},
       scenarioLine("war2.scn") + kTerminated + scenarioLine("war1.scn") + kTerminated +
           "Converted 2 of 2 scenarios\n",
       {{"war1.scn", kConverted}, {"war2.scn", *referenceConvert(other)}},
       0},
      {"a list that cannot be rewritten is named",
       {{"labels.txt", kList}, {"war1.scn", kSource}},
       {"--each", "war1"},
       scenarioLine("war1.scn") +
           "Error! labels.txt is read-only; the label list was not rewritten\n" + kTerminated +
           "Converted 1 of 1 scenario\nLabel lists not rewritten: labels.txt\n",
       {{"labels.txt", kList}, {"war1.scn", kConverted}},
       -1,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Runner r;
    for (const auto& [name, bytes] : c.before) r.disk.addFile(name, bytes);
    // Files holds names and bytes alone, so the read-only mark cannot be part of before and is set
    // here, after the files exist.
    if (c.readOnlyList) r.disk.file("labels.txt")->readOnly = true;
    EXPECT_EQ(r.run(c.arguments), c.exitStatus);
    EXPECT_EQ(r.console.printed, kBanner + c.said);
    EXPECT_EQ(r.disk.contents(), c.after);
  }
}

TEST(DriverTest, EachEndsAfterTheScenarioAtHandWhenAskedTo) {
  Runner r;
  r.disk.addFile("war1.scn", kSource);
  r.disk.addFile("war2.scn", kSource);
  r.disk.hook = [&](const std::string& call) {
    // The request comes during the first write, so war1 is given up before its rename. war2 is not
    // begun: it has no scenario line and is not listed as failed, though it still counts in the
    // total of 2.
    if (call == "write") r.termination.pending = true;
  };
  EXPECT_EQ(r.run({"--each", "war1", "war2"}), -1);
  EXPECT_EQ(r.console.printed, kBanner + scenarioLine("war1.scn") +
                                   "Conversion interrupted; war1.scn is left as it is\n"
                                   "Converted 0 of 2 scenarios\nNot converted: war1\n"
                                   "Interrupted\n");
  EXPECT_EQ(r.disk.contents(), (Files{{"war1.scn", kSource}, {"war2.scn", kSource}}));
  EXPECT_TRUE(r.termination.held);
}

TEST(DriverTest, WildcardsAreExpandedWhereTheShellLeavesThem) {
  Runner r;
  r.disk.addFile("War2.scn", kSource);
  r.disk.addFile("war1.scn", kSource);
  r.disk.addFile("notes.txt", "notes");
  // The last value tells the tool that the shell does not expand wildcards, so it has to do so
  // itself. Runner leaves it out, and the second half of the test relies on that: there *.scn is
  // taken for a file name, which does not exist.
  const System leavesThem{r.disk, r.console, r.termination, true};
  // *.SCN matches two files whatever their letter case. Folded, war1 sorts before war2; by plain
  // bytes the capital W of War2.scn would come first. x?.scn matches nothing and is passed on as a
  // name, so it is reported as not found and counts as the third scenario.
  EXPECT_EQ(runBrennick({"brennick", "--each", "*.SCN", "x?.scn"}, leavesThem), -1);
  // In the order of the names with their letter case folded.
  EXPECT_EQ(r.console.printed, kBanner + scenarioLine("war1.scn") + kTerminated +
                                   scenarioLine("War2.scn") + kTerminated + scenarioLine("x?.scn") +
                                   "Error! Unable to find x?.scn file\n" +
                                   "Converted 2 of 3 scenarios\nNot converted: x?.scn\n");
  // Elsewhere a name is a name.
  Runner literal;
  literal.disk.addFile("war1.scn", kSource);
  EXPECT_EQ(literal.run({"--each", "*.scn"}), -1);
  EXPECT_EQ(literal.disk.bytes("war1.scn"), kSource);
}

TEST(DriverTest, CheckTellsWhatARunWouldFindAndChangesNothing) {
  const std::string torn = brennick::torn(kConverted, kSource, 15000);
  Runner r;
  r.disk.addFile("war1.scn", kSource);
  r.disk.addFile("war2.scn", kConverted);
  r.disk.addFile("junk.scn", "junk");
  r.disk.addFile("labels.txt", kList);
  r.disk.addFifo("pipe.scn");
  r.disk.addFile("war3.scn.v44", kSource);
  const Files before = r.disk.contents();
  const std::vector<std::string> calls = r.disk.calls;
  // One bad name among several does not stop the check: each gets its line, and the status is 1 if
  // one of them could not be converted as things are. The list is reported once, after the first
  // scenario that leads to it. war1.scn.v44 does not exist and is not found, while war3.scn.v44
  // does and is told to be a backup.
  EXPECT_EQ(
      r.run({"--check", "war1", "war2", "junk", "pipe", "gone", "war1.scn.v44", "war3.scn.v44"}),
      1);
  EXPECT_EQ(r.console.printed,
            kBanner +
                "war1.scn: version 44, ready to convert\n"
                "labels.txt: will be rewritten\n"
                "war2.scn: already version 40\n"
                "junk.scn: not an Ixol scenario\n"
                "pipe.scn: not found\n"
                "gone.scn: not found\n"
                "war1.scn.v44: not found\n"
                "war3.scn.v44: war3.scn.v44 is a backup of a version-44 original; copy it to a new "
                "name to convert it\n");
  EXPECT_EQ(r.disk.contents(), before);
  for (const std::string& call : r.disk.calls) {
    // Comparing the contents would miss a file that was made and removed again, or a lock taken
    // for a moment. Looking through the calls shows that the check did not even try.
    EXPECT_TRUE(call != "write" && call != "createNew" && call != "removeFile" &&
                call != "lockFolder" && call != "truncate")
        << call;
  }

  Runner cutOff;
  cutOff.disk.addFile("war1.scn", kSource);
  cutOff.disk.addFile("out.scn", kConverted);
  cutOff.disk.addFile("war2.scn", smallScenario(3));
  cutOff.disk.addFile("labels.txt", kRewritten);
  const Files cutOffBefore = cutOff.disk.contents();
  // out.scn is the conversion of war1, so war1 can be finished, while war2 would be blocked until
  // that has happened. Though every file is intact, the status is 1, because a run on war2 would
  // be refused.
  EXPECT_EQ(cutOff.run({"--check", "war1", "war2"}), 1);
  EXPECT_EQ(cutOff.console.printed,
            kBanner +
                "war1.scn: an earlier run was cut off; running the tool finishes it\n"
                "labels.txt: already converted\n"
                "war2.scn: out.scn holds the conversion of war1.scn from another run that is "
                "still going or was cut off; run the tool on war1.scn to finish it\n");
  EXPECT_EQ(cutOff.disk.contents(), cutOffBefore);

  // Ready and in the new form already is all a run needs: 0. An empty
  // working file stays where it is.
  Runner ready;
  ready.disk.addFile("war1.scn", kSource);
  ready.disk.addFile("war2.scn", kConverted);
  ready.disk.addFile("out.scn");
  ready.disk.addFile("labels.txt", kList);
  // war2 comes first here, and the list's line is worded for a converted scenario, on which a
  // single run leaves the list alone. In the first block, where a scenario ready to convert came
  // first, the same list will be rewritten.
  EXPECT_EQ(ready.run({"--check", "war2", "war1"}), 0);
  EXPECT_EQ(ready.console.printed,
            kBanner +
                "war2.scn: already version 40\n"
                "labels.txt: not converted yet; brennick --each rewrites it, a run on a converted "
                "scenario does not\n"
                "war1.scn: version 44, ready to convert\n");
  EXPECT_TRUE(ready.disk.exists("out.scn"));
  Runner missing;
  missing.disk.addFile("war1.scn", kSource);
  EXPECT_EQ(missing.run({"--check", "gone", "war1"}), 1);

  // What a run would refuse after the recognition, or at its claim.
  const struct {
    const char* name;
    std::function<void(MemoryDisk&)> setUp;
    std::string said;
  } refusals[] = {
      {"read-only", [](MemoryDisk& d) { d.file("war1.scn")->readOnly = true; },
       "war1.scn: war1.scn is read-only; nothing was changed\n"},
      {"another user's", [](MemoryDisk& d) { d.file("war1.scn")->ownedByUser = false; },
       "war1.scn: war1.scn belongs to another user; nothing was changed\n"},
      {"a link in the working file's place",
       [](MemoryDisk& d) {
         // The check has to find this without trying to make the working file. It reports the
         // refusal a run would meet, and both the link and its target are compared afterwards.
         d.addFile("notes.txt", "notes");
         d.addSymbolicLink("out.scn", "notes.txt");
       },
       "war1.scn: Unable to create out.scn file\n"},
      {"another user's working file",
       [](MemoryDisk& d) { d.addFile("out.scn")->ownedByUser = false; },
       "war1.scn: out.scn belongs to another user; nothing was changed\n"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    Runner refused;
    refused.disk.addFile("war1.scn", kSource);
    c.setUp(refused.disk);
    const Files unchanged = refused.disk.contents();
    EXPECT_EQ(refused.run({"--check", "war1"}), 1);
    EXPECT_EQ(refused.console.printed, kBanner + c.said);
    EXPECT_EQ(refused.disk.contents(), unchanged);
  }
}

// What a power cut may leave after every disk call of a run: the bytes and
// names as last synced, and a file changed since its last sync in any
// state. Each user file must be its original or its converted self under
// its name, or, where renames are not atomic, its name empty while its
// original stands under the kept name or its conversion in its working
// file; and the same command run again must finish the job.
struct PowerCutSetup {
  const char* name;
  std::vector<std::string> arguments;
  Files before;
  // False chooses the way with two renames, in which there is a moment without a file under the
  // user's name. expectWhole accepts that moment for these setups and treats it as a loss for the
  // others.
  bool atomicRenames = true;
};

// Has to be called on each disk that is built from a setup, right after its files are added. A
// disk got from cutPower is used as it comes, so it must already carry these settings.
void configure(MemoryDisk& disk, const PowerCutSetup& setup) {
  if (setup.atomicRenames) return;
  disk.fileSystem.atomicReplace = false;
  disk.noHardLinks = true;
}

// What a power cut may make of bytes written since the last sync: none of
// them, all of them, or the first half.
const std::function<std::string(const std::string&, const std::string&)> kUnsynced[] = {
    [](const std::string& durable, const std::string&) { return durable; },
    [](const std::string&, const std::string& now) { return now; },
    [](const std::string& durable, const std::string& now) {
      // The cut is taken at half of the new length. With 10 new bytes over 8 synced ones, the
      // first 5 are new and the last 3 are old. With 4 synced bytes there is no old part beyond
      // the cut, and 5 new bytes remain.
      const size_t half = now.size() / 2;
      return now.substr(0, half) + (durable.size() > half ? durable.substr(half) : "");
    },
};

// An uninterrupted run on the same files gives the state that the cut-off ones are measured by. It
// must exit with 0, so a setup has to describe a job that can be done completely.
Files complete(const PowerCutSetup& setup) {
  Runner r;
  for (const auto& [name, bytes] : setup.before) r.disk.addFile(name, bytes);
  configure(r.disk, setup);
  EXPECT_EQ(r.run(setup.arguments), 0);
  return r.disk.contents();
}

// The promise on what a cut left.
void expectWhole(const std::map<std::string, std::optional<std::string>>& state,
                 const PowerCutSetup& setup, const Files& after, const std::string& where) {
  // Both scenarios share one working file. That is no conflict in the check, as out.scn is
  // compared with the conversion of the scenario in question and so can speak for one of them at a
  // time.
  const struct {
    const char* user;
    const char* working;
  } pairs[] = {{"war1.scn", "out.scn"}, {"war2.scn", "out.scn"}, {"labels.txt", "outlabels2.txt"}};
  const bool keeps =
      setup.arguments.front() == "-k" || (setup.arguments.size() > 1 && setup.arguments[1] == "-k");
  // The bytes are optional: no value stands for a file that a cut may leave in any state. Such a
  // value is not equal to any string, so a user file that was changed and not yet synced counts as
  // neither original nor converted.
  auto holds = [&](const std::string& name, const std::string& bytes) {
    const auto found = state.find(name);
    return found != state.end() && found->second == bytes;
  };
  for (const auto& p : pairs) {
    if (setup.before.count(p.user) == 0) continue;
    const std::string& original = setup.before.at(p.user);
    const std::string& converted = after.at(p.user);
    const std::string backup = std::string(p.user) + ".v44";
    const bool named = holds(p.user, original) || holds(p.user, converted);
    // The name must be gone altogether; one that is there with uncertain bytes does not qualify.
    // Then one full version has to exist elsewhere: the conversion in the working file, or the
    // original under the kept name or the backup's.
    const bool kept = state.count(p.user) == 0 && !setup.atomicRenames &&
                      (holds(p.working, converted) ||
                       holds(std::string(p.working) + ".v44", original) || holds(backup, original));
    EXPECT_TRUE(named || kept) << p.user << " " << where;
    // With -k the backup has to be durable before the conversion takes the name. The opposite
    // order would leave a moment at which a cut loses the original that the user asked to keep.
    if (keeps && holds(p.user, converted)) {
      EXPECT_TRUE(holds(backup, original)) << backup << " " << where;
    }
  }
}

// Runs the setup's command on what a cut left: it finishes the job, or,
// where the job was done, gives a single run's answer for a scenario in its
// new form: the two lines and the notice, and the empty working file.
void expectRerun(const PowerCutSetup& setup, const Files& after, MemoryDisk&& cut) {
  Runner again(std::move(cut));
  const Files cutState = again.disk.contents();
  const int status = again.run(setup.arguments);
  // Status 0 means that the run found work and finished it, or that it was an --each run with
  // nothing left to do. Either way the files must equal those of an undisturbed run, with no
  // working file, kept name or partial backup left.
  if (status == 0) {
    EXPECT_EQ(again.disk.contents(), after) << ::testing::PrintToString(cutState);
    return;
  }
  EXPECT_NE(again.console.printed.find("war1.scn is already in format version 40"),
            std::string::npos)
      << again.console.printed << ::testing::PrintToString(cutState);
  EXPECT_EQ(again.disk.contents(), plus(after, {{"out.scn", ""}}))
      << ::testing::PrintToString(cutState);
}

TEST(DriverTest, TheSameCommandFinishesARunCutOffByAPowerCutAtAnyCall) {
  // The second scenario differs from the first, so that a working file credited to the wrong one
  // would end up as wrong contents under a name.
  const Files two{{"war1.scn", kSource}, {"war2.scn", smallScenario(9)}, {"labels.txt", kList}};
  const PowerCutSetup setups[] = {
      {"plain", {"war1"}, {{"war1.scn", kSource}, {"labels.txt", kList}}},
      {"keeping the originals", {"-k", "war1"}, {{"war1.scn", kSource}, {"labels.txt", kList}}},
      {"no list", {"war1"}, {{"war1.scn", kSource}}},
      {"a list already converted", {"war1"}, {{"war1.scn", kSource}, {"labels.txt", kRewritten}}},
      {"two scenarios and a list", {"--each", "war1", "war2"}, two},
      {"renames that are not atomic",
       {"war1"},
       {{"war1.scn", kSource}, {"labels.txt", kList}},
       false},
      {"renames that are not atomic, keeping the originals",
       {"-k", "war1"},
       {{"war1.scn", kSource}, {"labels.txt", kList}},
       false},
      {"renames that are not atomic, two scenarios", {"--each", "war1", "war2"}, two, false},
  };
  for (const PowerCutSetup& setup : setups) {
    SCOPED_TRACE(setup.name);
    const Files after = complete(setup);
    for (size_t variant = 0; variant < std::size(kUnsynced); ++variant) {
      std::vector<std::unique_ptr<MemoryDisk>> cuts;
      {
        // In a block of its own: the first run's disk is gone before the reruns start, and they
        // work on the copies in cuts alone.
        Runner first;
        for (const auto& [name, bytes] : setup.before) first.disk.addFile(name, bytes);
        configure(first.disk, setup);
        // Runs at each disk call and does two things with the state at that moment. expectWhole
        // checks the promise for whatever a cut may do to unsynced bytes, while cutPower makes one
        // concrete disk by this variant's rule, to be run on later. The index printed with a
        // failure is the position in cuts.
        first.disk.hook = [&](const std::string&) {
          expectWhole(first.disk.afterPowerCut(), setup, after,
                      "after call " + std::to_string(cuts.size()));
          cuts.push_back(first.disk.cutPower(kUnsynced[variant]));
        };
        EXPECT_EQ(first.run(setup.arguments), 0);
      }
      // Guards against passing for nothing: if the hook were not called, the loop below would have
      // no cuts to try.
      ASSERT_GT(cuts.size(), 20u);
      for (size_t at = 0; at < cuts.size(); ++at) {
        SCOPED_TRACE("cut at call " + std::to_string(at) + ", variant " + std::to_string(variant));
        // The state the cut left, run on once to its end, and once cut
        // again halfway, and then run on.
        // Its names and bytes are all durable: a cut now copies it whole.
        const MemoryDisk& cut = *cuts[at];
        // Builds a fresh disk for each rerun, since a run changes the one it gets. The object is
        // returned by value, so it outlives the temporary pointer that it is moved out of.
        auto copy = [&cut] { return std::move(*cut.cutPower(kUnsynced[0])); };
        expectRerun(setup, after, copy());
        // A trial run to learn how many disk calls the rerun makes. With 40 calls half is 20, and
        // as the count starts at 0 the second cut falls on the 21st call.
        Runner counting(copy());
        counting.run(setup.arguments);
        std::unique_ptr<MemoryDisk> second;
        {
          Runner again(copy());
          const size_t half = counting.disk.calls.size() / 2;
          size_t calls = 0;
          again.disk.hook = [&](const std::string&) {
            if (calls++ == half) {
              expectWhole(again.disk.afterPowerCut(), setup, after, "in the next run");
              second = again.disk.cutPower(kUnsynced[variant]);
            }
          };
          // The status is not looked at, because this run is just the means to get a second cut.
          // What it leaves is judged in the hook, and by the run that follows.
          again.run(setup.arguments);
        }
        // Stays null if the run ended before it came to that call; then there is no second state
        // to try. Otherwise a run cut off twice must still be finished by the same command.
        if (second != nullptr) {
          SCOPED_TRACE("and again halfway through the next run");
          expectRerun(setup, after, std::move(*second));
        }
      }
    }
  }
}

}  // namespace
}  // namespace brennick
