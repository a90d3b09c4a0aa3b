// Picture decoding of damaged and hostile files, each format reaching its
// decoder.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "pictures/decode.h"
#include "platform/errors.h"
#include "stb_image_write_private.h"
#include "support/memory_files.h"
#include "test_support.h"

namespace intro {
namespace {

// Takes ints so that values above 0x7F and characters can share one brace list. Bytes are added
// one at a time, so a zero is kept instead of ending the string.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (const int v : values) s += static_cast<char>(v);
  return s;
}

// A JPEG start followed by one Huffman table segment whose 16 counts are given.
std::string JpegWithTable(std::initializer_list<int> counts) {
  std::string table = Bytes({0x00});
  unsigned codes = 0;
  // The counts decide how many symbol bytes must follow: 128 + 129 makes 257, one more than a byte
  // can number.
  for (const int c : counts) table += static_cast<char>(c), codes += static_cast<unsigned>(c);
  table.append(codes, '\x01');
  // A segment's length counts its own two bytes but not the marker. For 257 codes that is 1 + 16 +
  // 257 + 2 = 276, written as 0x01, 0x14.
  const std::size_t length = table.size() + 2;
  return Bytes({0xFF, 0xD8, 0xFF, 0xC4, static_cast<int>(length >> 8), static_cast<int>(length & 0xFF)}) + table;
}

// Each chunk gets zero-filled data and a zero checksum rather than a computed one. Only the low
// two bytes of the length are written, so a chunk must stay below 65536 bytes.
std::string PngWithChunks(const std::vector<std::pair<std::string, std::size_t>>& chunks) {
  std::string s = Bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
  for (const auto& [type, length] : chunks) {
    s += Bytes({0, 0, static_cast<int>(length >> 8), static_cast<int>(length & 0xFF)}) + type;
    s.append(length, '\0');
    s += std::string(4, '\0');  // checksum
  }
  return s;
}

TEST(PictureDecode, DamagedAndHugePicturesAreReportedNotCrashed) {
  std::string hugeBmp = test::SolidBmp(2, 2, 0);
  hugeBmp[18] = hugeBmp[22] = static_cast<char>(0xA0), hugeBmp[19] = hugeBmp[23] = static_cast<char>(0x86),
  hugeBmp[20] = hugeBmp[24] = 0x01;  // 100000 x 100000
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"not a picture", "this is text, not a picture"},
      {"bitmap cut off", test::SolidBmp(16, 16, 0x00FF00).substr(0, 300)},
      {"bitmap of 100000 x 100000", hugeBmp},
      {"jpeg table of 257 codes", JpegWithTable({0, 0, 0, 0, 0, 0, 0, 0, 128, 129, 0, 0, 0, 0, 0, 0})},
      {"png with an empty first data chunk", PngWithChunks({{"IHDR", 13}, {"IDAT", 0}})},
  };
  for (const auto& [name, bytes] : cases) {
    try {
      test::DecodePictureBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), "pic", 96, 96);
      ADD_FAILURE() << name << " decoded";
    } catch (const RuntimeError& e) {
      EXPECT_TRUE(e.kind == ErrorKind::BadPicture || e.kind == ErrorKind::PictureTooLarge) << name;
      EXPECT_EQ(e.subject, "pic");
    }
  }
}

// A PNG of the given pixels (0x00RRGGBB), written by stb_image_write.
std::string PngOf(int width, int height, const std::function<std::uint32_t(int, int)>& pixel) {
  std::vector<unsigned char> rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows go from the top down with three bytes a pixel and no padding, which is why the stride
      // given to the writer is width * 3. The top byte of the pixel is dropped.
      const std::uint32_t p = pixel(x, y);
      rgb.push_back(static_cast<unsigned char>(p >> 16));
      rgb.push_back(static_cast<unsigned char>(p >> 8));
      rgb.push_back(static_cast<unsigned char>(p));
    }
  }
  std::string file;
  // The writer hands its output to the callback along with the pointer to file, so the callback
  // needs no capture and can be a plain function pointer.
  stbi_write_png_to_func(
      [](void* into, void* data, int size) { static_cast<std::string*>(into)->append(static_cast<char*>(data), size); },
      &file, width, height, 3, rgb.data(), width * 3);
  return file;
}

// A GIF of 2 x 1 pixels, red then blue, from a two-colour table: the codes clear,
// 0, 1, end at three bits each.
std::string RedBlueGif() {
  // The screen is 2 x 1 and 0x80 announces a two-entry table. With a minimum code size of 2, clear
  // is 4 and end is 5, so the codes 4, 0, 1, 5 packed from the lowest bit give 4 + (1 << 6) + (5
  // << 9) = 0x0A44, stored as 44 0A.
  return "GIF89a" + Bytes({2, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF}) +
         Bytes({0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x44, 0x0A, 0, 0x3B});
}

Picture DecodeText(const std::string& bytes) {
  return test::DecodePictureBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), "pic", 96, 96);
}

