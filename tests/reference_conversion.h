// The conversion written the plain way, straight from the byte
// correspondence between the two layouts, over a whole file in memory. Tests
// hold the streaming converter against it.
#ifndef BRENNICK_TESTS_REFERENCE_CONVERSION_H_
#define BRENNICK_TESTS_REFERENCE_CONVERSION_H_

#include <cstdint>
#include <optional>
#include <string>

namespace brennick {

inline uint64_t referenceWord(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}

// The target, or nothing when `source` is not a version-44 scenario that
// holds what its counts and grid words claim.
inline std::optional<std::string> referenceConvert(const std::string& source) {
  if (source.size() < 13706 || static_cast<unsigned char>(source[10]) != 44) return std::nullopt;
  const uint64_t a = referenceWord(source, 58);
  const uint64_t b = referenceWord(source, 60);
  const uint64_t w = referenceWord(source, 13702) / 2;
  const uint64_t h = referenceWord(source, 13704);
  const uint64_t claimed = 16679 + 13 * w * h + 32 * a + 88 * b;
  if (source.size() < claimed) return std::nullopt;
  const uint64_t p = source.size() - 32 * a - 88 * b - 1939;

  std::string target = source.substr(0, p);
  target[10] = 0x28;
  target[11] = 0x00;
  for (uint64_t k = 0; k < a; ++k) target += source.substr(p + 32 * k, 26);
  for (uint64_t k = 0; k < b; ++k) target += source.substr(p + 32 * a + 88 * k, 84);
  target += source.substr(p + 32 * a + 88 * b, 1939);
  target += std::string(2, '\0');
  return target;
}

}  // namespace brennick

#endif  // BRENNICK_TESTS_REFERENCE_CONVERSION_H_
