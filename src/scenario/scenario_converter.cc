/*
 * Rewrites a scenario as a single forward pass over two streams, with the copy plan taken from the
 * step tables in scenario_format.h. recognise measures the source and derives the table counts,
 * grid size and variable length that convert's loops and block sizes rely on, so it has to come
 * first. Nearly every byte passes through copyBytes, and both stream positions carry the state
 * from one step to the next. The step methods' return values do not show stream errors; those stay
 * on the streams until failure reads them.
 */
#include "scenario/scenario_converter.h"

#include <algorithm>

#include "scenario/scenario_format.h"

namespace brennick {

namespace fmt = scenario_format;

int ScenarioConverter::attach(std::unique_ptr<InputStream> in, std::unique_ptr<OutputStream> out) {
  input = std::move(in);
  output = std::move(out);
  isOpen = true;
  return 1;
}

bool ScenarioConverter::readWordAt(int64_t offset, uint16_t* word) {
  unsigned char bytes[2] = {};
  if (!input->seek(static_cast<uint64_t>(offset)) ||
      input->read(reinterpret_cast<char*>(bytes), 2) != 2) {
    return false;
  }
  *word = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  return true;
}

int ScenarioConverter::recognise() {
  unsigned char start[12] = {};
  // Twelve bytes reach just past the version word at offset 10; only its low byte is compared.
  if (input->read(reinterpret_cast<char*>(start), sizeof start) != sizeof start ||
      start[fmt::kVersionOffset] != fmt::kSourceVersion) {
    return -1;
  }
  fixedPartSize = fmt::kFixedPartSize;
  gridHeaderOffset = fmt::kGridHeaderOffset;

  uint16_t a = 0;
  uint16_t b = 0;
  uint16_t widthWord = 0;
  uint16_t height = 0;
  if (!readWordAt(fmt::kTableACountOffset, &a) || !readWordAt(fmt::kTableBCountOffset, &b) ||
      !readWordAt(gridHeaderOffset, &widthWord) || !readWordAt(gridHeaderOffset + 2, &height)) {
    return -1;
  }
  tableACount = a;
  tableBCount = b;
  // The low bit of the width word is not part of the width: words 80 and 81 both give 40 columns.
  gridWidth = widthWord >> 1;
  gridHeight = height;

  const std::optional<uint64_t> size = input->measure();
  if (!size) return -1;
  fileSize = static_cast<int64_t>(*size);
  // What the known blocks leave over is the variable block. With A = 1, B = 1, W = 2 and H = 3, a
  // file of 16900 bytes gives 16900 - 32 - 78 - 88 - 16679 = 23. A negative rest means the file is
  // too short for its own counts.
  variableLength = fileSize - int64_t{fmt::kTableARecordSize} * tableACount -
                   int64_t{fmt::kGridCellSize} * gridWidth * gridHeight -
                   int64_t{fmt::kTableBRecordSize} * tableBCount - fixedPartSize;
  // The reads above moved the input, and convert copies from wherever it stands, so it goes back
  // to the start.
  if (variableLength < 0 || !input->seek(0)) return -1;
  return kRecognised;
}

void ScenarioConverter::copyBytes(uint64_t length) {
  // Once a stream has failed the working file is going to be thrown away.
  if (input->failed() || output->failed()) return;
  // The tail's last step asks for 341 bytes where 339 remain, so missing is 2. Zeros are written
  // only at a true end of input, not after a read error.
  const uint64_t missing = length - output->copyFrom(*input, length);
  if (missing > 0 && !input->failed()) output->writeZeros(missing);
}

int ScenarioConverter::copyBlock(int32_t count, unsigned char inWords) {
  if (!isOpen) return -1;
  const int64_t length = inWords == 1 ? int64_t{2} * count : count;
  if (length > 0) copyBytes(static_cast<uint64_t>(length));
  return 1;
}

int ScenarioConverter::copyFixedRecord() {
  if (!isOpen) return -1;
  for (const fmt::CopyStep& step : fmt::kFixedRecordSteps) copyBlock(step.count, step.inWords);
  for (int pair = 0; pair < fmt::kFixedRecordPairs; ++pair) {
    copyBlock(2, fmt::kWords);
    copyBlock(1, fmt::kWords);
  }
  return 1;
}

int ScenarioConverter::copyGrid() {
  if (!isOpen) return -1;
  input->seek(static_cast<uint64_t>(gridHeaderOffset));
  for (const fmt::CopyStep& step : fmt::kGridHeaderSteps) copyBlock(step.count, step.inWords);
  copyBytes(uint64_t{fmt::kGridCellSize} * static_cast<uint64_t>(gridWidth) *
            static_cast<uint64_t>(gridHeight));
  // The clamp keeps a negative length from becoming a huge unsigned one.
  copyBytes(static_cast<uint64_t>(std::max<int64_t>(variableLength, 0)));
  return 1;
}

int ScenarioConverter::copyTableARecord() {
  if (!isOpen) return -1;
  for (const fmt::CopyStep& step : fmt::kTableARecordSteps) copyBlock(step.count, step.inWords);
  // Skipping the 6 dropped bytes puts the input on the next 32-byte record or, after the last one,
  // on table B.
  input->skip(uint64_t{2} * fmt::kTableARecordDroppedWords);
  return 1;
}

int ScenarioConverter::copyTableBRecord() {
  if (!isOpen) return -1;
  for (const fmt::CopyStep& step : fmt::kTableBRecordSteps) copyBlock(step.count, step.inWords);
  input->skip(uint64_t{2} * fmt::kTableBRecordDroppedWords);
  return 1;
}

int ScenarioConverter::convert() {
  if (!isOpen) return -1;
  copyBlock(fmt::kHeaderLeadWords, fmt::kWords);
  output->write(reinterpret_cast<const char*>(fmt::kTargetVersionWord), 2);
  input->skip(2);
  for (const fmt::CopyStep& step : fmt::kHeaderSteps) copyBlock(step.count, step.inWords);
  for (int record = 0; record < fmt::kFixedRecordCount; ++record) copyFixedRecord();
  // The grid header's first word closes the eighth fixed record; copyGrid
  // writes it again over the same two bytes.
  output->seek(output->position() - 2);
  copyGrid();
  for (const fmt::CopyStep& step : fmt::kMiddleBlockSteps) copyBlock(step.count, step.inWords);
  for (int32_t i = 0; i < tableACount; ++i) copyTableARecord();
  for (int32_t i = 0; i < tableBCount; ++i) copyTableBRecord();
  for (const fmt::CopyStep& step : fmt::kTailSteps) copyBlock(step.count, step.inWords);
  return 1;
}

int ScenarioConverter::close() {
  if (input != nullptr) input->close();
  // A failed flush, sync or close stays on the output's failure flag.
  if (output != nullptr) output->close();
  return 1;
}

ConverterFailure ScenarioConverter::failure() const {
  // A read failure wins when both streams failed. Ask after close, since closing the output can
  // still fail.
  if (input != nullptr && input->failed()) return ConverterFailure::kRead;
  if (output != nullptr && output->failed()) return ConverterFailure::kWrite;
  return ConverterFailure::kNone;
}

}  // namespace brennick
