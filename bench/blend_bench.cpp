// How long the program's own fade takes per opacity level: the blend of a
// 1920 x 1080 window over the copy of the screen, band by band into one band
// buffer, as the X11 program does it on every level change when no compositing
// manager runs, for a picture without alpha and for one with alpha (premultiplied);
// and the resize of a picture to 1920 x 1080 on a scaled desktop, as the program does
// it (in bands over a few threads) and on the calling thread alone. Prints the median
// over many runs, and its share of one timer interval at splashtime 1.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "pixels/blend.h"
#include "pixels/scale.h"

namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;
constexpr int kRuns = 201;
constexpr int kWarmUpRuns = 5;
constexpr std::uint8_t kLevels[] = {0, 5, 128, 250, 255};
// splashtime 1 gives the shortest interval in use: 1092 / (255 / 1) ms, rounded, is 4 ms.
constexpr double kBudgetNs = 4.0e6;
constexpr std::uint32_t kGrey = 0xC0C0C0;
// Content does not change the time taken; these only make every byte differ.
constexpr std::uint32_t kPictureSeed = 0x9E3779B9u;
constexpr std::uint32_t kScreenSeed = 0x7F4A7C15u;
constexpr std::uint32_t kMultiplier = 1664525u;
constexpr std::uint32_t kIncrement = 1013904223u;
constexpr std::uint32_t kColourMask = 0xFFFFFF;
constexpr int kAlphaShift = 24;
constexpr std::uint32_t kChannel = 0xFF;
constexpr std::uint32_t kFull = 255;
constexpr int kChannelShifts[] = {16, 8, 0};

// The pictures a 1920 x 1080 window is scaled from: 960 x 540 at 200 % (no @2x), 1280 x
// 720 at 150 %, and an @2x 2560 x 1440 one at 150 % (shrunk to three quarters).
struct ScaleFrom {
  std::int32_t width;
  std::int32_t height;
  const char* what;
};
constexpr ScaleFrom kScales[] = {
    {960, 540, "960x540 at 200 %"}, {1280, 720, "1280x720 at 150 %"}, {2560, 1440, "2560x1440 @2x at 150 %"}};

std::vector<std::uint32_t> Noise(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint32_t> pixels(count);
  for (std::uint32_t& pixel : pixels) {
    seed = seed * kMultiplier + kIncrement;
    pixel = seed & kColourMask;
  }
  return pixels;
}

// Random premultiplied pixels: each colour at most its alpha.
std::vector<std::uint32_t> PremultipliedNoise(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint32_t> pixels = Noise(count, seed);
  for (std::uint32_t& pixel : pixels) {
    seed = seed * kMultiplier + kIncrement;
    const std::uint32_t alpha = seed >> kAlphaShift;
    std::uint32_t out = alpha << kAlphaShift;
    for (const int shift : kChannelShifts) out |= ((pixel >> shift & kChannel) * alpha / kFull) << shift;
    pixel = out;
  }
  return pixels;
}

template <typename Run>
double MedianNs(Run run) {
  std::vector<double> ns;
  for (int i = 0; i < kWarmUpRuns + kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const auto end = std::chrono::steady_clock::now();
    if (i >= kWarmUpRuns) ns.push_back(std::chrono::duration<double, std::nano>(end - start).count());
  }
  std::nth_element(ns.begin(), ns.begin() + kRuns / 2, ns.end());
  return ns[kRuns / 2];
}

}  // namespace

int main() {
  const std::size_t count = static_cast<std::size_t>(kWidth) * kHeight;
  intro::Picture picture;
  picture.widthPx = kWidth;
  picture.heightPx = kHeight;
  picture.pixels = Noise(count, kPictureSeed);
  const std::vector<std::uint32_t> screen = Noise(count, kScreenSeed);
  const std::int32_t bandRows = intro::pixels::BandRows(kWidth);
  std::vector<std::uint32_t> band(static_cast<std::size_t>(bandRows) * kWidth);

  intro::Picture withAlpha = picture;
  withAlpha.pixels = PremultipliedNoise(count, kPictureSeed);
  withAlpha.hasAlpha = true;

  std::printf("blend of a %d x %d window over the screen copy in bands of %d rows, median of %d runs\n", kWidth,
              kHeight, bandRows, kRuns);
  std::printf("%6s %22s %18s %24s %18s\n", "level", "ns per blend, opaque", "share of 4 ms", "ns per blend, alpha",
              "share of 4 ms");
  std::uint32_t checksum = 0;
  const auto blend = [&](const intro::Picture& over, std::uint8_t level) {
    for (std::int32_t top = 0; top < kHeight; top += bandRows) {
      const std::int32_t rows = std::min(bandRows, kHeight - top);
      intro::pixels::BlendRows(over, kGrey, screen.data(), kWidth, top, rows, level, band.data());
      checksum += band[static_cast<std::size_t>(top) % band.size()];
    }
  };
  // The two kinds of picture one after the other at every level, so both see the same load.
  for (const std::uint8_t level : kLevels) {
    const double opaque = MedianNs([&] { blend(picture, level); });
    const double alpha = MedianNs([&] { blend(withAlpha, level); });
    std::printf("%6d %22.0f %18.3f %24.0f %18.3f\n", level, opaque, opaque / kBudgetNs, alpha, alpha / kBudgetNs);
  }

  std::printf("\nresize to %d x %d, premultiplied, median of %d runs\n", kWidth, kHeight, kRuns);
  std::printf("%24s %14s %18s %20s %18s\n", "from", "ns per resize", "share of 4 ms", "ns on one thread",
              "share of 4 ms");
  std::vector<std::uint32_t> scaled(count);
  for (const ScaleFrom& from : kScales) {
    const std::vector<std::uint32_t> source =
        PremultipliedNoise(static_cast<std::size_t>(from.width) * static_cast<std::size_t>(from.height), kScreenSeed);
    const double ns = MedianNs([&] {
      intro::pixels::ScalePixels(source.data(), from.width, from.height, scaled.data(), kWidth, kHeight);
      checksum += scaled[count / 2];
    });
    // One band: what a machine with one core, or one where no thread can be started, takes.
    const double alone = MedianNs([&] {
      intro::pixels::ScalePixelsInBands(source.data(), from.width, from.height, scaled.data(), kWidth, kHeight, 1);
      checksum += scaled[count / 2];
    });
    std::printf("%24s %14.0f %18.3f %20.0f %18.3f\n", from.what, ns, ns / kBudgetNs, alone, alone / kBudgetNs);
  }
  // Printed so the blends cannot be optimised away.
  std::printf("checksum %08x\n", checksum);
  return 0;
}
