// Picture pixels (0x00RRGGBB) in the format of the X visual the window is drawn
// with: each channel scaled and shifted into its mask, and the bits of the depth
// that no colour uses (the alpha of a 32-bit visual) set, so the pixel is opaque.
// And back, for what the program reads from the screen.
#pragma once

#include <cstdint>

namespace intro::pixels {

struct VisualFormat {
  std::uint32_t redMask;
  std::uint32_t greenMask;
  std::uint32_t blueMask;
  int depth;
};

std::uint32_t ToVisualPixel(std::uint32_t rgb, const VisualFormat& format);

// A premultiplied 0xAARRGGBB pixel for a visual with alpha: the colours as above,
// the alpha in the bits of the depth that no colour uses.
std::uint32_t ToPremultipliedVisualPixel(std::uint32_t argb, const VisualFormat& format);

// A TrueColor pixel value as 0x00RRGGBB: each channel taken from its mask and
// scaled to 8 bits, so a channel's largest value becomes 255.
std::uint32_t FromVisualPixel(std::uint32_t pixel, const VisualFormat& format);

}  // namespace intro::pixels
