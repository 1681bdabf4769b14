// brennick.exe against what only Windows has: device names, files that
// another program holds open sharing them with nobody or with readers
// alone, the read-only attribute, the names Windows opens a file by beside
// the one its folder stores, named mutexes between runs, and the window
// that a desktop start gives the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "expected_output.h"
#include "fixtures.h"
#include "platform/session.h"
#include "platform/windows_api.h"
#include "process.h"
#include "reference_conversion.h"
#include "scratch.h"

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
// another program would: sharing it with nobody ("none") or with readers
// alone ("read").
class HeldOpen {
 public:
  HeldOpen(const fs::path& file, fs::path release, const std::string& share)
      : release_(std::move(release)) {
    holder_ = std::thread([this, file, share] {
      result_ = runProcess(BRENNICK_HOLD_OPEN, {file.u8string(), release_.u8string(), share}, ".");
    });
    // Held once an open for writing meets a sharing violation.
    for (int tries = 0; tries < 1000; ++tries) {
      HANDLE probe = ::CreateFileW(file.c_str(), GENERIC_WRITE,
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

// A program that reads a file but lets others read it too still keeps
// writers out: the scenario is refused before anything is made, and the
// list after the scenario is converted. Nothing of the run stays.
TEST(WindowsFilesTest, FilesHeldOpenByAnotherProgramAreReportedAsInUse) {
  const std::string source = smallScenario(1, 100);
  const std::string converted = *referenceConvert(source);
  const ScratchDirectory release;
  const struct {
    std::string held;
    std::string share;
    std::string output;
    int exitStatus;
    std::string scenarioAfter;
  } cases[] = {
      {"war1.scn", "none", "Error! war1.scn is in use by another program\n", failureExitStatus(),
       source},
      {"war1.scn", "read", "Error! war1.scn is in use by another program\n", failureExitStatus(),
       source},
      {"labels.txt", "none", "Error! Unable to rewrite labels.txt file\n" + kTerminated,
       failureExitStatus(), converted},
      {"labels.txt", "read", "Error! Unable to rewrite labels.txt file\n" + kTerminated,
       failureExitStatus(), converted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held + ", shared with " + c.share);
    const ScratchDirectory dir;
    dir.write("war1.scn", source);
    dir.write("labels.txt", kList);
    HeldOpen holder(dir.path() / c.held, release.path() / "go", c.share);
    const ProcessResult run = runProcess(BRENNICK_EXECUTABLE, {"war1"}, dir.path().string());
    EXPECT_EQ(holder.stop(), consoleText("held\n"));
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") + c.output));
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

// Windows opens a name in any letter case and without the dots and blanks
// at its end; the backup takes the name the folder stores, as does the
// list's.
TEST(WindowsFilesTest, BackupsAreNamedAsTheFolderStoresTheFile) {
  const std::string source = smallScenario(1, 100);
  const std::string converted = *referenceConvert(source);
  const struct {
    std::string argument;
    std::string stored;
    std::string list;  // the list's name as stored
  } cases[] = {
      {"WAR1.SCN", "war1.scn", "labels.txt"},
      {"war1.scn ", "war1.scn", "labels.txt"},
      {"War1.Scn.", "war1.scn", "Labels.TXT"},
      {"war1", "WAR1.scn", "LABELS.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.argument + "\"");
    const ScratchDirectory dir;
    dir.write(c.stored, source);
    dir.write(c.list, kList);
    const ProcessResult run =
        runProcess(BRENNICK_EXECUTABLE, {"-k", c.argument}, dir.path().string());
    EXPECT_EQ(run.exitStatus, 0);
    const std::string shown =
        c.argument.find('.') == std::string::npos ? c.argument + ".scn" : c.argument;
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine(shown) + kTerminated));
    EXPECT_EQ(snapshot(dir.path()),
              (Files{Entry{c.stored, converted}, Entry{c.stored + ".v44", source},
                     Entry{c.list, kRewritten}, Entry{c.list + ".v44", kList}}));
  }
}

TEST(WindowsFilesTest, WorkingFilesThatCannotBeUsedChangeNothing) {
  const std::string source = smallScenario(1, 100);
  const struct {
    const char* name;
    bool hardLink;  // out.scn is a second name of war1.scn; else a stale copy
    std::string message;
  } cases[] = {
      {"hard link", true, "Error! war1.scn cannot be converted: out.scn is the working file\n"},
      {"left from an earlier run", false,
       "Error! out.scn is left from an earlier run and may hold a converted copy; nothing was "
       "changed\nout.scn is incomplete\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory dir;
    dir.write("war1.scn", source);
    dir.write("labels.txt", kList);
    if (c.hardLink) {
      ASSERT_TRUE(::CreateHardLinkW((dir.path() / "out.scn").c_str(),
                                    (dir.path() / "war1.scn").c_str(), nullptr));
    } else {
      dir.write("out.scn", "a converted copy, perhaps");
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
