// Arbitrary bytes as a label list: the streaming rewrite, through the text
// reader and writer, against the plain reference rewrite of the whole list
// in memory.
// The first input byte picks the size of the stream buffers (0: 4 KiB), so
// that line ends and pieces fall across buffer boundaries; the rest is the
// list as it lies on disk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "fuzz_input.h"
#include "io/input_stream.h"
#include "io/output_stream.h"
#include "labels/label_rewriter.h"
#include "labels/text_stream.h"
#include "memory_files.h"
#include "reference_rewrite.h"

namespace brennick {
namespace {

void check(const std::string& list, size_t bufferSize) {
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

}  // namespace
}  // namespace brennick

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t bufferSize = data[0] == 0 ? 4096 : data[0];
  brennick::check(std::string(reinterpret_cast<const char*>(data + 1), size - 1), bufferSize);
  return 0;
}