TEST(PictureDecode, PngAndGifDecodeToTheirPixelsAndSize) {
  // Red changes only with x, and green and blue only with y, so swapped channels, rows or columns
  // would show in the expected words. Pixel (2, 1) is 0x800101.
  const auto gradient = [](int x, int y) { return static_cast<std::uint32_t>(0x400000 * x + 0x000101 * y); };
  const Picture png = DecodeText(PngOf(3, 2, gradient));
  EXPECT_EQ(png.widthPx, 3);
  EXPECT_EQ(png.heightPx, 2);
  EXPECT_EQ(png.pixels,
            (std::vector<std::uint32_t>{0xFF000000, 0xFF400000, 0xFF800000, 0xFF000101, 0xFF400101, 0xFF800101}));
  EXPECT_FALSE(png.hasAlpha);
  EXPECT_EQ(png.Width, 79);  // 3 px at 96 dpi

  // A pixel at half alpha: premultiplied, and the picture says it has alpha.
  const unsigned char rgba[] = {0xFF, 0x80, 0x00, 0x80, 0x10, 0x20, 0x30, 0xFF};
  std::string halfClear;
  // Four channels this time, so the stride is 2 x 4 = 8 bytes.
  stbi_write_png_to_func(
      [](void* into, void* data, int size) { static_cast<std::string*>(into)->append(static_cast<char*>(data), size); },
      &halfClear, 2, 1, 4, rgba, 8);
  const Picture clear = DecodeText(halfClear);
  // Each colour is scaled by alpha / 255: 0xFF becomes 0x80, and 0x80 becomes 128 x 128 / 255 =
  // 64, or 0x40. The second pixel has full alpha and keeps its colours.
  EXPECT_EQ(clear.pixels, (std::vector<std::uint32_t>{0x80804000, 0xFF102030}));
  EXPECT_TRUE(clear.hasAlpha);

  const Picture gif = DecodeText(RedBlueGif());
  EXPECT_EQ(gif.widthPx, 2);
  EXPECT_EQ(gif.heightPx, 1);
  EXPECT_EQ(gif.pixels, (std::vector<std::uint32_t>{0xFFFF0000, 0xFF0000FF}));
  EXPECT_FALSE(gif.hasAlpha);
}

// The sides in a PNG's header (big-endian, after the signature and the chunk's
// length and type, the header's CRC made anew) or a GIF's (little-endian, after
// "GIF89a") set to the given ones.
std::string WithPngSides(std::string png, std::uint32_t width, std::uint32_t height) {
  // Offset 16 is 8 bytes of signature, 4 of length and 4 of type. The height follows four bytes
  // later.
  for (int i = 0; i < 4; ++i) {
    png[static_cast<std::size_t>(16 + i)] = static_cast<char>(width >> (24 - 8 * i));
    png[static_cast<std::size_t>(20 + i)] = static_cast<char>(height >> (24 - 8 * i));
  }
  // The checksum covers the 4 type bytes and 13 header bytes but not the length, so it runs from
  // offset 12 to 28 and is stored at 29. Renewing it lets the sides decide the refusal, not a
  // stale checksum.
  constexpr std::size_t kTypeAt = 12;
  constexpr std::size_t kTypeAndHeader = 17;
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = kTypeAt; i < kTypeAt + kTypeAndHeader; ++i) {
    crc ^= static_cast<unsigned char>(png[i]);
    // 0 - (crc & 1) is all ones when the lowest bit is set and zero otherwise, so the polynomial
    // is applied only for a set bit.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  for (int i = 0; i < 4; ++i)
    png[kTypeAt + kTypeAndHeader + static_cast<std::size_t>(i)] = static_cast<char>(~crc >> (24 - 8 * i));
  return png;
}

// Changes the screen size alone; the image descriptor further on still says 2 x 1. Each side has
// 16 bits, so 65535 is the largest.
std::string WithGifSides(std::string gif, int width, int height) {
  gif[6] = static_cast<char>(width & 0xFF), gif[7] = static_cast<char>(width >> 8);
  gif[8] = static_cast<char>(height & 0xFF), gif[9] = static_cast<char>(height >> 8);
  return gif;
}

