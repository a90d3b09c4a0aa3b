// The layered-window attributes in X terms: the opacity as the 32-bit value of
// _NET_WM_WINDOW_OPACITY, and the colour key as a 1-bit shape mask of the pixels
// the window keeps; for a picture with alpha, the mask of the pixels that are not
// fully transparent, and the key colour made transparent.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace intro::pixels {

// alpha 0..255 scaled to 0..0xffffffff exactly (255 is 0xffffffff).
std::uint32_t OpacityCardinal(std::uint8_t alpha);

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

// The mask of every window pixel the picture does not leave fully transparent
// (alpha 0 is cut out). Pixels beyond the picture show the background colour, kept
// when backgroundKept says so.
ShapeMask BuildAlphaMask(const Picture& picture, std::int32_t windowWidth, std::int32_t windowHeight,
                         bool backgroundKept);

// The same mask made a band of rows at a time, for a picture that is never held
// whole: a mask that keeps nothing, then the pixels of each band of picture rows
// (pictureWidth pixels a row, the first being the window's row top) that are not
// fully transparent, then, where the background is kept, every pixel beyond a
// picture of pictureWidth x pictureHeight.
ShapeMask EmptyMask(std::int32_t windowWidth, std::int32_t windowHeight);
void KeepUnclearRows(ShapeMask& mask, const std::uint32_t* rows, std::int32_t pictureWidth, std::int32_t top,
                     std::int32_t count);
void KeepBeyond(ShapeMask& mask, std::int32_t pictureWidth, std::int32_t pictureHeight);

// Whether a premultiplied pixel shows exactly the key colour (0x00RRGGBB): its colour
// is the key at its alpha, each channel rounded to the nearest. An opaque pixel is the
// key when its colour is; a fully transparent one never is. In a picture without
// alpha every pixel counts as opaque.
bool IsKeyPixel(std::uint32_t pixel, std::uint32_t keyRgb, bool hasAlpha);

// The picture with every key-coloured pixel made fully transparent (0); hasAlpha is
// set when there was one.
void ClearKeyPixels(Picture& picture, std::uint32_t keyRgb);

}  // namespace intro::pixels
