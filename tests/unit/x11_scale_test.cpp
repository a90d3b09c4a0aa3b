// The picture resized for a scaled desktop: averaged over the area each new pixel
// covers when it shrinks, bilinear when it grows, in premultiplied alpha, so an
// edge next to transparency keeps its colour and an opaque picture stays opaque.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#include "pixels/scale.h"

namespace intro::pixels {
namespace {

constexpr std::uint32_t kOpaqueRed = 0xFFFF0000;
constexpr std::uint32_t kClear = 0;

// The weights of one side, in exact arithmetic: what the target pixel i takes of
// every source pixel.
std::vector<double> ExactWeights(int source, int target, int i) {
  std::vector<double> w(static_cast<std::size_t>(source), 0.0);
  const double ratio = static_cast<double>(source) / target;
  if (target >= source) {
    const double at = std::clamp((i + 0.5) * ratio - 0.5, 0.0, source - 1.0);
    const int left = static_cast<int>(std::floor(at));
    const double right = at - left;
    w[static_cast<std::size_t>(left)] += 1.0 - right;
    if (right > 0) w[static_cast<std::size_t>(left + 1)] += right;
  } else {
    for (int k = 0; k < source; ++k) {
      const double covered = std::min((i + 1) * ratio, k + 1.0) - std::max(i * ratio, static_cast<double>(k));
      if (covered > 0) w[static_cast<std::size_t>(k)] = covered / ratio;
    }
  }
  return w;
}

// The resize of one channel at one target pixel, in double precision.
double Exact(const std::vector<std::uint32_t>& source, int sw, int sh, int dw, int dh, int x, int y, int shift) {
  const std::vector<double> across = ExactWeights(sw, dw, x);
  const std::vector<double> down = ExactWeights(sh, dh, y);
  double sum = 0;
  for (int v = 0; v < sh; ++v) {
    for (int u = 0; u < sw; ++u) {
      const double channel = source[static_cast<std::size_t>(v * sw + u)] >> shift & 0xFF;
      sum += channel * across[static_cast<std::size_t>(u)] * down[static_cast<std::size_t>(v)];
    }
  }
  return sum;
}

std::vector<std::uint32_t> Scaled(const std::vector<std::uint32_t>& source, int sw, int sh, int dw, int dh) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(dw * dh), 0xDEADBEEF);
  ScalePixels(source.data(), sw, sh, out.data(), dw, dh);
  return out;
}

// Premultiplied pixels that differ from their neighbours in every channel.
std::vector<std::uint32_t> Varied(int width, int height) {
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t a = 255 - static_cast<std::uint32_t>((x * 37 + y * 11) % 200);
      const auto c = [a](int n) { return static_cast<std::uint32_t>(n % 256) * a / 255; };
      pixels.push_back(a << 24 | c(x * 53 + y * 7) << 16 | c(x * 13 + y * 71) << 8 | c(x * 91 + y * 29));
    }
  }
  return pixels;
}

struct SizeCase {
  int sw, sh, dw, dh;
};