TEST(PictureDecode, PngAndGifHeadersAreCheckedBeforeAnyPixelIsMade) {
  const std::string png = PngOf(4, 4, [](int, int) { return 0x336699U; });
  const std::string gif = RedBlueGif();
  struct Case {
    const char* name;
    std::string bytes;
    ErrorKind kind;
  };
  // The limits are tried from several sides: 16384 x 8192 pixels at 4 bytes is 512 MB though
  // neither side is extreme, and 2^31 - 1 squared would wrap in 32 bits. Cutting 20 bytes removes
  // the end chunk (12), the data chunk's checksum (4) and the last 4 bytes of its data. The GIF's
  // 19 bytes are 13 of header and 6 of colour table.
  const Case cases[] = {
      {"png of 100000 x 100000", WithPngSides(png, 100000, 100000), ErrorKind::PictureTooLarge},
      {"png of 16384 x 16385", WithPngSides(png, 16384, 16385), ErrorKind::PictureTooLarge},
      {"png of 16384 x 8192 (512 MB decoded)", WithPngSides(png, 16384, 8192), ErrorKind::PictureTooLarge},
      {"png of 2^31 - 1 x 2^31 - 1", WithPngSides(png, 0x7FFFFFFF, 0x7FFFFFFF), ErrorKind::PictureTooLarge},
      {"png of 0 x 4", WithPngSides(png, 0, 4), ErrorKind::BadPicture},
      {"png cut off in its image data", png.substr(0, png.size() - 20), ErrorKind::BadPicture},
      {"png cut off after its signature", png.substr(0, 8), ErrorKind::BadPicture},
      {"png with more pixels in its header than in its data", WithPngSides(png, 4, 40), ErrorKind::BadPicture},
      {"gif of 65535 x 65535", WithGifSides(gif, 65535, 65535), ErrorKind::PictureTooLarge},
      {"gif of 0 x 0", WithGifSides(gif, 0, 0), ErrorKind::BadPicture},
      {"gif cut off after its colour table", gif.substr(0, 19), ErrorKind::BadPicture},
  };
  for (const Case& c : cases) {
    try {
      DecodeText(c.bytes);
      ADD_FAILURE() << c.name << " decoded";
    } catch (const RuntimeError& e) {
      // Unlike the mixed table above, the exact kind matters here: an oversized header must not be
      // reported as a damaged file.
      EXPECT_EQ(e.kind, c.kind) << c.name << ": " << e.what();
      EXPECT_EQ(e.subject, "pic") << c.name;
    }
  }
}

TEST(PictureDecode, ABitmapDecodesToItsPixelsAndSize) {
  const std::string bmp =
      test::BmpBytes(3, 2, [](int x, int y) { return static_cast<std::uint32_t>(0x100000 * x + y); });
  const Picture p =
      test::DecodePictureBytes(reinterpret_cast<const unsigned char*>(bmp.data()), bmp.size(), "pic", 96, 144);
  EXPECT_EQ(p.widthPx, 3);
  EXPECT_EQ(p.heightPx, 2);
  // Opaque, as every BMP pixel is.
  EXPECT_EQ(p.pixels,
            (std::vector<std::uint32_t>{0xFF000000, 0xFF100000, 0xFF200000, 0xFF000001, 0xFF100001, 0xFF200001}));
  EXPECT_FALSE(p.hasAlpha);
  EXPECT_EQ(p.Width, 79);   // 3 px at 96 dpi: 3 x 2540 / 96 HIMETRIC, rounded
  EXPECT_EQ(p.Height, 35);  // 2 px at 144 dpi
}

TEST(PictureSides, ComeFromTheHeaderAlone) {
  test::TempDir dir;
  std::string jpeg;
  const unsigned char grey[6 * 5] = {};
  stbi_write_jpg_to_func(
      [](void* into, void* data, int size) { static_cast<std::string*>(into)->append(static_cast<char*>(data), size); },
      &jpeg, 6, 5, 1, grey, 90);
  std::string topDown = test::SolidBmp(3, 4, 0x102030);
  topDown[22] = static_cast<char>(0xFC), topDown[23] = topDown[24] = topDown[25] = static_cast<char>(0xFF);  // -4
  std::string hugeBmp = test::SolidBmp(2, 2, 0);
  hugeBmp[18] = hugeBmp[22] = static_cast<char>(0xA0), hugeBmp[19] = hugeBmp[23] = static_cast<char>(0x86),
  hugeBmp[20] = hugeBmp[24] = 0x01;  // 100000 x 100000
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::pair<int, int>> sides;
  };
  const Case cases[] = {
      {"png", PngOf(7, 3, [](int, int) { return 0x336699U; }), std::pair{7, 3}},
      {"gif", RedBlueGif(), std::pair{2, 1}},
      {"bmp", test::SolidBmp(9, 2, 0x336699), std::pair{9, 2}},
      {"bmp stored top row first", topDown, std::pair{3, 4}},
      {"jpeg", jpeg, std::pair{6, 5}},
      // The pixels are never looked at: a cut-off file still has its header's sides.
      {"bmp cut off after its header", test::SolidBmp(16, 16, 0).substr(0, 60), std::pair{16, 16}},
      {"beyond the largest side", hugeBmp, std::nullopt},
      {"no picture", "this is text, not a picture", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string path = dir / "picture";
    test::WriteFile(path, c.bytes);
    const std::optional<PictureSides> sides = ReadPictureSides(path);
    ASSERT_EQ(sides.has_value(), c.sides.has_value()) << c.name;
    if (!sides) continue;
    EXPECT_EQ(sides->width, c.sides->first) << c.name;
    EXPECT_EQ(sides->height, c.sides->second) << c.name;
  }
  // A file that is not there, or not a file, has no sides, and nothing waits on it.
  EXPECT_FALSE(ReadPictureSides(dir / "missing.png"));
  EXPECT_FALSE(ReadPictureSides(dir.path()));
}

}  // namespace
}  // namespace intro
