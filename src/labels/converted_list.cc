#include "labels/converted_list.h"

#include <cstring>
#include <string>
#include <string_view>

#include "labels/label_format.h"

namespace brennick {

namespace fmt = label_format;

namespace {

// The marks in the order the rewrite leaves them.
enum class Expect {
  kHeapMarker,
  kHeapSize,
  kLabelMarker,
  kLabelCount,
  kEndMarker,
  kEmptyLine,
  kEndOfFile,
  kNotConverted,
};

// A line as the check needs it: its first bytes, enough to tell any mark.
struct Line {
  static constexpr size_t kKept = 32;
  char start[kKept];
  size_t length = 0;

  bool is(std::string_view text) const {
    return length == text.size() && std::memcmp(start, text.data(), length) == 0;
  }
  bool beginsWith(std::string_view text) const {
    return length >= text.size() && std::memcmp(start, text.data(), text.size()) == 0;
  }
};

// The marker lines without their line end.
std::string_view text(std::string_view marker) { return marker.substr(0, marker.size() - 1); }

Expect next(Expect expect, const Line& line) {
  switch (expect) {
    case Expect::kHeapMarker:
      return line.is(text(fmt::kHeapMarker)) ? Expect::kHeapSize : expect;
    case Expect::kHeapSize:
      return line.beginsWith(fmt::kHeapSize) ? Expect::kLabelMarker : Expect::kNotConverted;
    case Expect::kLabelMarker:
      return line.is(text(fmt::kLabelMarker)) ? Expect::kLabelCount : expect;
    case Expect::kLabelCount:
      return line.beginsWith(fmt::kLabelCount) ? Expect::kEndMarker : Expect::kNotConverted;
    case Expect::kEndMarker:
      return line.is(text(fmt::kEndMarker)) ? Expect::kEmptyLine : expect;
    case Expect::kEmptyLine:
      return line.length == 0 ? Expect::kEndOfFile : Expect::kNotConverted;
    case Expect::kEndOfFile:
    case Expect::kNotConverted:
      break;
  }
  return Expect::kNotConverted;
}

}  // namespace

bool isConvertedList(InputStream& list) {
  Expect expect = Expect::kHeapMarker;
  Line line;
  bool afterCarriageReturn = false;
  bool lineOpen = false;
  for (;;) {
    const char* data = nullptr;
    const size_t available = list.fill(&data);
    if (available == 0) break;
    if (expect == Expect::kEndOfFile) return false;
    for (size_t i = 0; i < available; ++i) {
      const char c = data[i];
      lineOpen = true;
      if (c == fmt::kLineFeed) {
        if (!afterCarriageReturn) return false;
        line.length -= 1;  // the CR
        expect = next(expect, line);
        if (expect == Expect::kNotConverted) return false;
        // Nothing may follow the empty line behind the end marker.
        if (expect == Expect::kEndOfFile && i + 1 < available) return false;
        line.length = 0;
        lineOpen = false;
        afterCarriageReturn = false;
        continue;
      }
      if (line.length < Line::kKept) line.start[line.length] = c;
      ++line.length;
      afterCarriageReturn = c == fmt::kCarriageReturn;
    }
    list.consume(available);
  }
  return !list.failed() && !lineOpen && expect == Expect::kEndOfFile;
}

}  // namespace brennick
