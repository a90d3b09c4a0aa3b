// The program's own opacity on X11: the blend of the window's pixels over the copy
// of the screen, channel by channel, rounded to the nearest; and the screen's pixels
// read back from the visual's layout.
#include <gtest/gtest.h>

#include <vector>

#include "pixels/blend.h"
#include "pixels/pixel_format.h"

namespace intro::pixels {
namespace {

constexpr std::uint32_t kGrey = 0xC0C0C0;

// The blend as arithmetic says it: (over * level + under * (255 - level)) / 255 to
// the nearest whole number, computed with a plain division.
unsigned Rounded(unsigned over, unsigned under, unsigned level) {
  const unsigned twice = 2 * (over * level + under * (255 - level));
  return (twice + 255) / 510;
}

std::uint32_t BlendRgb(std::uint32_t over, std::uint32_t under, std::uint8_t level) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const auto a = static_cast<std::uint8_t>(over >> shift);
    const auto b = static_cast<std::uint8_t>(under >> shift);
    out |= std::uint32_t{BlendChannel(a, b, level)} << shift;
  }
  return out;
}

struct ChannelCase {
  unsigned over;
  unsigned under;
  unsigned level;
  unsigned expected;
};

TEST(X11Blend, ChannelCases) {
  const ChannelCase cases[] = {
      {200, 30, 0, 30},     // level 0 shows the screen
      {200, 30, 255, 200},  // 255 shows the window
      {255, 0, 128, 128},   // 32640 / 255 = 128 exactly
      {0, 255, 128, 127},   // 32385 / 255 = 127 exactly
      {100, 200, 51, 180},  // 45900 / 255 = 180 exactly
      {1, 0, 127, 0},       // 127 / 255 = 0.498: down
      {1, 0, 128, 1},       // 128 / 255 = 0.502: up
      {3, 0, 42, 0},        // 126 / 255 = 0.494: down
      {3, 0, 43, 1},        // 129 / 255 = 0.506: up
      {10, 20, 100, 16},    // 4100 / 255 = 16.08
      {200, 50, 77, 95},    // 24300 / 255 = 95.29
      {255, 255, 5, 255},   // one colour stays itself at every level
      {0, 0, 250, 0},
      {192, 16, 5, 19},  // the grey background over a dark screen at the first step: 4960 / 255 = 19.45
  };
  for (const ChannelCase& c : cases) {
    EXPECT_EQ(BlendChannel(static_cast<std::uint8_t>(c.over), static_cast<std::uint8_t>(c.under),
                           static_cast<std::uint8_t>(c.level)),
              c.expected)
        << c.over << " over " << c.under << " at " << c.level;
  }
}

