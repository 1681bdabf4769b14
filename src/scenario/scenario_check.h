// What a scenario file is, told from the few words its layout is built on,
// read through its handle: a version-44 source, a version-40 target, or a
// source that a replace by its target was cut off in.
#ifndef BRENNICK_SCENARIO_SCENARIO_CHECK_H_
#define BRENNICK_SCENARIO_SCENARIO_CHECK_H_

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/disk.h"

namespace brennick {

// The layout words of a scenario file and its size.
struct ScenarioLayout {
  uint16_t versionWord = 0;
  uint16_t tableACount = 0;
  uint16_t tableBCount = 0;
  uint16_t widthWord = 0;
  uint16_t heightWord = 0;
  uint64_t size = 0;

  // The bytes of the grid: 13 for each of its W · H cells.
  uint64_t gridSize() const;
  // A version-44 source: version byte 44, and a size that holds every
  // block its counts and grid words claim.
  bool isSource() const;
  // A version-40 target: version word 40, and a size that holds every
  // block its counts and grid words claim.
  bool isTarget() const;
  // For a target: the size of the source it was converted from, and the
  // offset of its first record table, up to which both keep every byte.
  uint64_t sourceSize() const;
  uint64_t firstTableOffset() const;
};

enum class LayoutRead { kRead, kTooShort, kFailed };

// Reads the layout of `file`; kTooShort when the file ends before the
// grid header's words.
LayoutRead readLayout(ReadableFile& file, ScenarioLayout* layout);

// Whether `input` is a source over which a replace by the target `working`
// was cut off: `working` is a complete target; `input` holds the target's
// bytes up to the first record table, has the size a copy front to back
// over the source leaves, and is no valid source; past the bytes that agree
// with `working` it still holds source bytes that convert to it. With
// `original` (the source, kept beside it), the source converts to
// `working` (`convertsToWorking`, asked only once the cheaper tests pass)
// and `input` holds the source's bytes from where it stops agreeing with
// `working`. Nothing when a read failed.
std::optional<bool> isTornReplace(ReadableFile& input, ReadableFile& working,
                                  ReadableFile* original,
                                  const std::function<bool()>& convertsToWorking);
inline std::optional<bool> isTornReplace(ReadableFile& input, ReadableFile& working,
                                         ReadableFile* original, bool convertsToWorking) {
  return isTornReplace(input, working, original, [=] { return convertsToWorking; });
}

}  // namespace brennick

#endif  // BRENNICK_SCENARIO_SCENARIO_CHECK_H_
