// Opacity drawn by the program itself, where no compositing manager shows the
// opacity property: the window's own pixels blended over a copy of what the screen
// showed under it. Each byte of a pixel is one channel, blended on its own:
// out = (over * level + under * (255 - level)) / 255, rounded to the nearest.
// A picture with alpha is drawn over the copy as premultiplied pixels are: its
// pixel weakened to the level, then what it leaves uncovered of the copy added.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace intro::pixels {

// One channel: level 0 gives under, 255 gives over.
std::uint8_t BlendChannel(std::uint8_t over, std::uint8_t under, std::uint8_t level);

// count pixels of over blended over under into out, every byte on its own. out
// overlaps neither input.
void BlendPixels(const std::uint32_t* over, const std::uint32_t* under, std::uint32_t* out, std::size_t count,
                 std::uint8_t level);

// count premultiplied 0xAARRGGBB pixels of over at level, over under (0x00RRGGBB):
// o = over * level / 255, out = o + under * (255 - alpha of o) / 255, each rounded to
// the nearest. out is 0x00RRGGBB and overlaps neither input.
void BlendPremultipliedPixels(const std::uint32_t* over, const std::uint32_t* under, std::uint32_t* out,
                              std::size_t count, std::uint8_t level);

// count premultiplied 0xAARRGGBB pixels at level, for a compositor that blends them
// over the screen itself: every byte, alpha included, times level / 255, rounded to
// the nearest, so the pixels stay premultiplied. out overlaps no input.
void FadePremultipliedPixels(const std::uint32_t* over, std::uint32_t* out, std::size_t count, std::uint8_t level);

// Rows top .. top + rows - 1 of a window width pixels wide, blended into out (rows x
// width pixels): the picture from the window's top-left corner at its natural size,
// the background colour where the picture does not reach, over under, the copy of
// the whole window (width pixels a row, rows from the window's top). A picture with
// alpha is blended as premultiplied pixels, one without exactly as opaque ones.
void BlendRows(const Picture& picture, std::uint32_t backgroundRgb, const std::uint32_t* under, std::int32_t width,
               std::int32_t top, std::int32_t rows, std::uint8_t level, std::uint32_t* out);

// The pixels a window shows over part of itself: they cover the window's columns
// left .. left + width - 1 and rows top .. top + height - 1, row r of them starting
// at pixels + r * stride; premultiplied where hasAlpha says so. The window shows its
// background colour everywhere else.
struct WindowPixels {
  const std::uint32_t* pixels = nullptr;
  std::size_t stride = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool hasAlpha = false;
};

// The whole picture from the window's top-left corner at its natural size.
WindowPixels WholePicture(const Picture& picture);

// The window's rows top .. top + rows - 1, columns left .. left + width - 1, blended
// into out (rows x width pixels): over where it covers them, the background colour
// elsewhere, over under, a copy of the screen width pixels a row whose first row is
// the window's row underTop. Only this area is touched, however large the window.
void BlendArea(const WindowPixels& over, std::uint32_t backgroundRgb, const std::uint32_t* under, std::int32_t underTop,
               std::int32_t left, std::int32_t width, std::int32_t top, std::int32_t rows, std::uint8_t level,
               std::uint32_t* out);

// The same with rows of under and of out the given numbers of pixels apart, so the
// area may be blended straight into part of a larger frame.
void BlendAreaInto(const WindowPixels& over, std::uint32_t backgroundRgb, const std::uint32_t* under,
                   std::size_t underStride, std::int32_t underTop, std::int32_t left, std::int32_t width,
                   std::int32_t top, std::int32_t rows, std::uint8_t level, std::uint32_t* out, std::size_t outStride);

// BlendAreaInto with a large area's rows split over a few threads (the calling one
// among them); the same pixels whatever the split.
void BlendAreaOnThreads(const WindowPixels& over, std::uint32_t backgroundRgb, const std::uint32_t* under,
                        std::size_t underStride, std::int32_t underTop, std::int32_t left, std::int32_t width,
                        std::int32_t top, std::int32_t rows, std::uint8_t level, std::uint32_t* out,
                        std::size_t outStride);

// How many rows of a window width pixels wide to blend at once: a band small enough
// to stay in the processor's cache until it has been sent to the server, at least
// one row.
std::int32_t BandRows(std::int32_t width);

}  // namespace intro::pixels