TEST(X11Scale, EveryPixelIsTheExactResizeToWithinRounding) {
  const SizeCase cases[] = {
      {4, 4, 8, 8},    // twice: the desktop at 200 %
      {6, 4, 9, 6},    // one and a half
      {5, 3, 13, 7},   // an uneven growth
      {8, 8, 4, 4},    // half: an @2x picture on a desktop at 100 %
      {9, 6, 5, 4},    // an uneven shrink
      {7, 5, 4, 9},    // narrower and taller at once
      {1, 1, 3, 2},    // one pixel grown
      {5, 1, 2, 1},    // one row shrunk
      {3, 3, 3, 6},    // one side kept as it is
      {16, 9, 4, 3},   // a quarter: 24 dpi against 96
      {8, 6, 6, 4},    // three quarters across, two thirds down: an @2x picture at 150 %
      {12, 4, 15, 5},  // one and a quarter: a desktop at 125 %
      {9, 3, 6, 2},    // two thirds: an @2x picture at 133 %
      {64, 2, 48, 3},  // long rows, where the pattern of three quarters repeats many times
      {40, 3, 80, 2},  // long rows twice as wide
  };
  for (const SizeCase& c : cases) {
    const std::vector<std::uint32_t> source = Varied(c.sw, c.sh);
    const std::vector<std::uint32_t> out = Scaled(source, c.sw, c.sh, c.dw, c.dh);
    int worst = 0;
    for (int y = 0; y < c.dh; ++y) {
      for (int x = 0; x < c.dw; ++x) {
        for (const int shift : {0, 8, 16, 24}) {
          const double due = Exact(source, c.sw, c.sh, c.dw, c.dh, x, y, shift);
          const int got = static_cast<int>(out[static_cast<std::size_t>(y * c.dw + x)] >> shift & 0xFF);
          worst = std::max(worst, static_cast<int>(std::ceil(std::abs(got - due) - 1e-9)));
        }
      }
    }
    // Two roundings to whole values and weights in 1/256ths: within two steps.
    EXPECT_LE(worst, 2) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
  }
}

// The target's rows split into bands, each resized on a thread of its own: every
// split gives the pixels of the resize in one band, wherever its edges fall.
TEST(X11Scale, EveryBandSplitGivesTheSamePixels) {
  const SizeCase cases[] = {
      {5, 3, 13, 7},   // growing: 7 rows in 2, 3, 4 bands, never evenly
      {4, 3, 8, 10},   // growing: source rows resized across again in each band that needs them
      {9, 10, 5, 7},   // shrinking: a band's first row mixes source rows the band before used too
      {16, 40, 4, 9},  // shrunk to less than a half: many rows summed
      {8, 12, 6, 9},   // three quarters
      {6, 5, 4, 1},    // one row: no more than one band
      {5, 9, 1, 7},    // one column
      {4, 9, 4, 5},    // the width kept, shrinking down
      {4, 3, 4, 8},    // the width kept, growing down
  };
  for (const SizeCase& c : cases) {
    const std::vector<std::uint32_t> source = Varied(c.sw, c.sh);
    std::vector<std::uint32_t> whole(static_cast<std::size_t>(c.dw * c.dh), 0xDEADBEEF);
    ScalePixelsInBands(source.data(), c.sw, c.sh, whole.data(), c.dw, c.dh, 1);
    for (const std::size_t bands : {2, 3, 4, 5, 16}) {
      std::vector<std::uint32_t> split(whole.size(), 0xDEADBEEF);
      ScalePixelsInBands(source.data(), c.sw, c.sh, split.data(), c.dw, c.dh, bands);
      EXPECT_EQ(split, whole) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh << " in " << bands << " bands";
    }
  }
}

// Pictures large enough that ScalePixels splits them by itself (on a machine with
// more than one core): the same pixels as in one band.
TEST(X11Scale, ALargePictureSplitByItselfGivesTheSamePixels) {
  const SizeCase cases[] = {{1200, 700, 900, 525}, {640, 360, 1100, 619}};
  for (const SizeCase& c : cases) {
    const std::vector<std::uint32_t> source = Varied(c.sw, c.sh);
    std::vector<std::uint32_t> whole(static_cast<std::size_t>(c.dw * c.dh), 0xDEADBEEF);
    ScalePixelsInBands(source.data(), c.sw, c.sh, whole.data(), c.dw, c.dh, 1);
    EXPECT_EQ(Scaled(source, c.sw, c.sh, c.dw, c.dh), whole) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;

    // Without alpha, with the top byte left empty: each band makes its rows opaque.
    Picture picture;
    picture.widthPx = c.sw;
    picture.heightPx = c.sh;
    picture.pixels = source;
    for (std::uint32_t& pixel : picture.pixels) pixel &= 0xFFFFFF;
    std::vector<std::uint32_t> opaque(whole.size());
    ScalePixelsInBands(picture.pixels.data(), c.sw, c.sh, opaque.data(), c.dw, c.dh, 1);
    for (std::uint32_t& pixel : opaque) pixel |= 0xFF000000;
    EXPECT_EQ(ScalePicture(picture, c.dw, c.dh).pixels, opaque) << c.sw << "x" << c.sh << " without alpha";
  }
}

