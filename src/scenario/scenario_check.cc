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

// Reads the `n` bytes at `offset`; false, with `result` saying why, when
// the file ends before them or the read fails.
bool readSpan(ReadableFile& file, uint64_t offset, unsigned char* bytes, size_t n,
              LayoutRead* result) {
  const std::optional<size_t> got = readFully(file, offset, reinterpret_cast<char*>(bytes), n);
  if (!got || *got < n) {
    *result = got ? LayoutRead::kTooShort : LayoutRead::kFailed;
    return false;
  }
  return true;
}

uint16_t wordAt(const unsigned char* bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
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
  // Two reads: the header's words from the version to the table counts,
  // and the grid header's first two.
  constexpr size_t kHeadStart = fmt::kVersionOffset;
  unsigned char head[fmt::kTableBCountOffset + 2 - kHeadStart];
  unsigned char grid[4];
  if (!readSpan(file, kHeadStart, head, sizeof head, &result) ||
      !readSpan(file, fmt::kGridHeaderOffset, grid, sizeof grid, &result)) {
    return result;
  }
  layout->versionWord = wordAt(head, 0);
  layout->tableACount = wordAt(head, fmt::kTableACountOffset - kHeadStart);
  layout->tableBCount = wordAt(head, fmt::kTableBCountOffset - kHeadStart);
  layout->widthWord = wordAt(grid, 0);
  layout->heightWord = wordAt(grid, 2);
  const std::optional<uint64_t> size = sizeOf(file);
  if (!size) return LayoutRead::kFailed;
  layout->size = *size;
  return LayoutRead::kRead;
}

}  // namespace brennick
