// The bundled example is a synthetic scenario from the fixture generator.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "reference_conversion.h"
#include "scenario_fixture.h"

namespace brennick {
namespace {

std::string readExample(const std::string& name) {
  std::ifstream in(std::string(BRENNICK_EXAMPLES_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(ExampleTest, BundledScenarioIsTheGeneratorsOutput) {
  // mkscenario 3 2 8 3 64 2026 examples/maps/war1.scn
  ScenarioFixture fixture;
  fixture.tableACount = 3;
  fixture.tableBCount = 2;
  fixture.widthWord = 8;
  fixture.heightWord = 3;
  fixture.variableLength = 64;
  fixture.seed = 2026;
  const std::string example = readExample("maps/war1.scn");
  EXPECT_EQ(example, makeScenario(fixture));
  EXPECT_TRUE(referenceConvert(example).has_value());
}

}  // namespace
}  // namespace brennick
