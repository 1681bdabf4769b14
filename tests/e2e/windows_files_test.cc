// brennick.exe against what only Windows has: device names, files that
// another program holds open without sharing them, named mutexes between
// runs, and the window that a desktop start gives the program.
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
#include "process.h"
#include "reference_conversion.h"
#include "scratch.h"
#include "windows_text.h"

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

// Holds `file` open without sharing while it lives, through a program of
// its own, as another program would.
class HeldOpen {
 public:
  HeldOpen(const fs::path& file, fs::path release) : release_(std::move(release)) {
    holder_ = std::thread([this, file] {
      result_ = runProcess(BRENNICK_HOLD_OPEN, {file.u8string(), release_.u8string()}, ".");
    });
    // Held once a shared open meets a sharing violation.
    for (int tries = 0; tries < 1000; ++tries) {
      HANDLE probe = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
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

TEST(WindowsFilesTest, FilesHeldOpenByAnotherProgramAreReportedAsInUse) {
  const std::string source = smallScenario(1, 100);
  const std::string converted = *referenceConvert(source);
  const ScratchDirectory release;
  const struct {
    std::string held;
    std::string output;
    int exitStatus;
    std::string scenarioAfter;
  } cases[] = {
      {"war1.scn", "Error! war1.scn is in use by another program\n", failureExitStatus(), source},
      {"labels.txt", "Error! Unable to rewrite labels.txt file\n" + kTerminated,
       failureExitStatus(), converted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    const ScratchDirectory dir;
    dir.write("war1.scn", source);
    dir.write("labels.txt", kList);
    HeldOpen holder(dir.path() / c.held, release.path() / "go");
    const ProcessResult run = runProcess(BRENNICK_EXECUTABLE, {"war1"}, dir.path().string());
    EXPECT_EQ(holder.stop(), consoleText("held\n"));
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") + c.output));
    EXPECT_EQ(snapshot(dir.path()),
              (Files{Entry{"war1.scn", c.scenarioAfter}, Entry{"labels.txt", kList}}));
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
       "changed\n"},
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

// Two runs in one folder share its working files: the second waits for the
// first, and each converts its own scenario.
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
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(runs[i].exitStatus, 0);
    const std::string said = kBanner + scenarioLine(names[i]);
    const std::string waited = said + "Waiting for another run in this folder to finish\n";
    EXPECT_TRUE(runs[i].output == consoleText(said + kTerminated) ||
                runs[i].output == consoleText(waited + kTerminated))
        << runs[i].output;
  }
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
