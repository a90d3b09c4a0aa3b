// Picture formats as users have them: each file shows its picture at its own size. The
// files are made here byte by byte (JPEG with stb_image_write): BMP in the layouts
// Windows itself writes (top-down, 32-bit with bit fields and a V5 header, an 8-bit
// palette), GIF, TIFF and an icon. A row names the programs whose decoders read it.
#include <algorithm>

// GoogleTest, through e2e_case.h, comes before Xlib's own headers: Xlib defines None
// as a macro, which GoogleTest uses as a name.
// clang-format off
#include "e2e_case.h"
#include "polling.h"
#include "screen_setup.h"
// clang-format on

#include "../unit/stb_image_write_private.h"

namespace e2e {
namespace {

constexpr int kWidth = 120;
constexpr int kHeight = 80;
// Four quadrants of four colours, 0x00RRGGBB: top-left, top-right, bottom-left, bottom-right.
constexpr std::uint32_t kQuadrants[] = {0xC82828, 0x28C828, 0x2828C8, 0xE6C828};
constexpr std::uint32_t kByte = 0xff;
constexpr int kRanToEnd = 0;
// JPEG's loss; the lossless formats show their colours exactly.
constexpr int kLossySlack = 12;

enum Programs : unsigned { kWindowsProgram = 1, kX11Program = 2 };

int QuadrantOf(int x, int y) { return (x >= kWidth / 2 ? 1 : 0) + (y >= kHeight / 2 ? 2 : 0); }
std::uint32_t PixelAt(int x, int y) { return kQuadrants[QuadrantOf(x, y)]; }

void Put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & kByte);
}

// A BMP of the pixels in the layout given: 32-bit with bit fields and a V5 header, rows
// top to bottom; or 8-bit with a palette of the four colours, rows bottom to top.
std::string Bmp(bool paletted) {
  constexpr std::uint32_t kFileHeader = 14;
  constexpr std::uint32_t kV5Header = 124;
  constexpr std::uint32_t kInfoHeader = 40;
  constexpr std::uint32_t kBitFields = 3;
  constexpr std::uint32_t kSrgb = 0x73524742;  // 'sRGB'
  const std::uint32_t header = paletted ? kInfoHeader : kV5Header;
  const std::uint32_t palette = paletted ? 4 * 4 : 0;
  const std::uint32_t rowBytes = paletted ? (kWidth + 3) / 4 * 4 : kWidth * 4;
  const std::uint32_t offset = kFileHeader + header + palette;
  std::string out = "BM";
  Put(out, offset + rowBytes * kHeight, 4);
  Put(out, 0, 4);
  Put(out, offset, 4);
  Put(out, header, 4);
  Put(out, kWidth, 4);
  Put(out, paletted ? kHeight : static_cast<std::uint32_t>(-kHeight), 4);  // negative: top down
  Put(out, 1, 2);
  Put(out, paletted ? 8 : 32, 2);
  Put(out, paletted ? 0 : kBitFields, 4);
  Put(out, rowBytes * kHeight, 4);
  Put(out, 3780, 4);  // 96 dpi
  Put(out, 3780, 4);
  Put(out, paletted ? 4 : 0, 4);
  Put(out, 0, 4);
  if (!paletted) {
    Put(out, 0x00FF0000, 4);  // red, green, blue and alpha masks
    Put(out, 0x0000FF00, 4);
    Put(out, 0x000000FF, 4);
    Put(out, 0xFF000000, 4);
    Put(out, kSrgb, 4);
    out += std::string(kV5Header - 60, '\0');  // end points, gamma, intent, profile
  }
  if (paletted)
    for (const std::uint32_t colour : kQuadrants) Put(out, colour, 4);  // blue, green, red, 0
  for (int row = 0; row < kHeight; ++row) {
    const int y = paletted ? kHeight - 1 - row : row;
    std::string line;
    for (int x = 0; x < kWidth; ++x) {
      if (paletted)
        line += static_cast<char>(QuadrantOf(x, y));
      else
        Put(line, 0xFF000000U | PixelAt(x, y), 4);
    }
    line.resize(rowBytes, '\0');
    out += line;
  }
  return out;
}

