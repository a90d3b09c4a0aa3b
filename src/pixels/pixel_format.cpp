// Conversion of 0x00RRGGBB pixels to a TrueColor visual's pixel values and back.
#include "pixels/pixel_format.h"

#include <bit>

namespace intro::pixels {

namespace {
constexpr int kChannelBits = 8;
constexpr std::uint32_t kChannelMax = 0xFF;
constexpr int kRedShift = 16;
constexpr int kGreenShift = 8;
constexpr int kWordBits = 32;
constexpr int kAlphaShift = 24;

// One 8-bit channel value placed into mask, keeping its top bits when the mask is
// narrower (5 or 6 bits on a 16-bit visual).
std::uint32_t Place(std::uint32_t value, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const std::uint32_t scaled = bits <= kChannelBits ? value >> (kChannelBits - bits) : value << (bits - kChannelBits);
  return (scaled << shift) & mask;
}

// The channel in mask as an 8-bit value, rounded: 31 in 5 bits gives 255.
std::uint32_t Take(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  const std::uint32_t top = mask >> std::countr_zero(mask);
  const std::uint32_t value = (pixel & mask) >> std::countr_zero(mask);
  if (top == kChannelMax) return value;
  const std::uint64_t scaled = (std::uint64_t{value} * kChannelMax * 2 + top) / (std::uint64_t{top} * 2);
  return static_cast<std::uint32_t>(scaled);
}

}  // namespace

std::uint32_t FromVisualPixel(std::uint32_t pixel, const VisualFormat& format) {
  return Take(pixel, format.redMask) << kRedShift | Take(pixel, format.greenMask) << kGreenShift |
         Take(pixel, format.blueMask);
}

std::uint32_t ToVisualPixel(std::uint32_t rgb, const VisualFormat& format) {
  const std::uint32_t red = (rgb >> kRedShift) & kChannelMax;
  const std::uint32_t green = (rgb >> kGreenShift) & kChannelMax;
  const std::uint32_t blue = rgb & kChannelMax;
  const std::uint32_t depthBits =
      format.depth >= kWordBits ? ~std::uint32_t{0} : (std::uint32_t{1} << format.depth) - 1;
  const std::uint32_t unused = depthBits & ~(format.redMask | format.greenMask | format.blueMask);
  return Place(red, format.redMask) | Place(green, format.greenMask) | Place(blue, format.blueMask) | unused;
}

std::uint32_t ToPremultipliedVisualPixel(std::uint32_t argb, const VisualFormat& format) {
  const std::uint32_t opaque = ToVisualPixel(argb, format);
  const std::uint32_t colours = format.redMask | format.greenMask | format.blueMask;
  const std::uint32_t unused = opaque & ~colours;
  return (opaque & colours) | Place(argb >> kAlphaShift & kChannelMax, unused);
}

}  // namespace intro::pixels
