// The memory cap holds for the whole program, not only its decoder: with the largest
// picture it takes (8192 x 8192, 256 MB decoded) and with one it grows to that size on a
// desktop at 200 %, in every style, unscaled and scaled, with and without a compositing
// manager, the real program's peak resident memory (wait4) stays under 1.25 x the largest
// picture + 16 MB. The pictures are made here, row by row: flat rows compress to a few
// hundred kilobytes. The Windows program under Wine is held to the same cap, measured
// the same way: wait4 on the launcher gives the largest process of its tree, which is
// the program's own (Wine's server and desktop run beside it, started by the prefix).

// GoogleTest, through e2e_case.h, comes before Xlib's own headers: Xlib defines None
// as a macro, which GoogleTest uses as a name.
// clang-format off
#include "e2e_case.h"
#include "compositing.h"
#include "screen_setup.h"
// clang-format on

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

namespace e2e {
namespace {

constexpr long kLargestPictureKb = 8192L * 8192 * 4 / 1024;  // 256 MB decoded
constexpr long kSlackKb = 16L * 1024;
constexpr long kCapKb = kLargestPictureKb + kLargestPictureKb / 4 + kSlackKb;  // 336 MB
constexpr ScreenSize kWideScreen{2560, 1440};
constexpr ScreenSize k4kScreen{3840, 2160};  // the most a fade copies and blends of the screen
constexpr int kDesignDpi = 96;
constexpr int kDoubleDpi = 192;
constexpr int kRanToEnd = 0;
constexpr unsigned kHalfClear = 128;
constexpr std::uint32_t kCrc32Seed = 0;
constexpr int kByteBits = 8;
constexpr long kBytesPerPixel = 4;
constexpr std::uint32_t kUnder = 0x1020E0;

enum class Art {
  Opaque8192,  // the largest picture, opaque
  Alpha8192,   // the largest picture, half transparent
  Alpha4096,   // half transparent, grown to the largest size at 200 %
};

struct Look {
  int side;
  bool alpha;
};

Look LookOf(Art art) {
  switch (art) {
    case Art::Opaque8192:
      return {8192, false};
    case Art::Alpha8192:
      return {8192, true};
    case Art::Alpha4096:
      return {4096, true};
  }
  return {1, false};
}

void PutBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= kByteBits) out.push_back(static_cast<char>(value >> shift & 0xFF));
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  out += typed;
  PutBigEndian(out, static_cast<std::uint32_t>(crc32(kCrc32Seed, reinterpret_cast<const Bytef*>(typed.data()),
                                                     static_cast<uInt>(typed.size()))));
}