// A GIF with a table of the four colours. Its LZW codes are all literal: a clear code
// before every two pixels keeps the code size at three bits.
std::string Gif() {
  std::string out = "GIF89a";
  Put(out, kWidth, 2);
  Put(out, kHeight, 2);
  out += static_cast<char>(0x81);  // a global colour table of 4 entries
  out += '\0';
  out += '\0';
  for (const std::uint32_t colour : kQuadrants) {
    out += static_cast<char>((colour >> 16) & kByte);
    out += static_cast<char>((colour >> 8) & kByte);
    out += static_cast<char>(colour & kByte);
  }
  out += ',';
  Put(out, 0, 2);
  Put(out, 0, 2);
  Put(out, kWidth, 2);
  Put(out, kHeight, 2);
  out += '\0';
  constexpr int kMinimumCodeSize = 2;
  constexpr std::uint32_t kClear = 4;
  constexpr std::uint32_t kEnd = 5;
  constexpr int kCodeBits = 3;
  out += static_cast<char>(kMinimumCodeSize);
  std::string data;
  std::uint32_t bits = 0;
  int held = 0;
  const auto code = [&](std::uint32_t value) {
    bits |= value << held;
    held += kCodeBits;
    while (held >= 8) {
      data += static_cast<char>(bits & kByte);
      bits >>= 8;
      held -= 8;
    }
  };
  for (int i = 0; i < kWidth * kHeight; ++i) {
    if (i % 2 == 0) code(kClear);
    code(static_cast<std::uint32_t>(QuadrantOf(i % kWidth, i / kWidth)));
  }
  code(kEnd);
  if (held > 0) data += static_cast<char>(bits & kByte);
  constexpr std::size_t kSubBlock = 255;
  for (std::size_t at = 0; at < data.size(); at += kSubBlock) {
    const std::size_t size = std::min(kSubBlock, data.size() - at);
    out += static_cast<char>(size);
    out += data.substr(at, size);
  }
  out += '\0';
  out += ';';
  return out;
}

// An uncompressed RGB TIFF, little-endian, in one strip.
std::string Tiff() {
  struct Entry {
    std::uint16_t tag;
    std::uint16_t type;  // 3 SHORT, 4 LONG
    std::uint32_t count;
    std::uint32_t value;
  };
  constexpr std::uint32_t kEntries = 9;
  constexpr std::uint32_t kIfdAt = 8;
  constexpr std::uint32_t kIfdSize = 2 + kEntries * 12 + 4;
  constexpr std::uint32_t kBitsAt = kIfdAt + kIfdSize;
  constexpr std::uint32_t kPixelsAt = kBitsAt + 6;
  const Entry entries[kEntries] = {
      {256, 3, 1, kWidth}, {257, 3, 1, kHeight}, {258, 3, 3, kBitsAt},
      {259, 3, 1, 1},      {262, 3, 1, 2},       {273, 4, 1, kPixelsAt},
      {277, 3, 1, 3},      {278, 3, 1, kHeight}, {279, 4, 1, kWidth * kHeight * 3},
  };
  std::string out = "II*";
  out += '\0';
  Put(out, kIfdAt, 4);
  Put(out, kEntries, 2);
  for (const Entry& e : entries) {
    Put(out, e.tag, 2);
    Put(out, e.type, 2);
    Put(out, e.count, 4);
    Put(out, e.value, 4);
  }
  Put(out, 0, 4);
  for (int i = 0; i < 3; ++i) Put(out, 8, 2);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint32_t pixel = PixelAt(x, y);
      out += static_cast<char>((pixel >> 16) & kByte);
      out += static_cast<char>((pixel >> 8) & kByte);
      out += static_cast<char>(pixel & kByte);
    }
  }
  return out;
}

AlphaPicture Opaque() {
  AlphaPicture picture{kWidth, kHeight, {}};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) picture.pixels.push_back(0xFF000000U | PixelAt(x, y));
  return picture;
}

// An icon of one image, stored as a PNG, as icons of Windows Vista on are.
std::string Icon() {
  const std::string png = PngBytes(Opaque());
  std::string out;
  Put(out, 0, 2);
  Put(out, 1, 2);  // an icon
  Put(out, 1, 2);  // of one image
  out += static_cast<char>(kWidth);
  out += static_cast<char>(kHeight);
  out += '\0';
  out += '\0';
  Put(out, 1, 2);
  Put(out, 32, 2);
  Put(out, static_cast<std::uint32_t>(png.size()), 4);
  Put(out, 6 + 16, 4);
  return out + png;
}

