// The built executable under the ANSI code page 932 (Japanese), where the
// byte 0x5C is a backslash and also the second byte of many double-byte
// characters: 表 is 0x95 0x5C. Under wine this program runs with
// LC_ALL=ja_JP.UTF-8, which selects the code page for it and the programs
// it starts. The output code page of a Japanese system, in which redirected
// output is written, is 932 as well.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "expected_output.h"
#include "fixtures.h"
#include "process.h"
#include "reference_conversion.h"
#include "scratch.h"
#include "windows_console.h"

namespace brennick {
namespace {

using Files = std::map<std::string, std::string>;
using Entry = Files::value_type;

TEST(CodePage932Test, TrailBytesThatAreBackslashesDoNotSeparate) {
  ASSERT_EQ(ansiCodePage(), 932U)
      << "wine takes code page 932 from LC_ALL=ja_JP.UTF-8; the locale must exist "
         "(localedef -i ja_JP -f UTF-8 ja_JP.UTF-8)";
  ASSERT_EQ(outputCodePage(), 932U);
  const std::string source = smallScenario();
  const std::string converted = *referenceConvert(source);

  const struct {
    std::string argument;  // UTF-8 here; the program sees code page 932
    std::string file;
    std::string shown;  // in code page 932
    Files directories;
  } cases[] = {
      {u8"maps\\表", u8"maps/表.scn", "\x95\x5c.scn", {Entry{"maps", "<dir>"}}},
      {u8"maps\\表\\war1",
       u8"maps/表/war1.scn",
       "war1.scn",
       {Entry{"maps", "<dir>"}, Entry{u8"maps/表", "<dir>"}}},
      {u8"表.scn", u8"表.scn", "\x95\x5c.scn", {}},
      // ソ is 0x83 0x5C, 十 is 0x8F 0x5C.
      {u8"ソ十", u8"ソ十.scn", "\x83\x5c\x8f\x5c.scn", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const ScratchDirectory dir;
    dir.write(c.file, source);
    const ProcessResult run = runProcess(BRENNICK_EXECUTABLE, {c.argument}, dir.path().string());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, consoleText(kBanner + scenarioLine(c.shown) + kTerminated));
    Files after = c.directories;
    after[c.file] = converted;
    EXPECT_EQ(snapshot(dir.path()), after);
  }
}

}  // namespace
}  // namespace brennick
