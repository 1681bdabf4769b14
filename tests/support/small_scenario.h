// The scenario most tests use where its values do not matter: three table-A
// records, two table-B records, a grid of 4 × 3 and a variable block of 300
// bytes.
#ifndef BRENNICK_TESTS_SUPPORT_SMALL_SCENARIO_H_
#define BRENNICK_TESTS_SUPPORT_SMALL_SCENARIO_H_

#include <cstdint>
#include <string>

#include "scenario_fixture.h"

namespace brennick {

ScenarioFixture smallFixture(uint64_t seed = 1, uint64_t variableLength = 300);

std::string smallScenario(uint64_t seed = 1, uint64_t variableLength = 300);

}  // namespace brennick

#endif  // BRENNICK_TESTS_SUPPORT_SMALL_SCENARIO_H_
