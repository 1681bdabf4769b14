// Rewrites a label list for format version 40: leaves out its first line,
// puts fixed numbers on the heap-size and label-count lines, and cuts the
// list after its end marker.
#ifndef BRENNICK_LABELS_LABEL_REWRITER_H_
#define BRENNICK_LABELS_LABEL_REWRITER_H_

#include <cstddef>
#include <memory>
#include <string_view>

#include "labels/label_format.h"
#include "labels/text_stream.h"

namespace brennick {

// Use: attach, rewrite, close, each once. Results are plain integers: 1
// done (found the markers or not), -1 not attached. failed() tells
// afterwards whether the streams let the work through.
class LabelRewriter {
 public:
  LabelRewriter() = default;
  LabelRewriter(const LabelRewriter&) = delete;
  LabelRewriter& operator=(const LabelRewriter&) = delete;

  // Takes both streams over.
  int attach(std::unique_ptr<TextReader> in, std::unique_ptr<TextWriter> out);

  int rewrite();

  // Closes the input, then the output (syncing it to disk). Returns 1.
  int close();

  // True when reading the list or writing, syncing or closing the copy
  // failed.
  bool failed() const;

  // True when reading the list failed.
  bool inputFailed() const { return input != nullptr && input->failed(); }

  std::unique_ptr<TextReader> input;
  std::unique_ptr<TextWriter> output;
  bool isOpen = false;

 private:
  // A piece carries its length: a zero byte inside it is copied like any
  // other character.
  struct Piece {
    char bytes[label_format::kPieceCapacity + 1];
    size_t length;
  };

  bool readPiece(Piece& piece);
  void writePiece(const Piece& piece);
  // Copies, in one write, the whole lines ahead that the reader holds,
  // of one kind of line end, none of whose pieces is `marker`: as reading
  // and writing them piece by piece would.
  void copyPlainPieces(std::string_view marker);
  // Writes each piece read until the current one is `marker`; false when
  // the list ends first.
  bool copyThrough(Piece& piece, std::string_view marker);
  // Reads the line after a marker, puts `number` over its start and writes
  // it; false when the list ends first.
  bool rewriteNumberLine(Piece& piece, std::string_view number);
};

}  // namespace brennick

#endif  // BRENNICK_LABELS_LABEL_REWRITER_H_
