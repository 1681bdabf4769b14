// Synthetic version-44 scenarios for tests, examples and benchmarks: every
// byte is pseudo-random from a seed except the six values the converter
// interprets.
#ifndef BRENNICK_TOOLS_MKSCENARIO_SCENARIO_FIXTURE_H_
#define BRENNICK_TOOLS_MKSCENARIO_SCENARIO_FIXTURE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace brennick {

struct ScenarioFixture {
  uint16_t tableACount = 0;
  uint16_t tableBCount = 0;
  uint16_t widthWord = 0;  // the grid width is half of it
  uint16_t heightWord = 0;
  uint64_t variableLength = 0;
  uint64_t seed = 1;
  uint16_t versionWord = 44;  // only its low byte marks a source
};

// The size of the file the fixture describes.
uint64_t fixtureSize(const ScenarioFixture& fixture);

// Hands the file to `sink` in order, in pieces of at most 1 MiB.
void writeScenario(const ScenarioFixture& fixture,
                   const std::function<void(const char* data, size_t n)>& sink);

std::string makeScenario(const ScenarioFixture& fixture);

}  // namespace brennick

#endif  // BRENNICK_TOOLS_MKSCENARIO_SCENARIO_FIXTURE_H_
