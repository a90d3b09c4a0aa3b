// Picture decoding of damaged and hostile files, and the structure checks made
// before the decoder sees a JPEG or a PNG.
#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/picture/decode.h"
#include "platform/picture/prescan.h"
#include "test_support.h"

namespace intro {
namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (const int v : values) s += static_cast<char>(v);
  return s;
}

// A JPEG start followed by one Huffman table segment whose 16 counts are given.
std::string JpegWithTable(std::initializer_list<int> counts) {
  std::string table = Bytes({0x00});
  unsigned codes = 0;
  for (const int c : counts) table += static_cast<char>(c), codes += static_cast<unsigned>(c);
  table.append(codes, '\x01');
  const std::size_t length = table.size() + 2;
  return Bytes({0xFF, 0xD8, 0xFF, 0xC4, static_cast<int>(length >> 8), static_cast<int>(length & 0xFF)}) + table;
}

std::string PngWithChunks(const std::vector<std::pair<std::string, std::size_t>>& chunks) {
  std::string s = Bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
  for (const auto& [type, length] : chunks) {
    s += Bytes({0, 0, static_cast<int>(length >> 8), static_cast<int>(length & 0xFF)}) + type;
    s.append(length, '\0');
    s += std::string(4, '\0');  // checksum
  }
  return s;
}

TEST(PicturePrescan, RefusesOnlyWhatTheDecoderCannotSurvive) {
  const std::vector<int> over(16, 0);
  struct Case {
    const char* name;
    std::string bytes;
    bool refused;
  };
  const Case cases[] = {
      {"jpeg table of 256 codes", JpegWithTable({0, 0, 0, 0, 0, 0, 0, 0, 128, 128, 0, 0, 0, 0, 0, 0}), false},
      {"jpeg table of 257 codes", JpegWithTable({0, 0, 0, 0, 0, 0, 0, 0, 128, 129, 0, 0, 0, 0, 0, 0}), true},
      {"jpeg table cut off after its counts", JpegWithTable({255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).substr(0, 9),
       true},
      {"png whose first data chunk is empty", PngWithChunks({{"IHDR", 13}, {"IDAT", 0}, {"IDAT", 5}}), true},
      {"png with an empty data chunk after another", PngWithChunks({{"IHDR", 13}, {"IDAT", 5}, {"IDAT", 0}}), false},
      {"png cut off inside a chunk", PngWithChunks({{"IHDR", 13}}).substr(0, 20), false},
      {"bitmap", test::SolidBmp(2, 2, 0), false},
  };
  for (const Case& c : cases) {
    const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_EQ(PrescanFault(data, c.bytes.size()).has_value(), c.refused) << c.name;
  }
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
      DecodePictureBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), "pic", 96, 96);
      ADD_FAILURE() << name << " decoded";
    } catch (const RuntimeError& e) {
      EXPECT_TRUE(e.kind == ErrorKind::BadPicture || e.kind == ErrorKind::PictureTooLarge) << name;
      EXPECT_EQ(e.subject, "pic");
    }
  }
}

TEST(PictureDecode, ABitmapDecodesToItsPixelsAndSize) {
  const std::string bmp = test::BmpBytes(3, 2, [](int x, int y) { return static_cast<std::uint32_t>(0x100000 * x + y); });
  const Picture p = DecodePictureBytes(reinterpret_cast<const unsigned char*>(bmp.data()), bmp.size(), "pic", 96, 144);
  EXPECT_EQ(p.widthPx, 3);
  EXPECT_EQ(p.heightPx, 2);
  EXPECT_EQ(p.pixels, (std::vector<std::uint32_t>{0x000000, 0x100000, 0x200000, 0x000001, 0x100001, 0x200001}));
  EXPECT_EQ(p.Width, 79);   // 3 px at 96 dpi: 3 x 2540 / 96 HIMETRIC, rounded
  EXPECT_EQ(p.Height, 35);  // 2 px at 144 dpi
}

}  // namespace
}  // namespace intro
