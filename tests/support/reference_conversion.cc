/*
 * Rebuilds a scenario held whole in memory in the target layout. referenceConvert goes through
 * referenceLayout first: the size check there keeps its offsets, counted back from the end of the
 * file, from wrapping below zero.
 */
#include "reference_conversion.h"

namespace brennick {
namespace {

uint64_t word(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}

}  // namespace

std::optional<ReferenceLayout> referenceLayout(const std::string& source) {
  // 13706 is the end of the last word read below, at 13704, so no index passes the end.
  if (source.size() < 13706 || static_cast<unsigned char>(source[10]) != 44) return std::nullopt;
  ReferenceLayout layout;
  layout.tableACount = word(source, 58);
  layout.tableBCount = word(source, 60);
  layout.gridWidth = word(source, 13702) / 2;
  layout.gridHeight = word(source, 13704);
  layout.fileSize = source.size();
  const uint64_t fixed = 16679 + 13 * layout.gridWidth * layout.gridHeight +
                         32 * layout.tableACount + 88 * layout.tableBCount;
  if (source.size() < fixed) return std::nullopt;
  layout.variableLength = source.size() - fixed;
  return layout;
}

std::optional<std::string> referenceConvert(const std::string& source) {
  const std::optional<ReferenceLayout> layout = referenceLayout(source);
  if (!layout) return std::nullopt;
  const uint64_t a = layout->tableACount;
  const uint64_t b = layout->tableBCount;
  // Where table A starts. With 3 and 2 records in 17407 bytes: 17407 - 96 - 176 - 1939 = 15196.
  const uint64_t p = source.size() - 32 * a - 88 * b - 1939;

  std::string target = source.substr(0, p);
  target[10] = 0x28;
  target[11] = 0x00;
  // Each 32-byte record keeps its first 26 bytes.
  for (uint64_t k = 0; k < a; ++k) target += source.substr(p + 32 * k, 26);
  for (uint64_t k = 0; k < b; ++k) target += source.substr(p + 32 * a + 88 * k, 84);
  target += source.substr(p + 32 * a + 88 * b, 1939);
  target += std::string(2, '\0');
  return target;
}

}  // namespace brennick
