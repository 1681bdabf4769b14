#include "reference_conversion.h"

#include <algorithm>
#include <vector>

namespace brennick {
namespace {

uint64_t word(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}

// `piece` with its first characters replaced by `number`; a piece shorter
// than the number becomes the number.
std::string withNumber(const std::string& piece, const std::string& number) {
  const bool hasLineEnd = !piece.empty() && piece.back() == '\n';
  const size_t textLength = piece.size() - (hasLineEnd ? 1 : 0);
  if (textLength < number.size()) return number + (hasLineEnd ? "\n" : "");
  return number + piece.substr(number.size());
}

}  // namespace

std::optional<ReferenceLayout> referenceLayout(const std::string& source) {
  if (source.size() < 13706 || static_cast<unsigned char>(source[10]) != 44) return std::nullopt;
  ReferenceLayout layout;
  layout.tableACount = word(source, 58);
  layout.tableBCount = word(source, 60);
  layout.gridWidth = word(source, 13702) / 2;
  layout.gridHeight = word(source, 13704);
  layout.fileSize = source.size();
  const uint64_t fixed = 16679 + 13 * layout.gridWidth * layout.gridHeight +
                         32 * layout.tableACount + 88 * layout.tableBCount;
  if (source.size() < fixed) return std::nullopt;
  layout.variableLength = source.size() - fixed;
  return layout;
}

std::optional<std::string> referenceConvert(const std::string& source) {
  const std::optional<ReferenceLayout> layout = referenceLayout(source);
  if (!layout) return std::nullopt;
  const uint64_t a = layout->tableACount;
  const uint64_t b = layout->tableBCount;
  const uint64_t p = source.size() - 32 * a - 88 * b - 1939;

  std::string target = source.substr(0, p);
  target[10] = 0x28;
  target[11] = 0x00;
  for (uint64_t k = 0; k < a; ++k) target += source.substr(p + 32 * k, 26);
  for (uint64_t k = 0; k < b; ++k) target += source.substr(p + 32 * a + 88 * k, 84);
  target += source.substr(p + 32 * a + 88 * b, 1939);
  target += std::string(2, '\0');
  return target;
}

ReferenceRewrite referenceRewrite(const std::string& raw) {
  // Reading: the text ends at 0x1A, CR LF is "\n". `rawEnd[i]` is where the
  // bytes of character i end in the input.
  std::string text;
  std::vector<size_t> rawEnd;
  const size_t end = std::min(raw.find('\x1A'), raw.size());
  for (size_t i = 0; i < end; ++i) {
    if (raw[i] == '\r' && i + 1 < end && raw[i + 1] == '\n') {
      text += '\n';
      ++i;
    } else {
      text += raw[i];
    }
    rawEnd.push_back(i + 1);
  }
  // Pieces: up to and including a "\n", at most 479 characters.
  std::vector<std::string> pieces;
  std::vector<size_t> pieceRawEnd;
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    while (length < 479 && at + length < text.size()) {
      if (text[at + length++] == '\n') break;
    }
    pieces.push_back(text.substr(at, length));
    at += length;
    pieceRawEnd.push_back(rawEnd[at - 1]);
  }

  ReferenceRewrite result;
  std::string out;
  size_t i = 0;
  const size_t n = pieces.size();
  // A search starts at piece `from`, which is compared but not written; a
  // rewritten piece is never a marker. Returns the index of the marker, or n
  // when the list ends first.
  auto search = [&](size_t from, bool fromRewritten, const std::string& marker) {
    size_t k = from;
    bool found = !fromRewritten && pieces[k] == marker;
    while (!found) {
      if (++k == n) return n;
      out += pieces[k];
      found = pieces[k] == marker;
    }
    return k;
  };
  if (n > 0) {
    i = search(0, false, "@STRINGHEAP\n");
    if (i < n && ++i < n) {
      out += withNumber(pieces[i], "16368");
      i = search(i, true, "@LABELS\n");
      if (i < n && ++i < n) {
        out += withNumber(pieces[i], "606");
        i = search(i, true, "Rename Default Values\n");
        if (i < n) result.markerEnd = pieceRawEnd[i];
      }
    }
  }
  out += '\n';
  for (const char c : out) result.disk += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return result;
}

}  // namespace brennick
