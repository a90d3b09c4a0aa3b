// How long the program's own fade takes per opacity level: the blend of a
// 1920 x 1080 window over the copy of the screen, band by band into one band
// buffer, as the X11 program does it on every level change when no compositing
// manager runs. Prints the median over many blends for several levels, and its
// share of one timer interval at splashtime 1.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/x11/blend.h"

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

std::vector<std::uint32_t> Noise(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint32_t> pixels(count);
  for (std::uint32_t& pixel : pixels) {
    seed = seed * kMultiplier + kIncrement;
    pixel = seed & kColourMask;
  }
  return pixels;
}

}  // namespace

int main() {
  const std::size_t count = static_cast<std::size_t>(kWidth) * kHeight;
  intro::Picture picture;
  picture.widthPx = kWidth;
  picture.heightPx = kHeight;
  picture.pixels = Noise(count, kPictureSeed);
  const std::vector<std::uint32_t> screen = Noise(count, kScreenSeed);
  const std::int32_t bandRows = intro::x11::BandRows(kWidth);
  std::vector<std::uint32_t> band(static_cast<std::size_t>(bandRows) * kWidth);

  std::printf("blend of a %d x %d window over the screen copy in bands of %d rows, median of %d runs\n", kWidth,
              kHeight, bandRows, kRuns);
  std::printf("%6s %14s %18s\n", "level", "ns per blend", "share of 4 ms");
  std::uint32_t checksum = 0;
  for (const std::uint8_t level : kLevels) {
    std::vector<double> ns;
    for (int run = 0; run < kWarmUpRuns + kRuns; ++run) {
      const auto start = std::chrono::steady_clock::now();
      for (std::int32_t top = 0; top < kHeight; top += bandRows) {
        const std::int32_t rows = std::min(bandRows, kHeight - top);
        intro::x11::BlendRows(picture, kGrey, screen.data(), kWidth, top, rows, level, band.data());
        checksum += band[static_cast<std::size_t>(top) % band.size()];
      }
      const auto end = std::chrono::steady_clock::now();
      if (run >= kWarmUpRuns) ns.push_back(std::chrono::duration<double, std::nano>(end - start).count());
    }
    std::nth_element(ns.begin(), ns.begin() + kRuns / 2, ns.end());
    const double median = ns[kRuns / 2];
    std::printf("%6d %14.0f %17.3f\n", level, median, median / kBudgetNs);
  }
  // Printed so the blends cannot be optimised away.
  std::printf("checksum %08x\n", checksum);
  return 0;
}
