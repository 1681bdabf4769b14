// The one conversion between the tool's UTF-8 names and Windows' UTF-16.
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

}  // namespace
}  // namespace brennick
