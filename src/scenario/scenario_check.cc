#include "scenario/scenario_check.h"

#include <algorithm>

#include "io/comparison.h"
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
  size_t done = 0;
  while (done < sizeof bytes) {
    const std::optional<size_t> got =
        file.readAt(offset + done, reinterpret_cast<char*>(bytes) + done, sizeof bytes - done);
    if (!got) {
      *result = LayoutRead::kFailed;
      return false;
    }
    if (*got == 0) {
      *result = LayoutRead::kTooShort;
      return false;
    }
    done += *got;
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

uint64_t ScenarioLayout::sourceSize() const {
  return size + uint64_t{fmt::kTableARecordSize - fmt::kTableARecordTargetSize} * tableACount +
         uint64_t{fmt::kTableBRecordSize - fmt::kTableBRecordTargetSize} * tableBCount -
         (fmt::kTailTargetSize - fmt::kTailSize);
}

uint64_t ScenarioLayout::firstTableOffset() const {
  const uint64_t variable = size - kTargetFixedPart - gridSize() -
                            uint64_t{fmt::kTableARecordTargetSize} * tableACount -
                            uint64_t{fmt::kTableBRecordTargetSize} * tableBCount;
  return fmt::kGridOffset + gridSize() + variable + fmt::kMiddleBlockSize;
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

std::optional<bool> isTornReplace(ReadableFile& input, ReadableFile& working,
                                  ReadableFile* original, bool convertsToWorking) {
  ScenarioLayout target;
  const LayoutRead readTarget = readLayout(working, &target);
  if (readTarget == LayoutRead::kFailed) return std::nullopt;
  if (readTarget == LayoutRead::kTooShort || !target.isTarget()) return false;

  ScenarioLayout torn;
  const LayoutRead readTorn = readLayout(input, &torn);
  if (readTorn == LayoutRead::kFailed) return std::nullopt;
  if (readTorn == LayoutRead::kTooShort || torn.isSource()) return false;
  if (torn.size != target.sourceSize() && torn.size != target.size) return false;

  // The copy runs front to back, and both layouts keep every byte up to the
  // first record table, so a torn input shows them all.
  const uint64_t kept = target.firstTableOffset();
  const std::optional<uint64_t> agreed = firstDifference(input, working, 0, kept);
  if (!agreed) return std::nullopt;
  if (*agreed != kept) return false;
  if (original == nullptr) return true;

  // The original proves it: the target is its conversion, and past the
  // bytes copied the input still holds it.
  if (!convertsToWorking) return false;
  const std::optional<uint64_t> copied =
      firstDifference(input, working, kept, std::min(torn.size, target.size));
  if (!copied) return std::nullopt;
  return sameFrom(input, *original, *copied);
}

}  // namespace brennick
