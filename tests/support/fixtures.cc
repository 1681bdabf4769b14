/*
 * Fills scenario fixtures from positional values; smallScenario hands what smallFixture returns to
 * makeScenario.
 */
#include "fixtures.h"

namespace brennick {

ScenarioFixture scenarioFixture(uint16_t tableACount, uint16_t tableBCount, uint16_t widthWord,
                                uint16_t heightWord, uint64_t variableLength, uint64_t seed) {
  ScenarioFixture fixture;
  fixture.tableACount = tableACount;
  fixture.tableBCount = tableBCount;
  fixture.widthWord = widthWord;
  fixture.heightWord = heightWord;
  fixture.variableLength = variableLength;
  fixture.seed = seed;
  return fixture;
}

ScenarioFixture smallFixture(uint64_t seed, uint64_t variableLength) {
  // The width word is twice the number of columns, so 8 gives the 4 of the 4 × 3 grid, while the
  // height word is the row count itself.
  return scenarioFixture(3, 2, 8, 3, variableLength, seed);
}

std::string smallScenario(uint64_t seed, uint64_t variableLength) {
  return makeScenario(smallFixture(seed, variableLength));
}

}  // namespace brennick
