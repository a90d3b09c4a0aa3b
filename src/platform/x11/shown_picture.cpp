// The picture scaled to its size on the screen, the key made transparent, and the
// choice between a picture and its @2x variant.
#include "platform/x11/shown_picture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/errors.h"
#include "platform/picture/decode.h"
#include "platform/x11/layered.h"
#include "platform/x11/scale.h"
#include "platform/x11/screen.h"
#include "window/hidpi.h"
#include "window/units.h"

namespace intro::x11 {

namespace {

constexpr std::int64_t kBytesPerPixel = 4;
constexpr double kHimetricPerInch = 2540.0;

// Where the sides sit in the formats whose header gives them at a fixed place.
constexpr std::size_t kHeadBytes = 26;
constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                           0,    0,   0,   13,  'I',  'H',  'D',  'R'};
constexpr std::size_t kPngWidthAt = 16;
constexpr std::size_t kPngHeightAt = 20;
constexpr std::size_t kGifWidthAt = 6;
constexpr std::size_t kGifHeightAt = 8;
constexpr std::size_t kBmpHeaderSizeAt = 14;
constexpr std::size_t kBmpWidthAt = 18;
constexpr std::uint32_t kBmpCoreHeaderSize = 12;  // the oldest header: 16-bit sides
constexpr std::size_t kBmpCoreHeightAt = 20;
constexpr std::size_t kBmpHeightAt = 22;
constexpr int kByteBits = 8;

struct Sides {
  std::int32_t width;
  std::int32_t height;
};

std::uint32_t BigEndian32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << kByteBits | p[3];
}
std::uint32_t LittleEndian16(const unsigned char* p) { return std::uint32_t{p[0]} | std::uint32_t{p[1]} << kByteBits; }
std::uint32_t LittleEndian32(const unsigned char* p) { return LittleEndian16(p) | LittleEndian16(p + 2) << 16; }

// The sides a PNG, GIF or BMP header gives, read from its first bytes alone; nothing
// for another format or a header that gives no usable sides (the decoder then reads
// the picture and says what is wrong with it).
std::optional<Sides> HeaderSides(const std::string& path) {
  unsigned char head[kHeadBytes] = {};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  const std::size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  if (got < sizeof head) return std::nullopt;
  std::int64_t width = 0;
  std::int64_t height = 0;
  if (std::memcmp(head, kPngSignature, sizeof kPngSignature) == 0) {
    width = BigEndian32(head + kPngWidthAt);
    height = BigEndian32(head + kPngHeightAt);
  } else if (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0) {
    width = LittleEndian16(head + kGifWidthAt);
    height = LittleEndian16(head + kGifHeightAt);
  } else if (head[0] == 'B' && head[1] == 'M') {
    if (LittleEndian32(head + kBmpHeaderSizeAt) == kBmpCoreHeaderSize) {
      width = LittleEndian16(head + kBmpWidthAt);
      height = LittleEndian16(head + kBmpCoreHeightAt);
    } else {
      // A negative height is a picture stored top row first.
      width = static_cast<std::int32_t>(LittleEndian32(head + kBmpWidthAt));
      height = std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(LittleEndian32(head + kBmpHeightAt))));
    }
  } else {
    return std::nullopt;
  }
  if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) return std::nullopt;
  return Sides{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

// A side's HIMETRIC length at 96 pixels per inch, rounded as the decoder rounds it.
std::int32_t DesignHimetric(std::int32_t pixels) {
  return static_cast<std::int32_t>(std::lround(pixels * kHimetricPerInch / kDesignDpi));
}

}  // namespace

std::int32_t ShownSide(std::int32_t himetric, double dpi) { return TwipsToSize(HimetricToTwips(himetric), dpi); }

ShownForm ShownFormOf(const Picture& picture, std::optional<std::uint32_t> keyRgb, double dpi) {
  ShownForm form{picture.widthPx, picture.heightPx, false, false};
  if (picture.widthPx <= 0 || picture.heightPx <= 0) return form;
  const std::int32_t width = ShownSide(picture.Width, dpi);
  const std::int32_t height = ShownSide(picture.Height, dpi);
  // A picture that would grow past the largest the program holds is shown as it is,
  // rather than making the memory it takes grow with the desktop's scale.
  const bool fits = std::int64_t{width} * height * kBytesPerPixel <= kMaxPictureBytes;
  form.scaled = fits && (width != picture.widthPx || height != picture.heightPx);
  if (form.scaled) {
    form.widthPx = width;
    form.heightPx = height;
  }
  form.keyed = keyRgb.has_value() && (picture.hasAlpha || form.scaled);
  return form;
}

std::optional<Picture> ShownPicture(const Picture& picture, std::optional<std::uint32_t> keyRgb, double dpi) {
  const ShownForm form = ShownFormOf(picture, keyRgb, dpi);
  if (!form.Changed()) return std::nullopt;
  if (!form.keyed) return ScalePicture(picture, form.widthPx, form.heightPx);
  Picture cleared = picture;
  ClearKeyPixels(cleared, *keyRgb);
  if (!form.scaled) return cleared;
  return ScalePicture(cleared, form.widthPx, form.heightPx);
}

// A picture too large to grow for the screen is shown at its own pixels: its HIMETRIC
// size becomes those pixels at the screen's resolution, so the window that is sized
// to it is the picture's size too, not a larger window the picture covers a corner of.
Picture SizedForScreen(Picture picture, double dpi) {
  if (picture.widthPx <= 0 || picture.heightPx <= 0) return picture;
  const std::int32_t width = ShownSide(picture.Width, dpi);
  const std::int32_t height = ShownSide(picture.Height, dpi);
  if (std::int64_t{width} * height * kBytesPerPixel <= kMaxPictureBytes) return picture;
  picture.Width = static_cast<std::int32_t>(std::lround(picture.widthPx * kHimetricPerInch / dpi));
  picture.Height = static_cast<std::int32_t>(std::lround(picture.heightPx * kHimetricPerInch / dpi));
  return picture;
}

bool ShowsCrispVariant(const std::string& path, double dpi) {
  std::error_code error;
  return MonitorScale(dpi) > 1.0 && std::filesystem::is_regular_file(CrispVariantPath(path), error);
}

namespace {

// The picture at path, or its crisp variant, at its size at 96 pixels per inch.
Picture LoadPictureAtDesignDpi(const std::string& path, double dpi) {
  if (!ShowsCrispVariant(path, dpi)) return DecodePicture(path, kDesignDpi, kDesignDpi);
  const std::string crisp = CrispVariantPath(path);
  // The window keeps the size of the picture the settings name. Where its header
  // says it, the picture itself is not decoded: the variant is shown instead. Else it
  // is decoded for its sides (and its faults), and let go before the variant is
  // decoded, so the two are never held at once.
  std::optional<Sides> sides = HeaderSides(path);
  if (!sides) {
    const Picture named = DecodePicture(path, kDesignDpi, kDesignDpi);
    sides = Sides{named.widthPx, named.heightPx};
  }
  try {
    Picture variant = DecodePicture(crisp, kDesignDpi, kDesignDpi);
    variant.Width = DesignHimetric(sides->width);
    variant.Height = DesignHimetric(sides->height);
    return variant;
  } catch (const RuntimeError&) {
    // The variant only sharpens what the named picture shows.
    return DecodePicture(path, kDesignDpi, kDesignDpi);
  }
}

}  // namespace

Picture LoadPictureForScreen(const std::string& path, double dpi) {
  return SizedForScreen(LoadPictureAtDesignDpi(path, dpi), dpi);
}

}  // namespace intro::x11
