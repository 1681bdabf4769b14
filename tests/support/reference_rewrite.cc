#include "reference_rewrite.h"

#include <algorithm>
#include <vector>

namespace brennick {
namespace {

// `piece` with its first characters replaced by `number`; a piece shorter
// than the number becomes the number.
std::string withNumber(const std::string& piece, const std::string& number) {
  const bool hasLineEnd = !piece.empty() && piece.back() == '\n';
  const size_t textLength = piece.size() - (hasLineEnd ? 1 : 0);
  if (textLength < number.size()) return number + (hasLineEnd ? "\n" : "");
  return number + piece.substr(number.size());
}

}  // namespace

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
