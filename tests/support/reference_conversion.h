// The conversion and the label-list rewrite written the plain way, over a
// whole file in memory: the conversion straight from the byte correspondence
// between the two layouts, the rewrite from the rules for pieces and marks.
// Tests and fuzz targets hold the streaming code against them.
#ifndef BRENNICK_TESTS_SUPPORT_REFERENCE_CONVERSION_H_
#define BRENNICK_TESTS_SUPPORT_REFERENCE_CONVERSION_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace brennick {

// The values of a version-44 scenario that the conversion interprets.
struct ReferenceLayout {
  uint64_t tableACount = 0;
  uint64_t tableBCount = 0;
  uint64_t gridWidth = 0;
  uint64_t gridHeight = 0;
  uint64_t variableLength = 0;
  uint64_t fileSize = 0;
};

// The layout, or nothing when `source` is not a version-44 scenario that
// holds what its counts and grid words claim.
std::optional<ReferenceLayout> referenceLayout(const std::string& source);

// The target, or nothing when `source` is not such a scenario.
std::optional<std::string> referenceConvert(const std::string& source);

struct ReferenceRewrite {
  std::string disk;                 // the rewritten list as stored
  std::optional<size_t> markerEnd;  // where the end marker ends in the input
};

// The label list `raw`, as it lies on disk, rewritten.
ReferenceRewrite referenceRewrite(const std::string& raw);

}  // namespace brennick

#endif  // BRENNICK_TESTS_SUPPORT_REFERENCE_CONVERSION_H_