// The division-free rounding must hold for every input, not just the ones above.
TEST(X11Blend, EveryChannelValueAndLevelRoundsToTheNearest) {
  long wrong = 0;
  for (unsigned level = 0; level <= 255; ++level) {
    for (unsigned over = 0; over <= 255; ++over) {
      for (unsigned under = 0; under <= 255; ++under) {
        const unsigned got = BlendChannel(static_cast<std::uint8_t>(over), static_cast<std::uint8_t>(under),
                                          static_cast<std::uint8_t>(level));
        if (got != Rounded(over, under, level) && wrong++ == 0) {
          ADD_FAILURE() << over << " over " << under << " at " << level << " gives " << got << ", not "
                        << Rounded(over, under, level);
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Runs of every length around the vector width, starting on and off alignment: each
// pixel equals its channels blended one by one, and no byte spills into the next.
TEST(X11Blend, PixelRunsBlendEachChannelOnItsOwn) {
  constexpr std::size_t kLongest = 70;
  std::vector<std::uint32_t> over(kLongest + 1);
  std::vector<std::uint32_t> under(kLongest + 1);
  for (std::size_t i = 0; i <= kLongest; ++i) {
    // Neighbouring channels far apart, so a carry from one into the next shows.
    over[i] = static_cast<std::uint32_t>(0xFF00FF00u ^ (i * 0x01030507u));
    under[i] = static_cast<std::uint32_t>(0x00FF00FFu ^ (i * 0x0B0D1113u));
  }
  const std::uint8_t levels[] = {0, 1, 5, 127, 128, 250, 254, 255};
  const std::size_t counts[] = {1, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 69};
  constexpr std::uint32_t kUntouched = 0x5A5A5A5A;
  for (const std::uint8_t level : levels) {
    for (const std::size_t count : counts) {
      for (const std::size_t start : {std::size_t{0}, std::size_t{1}}) {
        std::vector<std::uint32_t> out(kLongest + 2, kUntouched);
        BlendPixels(over.data() + start, under.data() + start, out.data() + start, count, level);
        for (std::size_t i = 0; i < out.size(); ++i) {
          const bool inRun = i >= start && i < start + count;
          const std::uint32_t expected = inRun ? BlendRgb(over[i], under[i], level) : kUntouched;
          ASSERT_EQ(out[i], expected) << "level " << int{level} << ", " << count << " pixels from " << start
                                      << ", pixel " << i;
        }
      }
    }
  }
}

// A window of 5 x 4 pixels over a copy of the screen, with the picture given per case.
class X11BlendRows : public ::testing::Test {
 protected:
  static constexpr std::int32_t kWidth = 5;
  static constexpr std::int32_t kHeight = 4;

  X11BlendRows() {
    for (std::int32_t i = 0; i < kWidth * kHeight; ++i) under_.push_back(0x102030u + static_cast<std::uint32_t>(i));
  }

  static Picture MakePicture(std::int32_t width, std::int32_t height) {
    Picture picture;
    picture.widthPx = width;
    picture.heightPx = height;
    for (std::int32_t i = 0; i < width * height; ++i)
      picture.pixels.push_back(0xF08000u + static_cast<std::uint32_t>(i) * 0x010305u);
    return picture;
  }

  // What the window shows at (x, y) at full opacity.
  static std::uint32_t WindowPixel(const Picture& picture, std::int32_t x, std::int32_t y) {
    if (x < picture.widthPx && y < picture.heightPx)
      return picture.pixels[static_cast<std::size_t>(y * picture.widthPx + x)];
    return kGrey;
  }

  std::vector<std::uint32_t> Blend(const Picture& picture, std::int32_t top, std::int32_t rows, std::uint8_t level) {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(rows * kWidth));
    BlendRows(picture, kGrey, under_.data(), kWidth, top, rows, level, out.data());
    return out;
  }

  std::vector<std::uint32_t> under_;
};

struct RowsCase {
  const char* name;
  std::int32_t pictureWidth;
  std::int32_t pictureHeight;
  std::int32_t top;
  std::int32_t rows;
};

TEST_F(X11BlendRows, PictureThenBackgroundOverTheCopy) {
  const RowsCase cases[] = {
      {"picture fills the window", kWidth, kHeight, 0, kHeight},
      {"picture smaller: grey right of and below it", 3, 2, 0, kHeight},
      {"picture larger: cut to the window", 8, 6, 0, kHeight},
      {"a band from the middle", 3, 2, 1, 2},
      {"a band below the picture", 3, 2, 2, 2},
      {"no picture: all grey", 0, 0, 0, kHeight},
  };
  for (const RowsCase& c : cases) {
    const Picture picture = MakePicture(c.pictureWidth, c.pictureHeight);
    for (const std::uint8_t level : {std::uint8_t{0}, std::uint8_t{100}, std::uint8_t{255}}) {
      const std::vector<std::uint32_t> out = Blend(picture, c.top, c.rows, level);
      for (std::int32_t row = 0; row < c.rows; ++row) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
          const std::int32_t y = c.top + row;
          const std::uint32_t below = under_[static_cast<std::size_t>(y * kWidth + x)];
          EXPECT_EQ(out[static_cast<std::size_t>(row * kWidth + x)], BlendRgb(WindowPixel(picture, x, y), below, level))
              << c.name << ", level " << int{level} << ", at " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(X11BlendRows, LevelZeroIsTheCopyAndFullLevelTheWindow) {
  const Picture picture = MakePicture(3, 2);
  EXPECT_EQ(Blend(picture, 0, kHeight, 0), under_);
  const std::vector<std::uint32_t> opaque = Blend(picture, 0, kHeight, 255);
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t x = 0; x < kWidth; ++x) {
      EXPECT_EQ(opaque[static_cast<std::size_t>(y * kWidth + x)], WindowPixel(picture, x, y)) << x << "," << y;
    }
  }
}

// A band stays within about a quarter megabyte, so it is still in the cache when it
// is sent, and always holds at least one row, however wide the window.
TEST(X11BlendBands, SmallButNeverEmpty) {
  constexpr std::size_t kCacheBytes = std::size_t{256} * 1024;
  for (const std::int32_t width : {-5, 0, 1, 300, 1920, 8192, 16384, 65536}) {
    const std::int32_t rows = BandRows(width);
    EXPECT_GE(rows, 1) << width;
    if (width > 0 && rows > 1) {
      EXPECT_LE(static_cast<std::size_t>(rows) * static_cast<std::size_t>(width) * 4, kCacheBytes) << width;
    }
  }
  EXPECT_GT(BandRows(1920), 1) << "a full-HD window would go one row at a time";
}

// Premultiplied pixels over the screen: the pixel weakened to the level, then the
// screen where it leaves it uncovered, each step rounded to the nearest.
std::uint32_t PremultipliedOver(std::uint32_t over, std::uint32_t under, unsigned level) {
  const auto nearest = [](unsigned n) { return (2 * n + 255) / 510; };
  const unsigned alpha = nearest((over >> 24) * level);
  std::uint32_t out = 0;
  for (const int shift : {16, 8, 0}) {
    const unsigned o = nearest((over >> shift & 0xFF) * level);
    out |= (o + nearest((under >> shift & 0xFF) * (255 - alpha))) << shift;
  }
  return out;
}

TEST(X11Blend, PremultipliedPixelsOverTheScreen) {
  struct Case {
    std::uint32_t over;
    std::uint32_t under;
    unsigned level;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {0xFF102030, 0x1020E0, 255, 0x102030},  // opaque at full: the picture
      {0x00000000, 0x1020E0, 255, 0x1020E0},  // clear: the screen
      {0x80800000, 0x0000FF, 255, 0x80007F},  // half red over blue: 128 red, 255 x 127 / 255 blue
      {0x80800000, 0x0000FF, 0, 0x0000FF},    // at level 0 nothing of the picture
      {0xFF102030, 0x1020E0, 128, 0x102088},  // opaque at half: 48 x 128 / 255 + 224 x 127 / 255 blue
      {0x80808080, 0xFFFFFF, 128, 0xFFFFFF},  // half white at half over white stays white
  };
  for (const Case& c : cases) {
    std::uint32_t out = 0;
    BlendPremultipliedPixels(&c.over, &c.under, &out, 1, static_cast<std::uint8_t>(c.level));
    EXPECT_EQ(out, c.expected) << std::hex << c.over << " over " << c.under << " at " << std::dec << c.level;
  }
  // Every level and alpha, against the two rounded steps; many pixels at once, as the
  // vector loop takes them.
  std::vector<std::uint32_t> over;
  std::vector<std::uint32_t> under;
  for (unsigned alpha = 0; alpha <= 255; alpha += 3) {
    for (unsigned colour = 0; colour <= alpha; colour += 17) {
      over.push_back(alpha << 24 | colour << 16 | (alpha - colour) << 8 | colour / 2);
      under.push_back((colour * 7 & 0xFF) << 16 | (255 - colour) << 8 | alpha);
    }
  }
  std::vector<std::uint32_t> out(over.size());
  for (unsigned level = 0; level <= 255; level += 5) {
    BlendPremultipliedPixels(over.data(), under.data(), out.data(), over.size(), static_cast<std::uint8_t>(level));
    for (std::size_t i = 0; i < over.size(); ++i) {
      ASSERT_EQ(out[i], PremultipliedOver(over[i], under[i], level))
          << std::hex << over[i] << " over " << under[i] << " at " << std::dec << level;
    }
  }
}

TEST(X11Blend, RowsOfAPictureWithAlphaBlendAsPremultiplied) {
  Picture picture;
  picture.widthPx = 2;
  picture.heightPx = 1;
  picture.hasAlpha = true;
  picture.pixels = {0x00000000, 0x80800000};
  const std::vector<std::uint32_t> under = {0x0000FF, 0x0000FF, 0x0000FF};
  std::vector<std::uint32_t> out(3);
  BlendRows(picture, kGrey, under.data(), 3, 0, 1, 255, out.data());
  EXPECT_EQ(out, (std::vector<std::uint32_t>{0x0000FF, 0x80007F, kGrey}));
  // Without alpha the same words are opaque colours, blended as before.
  picture.hasAlpha = false;
  BlendRows(picture, kGrey, under.data(), 3, 0, 1, 255, out.data());
  EXPECT_EQ(out[1] & 0xFFFFFF, 0x800000u);
}

struct VisualCase {
  const char* name;
  VisualFormat format;
  std::uint32_t pixel;
  std::uint32_t rgb;
};

TEST(X11VisualPixel, ScreenPixelsReadBackAsRgb) {
  const VisualFormat trueColour{0xFF0000, 0x00FF00, 0x0000FF, 24};
  const VisualFormat withAlpha{0xFF0000, 0x00FF00, 0x0000FF, 32};
  const VisualFormat bgr{0x0000FF, 0x00FF00, 0xFF0000, 24};
  const VisualFormat rgb565{0xF800, 0x07E0, 0x001F, 16};
  const VisualCase cases[] = {
      {"24-bit", trueColour, 0x123456, 0x123456},
      {"32-bit: alpha is no colour", withAlpha, 0xFF123456, 0x123456},
      {"blue in the low byte swapped", bgr, 0x563412, 0x123456},
      {"16-bit white is white", rgb565, 0xFFFF, 0xFFFFFF},
      {"16-bit red at full", rgb565, 0xF800, 0xFF0000},
      {"16-bit middle green: 32 of 63", rgb565, 0x0400, 0x008200},
      {"16-bit one step of blue: 1 of 31", rgb565, 0x0001, 0x000008},
  };
  for (const VisualCase& c : cases) EXPECT_EQ(FromVisualPixel(c.pixel, c.format), c.rgb) << c.name;
}

TEST(X11VisualPixel, AlphaGoesIntoTheBitsNoColourUses) {
  const VisualFormat withAlpha{0xFF0000, 0x00FF00, 0x0000FF, 32};
  const VisualFormat trueColour{0xFF0000, 0x00FF00, 0x0000FF, 24};
  EXPECT_EQ(ToPremultipliedVisualPixel(0x80400020, withAlpha), 0x80400020u);
  EXPECT_EQ(ToPremultipliedVisualPixel(0x00000000, withAlpha), 0x00000000u);
  EXPECT_EQ(ToPremultipliedVisualPixel(0x80400020, trueColour), 0x400020u) << "no bits for alpha";
}

TEST(X11VisualPixel, EightBitChannelsRoundTrip) {
  const VisualFormat withAlpha{0xFF0000, 0x00FF00, 0x0000FF, 32};
  for (const std::uint32_t rgb : {0x000000u, 0xFFFFFFu, 0xC0C0C0u, 0x0180FEu})
    EXPECT_EQ(FromVisualPixel(ToVisualPixel(rgb, withAlpha), withAlpha), rgb) << std::hex << rgb;
}

// Any area of the window, blended on its own from its own copy of the screen, is that
// part of the whole window's blend; and the picture may be given as just the part of
// it over that area.
TEST_F(X11BlendRows, AnAreaIsThatPartOfTheWholeWindow) {
  struct Area {
    std::int32_t left, top, width, height;
  };
  const Area areas[] = {{0, 0, kWidth, kHeight}, {1, 1, 3, 2}, {2, 0, 3, 4}, {4, 3, 1, 1}, {0, 2, 5, 2}};
  for (const bool alpha : {false, true}) {
    Picture picture = MakePicture(3, 3);
    picture.hasAlpha = alpha;
    if (alpha) {
      for (std::uint32_t& pixel : picture.pixels) pixel = 0x80000000u | (pixel & 0x7F7F7F);
    }
    const std::vector<std::uint32_t> whole = Blend(picture, 0, kHeight, 150);
    for (const Area& a : areas) {
      std::vector<std::uint32_t> under;
      std::vector<std::uint32_t> due;
      for (std::int32_t y = a.top; y < a.top + a.height; ++y) {
        for (std::int32_t x = a.left; x < a.left + a.width; ++x) {
          under.push_back(under_[static_cast<std::size_t>(y * kWidth + x)]);
          due.push_back(whole[static_cast<std::size_t>(y * kWidth + x)]);
        }
      }
      // The picture whole, and only its pixels from (1, 1) on, given where they are.
      const WindowPixels part{picture.pixels.data() + 4, 3, 1, 1, 2, 2, alpha};
      for (const bool cropped : {false, true}) {
        if (cropped && (a.left > 1 || a.top > 1 || a.left + a.width < 3 || a.top + a.height < 3)) continue;
        // Given only the part, the area shows grey around it: only the part's own
        // pixels are compared then.
        const WindowPixels over = cropped ? part : WholePicture(picture);
        std::vector<std::uint32_t> out(due.size(), 0xDEADBEEF);
        BlendArea(over, kGrey, under.data(), a.top, a.left, a.width, a.top, a.height, 150, out.data());
        if (!cropped) {
          EXPECT_EQ(out, due) << "area at " << a.left << "," << a.top << (alpha ? " with alpha" : "");
        } else {
          for (std::int32_t y = 1; y < 3; ++y) {
            for (std::int32_t x = 1; x < 3; ++x) {
              const auto at = static_cast<std::size_t>((y - a.top) * a.width + (x - a.left));
              EXPECT_EQ(out[at], due[at]) << "part at " << x << "," << y;
            }
          }
        }
      }
    }
  }
}

// A large area blended on several threads gives the pixels one thread gives.
TEST(X11BlendArea, ThreadsGiveThePixelsOneThreadGives) {
  constexpr std::int32_t kAreaWidth = 1024;
  constexpr std::int32_t kAreaHeight = 601;  // rows that do not divide evenly
  std::vector<std::uint32_t> picture(static_cast<std::size_t>(kAreaWidth) * kAreaHeight);
  std::vector<std::uint32_t> under(picture.size());
  for (std::size_t i = 0; i < picture.size(); ++i) {
    const auto a = static_cast<std::uint32_t>(i * 2654435761u);
    picture[i] = 0x80000000u | (a & 0x7F7F7F);
    under[i] = (a >> 5) & 0xFFFFFF;
  }
  // The picture covers all but a frame of background around the area.
  const WindowPixels over{picture.data(), kAreaWidth, 3, 2, kAreaWidth - 6, kAreaHeight - 4, true};
  std::vector<std::uint32_t> one(picture.size(), 0xDEADBEEF);
  std::vector<std::uint32_t> several(picture.size(), 0xDEADBEEF);
  BlendAreaInto(over, kGrey, under.data(), kAreaWidth, 0, 0, kAreaWidth, 0, kAreaHeight, 77, one.data(), kAreaWidth);
  BlendAreaOnThreads(over, kGrey, under.data(), kAreaWidth, 0, 0, kAreaWidth, 0, kAreaHeight, 77, several.data(),
                     kAreaWidth);
  EXPECT_EQ(several, one);
  EXPECT_EQ(std::count(one.begin(), one.end(), 0xDEADBEEF), 0);
}

}  // namespace
}  // namespace intro::pixels
