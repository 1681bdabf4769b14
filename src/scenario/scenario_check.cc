#include "scenario/scenario_check.h"

#include <algorithm>
#include <vector>

#include "io/comparison.h"
#include "io/input_stream.h"
#include "scenario/scenario_format.h"

namespace brennick {

namespace fmt = scenario_format;

namespace {

// The blocks outside the grid, the variable block and the tables, in a
// source and in a target.
constexpr uint64_t kSourceFixedPart = fmt::kFixedPartSize;
constexpr uint64_t kTargetFixedPart = fmt::kFixedPartSize + fmt::kTailTargetSize - fmt::kTailSize;

bool readWord(ReadableFile& file, uint64_t offset, uint16_t* word, LayoutRead* result) {
  unsigned char bytes[2] = {};
  const std::optional<size_t> got =
      readFully(file, offset, reinterpret_cast<char*>(bytes), sizeof bytes);
  if (!got || *got < sizeof bytes) {
    *result = got ? LayoutRead::kTooShort : LayoutRead::kFailed;
    return false;
  }
  *word = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  return true;
}

}  // namespace

uint64_t ScenarioLayout::gridSize() const {
  return uint64_t{fmt::kGridCellSize} * (widthWord >> 1) * heightWord;
}

bool ScenarioLayout::isSource() const {
  return (versionWord & 0xFF) == fmt::kSourceVersion &&
         size >= kSourceFixedPart + gridSize() + uint64_t{fmt::kTableARecordSize} * tableACount +
                     uint64_t{fmt::kTableBRecordSize} * tableBCount;
}

bool ScenarioLayout::isTarget() const {
  const auto target =
      static_cast<uint16_t>(fmt::kTargetVersionWord[0] | (fmt::kTargetVersionWord[1] << 8));
  return versionWord == target && size >= kTargetFixedPart + gridSize() +
                                              uint64_t{fmt::kTableARecordTargetSize} * tableACount +
                                              uint64_t{fmt::kTableBRecordTargetSize} * tableBCount;
}

LayoutRead readLayout(ReadableFile& file, ScenarioLayout* layout) {
  LayoutRead result = LayoutRead::kRead;
  if (!readWord(file, fmt::kVersionOffset, &layout->versionWord, &result) ||
      !readWord(file, fmt::kTableACountOffset, &layout->tableACount, &result) ||
      !readWord(file, fmt::kTableBCountOffset, &layout->tableBCount, &result) ||
      !readWord(file, fmt::kGridHeaderOffset, &layout->widthWord, &result) ||
      !readWord(file, fmt::kGridHeaderOffset + 2, &layout->heightWord, &result)) {
    return result;
  }
  const std::optional<uint64_t> size = sizeOf(file);
  if (!size) return LayoutRead::kFailed;
  layout->size = *size;
  return LayoutRead::kRead;
}

}  // namespace brennick
