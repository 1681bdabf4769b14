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

namespace {

// Whether every byte of the target `working` whose source byte lies at or
// behind `copied` in `input` is that byte: what a copy over the source
// that stopped at `copied` has left of the source still converts to the
// target. Only the bytes past the first record table move.
std::optional<bool> holdsItsSource(ReadableFile& input, ReadableFile& working,
                                   const ScenarioLayout& target, uint64_t inputSize,
                                   uint64_t copied) {
  struct Run {
    uint64_t target;
    uint64_t source;
    uint64_t length;
  };
  const uint64_t tables = target.firstTableOffset();
  const uint64_t a = target.tableACount;
  const uint64_t b = target.tableBCount;
  InputStream in(input);
  InputStream out(working);
  std::vector<char> held(fmt::kTailSize);
  std::vector<char> expected(fmt::kTailSize);
  auto matches = [&](const Run& run) {
    // The part of the run whose source bytes the copy has not reached.
    const uint64_t skip = copied > run.source ? copied - run.source : 0;
    if (skip >= run.length) return true;
    const uint64_t source = run.source + skip;
    const uint64_t length = std::min({run.length - skip, inputSize - std::min(inputSize, source),
                                      target.size - std::min(target.size, run.target + skip)});
    const auto n = static_cast<size_t>(length);
    return in.seek(source) && out.seek(run.target + skip) && in.read(held.data(), n) == n &&
           out.read(expected.data(), n) == n &&
           std::equal(held.begin(), held.begin() + static_cast<ptrdiff_t>(n), expected.begin());
  };
  for (uint64_t k = 0; k < a; ++k) {
    if (!matches({tables + uint64_t{fmt::kTableARecordTargetSize} * k,
                  tables + uint64_t{fmt::kTableARecordSize} * k, fmt::kTableARecordTargetSize})) {
      return in.failed() || out.failed() ? std::nullopt : std::optional<bool>(false);
    }
  }
  const uint64_t targetB = tables + uint64_t{fmt::kTableARecordTargetSize} * a;
  const uint64_t sourceB = tables + uint64_t{fmt::kTableARecordSize} * a;
  for (uint64_t k = 0; k < b; ++k) {
    if (!matches({targetB + uint64_t{fmt::kTableBRecordTargetSize} * k,
                  sourceB + uint64_t{fmt::kTableBRecordSize} * k, fmt::kTableBRecordTargetSize})) {
      return in.failed() || out.failed() ? std::nullopt : std::optional<bool>(false);
    }
  }
  // The target's last two bytes come from no source byte.
  const Run tail{targetB + uint64_t{fmt::kTableBRecordTargetSize} * b,
                 sourceB + uint64_t{fmt::kTableBRecordSize} * b, fmt::kTailSize};
  if (!matches(tail))
    return in.failed() || out.failed() ? std::nullopt : std::optional<bool>(false);
  return true;
}

}  // namespace

std::optional<bool> isTornReplace(ReadableFile& input, ReadableFile& working,
                                  ReadableFile* original,
                                  const std::function<bool()>& convertsToWorking) {
  ScenarioLayout target;
  const LayoutRead readTarget = readLayout(working, &target);
  if (readTarget == LayoutRead::kFailed) return std::nullopt;
  if (readTarget == LayoutRead::kTooShort || !target.isTarget()) return false;

  ScenarioLayout torn;
  const LayoutRead readTorn = readLayout(input, &torn);
  if (readTorn == LayoutRead::kFailed) return std::nullopt;
  if (readTorn == LayoutRead::kTooShort || torn.isSource()) return false;
  // A copy front to back over the source leaves the source's size, or a
  // size between it and the target's where the target is the longer; only
  // the cut to length after a complete copy gives the target's.
  const uint64_t sourceSize = target.sourceSize();
  if (torn.size != sourceSize && !(torn.size > sourceSize && torn.size < target.size)) {
    return false;
  }

  // The copy runs front to back, and both layouts keep every byte up to the
  // first record table, so a torn input shows them all.
  const uint64_t kept = target.firstTableOffset();
  const std::optional<uint64_t> agreed = firstDifference(input, working, 0, kept);
  if (!agreed) return std::nullopt;
  if (*agreed != kept) return false;
  const std::optional<uint64_t> copied =
      firstDifference(input, working, kept, std::min(torn.size, target.size));
  if (!copied) return std::nullopt;
  if (original == nullptr) {
    // What the copy left of the source must still convert to the target.
    return holdsItsSource(input, working, target, torn.size, *copied);
  }

  // The original proves it: the target is its conversion, and past the
  // bytes copied the input still holds it.
  if (!convertsToWorking()) return false;
  return sameFrom(input, *original, *copied);
}

}  // namespace brennick
