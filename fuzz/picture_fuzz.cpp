// Fuzzes the picture decoder. The input is a picture file's bytes. Only
// RuntimeError (BadPicture or PictureTooLarge) may come out; a decoded picture
// keeps within the size limits, has one pixel per place, one alpha throughout
// when it has none of its own (opaque for a BMP), premultiplied pixels and one
// that is not opaque when it has, and its HIMETRIC size is its pixel size at the
// resolution given.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "known_picture_faults.h"
#include "pictures/decode.h"
#include "platform/errors.h"
#include "support/memory_files.h"

namespace {

using intro::fuzz::Require;

// A common screen resolution and one where a pixel is not a whole number of
// HIMETRIC, so the rounding is exercised.
constexpr double kDpiX = 96.0;
constexpr double kDpiY = 120.0;
constexpr double kHimetricPerInch = 2540.0;
constexpr std::uint32_t kAlpha = 0xFF000000;
constexpr int kAlphaShift = 24;
constexpr std::uint32_t kByte = 0xFF;

// A premultiplied pixel: no colour channel above its alpha.
bool Premultiplied(std::uint32_t pixel) {
  const std::uint32_t alpha = pixel >> kAlphaShift;
  return (pixel >> 16 & kByte) <= alpha && (pixel >> 8 & kByte) <= alpha && (pixel & kByte) <= alpha;
}
constexpr std::int64_t kBytesPerPixel = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (intro::fuzz::SkipKnownPictureFaults() && intro::fuzz::MeetsKnownPictureFault(data, size)) return -1;
  intro::Picture picture;
  try {
    picture = intro::test::DecodePictureBytes(data, size, "fuzz.bmp", kDpiX, kDpiY);
  } catch (const intro::RuntimeError& e) {
    Require(e.kind == intro::ErrorKind::BadPicture || e.kind == intro::ErrorKind::PictureTooLarge,
            "a picture fails only as BadPicture or PictureTooLarge");
    return 0;
  }
  const std::int64_t width = picture.widthPx;
  const std::int64_t height = picture.heightPx;
  Require(width >= 1 && width <= intro::kMaxPictureSide, "the width is within the limit");
  Require(height >= 1 && height <= intro::kMaxPictureSide, "the height is within the limit");
  Require(width * height * kBytesPerPixel <= intro::kMaxPictureBytes, "the decoded size is within the limit");
  Require(picture.pixels.size() == static_cast<std::size_t>(width * height), "there is one pixel per place");
  if (!picture.hasAlpha) {
    const std::uint32_t alpha = picture.pixels.front() & kAlpha;
    for (const std::uint32_t pixel : picture.pixels)
      Require((pixel & kAlpha) == alpha, "a picture without alpha has one alpha throughout");
    const bool bmp = size >= 2 && data[0] == 'B' && data[1] == 'M';
    const bool jpeg = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
    Require(!(bmp || jpeg) || alpha == kAlpha, "a BMP or JPEG is opaque");
  } else {
    // A picture with alpha is premultiplied and has a pixel that is not opaque.
    bool clear = false;
    for (const std::uint32_t pixel : picture.pixels) {
      Require(Premultiplied(pixel), "a picture with alpha is premultiplied");
      clear = clear || (pixel & kAlpha) != kAlpha;
    }
    Require(clear, "a picture with alpha has a pixel that is not opaque");
  }
  Require(picture.Width == std::lround(static_cast<double>(width) * kHimetricPerInch / kDpiX),
          "the HIMETRIC width is the pixel width at the resolution");
  Require(picture.Height == std::lround(static_cast<double>(height) * kHimetricPerInch / kDpiY),
          "the HIMETRIC height is the pixel height at the resolution");
  return 0;
}
