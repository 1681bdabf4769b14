/*
 * Checks splitPath, locateScenario and matchesWildcard against tables of arguments and expected
 * answers. splitPath takes a predicate that tells which bytes open a two-byte character: the
 * parameterised cases pass noLeadBytes, the double-byte tests a code page 932 predicate, and one
 * test runs the same bytes through both. The separators stay in the directory, the colon in the
 * drive and the dot in the extension, so the four parts joined give the argument back.
 */
#include "driver/split_path.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/wildcards.h"

namespace brennick {
namespace {

// Lead bytes of code page 932 (Shift JIS).
bool codePage932LeadByte(unsigned char byte) {
  // Both ranges include their ends. A backslash (0x5C) and a dot (0x2E) lie outside them, so
  // either is part of a character only when a lead byte stands before it.
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

struct SplitCase {
  std::string argument;
  std::string drive;
  std::string directory;
  std::string fileName;
  std::string extension;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SplitCase. The quotes keep the empty argument visible in a failure message.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << '"' << c.argument << '"'; }

class SplitPathTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathTest, SplitsIntoFourPartsThatJoinBackToTheArgument) {
  const SplitCase& c = GetParam();
  const PathParts parts = splitPath(c.argument, noLeadBytes);
  EXPECT_EQ(parts.drive, c.drive);
  EXPECT_EQ(parts.directory, c.directory);
  EXPECT_EQ(parts.fileName, c.fileName);
  EXPECT_EQ(parts.extension, c.extension);
  // The join also catches a table row whose expected parts do not add up to its argument.
  EXPECT_EQ(parts.drive + parts.directory + parts.fileName + parts.extension, c.argument);
}

// 300 characters are more than the 256 of the Windows _MAX_DIR and _MAX_FNAME, so a split into
// fixed buffers of that size would cut these parts.
const std::string kLongDirectory = std::string(300, 'd') + "/";
const std::string kLongName = std::string(300, 'n');

// The last separator of either kind ends the directory, and only a dot behind it can open the
// extension: "maps.old/war1" has none, and "a.b.c" splits at its second dot. A drive is one
// character of any kind before a colon, so "1:x" has one and ":x" has not.
INSTANTIATE_TEST_SUITE_P(
    Arguments, SplitPathTest,
    testing::Values(SplitCase{"war1", "", "", "war1", ""},
                    SplitCase{"war1.scn", "", "", "war1", ".scn"},
                    SplitCase{"maps/war1.scn", "", "maps/", "war1", ".scn"},
                    SplitCase{"maps\\war1.scn", "", "maps\\", "war1", ".scn"},
                    SplitCase{"a/b\\c/war1", "", "a/b\\c/", "war1", ""},
                    SplitCase{"/home/u/maps/war1.scn", "", "/home/u/maps/", "war1", ".scn"},
                    SplitCase{"maps.old/war1", "", "maps.old/", "war1", ""},
                    SplitCase{"war1.", "", "", "war1", "."},
                    SplitCase{"maps/", "", "maps/", "", ""}, SplitCase{".scn", "", "", "", ".scn"},
                    SplitCase{"a.b.c", "", "", "a.b", ".c"},
                    SplitCase{"C:war1", "C:", "", "war1", ""},
                    SplitCase{"D:\\games\\war1.scn", "D:", "\\games\\", "war1", ".scn"},
                    SplitCase{"1:x", "1:", "", "x", ""}, SplitCase{"x:", "x:", "", "", ""},
                    SplitCase{":x", "", "", ":x", ""}, SplitCase{"C", "", "", "C", ""},
                    SplitCase{"", "", "", "", ""},
                    SplitCase{kLongDirectory + kLongName + ".verylongextension", "", kLongDirectory,
                              kLongName, ".verylongextension"}));

TEST(SplitPathDoubleByteTest, TrailByteIsNeverASeparatorOrADot) {
  // "maps\" then the character 0x95 0x5C, whose trail byte is a backslash.
  const std::string argument = "maps\\\x95\x5C";
  // 0x95 takes the 0x5C behind it as its trail byte, so the last separator is the one at index 4
  // and the directory is the first five bytes.
  const PathParts split = splitPath(argument, codePage932LeadByte);
  EXPECT_EQ(split.directory, "maps\\");
  EXPECT_EQ(split.fileName, "\x95\x5C");

  // The same bytes without a double-byte code page end in a separator.
  const PathParts plain = splitPath(argument, noLeadBytes);
  // Now the 0x5C at index 6 counts as a separator, and all seven bytes belong to the directory.
  EXPECT_EQ(plain.directory, argument);
  EXPECT_EQ(plain.fileName, "");

  // 0x81 claims the dot as its trail byte, which leaves no dot to open an extension.
  const PathParts dot = splitPath("war\x81.x", codePage932LeadByte);
  EXPECT_EQ(dot.fileName, "war\x81.x");
  EXPECT_EQ(dot.extension, "");
}

TEST(SplitPathDoubleByteTest, LeadByteAtTheEndAndLeadBytesInTheDrive) {
  // A lead byte with nothing behind it stays in the name; the split must not look for its trail
  // byte past the end.
  const PathParts end = splitPath("maps/war\x95", codePage932LeadByte);
  EXPECT_EQ(end.directory, "maps/");
  EXPECT_EQ(end.fileName, "war\x95");

  // The drive rule looks at the second byte alone, as on every platform.
  const PathParts drive = splitPath("\x95:\\x", codePage932LeadByte);
  EXPECT_EQ(drive.drive, "\x95:");
  EXPECT_EQ(drive.directory, "\\");
  EXPECT_EQ(drive.fileName, "x");
}

TEST(LocateScenarioTest, TheFolderAndTheNameWithItsExtension) {
  // The expected directory includes the drive. ".scn" is added only where the extension is empty:
  // the lone dot of "war1." counts as an extension, while "maps/" has neither name nor extension
  // and gives ".scn".
  const struct {
    std::string argument;
    std::string directory;
    std::string fileName;
  } cases[] = {
      {"war1", "", "war1.scn"},
      {"war1.scn", "", "war1.scn"},
      {"maps/war1", "maps/", "war1.scn"},
      {"maps\\war1.map", "maps\\", "war1.map"},
      {"maps.old/war1", "maps.old/", "war1.scn"},
      {"war1.", "", "war1."},
      {"maps/", "maps/", ".scn"},
      {"C:war1", "C:", "war1.scn"},
      {"D:\\games\\war1.scn", "D:\\games\\", "war1.scn"},
      // No byte of a UTF-8 character is a separator or a dot.
      {"\xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD1\x8B/\xE6\x97\xA5\xE6\x9C\xAC",
       "\xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD1\x8B/", "\xE6\x97\xA5\xE6\x9C\xAC.scn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    const ScenarioLocation location = locateScenario(c.argument);
    EXPECT_EQ(location.directory, c.directory);
    EXPECT_EQ(location.fileName, c.fileName);
  }
}

// The wildcards that cmd leaves to the program: "*" for any run of
// characters, "?" for one character (not one byte of it), letters in any
// ASCII case.
TEST(WildcardTest, MatchesAsCmdWould) {
  // Against sixty equal letters, a matcher that went back over each star in turn would face a
  // combinatorial number of splits before it could answer false.
  const std::string many(60, 'a');
  const struct {
    const char* pattern;
    std::string name;
    bool matches;
  } cases[] = {
      {"*.scn", "war1.scn", true},
      {"*.scn", "war1.scn.v44", false},
      {"WAR?.SCN", "war1.scn", true},
      {"war?.scn", "war10.scn", false},
      {"caf?.scn", u8"café.scn", true},
      {"*", "", true},
      {"?", "", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "acb", false},
      // Many stars and no match: each pair of positions is tried once.
      {"*a*a*a*a*a*a*a*a*a*a*a*a*b", many, false},
      {"*a*a*a*a*a*a*a*a*a*a*a*a*", many, true},
  };
  for (const auto& c : cases) {
    // c.pattern is a plain pointer, so one operand has to become a std::string before + can join
    // them.
    SCOPED_TRACE(std::string(c.pattern) + " against " + c.name);
    EXPECT_EQ(matchesWildcard(c.pattern, c.name), c.matches);
  }
}

}  // namespace
}  // namespace brennick