// The address space capped a little above what the process holds: too little for a
// thread's stack, so no thread can be started.
void LeaveNoRoomForAThread() {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  constexpr std::size_t kRoom = 2 << 20;  // for the small allocations still to come
  const rlimit limit{pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + kRoom, RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &limit);
}

// No thread to be had: the resize still finishes, every band on the calling thread,
// with the pixels of one band. In a child process, which the cap ends with, started
// afresh: one forked from a process that has run threads could reuse their stacks.
TEST(X11Scale, AResizeWithNoThreadToBeHadStillFinishes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer ends the process itself when a thread's stack finds no room";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const SizeCase c{1200, 700, 900, 525};
  const std::vector<std::uint32_t> source = Varied(c.sw, c.sh);
  std::vector<std::uint32_t> whole(static_cast<std::size_t>(c.dw * c.dh));
  ScalePixelsInBands(source.data(), c.sw, c.sh, whole.data(), c.dw, c.dh, 1);
  std::vector<std::uint32_t> split(whole.size(), 0xDEADBEEF);
  EXPECT_EXIT(
      {
        LeaveNoRoomForAThread();
        bool refused = false;
        try {
          std::thread([] {}).join();
        } catch (const std::system_error&) {
          refused = true;
        }
        ScalePixelsInBands(source.data(), c.sw, c.sh, split.data(), c.dw, c.dh, 4);
        std::exit(!refused ? 2 : split == whole ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(X11Scale, SmallCasesByHand) {
  // Twice as wide: the outer pixels keep their colour, the inner ones mix 3 : 1.
  EXPECT_EQ(Scaled({0xFF000000, 0xFFFFFFFF}, 2, 1, 4, 1),
            (std::vector<std::uint32_t>{0xFF000000, 0xFF404040, 0xFFBFBFBF, 0xFFFFFFFF}));
  // Half as wide: each pixel the average of two.
  EXPECT_EQ(Scaled({0xFF000000, 0xFF646464, 0xFFC8C8C8, 0xFF0A0A0A}, 4, 1, 2, 1),
            (std::vector<std::uint32_t>{0xFF323232, 0xFF696969}));
  // Half in both sides: the average of four, rounded to the nearest.
  EXPECT_EQ(Scaled({0x00000000, 0x40404040, 0x80808080, 0xFFFFFFFF}, 2, 2, 1, 1),
            (std::vector<std::uint32_t>{0x70707070}));
  // The same size is the same picture.
  const std::vector<std::uint32_t> same = Varied(5, 4);
  EXPECT_EQ(Scaled(same, 5, 4, 5, 4), same);
}

// A red shape beside fully transparent pixels, as a rounded corner is: every
// pixel that shows anything is red at its alpha, never red darkened towards black.
TEST(X11Scale, EdgesBesideTransparencyKeepTheirColour) {
  std::vector<std::uint32_t> source;
  const int sw = 8;
  const int sh = 6;
  for (int y = 0; y < sh; ++y) {
    for (int x = 0; x < sw; ++x) source.push_back((x + y) % 5 < 2 ? kOpaqueRed : kClear);
  }
  const SizeCase cases[] = {{sw, sh, 24, 18}, {sw, sh, 12, 9}, {sw, sh, 5, 4}, {sw, sh, 3, 2}};
  for (const SizeCase& c : cases) {
    const std::vector<std::uint32_t> out = Scaled(source, c.sw, c.sh, c.dw, c.dh);
    bool partial = false;
    for (const std::uint32_t pixel : out) {
      const std::uint32_t alpha = pixel >> 24;
      // Premultiplied: the red is the alpha itself, green and blue stay 0.
      EXPECT_EQ(pixel & 0xFFFF, 0u) << std::hex << pixel;
      EXPECT_EQ(pixel >> 16 & 0xFF, alpha) << std::hex << pixel << " at " << c.dw << "x" << c.dh;
      partial = partial || (alpha > 0 && alpha < 255);
    }
    EXPECT_TRUE(partial) << "the edge is soft at " << c.dw << "x" << c.dh;
  }
}

TEST(X11Scale, AnOpaquePictureStaysExactlyOpaque) {
  std::vector<std::uint32_t> source = Varied(7, 5);
  for (std::uint32_t& pixel : source) pixel |= 0xFF000000;
  for (const SizeCase& c : {SizeCase{7, 5, 16, 11}, SizeCase{7, 5, 3, 2}, SizeCase{7, 5, 10, 4}}) {
    for (const std::uint32_t pixel : Scaled(source, c.sw, c.sh, c.dw, c.dh)) EXPECT_EQ(pixel >> 24, 0xFFu);
  }
}

TEST(X11Scale, PictureKeepsItsHimetricSizeAndAlphaFlag) {
  Picture picture;
  picture.widthPx = 2;
  picture.heightPx = 1;
  // A picture without alpha may leave the top byte empty; shown scaled it is opaque.
  picture.pixels = {0x00102030, 0x00102030};
  picture.Width = 53;
  picture.Height = 26;
  const Picture scaled = ScalePicture(picture, 4, 2);
  EXPECT_EQ(scaled.widthPx, 4);
  EXPECT_EQ(scaled.heightPx, 2);
  EXPECT_EQ(scaled.Width, 53);
  EXPECT_EQ(scaled.Height, 26);
  EXPECT_FALSE(scaled.hasAlpha);
  EXPECT_EQ(scaled.pixels, std::vector<std::uint32_t>(8, 0xFF102030));

  picture.pixels = {kOpaqueRed, kClear};
  picture.hasAlpha = true;
  const Picture soft = ScalePicture(picture, 4, 1);
  EXPECT_TRUE(soft.hasAlpha);
  EXPECT_EQ(soft.pixels, (std::vector<std::uint32_t>{kOpaqueRed, 0xBFBF0000, 0x40400000, kClear}));
}

// The resized picture made a band at a time, as the window makes it, is exactly the
// picture resized whole: growing and shrinking, each side on its own, with and
// without alpha, in bands that do and do not divide the rows.
TEST(X11Scale, BandsComeOutAsTheWholeResize) {
  struct Case {
    std::int32_t sw, sh, dw, dh;
    bool alpha;
  };
  const Case cases[] = {{7, 5, 14, 10, true}, {7, 5, 14, 10, false}, {20, 17, 9, 6, true},
                        {6, 9, 6, 20, false}, {11, 4, 3, 4, true},   {5, 5, 8, 3, false}};
  for (const Case& c : cases) {
    Picture picture;
    picture.widthPx = c.sw;
    picture.heightPx = c.sh;
    picture.hasAlpha = c.alpha;
    for (std::int32_t i = 0; i < c.sw * c.sh; ++i) {
      const std::uint32_t alpha = c.alpha ? static_cast<std::uint32_t>(i * 37 % 256) : 0x12;
      const std::uint32_t colour = static_cast<std::uint32_t>(i * 0x010305) & 0xFF;
      picture.pixels.push_back(alpha << 24 | (colour * alpha / 255) << 16 | (colour * alpha / 511) << 8);
    }
    const Picture whole = ScalePicture(picture, c.dw, c.dh);
    for (const std::int32_t band : {1, 3, c.dh}) {
      BandScaler scaler(picture, c.dw, c.dh);
      std::vector<std::uint32_t> rows;
      for (std::int32_t top = 0; top < c.dh; top += band) {
        const std::int32_t count = std::min(band, c.dh - top);
        std::vector<std::uint32_t> made(static_cast<std::size_t>(count * c.dw), 0xDEADBEEF);
        scaler.Rows(top, count, made.data());
        rows.insert(rows.end(), made.begin(), made.end());
      }
      EXPECT_EQ(rows, whole.pixels) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh << " in bands of " << band;
    }
  }
}

}  // namespace
}  // namespace intro::pixels
