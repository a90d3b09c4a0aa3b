// The blend of the window's pixels over the copy of the screen. The inner loop is
// plain byte arithmetic in 16 bits, which the compiler turns into vector multiplies
// (with an AVX2 version chosen at run time where the processor has it); a band at a
// time, so the output stays in the cache. bench/blend_bench.cpp measures it.
#include "pixels/blend.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace intro::pixels {

namespace {

constexpr std::uint16_t kFullLevel = 255;
// Division by 255, rounded, without a divide: for n = 0 .. 255 * 255,
// (n + 127) / 255 == (m + (m >> 8)) >> 8 with m = n + 128. Every value fits in 16
// bits, so the vector loop works on 16-bit lanes, 16 or 32 bytes at a time.
constexpr std::uint16_t kRoundingBias = 128;
constexpr int kByteShift = 8;
// About this many bytes of output a band: it stays in the second-level cache of
// common processors while it is blended and sent.
constexpr std::size_t kBandBytes = std::size_t{256} * 1024;
// An area of at least this many pixels is blended on several threads: below it a
// thread costs more than it saves.
constexpr std::size_t kPixelsWorthThreads = std::size_t{512} * 1024;
constexpr std::size_t kMostThreads = 4;

// x86 processors with AVX2 get a second build of the loop, chosen when the program
// loads; everywhere else the baseline vector instructions serve.
#if defined(__x86_64__) && defined(__has_attribute) && !defined(INTRO_NO_TARGET_CLONES)
#if __has_attribute(target_clones)
#define INTRO_BLEND_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef INTRO_BLEND_CLONES
#define INTRO_BLEND_CLONES
#endif

inline std::uint8_t Blend(std::uint16_t over, std::uint16_t under, std::uint16_t level, std::uint16_t rest) {
  const auto m = static_cast<std::uint16_t>(over * level + under * rest + kRoundingBias);
  return static_cast<std::uint8_t>(static_cast<std::uint16_t>(m + (m >> kByteShift)) >> kByteShift);
}

// The loop over bytes: the same for every channel and for the unused byte, which is
// why it vectorises. The output overlaps no input, so no overlap test is needed.
INTRO_BLEND_CLONES void BlendBytes(const unsigned char* __restrict over, const unsigned char* __restrict under,
                                   unsigned char* __restrict out, std::size_t bytes, std::uint16_t level) {
  const auto rest = static_cast<std::uint16_t>(kFullLevel - level);
  for (std::size_t i = 0; i < bytes; ++i) out[i] = Blend(over[i], under[i], level, rest);
}

// Premultiplied pixels, two channels a 32-bit word in 16-bit lanes: x * f / 255 for
// both lanes at once, rounded as Blend rounds. x * f + 128 and the correction stay
// below 65536, so a lane never carries into the next.
constexpr std::uint32_t kEvenChannels = 0x00FF00FF;
constexpr std::uint32_t kLaneBias = 0x00800080;
constexpr int kAlphaShift = 24;
constexpr std::uint32_t kColourBits = 0x00FFFFFF;

inline std::uint32_t ScaleLanes(std::uint32_t lanes, std::uint32_t factor) {
  const std::uint32_t m = lanes * factor + kLaneBias;
  return (m + (m >> kByteShift & kEvenChannels)) >> kByteShift & kEvenChannels;
}

// Every pixel on its own in 32-bit integers: the loop vectorises across pixels.
INTRO_BLEND_CLONES void BlendPremultiplied(const std::uint32_t* __restrict over, const std::uint32_t* __restrict under,
                                           std::uint32_t* __restrict out, std::size_t count, std::uint32_t level) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t even = ScaleLanes(over[i] & kEvenChannels, level);
    const std::uint32_t odd = ScaleLanes(over[i] >> kByteShift & kEvenChannels, level);
    const std::uint32_t uncovered = kFullLevel - (odd >> (kAlphaShift - kByteShift));
    const std::uint32_t below = under[i];
    const std::uint32_t belowEven = ScaleLanes(below & kEvenChannels, uncovered);
    const std::uint32_t belowOdd = ScaleLanes(below >> kByteShift & kEvenChannels, uncovered);
    out[i] = ((even + belowEven) | (odd + belowOdd) << kByteShift) & kColourBits;
  }
}

// Every byte times the level, in the lanes above: the loop vectorises across pixels.
INTRO_BLEND_CLONES void FadePremultiplied(const std::uint32_t* __restrict over, std::uint32_t* __restrict out,
                                          std::size_t count, std::uint32_t level) {
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = ScaleLanes(over[i] & kEvenChannels, level) | ScaleLanes(over[i] >> kByteShift & kEvenChannels, level)
                                                              << kByteShift;
  }
}

}  // namespace

void BlendPremultipliedPixels(const std::uint32_t* over, const std::uint32_t* under, std::uint32_t* out,
                              std::size_t count, std::uint8_t level) {
  BlendPremultiplied(over, under, out, count, level);
}

void FadePremultipliedPixels(const std::uint32_t* over, std::uint32_t* out, std::size_t count, std::uint8_t level) {
  FadePremultiplied(over, out, count, level);
}

std::uint8_t BlendChannel(std::uint8_t over, std::uint8_t under, std::uint8_t level) {
  return Blend(over, under, level, static_cast<std::uint16_t>(kFullLevel - level));
}

