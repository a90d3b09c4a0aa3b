// The scale of a monitor and the crisp variant's name.
#include "rules/hidpi.h"

#include <gtest/gtest.h>

#include <cmath>

namespace intro {
namespace {

TEST(MonitorScale, IsTheResolutionOverNinetySix) {
  struct Case {
    double dpi;
    double scale;
  };
  // Zero, negative, NaN and infinite resolutions must all fall back to 1.0, but 72 gives 72 / 96 =
  // 0.75: a scale below 1 is not raised to 1.
  const Case cases[] = {{96, 1.0}, {144, 1.5}, {192, 2.0}, {72, 0.75}, {0, 1.0}, {-96, 1.0}, {NAN, 1.0}, {INFINITY, 1.0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(MonitorScale(c.dpi), c.scale) << c.dpi;
}

TEST(CrispVariantPath, PutsTheMarkBeforeTheExtension) {
  struct Case {
    const char* path;
    const char* variant;
  };
  // The last dot of the file name decides, so logo.tar.png keeps .tar before the mark. A dot in a
  // directory (a.b, before either kind of slash) or at the start of the name begins no extension,
  // and the mark then goes at the end.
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

}  // namespace
}  // namespace intro
