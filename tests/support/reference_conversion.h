// The conversion written the plain way, straight from the byte
// correspondence between the two layouts, over a whole file in memory.
// Tests and fuzz targets hold the streaming converter against it.
#ifndef BRENNICK_TESTS_SUPPORT_REFERENCE_CONVERSION_H_
#define BRENNICK_TESTS_SUPPORT_REFERENCE_CONVERSION_H_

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
}  // namespace brennick

#endif  // BRENNICK_TESTS_SUPPORT_REFERENCE_CONVERSION_H_
