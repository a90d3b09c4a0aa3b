// Picture decoding through stb_image. The size is checked from the file's header
// before any pixels are decoded, so a hostile header cannot make us allocate.
#include "platform/picture/decode.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/errors.h"

#define STBI_ONLY_BMP
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace intro {

namespace {

constexpr double kHimetricPerInch = 2540.0;
constexpr int kChannels = 3;  // decoded as red, green, blue

std::int32_t PixelsToHimetric(std::int32_t pixels, double dpi) {
  return static_cast<std::int32_t>(std::lround(pixels * kHimetricPerInch / dpi));
}

std::string Reason() {
  const char* why = stbi_failure_reason();
  return why != nullptr ? why : "unknown format";
}

}  // namespace

Picture DecodePictureBytes(const unsigned char* data, std::size_t size, const std::string& name, double dpiX,
                           double dpiY) {
  if (size == 0) throw RuntimeError(ErrorKind::BadPicture, name, "", "the file is empty");
  if (size > static_cast<std::size_t>(INT32_MAX)) throw RuntimeError(ErrorKind::PictureTooLarge, name, "", "file too large");
  const int length = static_cast<int>(size);
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(data, length, &width, &height, &channels) == 0) {
    const std::string why = Reason();
    if (why.find("too large") != std::string::npos)
      throw RuntimeError(ErrorKind::PictureTooLarge, name, "", "more than 16384 pixels on a side");
    throw RuntimeError(ErrorKind::BadPicture, name, "", why);
  }
  const std::int64_t bytes = std::int64_t{width} * height * 4;
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide || bytes > kMaxPictureBytes) {
    throw RuntimeError(ErrorKind::PictureTooLarge, name, "",
                       std::to_string(width) + " x " + std::to_string(height) +
                           " pixels; at most 16384 on a side and 256 MB decoded");
  }
  unsigned char* rgb = stbi_load_from_memory(data, length, &width, &height, &channels, kChannels);
  if (rgb == nullptr) throw RuntimeError(ErrorKind::BadPicture, name, "", Reason());

  Picture picture;
  picture.widthPx = width;
  picture.heightPx = height;
  picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    const unsigned char* p = rgb + i * kChannels;
    picture.pixels[i] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | std::uint32_t{p[2]};
  }
  stbi_image_free(rgb);
  picture.Width = PixelsToHimetric(width, dpiX);
  picture.Height = PixelsToHimetric(height, dpiY);
  return picture;
}

Picture DecodePicture(const std::string& path, double dpiX, double dpiY) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RuntimeError(ErrorKind::BadPicture, path, "", "the file cannot be opened");
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  if (end < 0) throw RuntimeError(ErrorKind::BadPicture, path, "", "the file cannot be read");
  // No picture format we read needs more than its decoded size plus headers; a file
  // larger than the decoded limit is refused before it is read.
  if (end > kMaxPictureBytes) throw RuntimeError(ErrorKind::PictureTooLarge, path, "", "the file is larger than 256 MB");
  in.seekg(0, std::ios::beg);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(end));
  if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), end))
    throw RuntimeError(ErrorKind::BadPicture, path, "", "the file cannot be read");
  return DecodePictureBytes(bytes.data(), bytes.size(), path, dpiX, dpiY);
}

}  // namespace intro
