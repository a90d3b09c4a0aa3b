// The screen in twips and pixels, the announced resolution, the monitor chosen,
// and picture pixels in a visual's format.
#include <gtest/gtest.h>

#include <cmath>

#include "pixels/pixel_format.h"
#include "pixels/screen.h"

namespace intro::pixels {
namespace {

TEST(X11ScreenUnits, TwipsRoundToTheNearestPixel) {
  struct Case {
    double twips;
    double dpi;
    std::int32_t position;
    std::int32_t size;
  };
  const Case cases[] = {
      {5415, 96, 361, 361},                  // the window's design size
      {3000, 96, 200, 200},  {7, 96, 0, 1},  // 0.47 pixel: a size is at least one pixel
      {8, 96, 1, 1},                         // 0.53 pixel
      {-112.5, 96, -8, 1},                   // half a pixel away from zero
      {-7000, 96, -467, 1},                  // a picture larger than the screen
      {1440, 144, 144, 144}, {1440, 120, 120, 120}, {1e9, 96, 32767, 32767},  // X coordinates are 16-bit
      {-1e9, 96, -32768, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TwipsToPixels(c.twips, c.dpi), c.position) << c.twips << " at " << c.dpi;
    EXPECT_EQ(TwipsToSize(c.twips, c.dpi), c.size) << c.twips << " at " << c.dpi;
  }
  EXPECT_FLOAT_EQ(PixelsToTwips(361, 96), 5415);
  EXPECT_FLOAT_EQ(PixelsToTwips(1280, 96), 19200);
  EXPECT_FLOAT_EQ(PixelsToTwips(144, 144), 1440);
}

TEST(X11ScreenUnits, ResolutionIsReadFromTheXftDpiValue) {
  const std::pair<const char*, double> read[] = {{"96", 96}, {"120.5", 120.5}, {" 144", 144}, {"192\t", 192}};
  for (const auto& [text, dpi] : read) {
    const auto parsed = ParseDpi(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_DOUBLE_EQ(*parsed, dpi) << text;
  }
  const char* refused[] = {"", "abc", "96dpi", "0", "-96", "1", "1e9", "nan", "inf"};
  for (const char* text : refused) EXPECT_FALSE(ParseDpi(text).has_value()) << text;
}

TEST(X11ScreenUnits, CentresOnThePrimaryMonitorElseTheFirstElseTheScreen) {
  const MonitorRect screen{0, 0, 3200, 1200, false};
  const MonitorRect left{0, 0, 1920, 1200, false};
  const MonitorRect right{1920, 100, 1280, 1024, false};
  MonitorRect primaryRight = right;
  primaryRight.primary = true;

  EXPECT_EQ(PrimaryOf({left, primaryRight}, screen).x, 1920);
  EXPECT_EQ(PrimaryOf({left, primaryRight}, screen).y, 100);
  EXPECT_EQ(PrimaryOf({left, right}, screen).width, 1920);
  EXPECT_EQ(PrimaryOf({}, screen).width, 3200);
}

TEST(X11PixelFormat, PicturePixelsTakeTheVisualsLayout) {
  struct Case {
    VisualFormat format;
    std::uint32_t rgb;
    std::uint32_t pixel;
  };
  const VisualFormat rgb24{0xFF0000, 0x00FF00, 0x0000FF, 24};
  const VisualFormat argb32{0xFF0000, 0x00FF00, 0x0000FF, 32};
  const VisualFormat bgr24{0x0000FF, 0x00FF00, 0xFF0000, 24};
  const VisualFormat rgb565{0xF800, 0x07E0, 0x001F, 16};
  const VisualFormat rgb30{0x3FF00000, 0x000FFC00, 0x000003FF, 30};
  const Case cases[] = {
      {rgb24, 0x123456, 0x123456},    {rgb24, 0xC0C0C0, 0xC0C0C0},
      {argb32, 0x123456, 0xFF123456},  // the alpha bits are set: opaque under a compositor
      {bgr24, 0x123456, 0x563412},    {rgb565, 0xFF00FF, 0xF81F},
      {rgb565, 0xC0C0C0, 0xC618},     {rgb565, 0xFFFFFF, 0xFFFF},
      {rgb30, 0xFF0000, 0x3FC00000},
  };
  for (const Case& c : cases) EXPECT_EQ(ToVisualPixel(c.rgb, c.format), c.pixel) << std::hex << c.rgb;
}

}  // namespace
}  // namespace intro::pixels
