// What a scenario file is, told from the few words its layout is built on,
// read through its handle: a version-44 source or a version-40 target.
#ifndef BRENNICK_SCENARIO_SCENARIO_CHECK_H_
#define BRENNICK_SCENARIO_SCENARIO_CHECK_H_

#include <cstdint>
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
};

enum class LayoutRead { kRead, kTooShort, kFailed };

// Reads the layout of `file`; kTooShort when the file ends before the
// grid header's words.
LayoutRead readLayout(ReadableFile& file, ScenarioLayout* layout);

}  // namespace brennick

#endif  // BRENNICK_SCENARIO_SCENARIO_CHECK_H_
