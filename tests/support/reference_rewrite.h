// The label list's reading and rewrite written the plain way, from the rules
// for pieces and marks, over a whole list in memory, a byte at a time.
// Tests and fuzz targets hold the streaming reader and rewrite against it.
#ifndef BRENNICK_TESTS_SUPPORT_REFERENCE_REWRITE_H_
#define BRENNICK_TESTS_SUPPORT_REFERENCE_REWRITE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace brennick {

struct ReferencePiece {
  std::string text;  // as read: CR LF is "\n"
  size_t rawEnd;     // where its bytes end in the input
};

// The pieces of at most `capacity` characters that reading `raw`, the list
// as it lies on disk, delivers.
std::vector<ReferencePiece> referencePieces(const std::string& raw, size_t capacity);

struct ReferenceRewrite {
  std::string disk;                 // the rewritten list as stored
  std::optional<size_t> markerEnd;  // where the end marker ends in the input
};

// The label list `raw`, as it lies on disk, rewritten.
ReferenceRewrite referenceRewrite(const std::string& raw);

}  // namespace brennick

#endif  // BRENNICK_TESTS_SUPPORT_REFERENCE_REWRITE_H_
