#include "labels/text_stream.h"

#include "labels/label_format.h"

namespace brennick {

namespace fmt = label_format;

int TextReader::next() {
  if (ended_) return -1;
  const char* data = nullptr;
  if (input_->fill(&data) == 0 || *data == fmt::kEndOfText) {
    ended_ = true;
    return -1;
  }
  const char c = *data;
  input_->consume(1);
  if (c == fmt::kCarriageReturn && input_->fill(&data) > 0 && *data == fmt::kLineFeed) {
    input_->consume(1);
    return fmt::kLineFeed;
  }
  return static_cast<unsigned char>(c);
}

size_t TextReader::readPiece(char* buffer, size_t capacity) {
  size_t length = 0;
  while (length < capacity) {
    const int c = next();
    if (c < 0) break;
    buffer[length++] = static_cast<char>(c);
    if (c == fmt::kLineFeed) break;
  }
  return length;
}

void TextWriter::write(const char* text, size_t n) {
  static constexpr char kLineEnd[] = {fmt::kCarriageReturn, fmt::kLineFeed};
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] != fmt::kLineFeed) continue;
    output_->write(text + start, i - start);
    output_->write(kLineEnd, sizeof kLineEnd);
    start = i + 1;
  }
  output_->write(text + start, n - start);
}

}  // namespace brennick
