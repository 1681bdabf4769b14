// The bundled example is a synthetic scenario from the fixture generator.
#include <gtest/gtest.h>

#include <filesystem>

#include "reference_conversion.h"
#include "scenario_fixture.h"
#include "scratch.h"

namespace brennick {
namespace {

TEST(ExampleTest, BundledScenarioIsTheGeneratorsOutput) {
  // mkscenario 3 2 8 3 64 2026 examples/maps/war1.scn
  ScenarioFixture fixture;
  fixture.tableACount = 3;
  fixture.tableBCount = 2;
  fixture.widthWord = 8;
  fixture.heightWord = 3;
  fixture.variableLength = 64;
  fixture.seed = 2026;
  const std::string example =
      readFile(std::filesystem::u8path(BRENNICK_EXAMPLES_DIR) / "maps" / "war1.scn");
  EXPECT_EQ(example, makeScenario(fixture));
  EXPECT_TRUE(referenceConvert(example).has_value());
}

}  // namespace
}  // namespace brennick
