// brennick.exe with names that the ANSI code page cannot hold, names that
// Windows would map to look-alikes of other files, and paths longer than 260
// characters. The suite runs once under code page 1252 and once under 932;
// the expected output is in the bytes of the console's output code page
// (windows_console.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "expected_output.h"
#include "fixtures.h"
#include "process.h"
#include "reference_conversion.h"
#include "scratch.h"
#include "windows_console.h"

namespace brennick {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using Entry = Files::value_type;

class WindowsNamesTest : public testing::Test {
 protected:
  WindowsNamesTest() : source(smallScenario()), converted(*referenceConvert(source)) {}

  static ProcessResult brennick(const std::string& argument, const ScratchDirectory& dir) {
    return runProcess(BRENNICK_EXECUTABLE, {argument}, dir.path().string());
  }

  // `relative` with backslashes, as a user types it.
  static std::string typed(std::string relative) {
    for (char& c : relative) {
      if (c == '/') c = '\\';
    }
    return relative;
  }

  static std::string fullPath(const ScratchDirectory& dir, const std::string& relative) {
    return (dir.path() / fs::u8path(relative)).make_preferred().u8string();
  }

  std::string source;
  std::string converted;
};

// Cyrillic and Greek are outside code page 1252, Japanese is outside 1252
// and inside 932, accented Latin is inside 1252 and outside 932.
const char* const kNames[] = {u8"карта", u8"χάρτης", u8"地図", u8"café"};

TEST_F(WindowsNamesTest, NamesOutsideTheCodePageAreConvertedWithTheirLabelLists) {
  for (const std::string name : kNames) {
    const struct {
      std::string file;  // the scenario, relative to the scratch directory
      bool full;         // named by its full path, else relatively
    } cases[] = {
        {name + ".scn", false},
        {name + "/war1.scn", false},
        {name + "/" + name + ".scn", false},
        {name + ".scn", true},
        {name + "/" + name + ".scn", true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.file + (c.full ? ", full path" : ", relative"));
      const ScratchDirectory dir;
      dir.write(c.file, source);
      const std::string folder = fs::u8path(c.file).parent_path().u8string();
      const std::string list = folder.empty() ? "labels.txt" : folder + "/labels.txt";
      dir.write(list, kList);
      const std::string argument = c.full ? fullPath(dir, c.file) : typed(c.file);
      const ProcessResult run = brennick(argument.substr(0, argument.size() - 4), dir);
      EXPECT_EQ(run.exitStatus, 0);
      const std::string shown = fs::u8path(c.file).filename().u8string();
      EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine(outputBytes(shown)) + kTerminated));
      Files after{Entry{c.file, converted}, Entry{list, kRewritten}};
      if (!folder.empty()) after[folder] = "<dir>";
      EXPECT_EQ(snapshot(dir.path()), after);
    }
  }
}

// Windows maps a character that the ANSI code page lacks to a look-alike
// ("best fit"): é to e under 932, ｗ to w under 1252, and ¥ to the byte of
// the backslash under 932. The named file is converted, never its twin;
// without the named file nothing is.
TEST_F(WindowsNamesTest, LookAlikesNameNoOtherFile) {
  const struct {
    std::string argument;
    std::string file;
    std::string twin;
  } cases[] = {
      {u8"café", u8"café.scn", "cafe.scn"},
      {u8"ｗａｒ１", u8"ｗａｒ１.scn", "war1.scn"},
      {u8"a¥b", u8"a¥b.scn", "a/b.scn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const ScratchDirectory both;
    both.write(c.file, source);
    both.write(c.twin, source);
    ProcessResult run = brennick(c.argument, both);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine(outputBytes(c.file)) + kTerminated));
    Files after{Entry{c.file, converted}, Entry{c.twin, source}};
    if (c.twin == "a/b.scn") after["a"] = "<dir>";
    EXPECT_EQ(snapshot(both.path()), after);

    const ScratchDirectory twinOnly;
    twinOnly.write(c.twin, source);
    const Files before = snapshot(twinOnly.path());
    run = brennick(c.argument, twinOnly);
    EXPECT_EQ(run.exitStatus, failureExitStatus());
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine(outputBytes(c.file)) +
                                      "Error! Unable to find " + outputBytes(c.file) + " file\n"));
    EXPECT_EQ(snapshot(twinOnly.path()), before);
  }
}

