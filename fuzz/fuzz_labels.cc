// Arbitrary bytes as a label list: the streaming rewrite, through the text
// reader and writer, against a plain rewrite of the whole list in memory.
// The first input byte picks the size of the stream buffers (0: 4 KiB), so
// that line ends and pieces fall across buffer boundaries; the rest is the
// list as it lies on disk.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/input_stream.h"
#include "io/output_stream.h"
#include "labels/label_rewriter.h"
#include "labels/text_stream.h"

namespace brennick {
namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// ---- The plain rewrite ----

struct PlainResult {
  std::string disk;                 // the rewritten list as stored
  std::optional<size_t> markerEnd;  // where the end marker ends in the input
};

std::string withNumber(const std::string& piece, const std::string& number) {
  const bool hasLineEnd = !piece.empty() && piece.back() == '\n';
  const size_t textLength = piece.size() - (hasLineEnd ? 1 : 0);
  if (textLength < number.size()) return number + (hasLineEnd ? "\n" : "");
  return number + piece.substr(number.size());
}

PlainResult plainRewrite(const std::string& raw) {
  // Reading: the text ends at 0x1A, CR LF is "\n". `rawEnd[i]` is where the
  // bytes of character i end in the input.
  std::string text;
  std::vector<size_t> rawEnd;
  const size_t end = std::min(raw.find('\x1A'), raw.size());
  for (size_t i = 0; i < end; ++i) {
    if (raw[i] == '\r' && i + 1 < end && raw[i + 1] == '\n') {
      text += '\n';
      ++i;
    } else {
      text += raw[i];
    }
    rawEnd.push_back(i + 1);
  }
  // Pieces: up to and including a "\n", at most 479 characters.
  std::vector<std::string> pieces;
  std::vector<size_t> pieceRawEnd;
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    while (length < 479 && at + length < text.size()) {
      if (text[at + length++] == '\n') break;
    }
    pieces.push_back(text.substr(at, length));
    at += length;
    pieceRawEnd.push_back(rawEnd[at - 1]);
  }

  PlainResult result;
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
  for (char c : out) result.disk += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return result;
}

// ---- Files in memory ----

class ListFile final : public ReadableFile {
 public:
  ListFile(const std::string& bytes, size_t* readEnd) : bytes_(bytes), readEnd_(readEnd) {}
  std::optional<size_t> read(char* buffer, size_t n) override {
    if (position_ >= bytes_.size()) return 0;
    const size_t got = std::min(n, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, got);
    position_ += got;
    *readEnd_ = std::max(*readEnd_, position_);
    return got;
  }
  bool seek(uint64_t position) override {
    position_ = static_cast<size_t>(position);
    return true;
  }
  std::optional<uint64_t> size() override { return bytes_.size(); }
  bool close() override { return true; }

 private:
  const std::string& bytes_;
  size_t* readEnd_;
  size_t position_ = 0;
};

class CopyFile final : public WritableFile {
 public:
  explicit CopyFile(std::string* bytes) : bytes_(bytes) {}
  bool write(const char* data, size_t n) override {
    bytes_->append(data, n);
    return true;
  }
  bool seek(uint64_t /*position*/) override { return false; }
  bool sync() override { return true; }
  bool close() override { return true; }

 private:
  std::string* bytes_;
};

void check(const std::string& list, size_t bufferSize) {
  const PlainResult plain = plainRewrite(list);
  std::string written;
  size_t readEnd = 0;
  LabelRewriter rewriter;
  rewriter.attach(std::make_unique<TextReader>(std::make_unique<InputStream>(
                      std::make_unique<ListFile>(list, &readEnd), bufferSize)),
                  std::make_unique<TextWriter>(std::make_unique<OutputStream>(
                      std::make_unique<CopyFile>(&written), bufferSize)));
  require(rewriter.rewrite() == 1);
  require(rewriter.close() == 1);
  require(!rewriter.failed());
  require(written == plain.disk);
  // The list is read no further than the buffer that holds its end marker.
  if (plain.markerEnd) require(readEnd <= *plain.markerEnd - 1 + bufferSize);
}

}  // namespace
}  // namespace brennick

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t bufferSize = data[0] == 0 ? 4096 : data[0];
  brennick::check(std::string(reinterpret_cast<const char*>(data + 1), size - 1), bufferSize);
  return 0;
}
