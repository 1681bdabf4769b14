/*
 * Generates a scenario chunk by chunk from a seed, so that a large one needs little memory.
 * writeScenario fills a chunk with pseudo-random bytes, lays the fixture's words over them and
 * hands it to the sink; makeScenario collects the same chunks in a string.
 */
#include "scenario_fixture.h"

#include <algorithm>
#include <vector>

namespace brennick {
namespace {

constexpr uint64_t kFixedPart = 16679;

uint64_t nextRandom(uint64_t& state) {
  // splitmix64
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Writes the word low byte first, skipping bytes outside this chunk, so it can be called for every
// chunk.
void putWord(std::vector<char>& chunk, uint64_t chunkStart, uint64_t offset, uint16_t word) {
  for (uint64_t i = 0; i < 2; ++i) {
    const uint64_t at = offset + i;
    if (at >= chunkStart && at < chunkStart + chunk.size()) {
      chunk[at - chunkStart] = static_cast<char>((word >> (8 * i)) & 0xFF);
    }
  }
}

}  // namespace

uint64_t fixtureSize(const ScenarioFixture& f) {
  // The ULL factors make the products 64-bit; 13 times the largest grid wouldn't fit in 32 bits.
  return kFixedPart + 13ULL * (f.widthWord / 2) * f.heightWord + f.variableLength +
         32ULL * f.tableACount + 88ULL * f.tableBCount;
}

void writeScenario(const ScenarioFixture& f,
                   const std::function<void(const char* data, size_t n)>& sink) {
  const uint64_t size = fixtureSize(f);
  uint64_t state = f.seed;
  std::vector<char> chunk;
  for (uint64_t start = 0; start < size; start += chunk.size()) {
    // A full chunk is a multiple of 8, so only the file's last draw can be cut short.
    chunk.resize(static_cast<size_t>(std::min<uint64_t>(size - start, 1 << 20)));
    for (size_t i = 0; i < chunk.size(); i += 8) {
      const uint64_t r = nextRandom(state);
      for (size_t j = 0; j < 8 && i + j < chunk.size(); ++j) {
        chunk[i + j] = static_cast<char>((r >> (8 * j)) & 0xFF);
      }
    }
    // The words go in after the random fill, which would overwrite them.
    putWord(chunk, start, 10, f.versionWord);
    putWord(chunk, start, 58, f.tableACount);
    putWord(chunk, start, 60, f.tableBCount);
    putWord(chunk, start, 13702, f.widthWord);
    putWord(chunk, start, 13704, f.heightWord);
    sink(chunk.data(), chunk.size());
  }
}

std::string makeScenario(const ScenarioFixture& fixture) {
  std::string file;
  file.reserve(static_cast<size_t>(fixtureSize(fixture)));
  writeScenario(fixture, [&file](const char* data, size_t n) { file.append(data, n); });
  return file;
}

}  // namespace brennick
