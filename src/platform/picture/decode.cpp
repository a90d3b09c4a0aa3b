// Picture decoding through stb_image. The size is checked from the file's header
// before any pixels are decoded, so a hostile header cannot make us allocate.
#include "platform/picture/decode.h"

#include <cmath>
#include <cstdlib>
#include <cstdio>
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

std::uint32_t Little32(const unsigned char* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// The decoder fills the missing rows of a cut-off uncompressed bitmap with black
// instead of failing; a picture that lacks part of its pixels is a damaged file, so
// it is refused here. Compressed bitmaps and other formats report their own damage.
bool BitmapIsCutOff(const unsigned char* data, std::size_t size) {
  constexpr std::size_t kFileHeader = 14;
  constexpr std::size_t kInfoHeaderMin = 40;
  constexpr std::uint32_t kUncompressed = 0;
  constexpr std::uint32_t kBitFields = 3;
  if (size < kFileHeader + kInfoHeaderMin || data[0] != 'B' || data[1] != 'M') return false;
  const std::uint32_t pixelOffset = Little32(data + 10);
  const auto width = static_cast<std::int32_t>(Little32(data + 18));
  const auto height = static_cast<std::int32_t>(Little32(data + 22));
  const std::uint32_t bitsPerPixel = std::uint32_t{data[28]} | (std::uint32_t{data[29]} << 8);
  const std::uint32_t compression = Little32(data + 30);
  if (compression != kUncompressed && compression != kBitFields) return false;
  const std::uint64_t rowBytes = (std::uint64_t{static_cast<std::uint32_t>(std::abs(width))} * bitsPerPixel + 31) / 32 * 4;
  const std::uint64_t needed = pixelOffset + rowBytes * static_cast<std::uint32_t>(std::abs(height));
  return needed > size;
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
  if (BitmapIsCutOff(data, size)) throw RuntimeError(ErrorKind::BadPicture, name, "", "the file is cut off");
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
  // C stdio rather than C++ streams: the same bytes, and a program linked statically
  // (the Windows one) takes in no stream and locale machinery, which would be most
  // of its size. The path goes to fopen as it is: on Windows, an ANSI path.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw RuntimeError(ErrorKind::BadPicture, path, "", "the file cannot be opened");
  // No picture format we read needs more than its decoded size plus headers; a file
  // larger than the decoded limit is refused as soon as that much has been read.
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  std::vector<unsigned char> bytes;
  bool tooLarge = false;
  bool failed = false;
  for (;;) {
    const std::size_t have = bytes.size();
    bytes.resize(have + kChunk);
    const std::size_t got = std::fread(bytes.data() + have, 1, kChunk, file);
    bytes.resize(have + got);
    if (bytes.size() > static_cast<std::size_t>(kMaxPictureBytes)) {
      tooLarge = true;
      break;
    }
    if (got < kChunk) {
      failed = std::ferror(file) != 0;
      break;
    }
  }
  std::fclose(file);
  if (tooLarge) throw RuntimeError(ErrorKind::PictureTooLarge, path, "", "the file is larger than 256 MB");
  if (failed) throw RuntimeError(ErrorKind::BadPicture, path, "", "the file cannot be read");
  return DecodePictureBytes(bytes.data(), bytes.size(), path, dpiX, dpiY);
}

}  // namespace intro
