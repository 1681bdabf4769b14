// Text reading and writing over binary streams, the same on every platform:
// on disk a line ends in CR LF, in memory in "\n".
#ifndef BRENNICK_LABELS_TEXT_STREAM_H_
#define BRENNICK_LABELS_TEXT_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "io/input_stream.h"
#include "io/output_stream.h"

namespace brennick {

// Delivers CR LF as "\n"; a CR without LF, an LF alone and every other byte,
// the zero byte included, as they are. A byte 0x1A ends the text: nothing
// behind it is delivered.
class TextReader {
 public:
  explicit TextReader(std::unique_ptr<InputStream> input) : input_(std::move(input)) {}

  // Reads the next piece into `buffer`: the characters up to and including
  // the next "\n", at most `capacity` of them, fewer at the end of the text.
  // Returns the piece's length; 0 when the text has ended.
  size_t readPiece(char* buffer, size_t capacity);

  // The bytes ahead, already read from the file, that make whole lines of
  // one kind of line end, with no end of text among them, and whose pieces
  // of `capacity` are none of them `stop`, a text that ends in "\n". Lines
  // that end in CR LF are bytes to write back as they are stored; where
  // `*lineFeedsAlone` is set, they end in LF alone and are the text as
  // read. The reader must stand at the start of a piece; nothing is
  // consumed. The view is valid until the next call that reads.
  std::string_view plainPiecesAhead(std::string_view stop, size_t capacity, bool* lineFeedsAlone);

  // Passes over the first `n` bytes that plainPiecesAhead() gave.
  void pass(size_t n) { input_->consume(n); }

  // True once reading the file failed (not at its end).
  bool failed() const { return input_->failed(); }

  void close() { input_->close(); }

 private:
  // After a CR: reads the LF that follows it, if one does.
  bool lineFeedFollows();
  // How many of the bytes held lie before the first end of text.
  size_t heldBeforeEndOfText();

  std::unique_ptr<InputStream> input_;
  bool ended_ = false;
  // How far into the file the search for an end of text has come, and
  // whether it found one there: each byte is searched once, however often
  // the same bytes ahead are asked for.
  uint64_t searchedTo_ = 0;
  bool endOfTextFound_ = false;
  // No LF lies in the file from the one place to the other.
  uint64_t noLineFeedFrom_ = 0;
  uint64_t noLineFeedBefore_ = 0;
};

// Stores every "\n" as CR LF and every other byte as it is.
class TextWriter {
 public:
  explicit TextWriter(std::unique_ptr<OutputStream> output) : output_(std::move(output)) {}

  void write(const char* text, size_t n);

  // Writes bytes that are already in their stored form, as they are.
  void writeStored(std::string_view stored) { output_->write(stored.data(), stored.size()); }

  bool failed() const { return output_->failed(); }

  // Flushes and syncs to disk; false when anything failed.
  bool close() { return output_->close(); }

 private:
  std::unique_ptr<OutputStream> output_;
};

}  // namespace brennick

#endif  // BRENNICK_LABELS_TEXT_STREAM_H_
