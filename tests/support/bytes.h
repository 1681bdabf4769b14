// Byte strings for tests: a pattern without short periods, and scenario
// words put in place.
#ifndef BRENNICK_TESTS_SUPPORT_BYTES_H_
#define BRENNICK_TESTS_SUPPORT_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace brennick {

// `n` pseudo-random bytes from `seed`: no two offsets a fixed distance apart
// agree throughout, so a byte copied to the wrong place shows.
std::string pattern(size_t n, uint64_t seed = 1);

// Stores `word` little-endian at `offset`, which must lie inside `bytes`.
void putWord(std::string* bytes, size_t offset, uint16_t word);

// `bytes` with `word` (little-endian) or `value` at `offset`.
std::string withWord(std::string bytes, size_t offset, uint16_t word);
std::string withByte(std::string bytes, size_t offset, char value);

// `over`, with the first `k` bytes of `copy` written over it: a replace by
// `copy` that was cut off after `k` bytes. The file keeps its size unless
// the copy went past it.
std::string torn(const std::string& copy, const std::string& over, size_t k);

}  // namespace brennick

#endif  // BRENNICK_TESTS_SUPPORT_BYTES_H_