std::string Jpeg() {
  std::string rgb;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint32_t pixel = PixelAt(x, y);
      rgb += static_cast<char>((pixel >> 16) & kByte);
      rgb += static_cast<char>((pixel >> 8) & kByte);
      rgb += static_cast<char>(pixel & kByte);
    }
  }
  std::string out;
  constexpr int kQuality = 95;
  stbi_write_jpg_to_func(
      [](void* into, void* data, int size) {
        static_cast<std::string*>(into)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
      },
      &out, kWidth, kHeight, 3, rgb.data(), kQuality);
  return out;
}

struct FormatCase {
  const char* name;
  const char* file;
  std::string (*make)();
  int slack;
  unsigned programs;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }
std::string FormatCaseName(const ::testing::TestParamInfo<FormatCase>& param) { return param.param.name; }

class PictureFormat : public E2eCase, public ::testing::WithParamInterface<FormatCase> {};

int ChannelDistance(std::uint32_t a, std::uint32_t b) {
  int most = 0;
  for (const int shift : {16, 8, 0})
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & kByte) - static_cast<int>((b >> shift) & kByte)));
  return most;
}

TEST_P(PictureFormat, ShowsThePictureAtItsSize) {
  const FormatCase& c = GetParam();
  if ((c.programs & (Program().windows ? kWindowsProgram : kX11Program)) == 0)
    GTEST_SKIP() << "this program's decoders do not read this format";
  WriteBytes(folder_.ProgramDir() / c.file, c.make());
  WriteSettings(std::string("[app]\nsplashpic=") + c.file + "\nsplashtime=2\nholdtime=0\nstyle=0\n");
  XObserver observer(SharedServer().Display());
  std::unique_ptr<RunningProgram> run = Start(observer, SharedServer().Display());
  const std::optional<Window> splash = WaitForFirstWindow(*run, observer, before_);
  ASSERT_TRUE(splash) << "no window: " << Describe(DriveToEnd(*run, observer, before_));
  const std::optional<Rect> place = observer.Geometry(*splash);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->width, kWidth);
  EXPECT_EQ(place->height, kHeight);

  // The middle of each quadrant, until the screen once shows them all: the first looks
  // may come before the picture is drawn.
  std::string mismatch = "never looked at";
  PollUntil([&] {
    if (run->Exited() || !observer.Viewable(*splash)) return true;
    const std::vector<std::uint32_t> shot = observer.Screenshot(*place);
    mismatch.clear();
    for (int q = 0; q < 4 && mismatch.empty(); ++q) {
      const int x = kWidth / 4 + (q % 2) * kWidth / 2;
      const int y = kHeight / 4 + (q / 2) * kHeight / 2;
      const std::uint32_t seen = shot[static_cast<std::size_t>(y * place->width + x)];
      if (ChannelDistance(seen, kQuadrants[q]) > c.slack) mismatch = "quadrant " + std::to_string(q) + " differs";
    }
    return mismatch.empty();
  });
  const RunOutcome outcome = DriveToEnd(*run, observer, before_);
  EXPECT_EQ(outcome.status, kRanToEnd) << Describe(outcome);
  EXPECT_TRUE(outcome.boxTitles.empty()) << Describe(outcome);
  EXPECT_EQ(mismatch, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, PictureFormat,
    ::testing::Values(FormatCase{"BmpTopDownV5BitFields", "pic.bmp", [] { return Bmp(false); }, 0, kWindowsProgram},
                      FormatCase{"BmpPalette8", "pic.bmp", [] { return Bmp(true); }, 0, kWindowsProgram | kX11Program},
                      FormatCase{"Gif", "pic.gif", Gif, 0, kWindowsProgram | kX11Program},
                      FormatCase{"Tiff", "pic.tif", Tiff, 0, kWindowsProgram},
                      FormatCase{"IconWithPng", "pic.ico", Icon, 0, kWindowsProgram},
                      FormatCase{"Jpeg", "pic.jpg", Jpeg, kLossySlack, kWindowsProgram | kX11Program}),
    FormatCaseName);

}  // namespace
}  // namespace e2e
