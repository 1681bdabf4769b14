/*
 * Makes one forward pass over the list, holding a single piece at a time. The steps of rewrite()
 * hand the same Piece on, so each starts from the one its predecessor left. Stream failures show
 * only through failed(), which is complete only after close() has flushed the output.
 */
#include "labels/label_rewriter.h"

#include <cstring>

namespace brennick {

namespace fmt = label_format;

namespace {

bool holds(const char* bytes, size_t length, std::string_view text) {
  return length == text.size() && std::memcmp(bytes, text.data(), length) == 0;
}

}  // namespace

int LabelRewriter::attach(std::unique_ptr<TextReader> in, std::unique_ptr<TextWriter> out) {
  input = std::move(in);
  output = std::move(out);
  isOpen = true;
  return 1;
}

bool LabelRewriter::readPiece(Piece& piece) {
  piece.length = input->readPiece(piece.bytes, fmt::kPieceCapacity);
  return piece.length > 0;
}

void LabelRewriter::writePiece(const Piece& piece) { output->write(piece.bytes, piece.length); }

void LabelRewriter::copyPlainPieces(std::string_view marker) {
  bool lineFeedsAlone = false;
  // The view stops before a marker line, so copyThrough() still meets the marker as a piece of its
  // own.
  const std::string_view lines =
      input->plainPiecesAhead(marker, fmt::kPieceCapacity, &lineFeedsAlone);
  if (lines.empty()) return;
  // write() puts a CR before each LF; lines stored with CR LF would gain a second CR.
  if (lineFeedsAlone) {
    output->write(lines.data(), lines.size());
  } else {
    output->writeStored(lines);
  }
  input->pass(lines.size());
}

bool LabelRewriter::copyThrough(Piece& piece, std::string_view marker) {
  // The piece passed in is tested but not written here: the caller has written it or means to drop
  // it.
  while (!holds(piece.bytes, piece.length, marker)) {
    copyPlainPieces(marker);
    if (!readPiece(piece)) return false;
    writePiece(piece);
  }
  return true;
}

bool LabelRewriter::rewriteNumberLine(Piece& piece, std::string_view number) {
  if (!readPiece(piece)) return false;
  const bool hasLineEnd = piece.bytes[piece.length - 1] == fmt::kLineFeed;
  const size_t textLength = piece.length - (hasLineEnd ? 1 : 0);
  // Only the start is overwritten: a two-character NN turns "12345" into "NN345", but "7" into
  // "NN".
  std::memcpy(piece.bytes, number.data(), number.size());
  // A line shorter than the number becomes the number and its own line end.
  if (textLength < number.size()) {
    piece.length = number.size();
    if (hasLineEnd) piece.bytes[piece.length++] = fmt::kLineFeed;
  }
  writePiece(piece);
  return true;
}

int LabelRewriter::rewrite() {
  if (!isOpen) return -1;
  Piece piece{};
  // The first piece is compared with the heap marker but never written.
  if (readPiece(piece) && copyThrough(piece, fmt::kHeapMarker) &&
      rewriteNumberLine(piece, fmt::kHeapSize) && copyThrough(piece, fmt::kLabelMarker) &&
      rewriteNumberLine(piece, fmt::kLabelCount)) {
    copyThrough(piece, fmt::kEndMarker);
  }
  const char lineEnd = fmt::kLineFeed;
  // Added even when the list was empty or a marker was missing.
  output->write(&lineEnd, 1);
  return 1;
}

int LabelRewriter::close() {
  if (input != nullptr) input->close();
  // A failed flush, sync or close stays on the output's failure flag.
  if (output != nullptr) output->close();
  return 1;
}

bool LabelRewriter::failed() const {
  return (input != nullptr && input->failed()) || (output != nullptr && output->failed());
}

}  // namespace brennick
