// Scenario fixtures in one line, and the scenario most tests use where its
// values do not matter: three table-A records, two table-B records, a grid
// of 4 × 3 and a variable block of 300 bytes.
#ifndef BRENNICK_TESTS_SUPPORT_FIXTURES_H_
#define BRENNICK_TESTS_SUPPORT_FIXTURES_H_

#include <cstdint>
#include <string>

#include "scenario_fixture.h"

namespace brennick {

// The values in the order mkscenario takes them.
ScenarioFixture scenarioFixture(uint16_t tableACount, uint16_t tableBCount, uint16_t widthWord,
                                uint16_t heightWord, uint64_t variableLength, uint64_t seed = 1);

ScenarioFixture smallFixture(uint64_t seed = 1, uint64_t variableLength = 300);

std::string smallScenario(uint64_t seed = 1, uint64_t variableLength = 300);

}  // namespace brennick

#endif  // BRENNICK_TESTS_SUPPORT_FIXTURES_H_