// Redirected output is in the console's output code page, as the output of
// cmd's own commands is, not in the ANSI code page: under wine the OEM
// code page of the locale, 437 beside the ANSI 1252 and 932 beside 932.
// The bytes of the code pages a run may meet are spelled out; any other is
// derived.
TEST_F(WindowsNamesTest, RedirectedOutputIsInTheConsoleCodePage) {
  const struct {
    std::string name;
    std::map<unsigned, std::string> shown;  // by code page
  } cases[] = {
      {u8"café.scn",
       {{437, "caf\x82.scn"},
        {850, "caf\x82.scn"},
        {1252, "caf\xE9.scn"},
        {932, "caf?.scn"},
        {65001, "caf\xC3\xA9.scn"}}},
      {u8"地図.scn",
       {{437, "??.scn"},
        {850, "??.scn"},
        {1252, "??.scn"},
        {932, "\x92\x6E\x90\x7D.scn"},
        {65001, "\xE5\x9C\xB0\xE5\x9B\xB3.scn"}}},
  };
  const unsigned codePage = outputCodePage();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " under code page " + std::to_string(codePage));
    const ScratchDirectory dir;
    dir.write(c.name, source);
    const auto known = c.shown.find(codePage);
    const std::string shown = known != c.shown.end() ? known->second : outputBytes(c.name);
    const ProcessResult run = brennick(c.name, dir);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine(shown) + kTerminated));
    EXPECT_EQ(snapshot(dir.path()), (Files{Entry{c.name, converted}}));
  }
}

// `path` in the "\\?\" form, which the C++ library's directory functions
// do not take and which paths over 260 characters need.
std::wstring extended(const fs::path& path) {
  return L"\\\\?\\" + fs::path(path).make_preferred().wstring();
}

// Calls `visit` with the name and attributes of every entry in `folder`
// (an extended path).
template <typename Visit>
void forEachEntry(const std::wstring& folder, Visit visit) {
  WIN32_FIND_DATAW entry;
  HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") visit(name, entry.dwFileAttributes);
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  forEachEntry(extended(folder), [&](const std::wstring& name, DWORD /*attributes*/) {
    names.insert(fs::path(name).u8string());
  });
  return names;
}

void removeTree(const std::wstring& folder) {
  forEachEntry(folder, [&](const std::wstring& name, DWORD attributes) {
    const std::wstring path = folder + L"\\" + name;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      removeTree(path);
    } else {
      ::DeleteFileW(path.c_str());
    }
  });
  ::RemoveDirectoryW(folder.c_str());
}

// Folders of 100 characters, three deep: every full path is over 300.
TEST_F(WindowsNamesTest, PathsOverThreeHundredCharacters) {
  const std::string folder = std::string(96, 'd') + u8"_кар";
  const std::string relative = folder + "/" + folder + "/" + folder;
  const struct {
    const char* name;
    bool full;
    bool extended;  // with the "\\?\" prefix
  } cases[] = {
      {"relative", false, false},
      {"full", true, false},
      {R"(full, \\?\ form)", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory dir;
    dir.write(relative + "/war1.scn", source);
    dir.write(relative + "/labels.txt", kList);
    std::string argument = c.full ? fullPath(dir, relative + "/war1") : typed(relative + "/war1");
    if (c.extended) argument = R"(\\?\)" + argument;
    ASSERT_GT(fullPath(dir, relative + "/war1.scn").size(), 300U);
    const ProcessResult run = brennick(argument, dir);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine("war1.scn") + kTerminated));
    const fs::path deep = dir.path() / fs::u8path(relative);
    EXPECT_EQ(namesIn(deep), (std::set<std::string>{"war1.scn", "labels.txt"}));
    EXPECT_EQ(readFile(deep / "war1.scn"), converted);
    EXPECT_EQ(readFile(deep / "labels.txt"), kRewritten);
    removeTree(extended(dir.path() / fs::u8path(folder)));
  }
}

}  // namespace
}  // namespace brennick