void BlendPixels(const std::uint32_t* over, const std::uint32_t* under, std::uint32_t* out, std::size_t count,
                 std::uint8_t level) {
  // A pixel's bytes may be read and written through unsigned char.
  BlendBytes(reinterpret_cast<const unsigned char*>(over), reinterpret_cast<const unsigned char*>(under),
             reinterpret_cast<unsigned char*>(out), count * sizeof(std::uint32_t), level);
}

WindowPixels WholePicture(const Picture& picture) {
  return {picture.pixels.data(),
          static_cast<std::size_t>(std::max(picture.widthPx, 0)),
          0,
          0,
          std::max(picture.widthPx, 0),
          std::max(picture.heightPx, 0),
          picture.hasAlpha};
}

void BlendArea(const WindowPixels& over, std::uint32_t backgroundRgb, const std::uint32_t* under, std::int32_t underTop,
               std::int32_t left, std::int32_t width, std::int32_t top, std::int32_t rows, std::uint8_t level,
               std::uint32_t* out) {
  const auto stride = static_cast<std::size_t>(std::max(width, 0));
  BlendAreaInto(over, backgroundRgb, under, stride, underTop, left, width, top, rows, level, out, stride);
}

void BlendAreaInto(const WindowPixels& over, std::uint32_t backgroundRgb, const std::uint32_t* under,
                   std::size_t underStride, std::int32_t underTop, std::int32_t left, std::int32_t width,
                   std::int32_t top, std::int32_t rows, std::uint8_t level, std::uint32_t* out, std::size_t outStride) {
  if (width <= 0 || rows <= 0) return;
  const auto w = static_cast<std::size_t>(width);
  // The columns of the area over covers: from..to - 1, counted from the area's left edge.
  const std::int32_t right = left + width;
  const auto from = static_cast<std::size_t>(std::clamp(over.left, left, right) - left);
  const auto to = static_cast<std::size_t>(std::clamp(over.left + over.width, left, right) - left);
  // The background where over does not reach is one colour: blended from a row of it.
  std::vector<std::uint32_t> background;
  const auto blendBackground = [&](const std::uint32_t* below, std::uint32_t* target, std::size_t count) {
    if (count == 0) return;
    if (background.empty()) background.assign(w, backgroundRgb);
    BlendPixels(background.data(), below, target, count, level);
  };
  for (std::int32_t row = 0; row < rows; ++row) {
    const std::int32_t y = top + row;
    const std::uint32_t* below = under + static_cast<std::size_t>(y - underTop) * underStride;
    std::uint32_t* target = out + static_cast<std::size_t>(row) * outStride;
    if (y < over.top || y >= over.top + over.height || from >= to) {
      blendBackground(below, target, w);
      continue;
    }
    const std::uint32_t* pixels = over.pixels + static_cast<std::size_t>(y - over.top) * over.stride +
                                  static_cast<std::size_t>(left + static_cast<std::int32_t>(from) - over.left);
    blendBackground(below, target, from);
    if (over.hasAlpha) {
      BlendPremultipliedPixels(pixels, below + from, target + from, to - from, level);
    } else {
      BlendPixels(pixels, below + from, target + from, to - from, level);
    }
    blendBackground(below + to, target + to, w - to);
  }
}

void BlendAreaOnThreads(const WindowPixels& over, std::uint32_t backgroundRgb, const std::uint32_t* under,
                        std::size_t underStride, std::int32_t underTop, std::int32_t left, std::int32_t width,
                        std::int32_t top, std::int32_t rows, std::uint8_t level, std::uint32_t* out,
                        std::size_t outStride) {
  if (width <= 0 || rows <= 0) return;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(rows);
  std::size_t bands = 1;
  if (pixels >= kPixelsWorthThreads) {
    bands = std::min(
        {kMostThreads, std::max<std::size_t>(std::thread::hardware_concurrency(), 1), static_cast<std::size_t>(rows)});
  }
  const auto first = [&](std::size_t band) {
    return static_cast<std::int32_t>(static_cast<std::size_t>(rows) * band / bands);
  };
  const auto blend = [&](std::size_t band) {
    const std::int32_t from = first(band);
    const std::int32_t count = first(band + 1) - from;
    BlendAreaInto(over, backgroundRgb, under + static_cast<std::size_t>(from) * underStride, underStride,
                  underTop + from, left, width, top + from, count, level,
                  out + static_cast<std::size_t>(from) * outStride, outStride);
  };
  std::vector<std::thread> threads;
  threads.reserve(bands - 1);
  for (std::size_t band = 1; band < bands; ++band) {
    try {
      threads.emplace_back(blend, band);
    } catch (const std::exception&) {
      // No thread to be had: this thread blends the band itself, the same pixels.
      blend(band);
    }
  }
  blend(0);
  for (std::thread& thread : threads) thread.join();
}

void BlendRows(const Picture& picture, std::uint32_t backgroundRgb, const std::uint32_t* under, std::int32_t width,
               std::int32_t top, std::int32_t rows, std::uint8_t level, std::uint32_t* out) {
  BlendArea(WholePicture(picture), backgroundRgb, under, 0, 0, width, top, rows, level, out);
}

std::int32_t BandRows(std::int32_t width) {
  const std::size_t rowBytes = static_cast<std::size_t>(std::max(width, 1)) * sizeof(std::uint32_t);
  return static_cast<std::int32_t>(std::max<std::size_t>(kBandBytes / rowBytes, 1));
}

}  // namespace intro::pixels
