// The scale of a monitor, the crisp variant's name and scaled sides.
#include "window/hidpi.h"

#include <gtest/gtest.h>

#include <cmath>

namespace intro {
namespace {

TEST(MonitorScale, IsTheResolutionOverNinetySix) {
  struct Case {
    double dpi;
    double scale;
  };
  const Case cases[] = {{96, 1.0}, {144, 1.5}, {192, 2.0}, {72, 0.75}, {0, 1.0}, {-96, 1.0}, {NAN, 1.0}, {INFINITY, 1.0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(MonitorScale(c.dpi), c.scale) << c.dpi;
}

TEST(CrispVariantPath, PutsTheMarkBeforeTheExtension) {
  struct Case {
    const char* path;
    const char* variant;
  };
  const Case cases[] = {
      {"logo.png", "logo@2x.png"},
      {"/opt/app/logo.png", "/opt/app/logo@2x.png"},
      {"C:\\app\\logo.bmp", "C:\\app\\logo@2x.bmp"},
      {"art/logo.tar.png", "art/logo.tar@2x.png"},
      {"art/logo", "art/logo@2x"},
      {"a.b/logo", "a.b/logo@2x"},
      {"a.b\\logo", "a.b\\logo@2x"},
      {"art/.hidden", "art/.hidden@2x"},
  };
  for (const Case& c : cases) EXPECT_EQ(CrispVariantPath(c.path), c.variant) << c.path;
}

TEST(ScaledSide, RoundsAndStaysPositive) {
  struct Case {
    std::int32_t px;
    double scale;
    std::int32_t side;
  };
  const Case cases[] = {{210, 1.0, 210}, {210, 2.0, 420}, {210, 1.5, 315}, {117, 1.5, 176},
                        {1, 0.25, 1},    {0, 2.0, 1},     {2147483647, 2.0, 2147483647}};
  for (const Case& c : cases) EXPECT_EQ(ScaledSide(c.px, c.scale), c.side) << c.px << " at " << c.scale;
}

}  // namespace
}  // namespace intro
