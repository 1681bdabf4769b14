// Arbitrary bytes as a label list: the text reader's pieces, one by one,
// against the plain reference reader's, at several buffer sizes and piece
// capacities; the text writer against the plain CR LF translation; and the
// streaming rewrite, through the text reader and writer, against the plain
// reference rewrite of the whole list in memory.
// The first input byte picks the size of the stream buffers (0: 4 KiB), so
// that line ends and pieces fall across buffer boundaries; the rest is the
// list as it lies on disk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "io/input_stream.h"
#include "io/output_stream.h"
#include "labels/label_format.h"
#include "labels/label_rewriter.h"
#include "labels/text_stream.h"
#include "memory_files.h"
#include "reference_rewrite.h"

namespace brennick {
namespace {

void checkPieces(const std::string& list, size_t bufferSize, size_t capacity) {
  const std::vector<ReferencePiece> expected = referencePieces(list, capacity);
  StringReadable input(list);
  TextReader reader(std::make_unique<InputStream>(input, bufferSize));
  std::vector<char> piece(capacity);
  for (const ReferencePiece& want : expected) {
    const size_t length = reader.readPiece(piece.data(), capacity);
    require(std::string_view(piece.data(), length) == want.text);
  }
  // The text has ended, and stays ended.
  require(reader.readPiece(piece.data(), capacity) == 0);
  require(reader.readPiece(piece.data(), capacity) == 0);
  require(!reader.failed());
}

void checkWriter(const std::string& text, size_t bufferSize) {
  std::string plain;
  for (const char c : text) plain += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string written;
  StringWritable output(&written);
  TextWriter writer(std::make_unique<OutputStream>(output, bufferSize));
  writer.write(text.data(), text.size());
  require(writer.close());
  require(written == plain);
}

void checkRewrite(const std::string& list, size_t bufferSize) {
  const ReferenceRewrite plain = referenceRewrite(list);
  std::string written;
  size_t readEnd = 0;
  StringReadable input(list, std::nullopt, &readEnd);
  StringWritable output(&written);
  LabelRewriter rewriter;
  rewriter.attach(std::make_unique<TextReader>(std::make_unique<InputStream>(input, bufferSize)),
                  std::make_unique<TextWriter>(std::make_unique<OutputStream>(output, bufferSize)));
  require(rewriter.rewrite() == 1);
  require(rewriter.close() == 1);
  require(!rewriter.failed());
  require(written == plain.disk);
  // The list is read no further than the buffer that holds its end marker.
  if (plain.markerEnd) require(readEnd <= *plain.markerEnd - 1 + bufferSize);
}

void check(const std::string& list, size_t bufferSize) {
  // The smallest buffers end a run, or split a CR LF, at every position.
  for (const size_t size : {size_t{1}, size_t{2}, size_t{3}, bufferSize}) {
    for (const size_t capacity : {size_t{1}, size_t{2}, label_format::kPieceCapacity}) {
      checkPieces(list, size, capacity);
    }
  }
  checkWriter(list, bufferSize);
  checkRewrite(list, bufferSize);
}

}  // namespace
}  // namespace brennick

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t bufferSize = data[0] == 0 ? 4096 : data[0];
  brennick::check(std::string(reinterpret_cast<const char*>(data + 1), size - 1), bufferSize);
  return 0;
}
