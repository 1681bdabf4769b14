// The bundled example is a synthetic scenario from the fixture generator.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.h"
#include "reference_conversion.h"
#include "scratch.h"

namespace brennick {
namespace {

TEST(ExampleTest, BundledScenarioIsTheGeneratorsOutput) {
  const std::string example =
      readFile(std::filesystem::u8path(BRENNICK_EXAMPLES_DIR) / "maps" / "war1.scn");
  // mkscenario 3 2 8 3 64 2026 examples/maps/war1.scn
  EXPECT_EQ(example, makeScenario(scenarioFixture(3, 2, 8, 3, 64, 2026)));
  EXPECT_TRUE(referenceConvert(example).has_value());
}

}  // namespace
}  // namespace brennick
