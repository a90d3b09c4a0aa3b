// Pictures the tests make themselves, written as 24-bit BMP files.
#include "test_pictures.h"

namespace e2e {

namespace {

constexpr std::uint32_t kByte = 0xff;
constexpr int kRedShift = 16;
constexpr int kGreenShift = 8;
// Blue is never 0xff in the pattern, so it holds no magenta; its top bit tells x past 255.
constexpr std::uint32_t kPatternBlue = 0x40;
constexpr std::uint32_t kPatternBlueHigh = 0x80;
constexpr int kByteRange = 256;

constexpr std::uint32_t kBmpFileHeaderSize = 14;
constexpr std::uint32_t kBmpInfoHeaderSize = 40;
constexpr std::uint16_t kBmpPlanes = 1;
constexpr std::uint16_t kBmpBitsPerPixel = 24;
constexpr std::uint32_t kBmpPixelsPerMetre = 3780;  // 96 dpi
constexpr int kBmpBytesPerPixel = 3;
constexpr int kBmpRowAlignment = 4;

// Goes out low byte first, the order BMP uses: 0x1234 becomes 34 12. Bits above the sixteenth are
// dropped.
void Put16(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 2; ++i) out += static_cast<char>((value >> (8 * i)) & kByte);
}

void Put32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & kByte);
}

}  // namespace

// Row-major lookup without a bounds check, so x and y must lie inside the picture. At width 160,
// (3, 2) is index 323.
std::uint32_t TestPicture::At(int x, int y) const {
  return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
}

TestPicture PatternPicture(int width, int height) {
  TestPicture picture{width, height, {}};
  picture.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Red follows the column and green the row, so neighbours differ. At (300, 10) red is 44,
      // green 10 and blue 0xC0, giving 0x2C0AC0; column 44 has the same red but blue 0x40.
      const auto red = static_cast<std::uint32_t>(x % kByteRange);
      const auto green = static_cast<std::uint32_t>(y % kByteRange);
      const std::uint32_t blue = kPatternBlue | (x >= kByteRange ? kPatternBlueHigh : 0);
      picture.pixels.push_back(red << kRedShift | green << kGreenShift | blue);
    }
  }
  return picture;
}

void AddFrame(TestPicture& picture, int thickness, std::uint32_t colour) {
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      // With thickness 2 and width 64 this takes columns 0, 1, 62 and 63. A thickness of half the
      // picture or more paints it whole.
      const bool edge =
          x < thickness || y < thickness || x >= picture.width - thickness || y >= picture.height - thickness;
      if (edge)
        picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                       static_cast<std::size_t>(x)] = colour;
    }
  }
}

std::string BmpBytes(const TestPicture& picture) {
  // Rounds the row up to a multiple of 4 bytes, as BMP demands: width 5 needs 15 bytes and takes
  // 16, while width 64 needs 192 and stays there.
  const int rowBytes = (picture.width * kBmpBytesPerPixel + kBmpRowAlignment - 1) / kBmpRowAlignment * kBmpRowAlignment;
  const auto imageSize = static_cast<std::uint32_t>(rowBytes * picture.height);
  // The pixels start at byte 54, straight after the two headers, because a 24-bit BMP needs no
  // palette.
  const std::uint32_t offset = kBmpFileHeaderSize + kBmpInfoHeaderSize;
  std::string out = "BM";
  Put32(out, offset + imageSize);
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, kBmpInfoHeaderSize);
  Put32(out, static_cast<std::uint32_t>(picture.width));
  Put32(out, static_cast<std::uint32_t>(picture.height));  // positive: rows bottom to top
  Put16(out, kBmpPlanes);
  Put16(out, kBmpBitsPerPixel);
  Put32(out, 0);  // no compression
  Put32(out, imageSize);
  Put32(out, kBmpPixelsPerMetre);
  Put32(out, kBmpPixelsPerMetre);
  Put32(out, 0);
  Put32(out, 0);
  // The picture keeps its top row first, so it is walked backwards to match the positive height in
  // the header.
  for (int y = picture.height - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < picture.width; ++x) {
      const std::uint32_t pixel = picture.At(x, y);
      // BMP stores a pixel as blue, green, red.
      row += static_cast<char>(pixel & kByte);
      row += static_cast<char>((pixel >> kGreenShift) & kByte);
      row += static_cast<char>((pixel >> kRedShift) & kByte);
    }
    // Pads the row with zeros; rowBytes is never below the bytes already there, so nothing is cut
    // off.
    row.resize(static_cast<std::size_t>(rowBytes), '\0');
    out += row;
  }
  return out;
}

TestPicture Quadrants(int width, int height) {
  TestPicture picture{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.pixels.push_back(kQuadrants[2 * y / height][2 * x / width]);
  return picture;
}

TestPicture Checkerboard(int width, int height) {
  TestPicture picture{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.pixels.push_back((x + y) % 2 == 0 ? kBlack : kWhite);
  return picture;
}

}  // namespace e2e
