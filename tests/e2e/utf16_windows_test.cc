// The one conversion between the tool's UTF-8 names and Windows' UTF-16, and
// the bytes of a code page for output that is no console.
#include "platform/utf16_windows.h"

#include <gtest/gtest.h>

#include <string>

namespace brennick {
namespace {

TEST(Utf16Test, NamesGoBothWaysUnchanged) {
  const struct {
    std::string utf8;
    std::wstring utf16;
  } cases[] = {
      {"war1.scn", L"war1.scn"},
      {u8"карта", L"\u043a\u0430\u0440\u0442\u0430"},
      {u8"表\\ソ", L"\u8868\\\u30bd"},
      {u8"café¥", L"caf\u00e9\u00a5"},
      {"\xF0\x9F\x97\xBA.scn", L"\xD83D\xDDFA.scn"},  // U+1F5FA, a surrogate pair
      // A unit that pairs with no other, as an NTFS name may hold, keeps
      // its place: the name still opens the same file.
      {"a\xED\xA0\x80"
       "b",
       L"a\xD800"
       L"b"},
      {"\xED\xB0\x80", L"\xDC00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(toUtf16(c.utf8), c.utf16);
    EXPECT_EQ(toUtf8(c.utf16), c.utf8);
  }
}

// Code pages that take the rule of no look-alikes get '?' for what they
// lack; UTF-8, which refuses the rule, holds everything.
TEST(CodePageTest, CharactersACodePageLacksAreQuestionMarks) {
  const struct {
    std::wstring text;
    unsigned codePage;
    std::string bytes;
  } cases[] = {
      {L"caf\u00e9", 437, "caf\x82"},
      {L"caf\u00e9", 1252, "caf\xE9"},
      {L"caf\u00e9", 932, "caf?"},
      {L"caf\u00e9", 65001, "caf\xC3\xA9"},
      // Fullwidth w would be w, and the yen sign the backslash of 932.
      {L"\uff57ar1", 1252, "?ar1"},
      {L"a\u00a5b", 932, "a?b"},
      {L"\u8868", 932, "\x95\x5C"},
      {L"\u043a\u0430", 437, "??"},
      {L"\u043a\u0430", 65001, "\xD0\xBA\xD0\xB0"},
      {L"\xD83D\xDDFA\r\n", 65001, "\xF0\x9F\x97\xBA\r\n"},
      {L"", 65001, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.codePage) + ": " + c.bytes);
    EXPECT_EQ(toCodePage(c.text, c.codePage), c.bytes);
  }
}

}  // namespace
}  // namespace brennick
