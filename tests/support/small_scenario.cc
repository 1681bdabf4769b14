/*
 * Fills in a fixture with fixed counts and grid words, leaving seed and variable length to the
 * caller, and has makeScenario build its bytes.
 */
#include "small_scenario.h"

namespace brennick {

ScenarioFixture smallFixture(uint64_t seed, uint64_t variableLength) {
  ScenarioFixture fixture;
  fixture.tableACount = 3;
  fixture.tableBCount = 2;
  fixture.widthWord = 8;
  fixture.heightWord = 3;
  fixture.variableLength = variableLength;
  fixture.seed = seed;
  return fixture;
}

std::string smallScenario(uint64_t seed, uint64_t variableLength) {
  return makeScenario(smallFixture(seed, variableLength));
}

}  // namespace brennick
