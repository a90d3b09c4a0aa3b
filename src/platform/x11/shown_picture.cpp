// The picture scaled to its size on the screen, the key made transparent, and the
// choice between a picture and its @2x variant.
#include "platform/x11/shown_picture.h"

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
}  // namespace

std::int32_t ShownSide(std::int32_t himetric, double dpi) { return TwipsToSize(HimetricToTwips(himetric), dpi); }

std::optional<Picture> ShownPicture(const Picture& picture, std::optional<std::uint32_t> keyRgb, double dpi) {
  if (picture.widthPx <= 0 || picture.heightPx <= 0) return std::nullopt;
  const std::int32_t width = ShownSide(picture.Width, dpi);
  const std::int32_t height = ShownSide(picture.Height, dpi);
  // A picture that would grow past the largest the program holds is shown as it is,
  // rather than making the memory it takes grow with the desktop's scale.
  const bool fits = std::int64_t{width} * height * kBytesPerPixel <= kMaxPictureBytes;
  const bool scaled = fits && (width != picture.widthPx || height != picture.heightPx);
  const bool keyed = keyRgb.has_value() && (picture.hasAlpha || scaled);
  if (!scaled && !keyed) return std::nullopt;
  if (!keyed) return ScalePicture(picture, width, height);
  Picture cleared = picture;
  ClearKeyPixels(cleared, *keyRgb);
  if (!scaled) return cleared;
  return ScalePicture(cleared, width, height);
}

Picture LoadPictureForScreen(const std::string& path, double dpi) {
  Picture picture = DecodePicture(path, kDesignDpi, kDesignDpi);
  if (!(MonitorScale(dpi) > 1.0)) return picture;
  const std::string crisp = CrispVariantPath(path);
  std::error_code error;
  if (!std::filesystem::is_regular_file(crisp, error)) return picture;
  try {
    Picture variant = DecodePicture(crisp, kDesignDpi, kDesignDpi);
    // The window keeps the size of the picture the settings name.
    variant.Width = picture.Width;
    variant.Height = picture.Height;
    return variant;
  } catch (const RuntimeError&) {
    // The variant only sharpens what the named picture already shows.
    return picture;
  }
}

}  // namespace intro::x11
