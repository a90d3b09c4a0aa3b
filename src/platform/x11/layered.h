// The layered-window attributes in X terms: the opacity as the 32-bit value of
// _NET_WM_WINDOW_OPACITY, and the colour key as a 1-bit shape mask of the pixels
// the window keeps.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace intro::x11 {

// alpha 0..255 scaled to 0..0xffffffff exactly (255 is 0xffffffff).
std::uint32_t OpacityCardinal(std::uint8_t alpha);

// A COLORREF (0x00BBGGRR) as a picture pixel (0x00RRGGBB).
std::uint32_t RgbOfColorRef(std::uint32_t colorRef);

// A window-sized X bitmap: rows of (width + 7) / 8 bytes, least significant bit
// first, as XCreateBitmapFromData takes it. A set bit is a pixel the window keeps.
struct ShapeMask {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<unsigned char> bits;

  std::size_t Stride() const { return (static_cast<std::size_t>(width) + 7) / 8; }
  bool Kept(std::int32_t x, std::int32_t y) const;
};

// The mask of every window pixel that is not exactly keyRgb. The picture covers the
// window from its top-left corner; pixels beyond it show the background colour.
ShapeMask BuildColourKeyMask(const Picture& picture, std::int32_t windowWidth, std::int32_t windowHeight,
                             std::uint32_t keyRgb, std::uint32_t backgroundRgb);

}  // namespace intro::x11
