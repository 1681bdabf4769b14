// The label-list rewrite written the plain way, from the rules for pieces and
// marks, over a whole list in memory. Tests and fuzz targets hold the
// streaming rewrite against it.
#ifndef BRENNICK_TESTS_SUPPORT_REFERENCE_REWRITE_H_
#define BRENNICK_TESTS_SUPPORT_REFERENCE_REWRITE_H_

#include <cstddef>
#include <optional>
#include <string>

namespace brennick {

struct ReferenceRewrite {
  std::string disk;                 // the rewritten list as stored
  std::optional<size_t> markerEnd;  // where the end marker ends in the input
};

// The label list `raw`, as it lies on disk, rewritten.
ReferenceRewrite referenceRewrite(const std::string& raw);

}  // namespace brennick

#endif  // BRENNICK_TESTS_SUPPORT_REFERENCE_REWRITE_H_
