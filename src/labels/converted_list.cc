/*
 * Judges a label list by reading it once, front to back, a piece at a time. Both entry points look
 * for the heap marker and the line after it, then for the label marker and the line after that,
 * and compare only how those two lines begin. The searches cannot tell a failed read from the end
 * of the list, so the reader is asked for a failure last, before any answer is given.
 */
#include "labels/converted_list.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "labels/label_format.h"

namespace brennick {

namespace fmt = label_format;

namespace {

struct Piece {
  char bytes[fmt::kPieceCapacity];
  size_t length = 0;

  bool is(std::string_view marker) const {
    return length == marker.size() && std::memcmp(bytes, marker.data(), length) == 0;
  }
  // A prefix is enough: "16368\n" passes for the heap size, and so does "163689\n".
  bool beginsWith(std::string_view text) const {
    return length >= text.size() && std::memcmp(bytes, text.data(), text.size()) == 0;
  }
};

bool next(TextReader& list, Piece* piece) {
  piece->length = list.readPiece(piece->bytes, sizeof piece->bytes);
  return piece->length > 0;
}

// Reads on to the piece that is `marker`; false when the list ends first.
bool findMarker(TextReader& list, Piece* piece, std::string_view marker) {
  while (next(list, piece)) {
    if (piece->is(marker)) return true;
  }
  return false;
}

}  // namespace

std::optional<bool> isConvertedList(TextReader& list) {
  Piece piece;
  bool converted = false;
  if (findMarker(list, &piece, fmt::kHeapMarker) && next(list, &piece) &&
      piece.beginsWith(fmt::kHeapSize)) {
    // Without a label marker the heap size alone decides; with one, "606\n" after it gives true
    // and "605\n" false.
    converted = !findMarker(list, &piece, fmt::kLabelMarker) ||
                (next(list, &piece) && piece.beginsWith(fmt::kLabelCount));
  }
  if (list.failed()) return std::nullopt;
  return converted;
}

namespace {

// What the rest of a list tells, its first piece read and no heap marker.
ListState fromTheHeapMarkerOn(TextReader& list, Piece* piece) {
  if (!findMarker(list, piece, fmt::kHeapMarker) || !next(list, piece)) {
    return ListState::kNoHeapSizeLine;
  }
  if (!piece->beginsWith(fmt::kHeapSize)) return ListState::kNotConverted;
  const bool counted = !findMarker(list, piece, fmt::kLabelMarker) ||
                       (next(list, piece) && piece->beginsWith(fmt::kLabelCount));
  return counted ? ListState::kConverted : ListState::kNotConverted;
}

}  // namespace

std::optional<ListState> examineList(TextReader& list) {
  Piece piece;
  ListState state = ListState::kNoHeapSizeLine;
  if (next(list, &piece)) {
    state =
        piece.is(fmt::kHeapMarker) ? ListState::kBeginsAtHeap : fromTheHeapMarkerOn(list, &piece);
  }
  if (list.failed()) return std::nullopt;
  return state;
}

}  // namespace brennick
