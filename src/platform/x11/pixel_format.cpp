// Conversion of 0x00RRGGBB pixels to a TrueColor visual's pixel values.
#include "platform/x11/pixel_format.h"

#include <bit>

namespace intro::x11 {

namespace {
constexpr int kChannelBits = 8;
constexpr std::uint32_t kChannelMax = 0xFF;
constexpr int kRedShift = 16;
constexpr int kGreenShift = 8;
constexpr int kWordBits = 32;

// One 8-bit channel value placed into mask, keeping its top bits when the mask is
// narrower (5 or 6 bits on a 16-bit visual).
std::uint32_t Place(std::uint32_t value, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const std::uint32_t scaled = bits <= kChannelBits ? value >> (kChannelBits - bits) : value << (bits - kChannelBits);
  return (scaled << shift) & mask;
}
}  // namespace

std::uint32_t ToVisualPixel(std::uint32_t rgb, const VisualFormat& format) {
  const std::uint32_t red = (rgb >> kRedShift) & kChannelMax;
  const std::uint32_t green = (rgb >> kGreenShift) & kChannelMax;
  const std::uint32_t blue = rgb & kChannelMax;
  const std::uint32_t depthBits =
      format.depth >= kWordBits ? ~std::uint32_t{0} : (std::uint32_t{1} << format.depth) - 1;
  const std::uint32_t unused = depthBits & ~(format.redMask | format.greenMask | format.blueMask);
  return Place(red, format.redMask) | Place(green, format.greenMask) | Place(blue, format.blueMask) | unused;
}

}  // namespace intro::x11
