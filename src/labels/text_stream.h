// Text reading and writing over binary streams, the same on every platform:
// on disk a line ends in CR LF, in memory in "\n".
#ifndef BRENNICK_LABELS_TEXT_STREAM_H_
#define BRENNICK_LABELS_TEXT_STREAM_H_

#include <cstddef>
#include <memory>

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

  // True once reading the file failed (not at its end).
  bool failed() const { return input_->failed(); }

  void close() { input_->close(); }

 private:
  // After a CR: reads the LF that follows it, if one does.
  bool lineFeedFollows();

  std::unique_ptr<InputStream> input_;
  bool ended_ = false;
};

// Stores every "\n" as CR LF and every other byte as it is.
class TextWriter {
 public:
  explicit TextWriter(std::unique_ptr<OutputStream> output) : output_(std::move(output)) {}

  void write(const char* text, size_t n);

  bool failed() const { return output_->failed(); }

  // Flushes and syncs to disk; false when anything failed.
  bool close() { return output_->close(); }

 private:
  std::unique_ptr<OutputStream> output_;
};

}  // namespace brennick

#endif  // BRENNICK_LABELS_TEXT_STREAM_H_
