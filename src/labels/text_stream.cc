#include "labels/text_stream.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "labels/label_format.h"

namespace brennick {

namespace fmt = label_format;

namespace {

// Where `c` first stands in the `n` bytes at `data`; `n` when it does not.
size_t find(const char* data, size_t n, char c) {
  const void* at = std::memchr(data, c, n);
  return at == nullptr ? n : static_cast<size_t>(static_cast<const char*>(at) - data);
}

// The length of the run at the start of `data` that reading delivers as it
// stands: no LF, no CR and no end of text in it. Each search ends where the
// one before found its byte, so a line costs three short searches.
size_t plainRun(const char* data, size_t n) {
  const size_t run = find(data, find(data, n, fmt::kLineFeed), fmt::kCarriageReturn);
  return find(data, run, fmt::kEndOfText);
}

}  // namespace

bool TextReader::lineFeedFollows() {
  const char* data = nullptr;
  if (input_->fill(&data) == 0 || *data != fmt::kLineFeed) return false;
  input_->consume(1);
  return true;
}

size_t TextReader::readPiece(char* buffer, size_t capacity) {
  size_t length = 0;
  while (length < capacity && !ended_) {
    const char* data = nullptr;
    const size_t available = input_->fill(&data);
    // The file's end, or a read that failed.
    if (available == 0) {
      ended_ = true;
      break;
    }
    const size_t span = std::min(available, capacity - length);
    const size_t run = plainRun(data, span);
    std::memcpy(buffer + length, data, run);
    input_->consume(run);
    length += run;
    // The run reached the piece's capacity or the end of the bytes held.
    if (run == span) continue;
    if (data[run] == fmt::kEndOfText) {
      ended_ = true;
      break;
    }
    const char c = data[run];
    input_->consume(1);
    // A CR stands for itself unless LF follows it, maybe only in the next
    // buffer.
    const bool lineEnd = c == fmt::kLineFeed || lineFeedFollows();
    buffer[length++] = lineEnd ? fmt::kLineFeed : c;
    if (lineEnd) break;
  }
  return length;
}

size_t TextReader::heldBeforeEndOfText() {
  const uint64_t start = input_->position();
  const size_t held = input_->held();
  if (!endOfTextFound_ && searchedTo_ < start + held) {
    const auto from = static_cast<size_t>(std::max(searchedTo_, start) - start);
    const size_t at = from + find(input_->heldData() + from, held - from, fmt::kEndOfText);
    endOfTextFound_ = at < held;
    searchedTo_ = start + at;
  }
  return static_cast<size_t>(std::min<uint64_t>(held, std::max(searchedTo_, start) - start));
}

std::string_view TextReader::plainPiecesAhead(std::string_view stop, size_t capacity,
                                              bool* lineFeedsAlone) {
  *lineFeedsAlone = false;
  if (ended_) return {};
  const char* data = input_->heldData();
  const size_t held = heldBeforeEndOfText();
  const uint64_t start = input_->position();
  const std::string_view stopText = stop.substr(0, stop.size() - 1);
  std::optional<bool> alone;  // the kind of line end of the lines taken
  size_t end = 0;
  for (;;) {
    // The first line's LF is looked for only past the bytes an earlier
    // call found none in: a line longer than a piece is not searched again
    // for each of its pieces.
    size_t from = end;
    if (end == 0 && start >= noLineFeedFrom_ && start < noLineFeedBefore_) {
      from = static_cast<size_t>(std::min<uint64_t>(held, noLineFeedBefore_ - start));
    }
    const size_t lineFeed = from + find(data + from, held - from, fmt::kLineFeed);
    if (lineFeed == held) {
      if (from == end) noLineFeedFrom_ = start + end;
      noLineFeedBefore_ = std::max(noLineFeedBefore_, start + held);
      break;
    }
    // A line that starts with its LF follows a line end: that LF is alone.
    const bool lineFeedAlone = lineFeed == end || data[lineFeed - 1] != fmt::kCarriageReturn;
    if (alone && *alone != lineFeedAlone) break;
    // A line of more than a piece's room arrives as full pieces, which
    // hold no "\n", and a last piece of what is left.
    const size_t length = lineFeed - end - (lineFeedAlone ? 0 : 1);
    const size_t last = length % capacity;
    if (std::string_view(data + end + length - last, last) == stopText) break;
    alone = lineFeedAlone;
    end = lineFeed + 1;
  }
  *lineFeedsAlone = alone.value_or(false);
  return {data, end};
}

void TextWriter::write(const char* text, size_t n) {
  static constexpr char kLineEnd[] = {fmt::kCarriageReturn, fmt::kLineFeed};
  while (n > 0) {
    const size_t line = find(text, n, fmt::kLineFeed);
    output_->write(text, line);
    if (line == n) break;
    output_->write(kLineEnd, sizeof kLineEnd);
    text += line + 1;
    n -= line + 1;
  }
}

}  // namespace brennick
