#include "reference_rewrite.h"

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

std::vector<ReferencePiece> referencePieces(const std::string& raw, size_t capacity) {
  // The text ends at 0x1A; CR LF is one character, "\n".
  std::vector<ReferencePiece> pieces;
  ReferencePiece piece{"", 0};
  for (size_t i = 0; i < raw.size() && raw[i] != '\x1A'; ++i) {
    char c = raw[i];
    if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') c = raw[++i];
    piece.text += c;
    piece.rawEnd = i + 1;
    if (c == '\n' || piece.text.size() == capacity) {
      pieces.push_back(piece);
      piece.text.clear();
    }
  }
  if (!piece.text.empty()) pieces.push_back(piece);
  return pieces;
}

ReferenceRewrite referenceRewrite(const std::string& raw) {
  std::vector<std::string> pieces;
  std::vector<size_t> pieceRawEnd;
  for (const ReferencePiece& piece : referencePieces(raw, 479)) {
    pieces.push_back(piece.text);
    pieceRawEnd.push_back(piece.rawEnd);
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
