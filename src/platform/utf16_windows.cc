/*
 * Converts strings between UTF-8 and UTF-16 by hand, and from UTF-16 to a given code page through
 * the Windows API. Toward UTF-16, each step decodes one character and moves the caller's index
 * past it, then writes one unit or a surrogate pair. The way back joins pairs before encoding them
 * as bytes. Malformed UTF-8 becomes U+FFFD and the conversion goes on, so neither direction
 * reports an error.
 */
#include "platform/utf16_windows.h"

#include <algorithm>
#include <cstdint>

#include "platform/windows_api.h"

namespace brennick {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the character at `text[*i]` and moves past it. A byte that begins
// no character becomes U+FFFD; the names the tool makes never hold one.
char32_t decodeUtf8(const std::string& text, size_t* i) {
  const auto lead = static_cast<unsigned char>(text[*i]);
  size_t length = 1;
  char32_t code = lead;
  if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
    code = lead & 0x07;
  } else if (lead >= 0xE0) {
    // Leads from 0xF5 up also land here and get length 0, which marks them as beginning no
    // character.
    length = lead < 0xF0 ? 3 : 0;
    code = lead & 0x0F;
  } else if (lead >= 0xC2) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0x80) {
    // Stray continuation bytes, and 0xC0 and 0xC1, which could only begin overlong forms of ASCII.
    length = 0;
  }
  if (length == 0 || *i + length > text.size()) {
    ++*i;
    return kReplacement;
  }
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[*i + k]);
    if (!isContinuation(next)) {
      // Only the lead is skipped, so the bytes after it are read afresh: E2 41 42 gives U+FFFD,
      // then "A" and "B".
      ++*i;
      return kReplacement;
    }
    code = (code << 6) | (next & 0x3F);
  }
  *i += length;
  return code;
}

void appendUtf8(char32_t code, std::string* text) {
  if (code < 0x80) {
    text->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    text->push_back(static_cast<char>(0xC0 | (code >> 6)));
    text->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    text->push_back(static_cast<char>(0xE0 | (code >> 12)));
    text->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    text->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    text->push_back(static_cast<char>(0xF0 | (code >> 18)));
    text->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    text->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    text->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// WideCharToMultiByte into `bytes`, or its length with `bytes` null.
int convert(const std::wstring& text, unsigned codePage, DWORD flags, const char* missing,
            char* bytes, int length) {
  return ::WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), bytes,
                               length, missing, nullptr);
}

}  // namespace

std::wstring toUtf16(const std::string& utf8) {
  std::wstring wide;
  // Enough for any input: no byte yields more than one unit, and four bytes yield at most two.
  wide.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const char32_t code = decodeUtf8(utf8, &i);
    if (code < 0x10000) {
      wide.push_back(static_cast<wchar_t>(code));
    } else {
      wide.push_back(static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10)));
      wide.push_back(static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    }
  }
  return wide;
}

std::string toUtf8(const std::wstring& utf16) {
  std::string text;
  text.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t code = static_cast<uint16_t>(utf16[i]);
    // A surrogate without its partner is encoded alone as three bytes, which toUtf16 turns back
    // into the same unit.
    if (isHighSurrogate(code) && i + 1 < utf16.size() &&
        isLowSurrogate(static_cast<uint16_t>(utf16[i + 1]))) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint16_t>(utf16[i + 1]) - 0xDC00);
      ++i;
    }
    appendUtf8(code, &text);
  }
  return text;
}

// Measures first, then converts with the same flags and default character, so that the length
// fits. An empty result means empty text or a failed conversion.
std::string toCodePage(const std::wstring& text, unsigned codePage) {
  if (text.empty()) return {};
  // UTF-8 and UTF-7 take neither the flag nor a default character.
  const bool plain = codePage == CP_UTF8 || codePage == CP_UTF7;
  // Without this flag a character the code page lacks could become a look-alike instead of "?".
  DWORD flags = plain ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* missing = plain ? nullptr : "?";
  int length = convert(text, codePage, flags, missing, nullptr, 0);
  if (length <= 0 && !plain) {
    // The code pages that take no flags either (ISO-2022, GB 18030, ...).
    flags = 0;
    missing = nullptr;
    length = convert(text, codePage, flags, missing, nullptr, 0);
  }
  if (length <= 0) return {};
  std::string bytes(static_cast<size_t>(length), '\0');
  length = convert(text, codePage, flags, missing, bytes.data(), length);
  bytes.resize(static_cast<size_t>(std::max(length, 0)));
  return bytes;
}

}  // namespace brennick
