// The picture scaled to its size on the screen, the key made transparent, and the
// choice between a picture and its @2x variant.
#include "pixels/shown_picture.h"

#include <filesystem>
#include <system_error>

#include "pictures/decode.h"
#include "pixels/layered.h"
#include "pixels/scale.h"
#include "pixels/screen.h"
#include "platform/errors.h"
#include "rules/hidpi.h"
#include "rules/units.h"

namespace intro::pixels {

namespace {

constexpr std::int64_t kBytesPerPixel = 4;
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
  picture.Width = PictureHimetric(picture.widthPx, dpi);
  picture.Height = PictureHimetric(picture.heightPx, dpi);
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
  std::optional<PictureSides> sides = ReadPictureSides(path);
  if (!sides) {
    const Picture named = DecodePicture(path, kDesignDpi, kDesignDpi);
    sides = PictureSides{named.widthPx, named.heightPx};
  }
  try {
    Picture variant = DecodePicture(crisp, kDesignDpi, kDesignDpi);
    variant.Width = PictureHimetric(sides->width, kDesignDpi);
    variant.Height = PictureHimetric(sides->height, kDesignDpi);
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

}  // namespace intro::pixels
