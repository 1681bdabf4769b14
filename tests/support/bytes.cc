/*
 * Builds byte strings for tests: a repeatable pseudo-random pattern, copies with one word or byte
 * changed, and the mix that a cut-off overwrite leaves.
 */
#include "bytes.h"

namespace brennick {

std::string pattern(size_t n, uint64_t seed) {
  std::string bytes(n, '\0');
  // Without the + 1, seed 0 would give a zero state, which xorshift never leaves, and each byte
  // would be 0.
  uint64_t state = seed * 0x9E3779B97F4A7C15u + 1;
  for (size_t i = 0; i < n; ++i) {
    // xorshift64*: one step per byte, its top byte kept.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    bytes[i] = static_cast<char>((state * 0x2545F4914F6CDD1Du) >> 56);
  }
  return bytes;
}

void putWord(std::string* bytes, size_t offset, uint16_t word) {
  (*bytes)[offset] = static_cast<char>(word & 0xFF);
  (*bytes)[offset + 1] = static_cast<char>(word >> 8);
}

std::string withWord(std::string bytes, size_t offset, uint16_t word) {
  putWord(&bytes, offset, word);
  return bytes;
}

std::string withByte(std::string bytes, size_t offset, char value) {
  bytes[offset] = value;
  return bytes;
}

std::string torn(const std::string& copy, const std::string& over, size_t k) {
  // substr throws when k is past the end, hence the test. With copy "abcdef" over "xyz", k = 2
  // gives "abz" and k = 5 gives "abcde".
  return copy.substr(0, k) + (k < over.size() ? over.substr(k) : "");
}

}  // namespace brennick
