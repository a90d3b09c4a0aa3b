// The picture limits' check, and the words its refusals say.
#include "rules/picture_limits.h"

#include "platform/errors.h"

namespace intro {

namespace {
constexpr std::int64_t kBytesPerPixel = 4;  // a decoded pixel: one 32-bit word
}  // namespace

void CheckPictureSides(std::int64_t width, std::int64_t height, const std::string& name) {
  if (width <= 0 || height <= 0) throw RuntimeError(ErrorKind::BadPicture, name, "", "the picture has no pixels");
  const bool sidesFit = width <= kMaxPictureSide && height <= kMaxPictureSide;
  if (!sidesFit || width * height * kBytesPerPixel > kMaxPictureBytes) {
    throw RuntimeError(
        ErrorKind::PictureTooLarge, name, "",
        std::to_string(width) + " x " + std::to_string(height) + " pixels; at most 16384 on a side and 256 MB decoded");
  }
}

}  // namespace intro
