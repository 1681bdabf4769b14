#include "labels/text_stream.h"

#include <algorithm>
#include <cstring>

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

namespace {

// The length of the run at the start of `data` that reading delivers as it
// stands: no line end, no CR and no end of text in it.
size_t plainRun(const char* data, size_t n) {
  size_t run = 0;
  while (run < n && data[run] != fmt::kLineFeed && data[run] != fmt::kCarriageReturn &&
         data[run] != fmt::kEndOfText) {
    ++run;
  }
  return run;
}

}  // namespace

size_t TextReader::readPiece(char* buffer, size_t capacity) {
  size_t length = 0;
  while (length < capacity) {
    const char* data = nullptr;
    const size_t available = ended_ ? 0 : input_->fill(&data);
    const size_t run = plainRun(data, std::min(available, capacity - length));
    if (run > 0) {
      std::memcpy(buffer + length, data, run);
      input_->consume(run);
      length += run;
      continue;
    }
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
