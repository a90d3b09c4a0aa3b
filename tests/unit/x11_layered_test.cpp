// The layered attributes in X terms: opacity values, the colour-key shape mask, and
// for pictures with alpha the mask of the pixels that are not fully clear and the key
// colour made clear.
#include <gtest/gtest.h>

#include "pixels/layered.h"

namespace intro::pixels {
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

// A picture with alpha: clear corners, a half-transparent pixel, opaque ones. Only
// the fully clear pixels are cut out; the background beyond the picture as asked.
TEST(X11AlphaMask, CutsOutExactlyTheFullyClearPixels) {
  Picture picture;
  picture.widthPx = 4;
  picture.heightPx = 2;
  picture.hasAlpha = true;
  picture.pixels = {0x00000000, 0x01010000, 0x80400000, 0x00000000,  // clear, faint, half, clear
                    0xFF102030, 0xFFFFFFFF, 0x00000000, 0xFF000000};
  const bool kept[2][4] = {{false, true, true, false}, {true, true, false, true}};
  for (const bool backgroundKept : {true, false}) {
    const ShapeMask mask = BuildAlphaMask(picture, 6, 3, backgroundKept);
    ASSERT_EQ(mask.width, 6);
    ASSERT_EQ(mask.height, 3);
    for (std::int32_t y = 0; y < 3; ++y) {
      for (std::int32_t x = 0; x < 6; ++x) {
        const bool due = x < 4 && y < 2 ? kept[y][x] : backgroundKept;
        EXPECT_EQ(mask.Kept(x, y), due) << x << "," << y << " background kept " << backgroundKept;
      }
    }
  }
}

struct KeyCase {
  std::uint32_t pixel;
  bool hasAlpha;
  bool key;
  const char* why;
};

TEST(X11AlphaMask, KeyPixelsAreTheKeyAtTheirAlpha) {
  const KeyCase cases[] = {
      {0xFFFF00FF, true, true, "opaque magenta"},
      {0x00FF00FF, false, true, "magenta in a picture without alpha, whatever its top byte"},
      {0xFFFF00FE, true, false, "one step from magenta"},
      {0xFFFE00FF, false, false, "one step from magenta, without alpha"},
      {0x80800080, true, true, "half-transparent magenta: 255 x 128 / 255 = 128"},
      {0x807F0080, true, false, "half-transparent, red one step low"},
      {0x00000000, true, false, "fully clear: nothing left to key"},
      {0x01010001, true, true, "the faintest magenta"},
      {0xFF000000, true, false, "opaque black"},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(IsKeyPixel(c.pixel, kMagenta, c.hasAlpha), c.key) << c.why;
}

TEST(X11AlphaMask, ClearingTheKeyMakesAPictureWithAlpha) {
  Picture picture;
  picture.widthPx = 3;
  picture.heightPx = 1;
  picture.pixels = {0x00FF00FF, 0x00123456, 0xFFFF00FF};
  ClearKeyPixels(picture, kMagenta);
  EXPECT_TRUE(picture.hasAlpha);
  // What is not the key says it is opaque, as a picture without alpha is.
  EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{0, 0xFF123456, 0}));

  Picture without;
  without.widthPx = 1;
  without.heightPx = 1;
  without.pixels = {0xFF123456};
  ClearKeyPixels(without, kMagenta);
  EXPECT_FALSE(without.hasAlpha) << "no key pixel, nothing made clear";
  EXPECT_EQ(without.pixels[0], 0xFF123456u);
}

}  // namespace
}  // namespace intro::pixels
