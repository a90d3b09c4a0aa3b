// A fade where the compositor blends the splash over the screen: the splash's own
// premultiplied pixels, every byte (alpha too) times the level, rounded to the nearest.
#include <gtest/gtest.h>

#include <vector>

#include "pixels/blend.h"

namespace intro::pixels {
namespace {

TEST(WaylandFade, EveryByteTimesTheLevel) {
  struct Case {
    std::uint32_t pixel;
    std::uint8_t level;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {0xFF804020, 255, 0xFF804020},  // full opacity: the pixel as it is
      {0xFF804020, 0, 0x00000000},    // none: clear, alpha and all
      {0xFF804020, 128, 0x80402010},  // 64.25 -> 64, 32.13 -> 32, 16.06 -> 16
      {0x80402010, 51, 0x1A0D0603},   // a premultiplied pixel stays premultiplied: 25.6, 12.8, 6.4, 3.2
      {0x00000000, 200, 0x00000000},  // a clear pixel stays clear
  };
  for (const Case& c : cases) {
    std::uint32_t out = 0;
    FadePremultipliedPixels(&c.pixel, &out, 1, c.level);
    EXPECT_EQ(out, c.expected) << std::hex << c.pixel << " at " << std::dec << int{c.level};
  }
}

TEST(WaylandFade, EveryByteValueAndLevelRoundsAsTheBlendDoes) {
  // Each byte as BlendChannel blends it over black, the program's one rounding, in
  // every lane of a run long enough for the vector loop and its tail.
  std::vector<std::uint32_t> pixels;
  for (std::uint32_t v = 0; v < 256; ++v)
    pixels.push_back(v << 24 | (255 - v) << 16 | (v ^ 0x5A) << 8 | (v * 7 & 0xFF));
  pixels.push_back(0xFFFFFFFF);
  std::vector<std::uint32_t> out(pixels.size());
  for (unsigned level = 0; level < 256; ++level) {
    FadePremultipliedPixels(pixels.data(), out.data(), pixels.size(), static_cast<std::uint8_t>(level));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      std::uint32_t expected = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const auto byte = static_cast<std::uint8_t>(pixels[i] >> shift);
        expected |= std::uint32_t{BlendChannel(byte, 0, static_cast<std::uint8_t>(level))} << shift;
      }
      ASSERT_EQ(out[i], expected) << "pixel " << i << " at level " << level;
    }
  }
}

}  // namespace
}  // namespace intro::pixels
