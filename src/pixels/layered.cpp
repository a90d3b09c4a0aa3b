// Opacity values and colour-key masks for the layered-window functions on X11.
#include "pixels/layered.h"

#include <algorithm>

namespace intro::pixels {

namespace {
constexpr std::uint64_t kOpaqueCardinal = 0xFFFFFFFFu;
constexpr std::uint64_t kOpaqueAlpha = 255;
constexpr std::uint32_t kChannelMask = 0xFF;
constexpr int kFarShift = 16;
constexpr int kMiddleShift = 8;
constexpr int kBitsPerByte = 8;
constexpr std::uint32_t kColourMask = 0xFFFFFF;
constexpr int kAlphaShift = 24;
constexpr std::uint32_t kOpaquePixel = 0xFF000000;
constexpr std::uint32_t kRounding = 127;

void Keep(ShapeMask& mask, std::int32_t x, std::int32_t y) {
  unsigned char& byte =
      mask.bits[static_cast<std::size_t>(y) * mask.Stride() + static_cast<std::size_t>(x) / kBitsPerByte];
  byte = static_cast<unsigned char>(byte | 1U << (x % kBitsPerByte));
}
}  // namespace

std::uint32_t OpacityCardinal(std::uint8_t alpha) {
  return static_cast<std::uint32_t>(alpha * kOpaqueCardinal / kOpaqueAlpha);
}

bool ShapeMask::Kept(std::int32_t x, std::int32_t y) const {
  const std::size_t byte = static_cast<std::size_t>(y) * Stride() + static_cast<std::size_t>(x) / kBitsPerByte;
  return (bits[byte] >> (x % kBitsPerByte) & 1) != 0;
}

ShapeMask BuildColourKeyMask(const Picture& picture, std::int32_t windowWidth, std::int32_t windowHeight,
                             std::uint32_t keyRgb, std::uint32_t backgroundRgb) {
  ShapeMask mask;
  mask.width = std::max(windowWidth, 0);
  mask.height = std::max(windowHeight, 0);
  mask.bits.assign(mask.Stride() * static_cast<std::size_t>(mask.height), 0);
  const std::uint32_t key = keyRgb & kColourMask;
  const bool backgroundKept = (backgroundRgb & kColourMask) != key;
  const std::int32_t pictureWidth = std::min(picture.widthPx, mask.width);
  const std::int32_t pictureHeight = std::min(picture.heightPx, mask.height);
  for (std::int32_t y = 0; y < mask.height; ++y) {
    unsigned char* row = mask.bits.data() + static_cast<std::size_t>(y) * mask.Stride();
    const std::uint32_t* pixels =
        y < pictureHeight ? picture.pixels.data() + static_cast<std::size_t>(y) * picture.widthPx : nullptr;
    for (std::int32_t x = 0; x < mask.width; ++x) {
      const bool inPicture = pixels != nullptr && x < pictureWidth;
      const bool kept = inPicture ? (pixels[x] & kColourMask) != key : backgroundKept;
      if (kept) row[x / kBitsPerByte] = static_cast<unsigned char>(row[x / kBitsPerByte] | 1u << (x % kBitsPerByte));
    }
  }
  return mask;
}

ShapeMask EmptyMask(std::int32_t windowWidth, std::int32_t windowHeight) {
  ShapeMask mask;
  mask.width = std::max(windowWidth, 0);
  mask.height = std::max(windowHeight, 0);
  mask.bits.assign(mask.Stride() * static_cast<std::size_t>(mask.height), 0);
  return mask;
}

void KeepUnclearRows(ShapeMask& mask, const std::uint32_t* rows, std::int32_t pictureWidth, std::int32_t top,
                     std::int32_t count) {
  const std::int32_t width = std::min(pictureWidth, mask.width);
  const std::int32_t end = std::min(top + count, mask.height);
  for (std::int32_t y = std::max(top, 0); y < end; ++y) {
    const std::uint32_t* pixels = rows + static_cast<std::size_t>(y - top) * static_cast<std::size_t>(pictureWidth);
    for (std::int32_t x = 0; x < width; ++x) {
      if ((pixels[x] >> kAlphaShift) != 0) Keep(mask, x, y);
    }
  }
}

void KeepBeyond(ShapeMask& mask, std::int32_t pictureWidth, std::int32_t pictureHeight) {
  for (std::int32_t y = 0; y < mask.height; ++y) {
    for (std::int32_t x = y < pictureHeight ? std::max(pictureWidth, 0) : 0; x < mask.width; ++x) Keep(mask, x, y);
  }
}

ShapeMask BuildAlphaMask(const Picture& picture, std::int32_t windowWidth, std::int32_t windowHeight,
                         bool backgroundKept) {
  ShapeMask mask = EmptyMask(windowWidth, windowHeight);
  if (picture.widthPx > 0 && picture.heightPx > 0) {
    KeepUnclearRows(mask, picture.pixels.data(), picture.widthPx, 0, picture.heightPx);
  }
  if (backgroundKept) KeepBeyond(mask, std::max(picture.widthPx, 0), std::max(picture.heightPx, 0));
  return mask;
}

bool IsKeyPixel(std::uint32_t pixel, std::uint32_t keyRgb, bool hasAlpha) {
  if (!hasAlpha) return (pixel & kColourMask) == (keyRgb & kColourMask);
  const std::uint32_t alpha = pixel >> kAlphaShift;
  if (alpha == 0) return false;
  for (const int shift : {kFarShift, kMiddleShift, 0}) {
    const auto due = static_cast<std::uint32_t>(((keyRgb >> shift & kChannelMask) * alpha + kRounding) / kOpaqueAlpha);
    if ((pixel >> shift & kChannelMask) != due) return false;
  }
  return true;
}

void ClearKeyPixels(Picture& picture, std::uint32_t keyRgb) {
  bool cleared = false;
  // The pixels of a picture without alpha are opaque whatever their top byte holds.
  const std::uint32_t opaque = picture.hasAlpha ? 0 : kOpaquePixel;
  for (std::uint32_t& pixel : picture.pixels) {
    if (IsKeyPixel(pixel, keyRgb, picture.hasAlpha)) {
      pixel = 0;
      cleared = true;
    } else {
      pixel |= opaque;
    }
  }
  picture.hasAlpha = picture.hasAlpha || cleared;
}

}  // namespace intro::pixels
