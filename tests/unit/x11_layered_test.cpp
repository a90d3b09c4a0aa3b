// The layered attributes in X terms: opacity values and the colour-key shape mask.
#include <gtest/gtest.h>

#include "platform/x11/layered.h"

namespace intro::x11 {
namespace {

constexpr std::uint32_t kMagenta = 0xFF00FF;
constexpr std::uint32_t kGrey = 0xC0C0C0;

// A picture of the given size with a one-pixel magenta frame around colours that
// come close to magenta without being it.
Picture FramedPicture(std::int32_t width, std::int32_t height) {
  const std::uint32_t inner[] = {0xFF00FE, 0xFE00FF, 0xFF01FF, 0x000000, 0xFFFFFF, kGrey};
  Picture picture;
  picture.widthPx = width;
  picture.heightPx = height;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const bool frame = x == 0 || y == 0 || x == width - 1 || y == height - 1;
      picture.pixels.push_back(frame ? kMagenta : inner[(x + y) % std::size(inner)]);
    }
  }
  return picture;
}

bool OnFrame(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  return x < width && y < height && (x == 0 || y == 0 || x == width - 1 || y == height - 1);
}

TEST(X11ColourKeyMask, LeavesOutExactlyTheMagentaFrame) {
  // The window is larger than the picture: beyond it is the grey background, which stays.
  const Picture picture = FramedPicture(7, 5);
  const ShapeMask mask = BuildColourKeyMask(picture, 9, 6, kMagenta, kGrey);
  ASSERT_EQ(mask.width, 9);
  ASSERT_EQ(mask.height, 6);
  ASSERT_EQ(mask.bits.size(), 2u * 6u);  // rows of two bytes
  for (std::int32_t y = 0; y < mask.height; ++y) {
    for (std::int32_t x = 0; x < mask.width; ++x) {
      EXPECT_EQ(mask.Kept(x, y), !OnFrame(x, y, 7, 5)) << x << "," << y;
    }
  }
  // X bitmaps run least significant bit first: the top row keeps only pixels 7 and 8.
  EXPECT_EQ(mask.bits[0], 0x80);
  EXPECT_EQ(mask.bits[1], 0x01);
}

TEST(X11ColourKeyMask, BackgroundOfTheKeyColourIsCutToo) {
  const Picture picture = FramedPicture(4, 4);
  const ShapeMask mask = BuildColourKeyMask(picture, 6, 5, kGrey, kGrey);
  for (std::int32_t y = 0; y < mask.height; ++y) {
    for (std::int32_t x = 0; x < mask.width; ++x) {
      const bool inPicture = x < 4 && y < 4;
      const bool keyColour = inPicture ? picture.pixels[static_cast<std::size_t>(y * 4 + x)] == kGrey : true;
      EXPECT_EQ(mask.Kept(x, y), !keyColour) << x << "," << y;
    }
  }
}

TEST(X11ColourKeyMask, PictureLargerThanTheWindowIsCutToIt) {
  const Picture picture = FramedPicture(10, 8);
  const ShapeMask mask = BuildColourKeyMask(picture, 5, 3, kMagenta, kGrey);
  ASSERT_EQ(mask.bits.size(), 3u);
  for (std::int32_t x = 0; x < 5; ++x) EXPECT_FALSE(mask.Kept(x, 0)) << x;
  EXPECT_FALSE(mask.Kept(0, 1));
  for (std::int32_t x = 1; x < 5; ++x) EXPECT_TRUE(mask.Kept(x, 1)) << x;
}

TEST(X11LayeredAttributes, ColorRefIsBlueGreenRed) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0xFF00FF, 0xFF00FF}, {0x0000FF, 0xFF0000}, {0xFF0000, 0x0000FF}, {0x00FF00, 0x00FF00}, {0x123456, 0x563412},
  };
  for (const auto& [colorRef, rgb] : cases) EXPECT_EQ(RgbOfColorRef(colorRef), rgb) << std::hex << colorRef;
}

TEST(X11LayeredAttributes, OpacityScalesAlphaToTheFullCardinal) {
  const std::pair<int, std::uint32_t> cases[] = {
      {0, 0},
      {1, 0x01010101},
      {5, 84215045},
      {128, 0x80808080},
      {250, 0xFAFAFAFA},
      {254, 0xFEFEFEFE},
      {255, 0xFFFFFFFF},
  };
  for (const auto& [alpha, cardinal] : cases) {
    EXPECT_EQ(OpacityCardinal(static_cast<std::uint8_t>(alpha)), cardinal) << alpha;
  }
}

}  // namespace
}  // namespace intro::x11