// A square picture of flat rows: a magenta band across the top eighth (the see-through
// colour, so a see-through style has pixels to cut out), then a gradient from top to
// bottom; half transparent throughout where alpha says so. Each row is its first pixel
// and the Sub filter's zeros after it.
std::string FlatRowsPng(const Look& look) {
  const int channels = look.alpha ? 4 : 3;
  const std::size_t rowBytes = 1 + static_cast<std::size_t>(look.side) * static_cast<std::size_t>(channels);
  z_stream z{};
  deflateInit(&z, Z_BEST_SPEED);
  std::string idat;
  std::array<unsigned char, 1 << 16> out{};
  std::string row(rowBytes, '\0');
  const auto pump = [&](int flush) {
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      idat.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  for (int y = 0; y < look.side; ++y) {
    const auto level = static_cast<unsigned char>(y * 255 / (look.side - 1));
    const bool band = y < look.side / 8;
    row[0] = 1;  // Sub: every byte after the first pixel repeats it
    row[1] = static_cast<char>(band ? 0xFF : level);
    row[2] = static_cast<char>(band ? 0x00 : 0x80);
    row[3] = static_cast<char>(band ? 0xFF : 255 - level);
    if (look.alpha) row[4] = static_cast<char>(kHalfClear);
    z.next_in = reinterpret_cast<Bytef*>(row.data());
    z.avail_in = static_cast<uInt>(row.size());
    pump(Z_NO_FLUSH);
  }
  pump(Z_FINISH);
  deflateEnd(&z);

  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  PutBigEndian(header, static_cast<std::uint32_t>(look.side));
  PutBigEndian(header, static_cast<std::uint32_t>(look.side));
  header += std::string{8, static_cast<char>(look.alpha ? 6 : 2), 0, 0, 0};  // 8 bits, RGBA or RGB
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", idat);
  PutChunk(png, "IEND", "");
  return png;
}

// style (1 fade, 2 see-through, 0 plain), picture, desktop resolution, compositing
// manager, a 4K screen (else 2560 x 1440).
using MemoryCase = std::tuple<int, Art, int, bool, bool>;

class PeakMemory : public E2eCase, public ::testing::WithParamInterface<MemoryCase> {
 protected:
  void TearDown() override {
    if (dpiSet_) SetWindowsDpi(std::nullopt);
    E2eCase::TearDown();
  }

  // The desktop's resolution: the X11 program reads the root's Xft.dpi, Wine the
  // prefix's LogPixels when a program starts (a case that changed it sets it back).
  bool ScaleDesktop(Desktop& desktop, int dpi) {
    desktop.screen.AnnounceDpi(dpi);
    if (!Program().windows || dpi == kDesignDpi) return true;
    if (std::getenv("INTRO_WINE_PREFIX") == nullptr) {
      ADD_FAILURE() << "a scaled desktop under Wine needs the shared prefix of tests/wine/e2e.sh";
      return false;
    }
    display_ = desktop.server.Display();
    dpiSet_ = true;
    return SetWindowsDpi(dpi);
  }

  bool SetWindowsDpi(std::optional<int> dpi) {
    const bool done = SetWineLogPixels(display_, dpi);
    EXPECT_TRUE(done || !dpi) << "reg did not set LogPixels to " << dpi.value_or(0);
    return done;
  }

  std::string display_;
  bool dpiSet_ = false;
};

TEST_P(PeakMemory, TheWholeProgramStaysUnderTheCap) {
  const auto [style, art, dpi, compositing, fourK] = GetParam();
  const ScreenSize screen = fourK ? k4kScreen : kWideScreen;
  Desktop desktop{screen, compositing};
  ASSERT_TRUE(desktop.Ready());
  desktop.screen.Underlay({0, 0, screen.width, screen.height}, kUnder);
  ASSERT_TRUE(ScaleDesktop(desktop, dpi));
  const Look look = LookOf(art);
  WriteBytes(folder_.ProgramDir() / "pic.png", FlatRowsPng(look));
  WriteSettings("[app]\nsplashpic=pic.png\nsplashtime=1\nholdtime=0\nstyle=" + std::to_string(style) + "\n");

  const std::unique_ptr<RunningProgram> run = Start(desktop.observer, desktop.server.Display());
  // Driven to its end: a picture refused shows a box, which is dismissed and fails the case.
  const RunOutcome outcome = DriveToEnd(*run, desktop.observer, before_);
  ASSERT_EQ(outcome.status, kRanToEnd) << Describe(outcome);
  EXPECT_TRUE(outcome.splashShown) << Describe(outcome);
  const std::optional<long> peak = run->PeakResidentKb();
  ASSERT_TRUE(peak);
  // The picture itself is held: a peak below it would say the picture was never shown.
  // The Windows program holds only the part of a picture larger than the screen that
  // the screen shows (Wine's decoder keeps its own copy while the part is made).
  const long pictureKb = static_cast<long>(look.side) * look.side * kBytesPerPixel / 1024;
  const long screenKb = static_cast<long>(screen.width) * screen.height * kBytesPerPixel / 1024;
  EXPECT_GT(*peak, Program().windows ? std::min(pictureKb, screenKb) : pictureKb);
  EXPECT_LT(*peak, kCapKb) << "peak " << *peak / 1024 << " MB, cap " << kCapKb / 1024 << " MB";
  RecordProperty("peak_kb", std::to_string(*peak));
  std::printf("peak %ld MB (cap %ld MB)\n", *peak / 1024, kCapKb / 1024);
}

std::string CaseName(const ::testing::TestParamInfo<MemoryCase>& info) {
  const auto [style, art, dpi, compositing, fourK] = info.param;
  static constexpr std::array<const char*, 3> kStyles = {"Plain", "Fade", "SeeThrough"};
  static constexpr std::array<const char*, 3> kArts = {"Opaque8192", "Alpha8192", "Alpha4096"};
  return std::string(kStyles[static_cast<std::size_t>(style)]) + kArts[static_cast<std::size_t>(art)] +
         (dpi == kDesignDpi ? "At100" : "At200") + (compositing ? "Composited" : "Bare") + (fourK ? "On4k" : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, PeakMemory,
                         ::testing::Combine(::testing::Values(1, 2, 0),
                                            ::testing::Values(Art::Opaque8192, Art::Alpha8192, Art::Alpha4096),
                                            ::testing::Values(kDesignDpi, kDoubleDpi), ::testing::Values(false, true),
                                            ::testing::Values(false)),
                         CaseName);
// A self-drawn fade's buffers grow with the screen: the largest picture with alpha,
// bare, on the largest screen.
INSTANTIATE_TEST_SUITE_P(LargestScreen, PeakMemory,
                         ::testing::Combine(::testing::Values(1, 2, 0), ::testing::Values(Art::Alpha8192),
                                            ::testing::Values(kDesignDpi, kDoubleDpi), ::testing::Values(false),
                                            ::testing::Values(true)),
                         CaseName);

}  // namespace
}  // namespace e2e
