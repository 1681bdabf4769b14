// The banner shows the project's version, as CMakeLists.txt sets it.
#include <gtest/gtest.h>

#include <string>

#include "driver/messages.h"

namespace brennick {
namespace {

TEST(VersionTest, BannerBeginsWithTheProjectVersion) {
  const std::string firstLine = "Brennick V" BRENNICK_PROJECT_VERSION "\n";
  EXPECT_EQ(std::string(messages::kBanner).substr(0, firstLine.size()), firstLine);
}

}  // namespace
}  // namespace brennick
