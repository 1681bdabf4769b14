// brennick.exe against what only Windows has: device names, files that
// another program holds open without sharing their deletion, the read-only
// attribute and the other attributes a replace keeps, second names made by
// CreateHardLinkW, the names Windows opens a file by beside the one its
// folder stores, named mutexes between runs, and the window that a desktop
// start gives the program.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "expected_output.h"
#include "fixtures.h"
#include "platform/session.h"
#include "platform/windows_api.h"
#include "process.h"
#include "reference_conversion.h"
#include "scratch.h"
#include "windows_console.h"

namespace brennick {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using Entry = Files::value_type;

TEST(WindowsFilesTest, DeviceNamesAreRefusedAndCreateNothing) {
  const std::string source = smallScenario(1, 100);
  const struct {
    std::string argument;
    std::string shown;
  } cases[] = {
      {"NUL", "NUL.scn"},         {"CON", "CON.scn"},       {"PRN", "PRN.scn"},
      {"AUX", "AUX.scn"},         {"COM1", "COM1.scn"},     {"LPT1", "LPT1.scn"},
      {"nul.scn", "nul.scn"},     {"maps\\aux", "aux.scn"}, {"Com9.txt", "Com9.txt"},
      {"lpt3 .scn", "lpt3 .scn"}, {"maps/CON.", "CON."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    const ScratchDirectory dir;
    dir.write("war1.scn", source);
    dir.write("maps/labels.txt", kList);
    const Files before = snapshot(dir.path());
    const ProcessResult run = runProcess(BRENNICK_EXECUTABLE, {c.argument}, dir.path().string());
    EXPECT_EQ(run.exitStatus, failureExitStatus());
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine(c.shown) + "Error! " + c.shown +
                                      " is a device, not a scenario file\n"));
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

// Holds `file` open while it lives, through a program of its own, as
// another program would: sharing it with nobody ("none"), with readers
// alone ("read"), or with readers and writers but not its deletion
// ("write").
class HeldOpen {
 public:
  HeldOpen(const fs::path& file, fs::path release, const std::string& share)
      : release_(std::move(release)) {
    holder_ = std::thread([this, file, share] {
      result_ = runProcess(BRENNICK_HOLD_OPEN, {file.u8string(), release_.u8string(), share}, ".");
    });
    // Held once an open for writing and deleting meets a sharing violation.
    for (int tries = 0; tries < 1000; ++tries) {
      HANDLE probe = ::CreateFileW(file.c_str(), GENERIC_WRITE | DELETE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
      if (probe == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION) return;
      if (probe != INVALID_HANDLE_VALUE) ::CloseHandle(probe);
      ::Sleep(10);
    }
  }
  ~HeldOpen() { stop(); }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

  // Lets the file go; returns what the holder printed.
  std::string stop() {
    if (holder_.joinable()) {
      fs::create_directories(release_);
      holder_.join();
      fs::remove(release_);
    }
    return result_.output;
  }

 private:
  fs::path release_;
  std::thread holder_;
  ProcessResult result_;
};

// Holds `file` open from the moment `trigger` holds data until it is
// stopped, as a program started in the middle of a run would: for reading,
// sharing reading and writing but not its deletion.
class HeldOnceWritten {
 public:
  HeldOnceWritten(fs::path file, fs::path trigger)
      : holder_([this, file = std::move(file), trigger = std::move(trigger)] {
          while (!stopped_) {
            WIN32_FILE_ATTRIBUTE_DATA data;
            if (::GetFileAttributesExW(trigger.c_str(), GetFileExInfoStandard, &data) &&
                (data.nFileSizeLow != 0 || data.nFileSizeHigh != 0)) {
              held_ = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
              break;
            }
            ::Sleep(1);
          }
          while (!stopped_) ::Sleep(5);
        }) {}
  ~HeldOnceWritten() { stop(); }
  HeldOnceWritten(const HeldOnceWritten&) = delete;
  HeldOnceWritten& operator=(const HeldOnceWritten&) = delete;

  // Lets the file go; returns whether it was held.
  bool stop() {
    if (holder_.joinable()) {
      stopped_ = true;
      holder_.join();
    }
    const bool held = held_ != INVALID_HANDLE_VALUE;
    if (held) ::CloseHandle(held_);
    held_ = INVALID_HANDLE_VALUE;
    return held;
  }

 private:
  std::atomic<bool> stopped_{false};
  HANDLE held_ = INVALID_HANDLE_VALUE;
  std::thread holder_;
};

// The replace needs to delete the file it replaces: a program that holds
// it open without sharing its deletion (an editor that shares reading and
// writing, one that shares reading alone, or one that shares nothing) has
// the scenario refused before any work and the list refused after the
// scenario is converted. A program that opens the list only while the
// scenario is written fails the list's replace after the scenario's: the
// list is left as it was. Nothing of the run stays.
TEST(WindowsFilesTest, FilesHeldOpenByAnotherProgramAreReportedAsInUse) {
  const std::string source = smallScenario(1, 100);
  const std::string converted = *referenceConvert(source);
  // Long enough to write that the list is held before its replace.
  const std::string large = smallScenario(1, uint64_t{16} << 20);
  const std::string inUse = "Error! war1.scn is in use by another program; nothing was changed\n";
  const std::string listInUse =
      "Error! labels.txt is in use by another program; the label list was not rewritten\n" +
      kTerminated;
  const ScratchDirectory release;
  const struct {
    std::string held;
    std::string share;  // empty: held once out.scn holds data
    std::string output;
    const std::string* scenario;
    std::string scenarioAfter;
  } cases[] = {
      {"war1.scn", "none", inUse, &source, source},
      {"war1.scn", "read", inUse, &source, source},
      {"war1.scn", "write", inUse, &source, source},
      {"labels.txt", "none", listInUse, &source, converted},
      {"labels.txt", "read", listInUse, &source, converted},
      {"labels.txt", "write", listInUse, &source, converted},
      {"labels.txt", "",
       "Error! Unable to replace labels.txt; it is left as it was\n" +
           reasonLine(ERROR_SHARING_VIOLATION) + kTerminated,
       &large, *referenceConvert(large)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held +
                 (c.share.empty() ? ", held during the work" : ", shared with " + c.share));
    const ScratchDirectory dir;
    dir.write("war1.scn", *c.scenario);
    dir.write("labels.txt", kList);
    if (c.share.empty()) {
      HeldOnceWritten holder(dir.path() / c.held, dir.path() / "out.scn");
      const ProcessResult run = runProcess(BRENNICK_EXECUTABLE, {"war1"}, dir.path().string());
      EXPECT_TRUE(holder.stop());
      EXPECT_EQ(run.exitStatus, failureExitStatus());
      EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") + c.output));
    } else {
      HeldOpen holder(dir.path() / c.held, release.path() / "go", c.share);
      const ProcessResult run = runProcess(BRENNICK_EXECUTABLE, {"war1"}, dir.path().string());
      EXPECT_EQ(holder.stop(), consoleText("held\n"));
      EXPECT_EQ(run.exitStatus, failureExitStatus());
      EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") + c.output));
    }
    EXPECT_EQ(snapshot(dir.path()),
              (Files{Entry{"war1.scn", c.scenarioAfter}, Entry{"labels.txt", kList}}));
  }
}

// Sets the read-only attribute of a file for as long as it lives, and
// clears it again so that the scratch directory can be removed.
class ReadOnly {
 public:
  explicit ReadOnly(fs::path file) : file_(std::move(file)) {
    EXPECT_TRUE(::SetFileAttributesW(file_.c_str(), FILE_ATTRIBUTE_READONLY));
  }
  ~ReadOnly() { ::SetFileAttributesW(file_.c_str(), FILE_ATTRIBUTE_NORMAL); }
  ReadOnly(const ReadOnly&) = delete;
  ReadOnly& operator=(const ReadOnly&) = delete;

  bool stillSet() const {
    const DWORD attributes = ::GetFileAttributesW(file_.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  }

 private:
  fs::path file_;
};

// The read-only attribute is the user's word that a file must not change,
// whatever the system would let through (wine lets its root user write
// such a file): the scenario is left before out.scn is made for good, the
// list is left after the scenario is converted.
TEST(WindowsFilesTest, ReadOnlyFilesAreLeftAsTheyAre) {
  const std::string source = smallScenario(1, 100);
  const std::string converted = *referenceConvert(source);
  const struct {
    std::string readOnly;
    std::string output;
    Files after;
  } cases[] = {
      {"war1.scn",
       "Error! war1.scn is read-only; nothing was changed\n",
       {Entry{"war1.scn", source}, Entry{"labels.txt", kList}}},
      {"labels.txt",
       "Error! labels.txt is read-only; the label list was not rewritten\n" + kTerminated,
       {Entry{"war1.scn", converted}, Entry{"labels.txt", kList}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.readOnly);
    const ScratchDirectory dir;
    dir.write("war1.scn", source);
    dir.write("labels.txt", kList);
    const ReadOnly attribute(dir.path() / c.readOnly);
    const ProcessResult run = runProcess(BRENNICK_EXECUTABLE, {"war1"}, dir.path().string());
    EXPECT_EQ(run.exitStatus, failureExitStatus());
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") + c.output));
    EXPECT_EQ(snapshot(dir.path()), c.after);
    EXPECT_TRUE(attribute.stillSet());
  }
}

// The short name Windows gives `path`, or empty.
std::string shortNameOf(const fs::path& path) {
  wchar_t name[MAX_PATH];
  const DWORD length = ::GetShortPathNameW(path.c_str(), name, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return fs::path(name).filename().u8string();
}

// Windows opens a name in any letter case, without the dots and blanks at
// its end, and by its short name; the new file and the backup take the
// name the folder stores, as do the list's.
TEST(WindowsFilesTest, BackupsAreNamedAsTheFolderStoresTheFile) {
  const std::string source = smallScenario(1, 100);
  const std::string converted = *referenceConvert(source);
  const struct {
    std::string argument;  // empty: the short name of the stored one
    std::string stored;
    std::string list;  // the list's name as stored
  } cases[] = {
      {"WAR1.SCN", "war1.scn", "labels.txt"},         {"war1.scn ", "war1.scn", "labels.txt"},
      {"War1.Scn.", "war1.scn", "Labels.TXT"},        {"war1", "WAR1.scn", "LABELS.TXT"},
      {"", "war1 of the campaign.scn", "labels.txt"},
  };
  for (const auto& c : cases) {
    const ScratchDirectory dir;
    dir.write(c.stored, source);
    dir.write(c.list, kList);
    const std::string argument =
        c.argument.empty() ? shortNameOf(dir.path() / fs::u8path(c.stored)) : c.argument;
    SCOPED_TRACE("\"" + argument + "\"");
    ASSERT_FALSE(argument.empty());
    const ProcessResult run =
        runProcess(BRENNICK_EXECUTABLE, {"-k", argument}, dir.path().string());
    EXPECT_EQ(run.exitStatus, 0);
    const std::string shown =
        argument.find('.') == std::string::npos ? argument + ".scn" : argument;
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine(shown) + kTerminated));
    EXPECT_EQ(snapshot(dir.path()),
              (Files{Entry{c.stored, converted}, Entry{c.stored + ".v44", source},
                     Entry{c.list, kRewritten}, Entry{c.list + ".v44", kList}}));
  }
}

// The volume serial and file index of the file `path` names.
std::pair<DWORD, uint64_t> identityOf(const fs::path& path) {
  HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = file != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(file, &info);
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  if (!known) return {0, 0};
  return {info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// The attributes that say how a file is shown and handled, which its
// replace keeps, and the read-only one, which the new file never has.
// (Wine keeps only the hidden and system ones, and shows every file with
// the archive attribute.)
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_READONLY;

// The new contents take the original's place by a rename: no byte of the
// original is written, so its other names (made by CreateHardLinkW) and,
// with -k, the backup are the original file itself, bytes, identity and
// attributes. The new file keeps the attributes the original is shown and
// handled by, never the read-only one; the run tells of the other names.
TEST(WindowsFilesTest, ReplacesAreRenamesThatKeepTheOriginalAndItsAttributes) {
  const std::string source = smallScenario(1, 100);
  const std::string converted = *referenceConvert(source);
  const std::string otherNames =
      "war1.scn had other names (hard links); they keep the version-44 original\n";
  const std::string listOtherNames =
      "labels.txt had other names (hard links); they keep the original list\n";
  const struct {
    const char* name;
    bool keep;
    DWORD attributes;          // of both files, as set before the run
    std::string scenarioLink;  // a second name of war1.scn, or empty
    std::string listLink;      // of labels.txt
    std::string said;          // between the scenario's line and the last
  } cases[] = {
      {"plain", false, FILE_ATTRIBUTE_NORMAL, "", "", ""},
      {"hidden, archive", false, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, "", "", ""},
      {"system, hidden, not indexed", false,
       FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, "", "",
       ""},
      {"-k", true, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, "", "", ""},
      {"a second name of the scenario", false, FILE_ATTRIBUTE_ARCHIVE, "war1 copy.scn", "",
       otherNames},
      {"a second name of the list", false, FILE_ATTRIBUTE_ARCHIVE, "", "old labels.txt",
       listOtherNames},
      {"-k, second names of both", true, FILE_ATTRIBUTE_HIDDEN, "war1 copy.scn", "old labels.txt",
       otherNames + listOtherNames},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory dir;
    dir.write("war1.scn", source);
    dir.write("labels.txt", kList);
    Files after{Entry{"war1.scn", converted}, Entry{"labels.txt", kRewritten}};
    std::map<std::string, std::pair<DWORD, uint64_t>> originals;
    std::map<std::string, DWORD> attributes;
    for (const auto& [file, link, bytes] :
         {std::tuple{std::string("war1.scn"), c.scenarioLink, source},
          std::tuple{std::string("labels.txt"), c.listLink, kList}}) {
      const fs::path path = dir.path() / file;
      ASSERT_TRUE(::SetFileAttributesW(path.c_str(), c.attributes));
      // What the file system kept of them.
      attributes[file] = ::GetFileAttributesW(path.c_str());
      originals[file] = identityOf(path);
      if (!link.empty()) {
        ASSERT_TRUE(
            ::CreateHardLinkW((dir.path() / fs::u8path(link)).c_str(), path.c_str(), nullptr));
        after[link] = bytes;
      }
      if (c.keep) after[file + ".v44"] = bytes;
    }
    std::vector<std::string> arguments{"war1"};
    if (c.keep) arguments.insert(arguments.begin(), "-k");
    const ProcessResult run = runProcess(BRENNICK_EXECUTABLE, arguments, dir.path().string());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") + c.said + kTerminated));
    EXPECT_EQ(snapshot(dir.path()), after);
    for (const auto& [file, link] : {std::pair{std::string("war1.scn"), c.scenarioLink},
                                     std::pair{std::string("labels.txt"), c.listLink}}) {
      SCOPED_TRACE(file);
      const fs::path path = dir.path() / file;
      const DWORD now = ::GetFileAttributesW(path.c_str());
      EXPECT_EQ(now & kKeptAttributes, attributes[file] & kKeptAttributes);
      EXPECT_NE(identityOf(path), originals[file]);
      if (c.keep) {
        const fs::path backup = dir.path() / (file + ".v44");
        EXPECT_EQ(identityOf(backup), originals[file]);
        EXPECT_EQ(::GetFileAttributesW(backup.c_str()), attributes[file]);
      }
      if (!link.empty()) {
        EXPECT_EQ(identityOf(dir.path() / fs::u8path(link)), originals[file]);
      }
    }
  }
}

// ReplaceFileW moves the original to the name it keeps it by, then the new
// file to the original's name, then the run removes the kept name: a run
// cut off between them leaves the input's name empty or the kept name
// behind, and the next run finishes it by the files' bytes.
TEST(WindowsFilesTest, ReplacesCutOffOnTheWayAreFinished) {
  const std::string source = smallScenario(1, 100);
  const std::string converted = *referenceConvert(source);
  const std::string finished =
      "Finished the conversion of war1.scn that an earlier run began\n" + kTerminated;
  const struct {
    const char* name;
    Files before;
    std::vector<std::string> arguments;
    std::string said;  // after the scenario's line
    int exitStatus;
    Files after;
  } cases[] = {
      {"the scenario's name empty",
       {Entry{"out.scn.v44", source}, Entry{"out.scn", converted}, Entry{"labels.txt", kList}},
       {"war1"},
       finished,
       0,
       {Entry{"war1.scn", converted}, Entry{"labels.txt", kRewritten}}},
      {"the scenario's name empty, -k",
       {Entry{"war1.scn.v44", source}, Entry{"out.scn", converted}, Entry{"labels.txt", kList}},
       {"-k", "war1"},
       finished,
       0,
       {Entry{"war1.scn", converted}, Entry{"war1.scn.v44", source},
        Entry{"labels.txt", kRewritten}, Entry{"labels.txt.v44", kList}}},
      {"the list's name empty",
       {Entry{"war1.scn", converted}, Entry{"outlabels2.txt.v44", kList},
        Entry{"outlabels2.txt", kRewritten}},
       {"war1"},
       "Finished the rewrite of labels.txt that an earlier run began\n" + kTerminated,
       0,
       {Entry{"war1.scn", converted}, Entry{"labels.txt", kRewritten}}},
      {"the scenario's original left under the kept name",
       {Entry{"war1.scn", converted}, Entry{"out.scn.v44", source}, Entry{"labels.txt", kList}},
       {"war1"},
       "Error converting war1.scn SCN file\nprobably file is not an Ixol scenario\n"
       "war1.scn is already in format version 40\n"
       "labels.txt is not converted yet; brennick --each war1.scn rewrites it\n",
       failureExitStatus(),
       {Entry{"war1.scn", converted}, Entry{"out.scn", ""}, Entry{"labels.txt", kList}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory dir;
    for (const auto& [name, bytes] : c.before) dir.write(name, bytes);
    const ProcessResult run = runProcess(BRENNICK_EXECUTABLE, c.arguments, dir.path().string());
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") + c.said));
    EXPECT_EQ(snapshot(dir.path()), c.after);
  }
}

// A file under a working file's name, or under the name the replace keeps
// the original by, that is no file of this run's stays as it is, and so
// does everything else.
TEST(WindowsFilesTest, WorkingFilesThatCannotBeUsedChangeNothing) {
  const std::string source = smallScenario(1, 100);
  const struct {
    const char* name;
    std::string file;   // put beside the scenario and the list
    std::string bytes;  // its bytes; empty: a second name of war1.scn
    std::string message;
  } cases[] = {
      {"hard link", "out.scn", "",
       "Error! war1.scn cannot be converted: out.scn is the working file\n"},
      {"left from an earlier run", "out.scn", "a converted copy, perhaps",
       "Error! out.scn is left from an earlier run and may hold a converted copy; nothing was "
       "changed\nout.scn is incomplete\n"},
      {"another file under the kept name", "out.scn.v44", "notes of the user's",
       "Error! out.scn.v44 is left from an earlier run and is not the original of war1.scn; "
       "nothing was changed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory dir;
    dir.write("war1.scn", source);
    dir.write("labels.txt", kList);
    if (c.bytes.empty()) {
      ASSERT_TRUE(::CreateHardLinkW((dir.path() / c.file).c_str(),
                                    (dir.path() / "war1.scn").c_str(), nullptr));
    } else {
      dir.write(c.file, c.bytes);
    }
    const Files before = snapshot(dir.path());
    const ProcessResult run = runProcess(BRENNICK_EXECUTABLE, {"war1"}, dir.path().string());
    EXPECT_EQ(run.exitStatus, failureExitStatus());
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") + c.message));
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

// Windows opens out.scn by any of these names: each is the working file.
TEST(WindowsFilesTest, ScenariosNamedAsTheWorkingFileAreRefused) {
  const std::string source = smallScenario(1, 100);
  for (const std::string name : {"out.scn.", "OUT.SCN ", "Out.scn. ."}) {
    SCOPED_TRACE("\"" + name + "\"");
    const ScratchDirectory dir;
    dir.write("out.scn", source);
    const ProcessResult run = runProcess(BRENNICK_EXECUTABLE, {name}, dir.path().string());
    EXPECT_EQ(run.exitStatus, failureExitStatus());
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine(name) + "Error! " + name +
                                      " cannot be converted: out.scn is the working file\n"));
    EXPECT_EQ(snapshot(dir.path()), (Files{Entry{"out.scn", source}}));
  }
}

// Two runs in one folder share its working files: the second waits for the
// first, and each converts its own scenario. The list is rewritten by the
// first and left as it is by the second.
TEST(WindowsFilesTest, TwoRunsInOneFolderTakeTurns) {
  const std::string first = smallScenario(1, uint64_t{16} << 20);
  const std::string second = smallScenario(2, uint64_t{16} << 20);
  const ScratchDirectory dir;
  dir.write("war1.scn", first);
  dir.write("war2.scn", second);
  dir.write("labels.txt", kList);
  ProcessResult runs[2];
  std::thread other(
      [&] { runs[1] = runProcess(BRENNICK_EXECUTABLE, {"war2"}, dir.path().string()); });
  runs[0] = runProcess(BRENNICK_EXECUTABLE, {"war1"}, dir.path().string());
  other.join();
  const char* const names[] = {"war1.scn", "war2.scn"};
  const std::string waited = "Waiting for another run in this folder to finish\n";
  const std::string leftAlone = "labels.txt is already converted and is left as it is\n";
  int listsLeftAlone = 0;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(runs[i].exitStatus, 0);
    bool matched = false;
    for (const std::string& wait : {std::string(), waited}) {
      for (const std::string& list : {std::string(), leftAlone}) {
        if (runs[i].output ==
            consoleText(kBanner + scenarioLine(names[i]) + wait + list + kTerminated)) {
          matched = true;
          listsLeftAlone += list.empty() ? 0 : 1;
        }
      }
    }
    EXPECT_TRUE(matched) << runs[i].output;
  }
  EXPECT_EQ(listsLeftAlone, 1);
  EXPECT_EQ(snapshot(dir.path()),
            (Files{Entry{"war1.scn", *referenceConvert(first)},
                   Entry{"war2.scn", *referenceConvert(second)}, Entry{"labels.txt", kRewritten}}));
}

TEST(WindowsFilesTest, OnlyAWindowOfItsOwnWaitsForEnter) {
  const struct {
    ConsoleFacts console;
    bool waits;
  } cases[] = {
      {{1, true, true}, true},     // started from the desktop or by a drop
      {{2, true, true}, false},    // from cmd or PowerShell
      {{3, true, true}, false},    // from a script
      {{1, false, true}, false},   // input redirected
      {{1, true, false}, false},   // output redirected
      {{0, false, false}, false},  // no console at all
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windowClosesWithRun(c.console), c.waits)
        << c.console.processes << " " << c.console.inputIsConsole << " "
        << c.console.outputIsConsole;
  }
}

}  // namespace
}  // namespace brennick
