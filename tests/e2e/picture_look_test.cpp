// What a picture with transparency, and a picture on a scaled desktop, look like on the
// screen. The picture is the kind users make: rounded, fully transparent corners, a
// half-transparent band and an opaque magenta block. Through the corners the desktop
// shows, under the band it is blended with the band's colour, in every mode (plain,
// fade, see-through, which keys the magenta out as well). On a desktop at 150 % or
// 200 % the window has the picture's designed physical size, the picture fills it,
// and a crisp "@2x" variant beside the picture is shown in its place.
//
// One table for both programs: a row names the programs it applies to, and how the
// desktop is scaled is each program's own (Wine: the prefix's LogPixels).
#include <algorithm>
#include <cmath>
#include <cstdlib>

// GoogleTest, through e2e_case.h, comes before Xlib's own headers: Xlib defines None
// as a macro, which GoogleTest uses as a name.
// clang-format off
#include "e2e_case.h"
#include "compositing.h"
#include "polling.h"
#include "screen_setup.h"
// clang-format on

namespace e2e {
namespace {

// The picture of the user's report: 210 x 118 with corners rounded by 30 pixels.
constexpr int kWidth = 210;
constexpr int kHeight = 118;
constexpr int kCornerRadius = 30;
constexpr std::uint32_t kOpaque = 0xFF000000U;
constexpr std::uint32_t kBody = 0xC82828;       // the picture's opaque colour
constexpr std::uint32_t kCrispBody = 0x2828C8;  // the same in its @2x variant, told apart by it
constexpr std::uint32_t kBand = 0x28C828;
constexpr std::uint32_t kBandAlpha = 128;
constexpr int kBandTop = 44;
constexpr int kBandBottom = 74;  // the first row below the band
// The opaque magenta block: see-through mode keys it out.
constexpr int kBlockLeft = 20;
constexpr int kBlockRight = 60;
constexpr int kBlockTop = 8;
constexpr int kBlockBottom = 28;
// The desktop: far from every colour of the picture.
constexpr std::uint32_t kRootColour = 0x1020E0;
constexpr int kDesignDpi = 96;
constexpr int kOpaqueLevel = 255;
constexpr int kRanToEnd = 0;
constexpr int kPlaceSlack = 1;  // the place may be off by the rounding of twips to pixels
// Compositing and the blend round each channel on the way; a fade's level is read off
// the body's pixel, so its blends may be off by a little more.
constexpr int kBlendSlack = 3;
constexpr int kFadeSlack = 6;
constexpr int kMiddleLow = 50;
constexpr int kMiddleHigh = 200;
constexpr std::uint32_t kByte = 0xff;
constexpr int kChannelShift[] = {16, 8, 0};
constexpr std::chrono::milliseconds kLookStep{2};

enum class Mode { Plain = 0, Fade = 1, SeeThrough = 2 };
enum class Desktop { Bare, Compositing };
enum class Kind { Layered, Opaque };  // Opaque: the same layout without transparency, as a BMP
enum Programs : unsigned { kWindowsProgram = 1, kX11Program = 2 };

struct LookCase {
  const char* name;
  Kind kind;
  Mode mode;
  Desktop desktop;
  int dpi;            // the desktop's resolution: 96 unscaled, 144 at 150 %, 192 at 200 %
  bool crisp;         // a @2x variant of the picture sits beside it
  unsigned programs;  // the programs the row applies to
};

void PrintTo(const LookCase& c, std::ostream* out) { *out << c.name; }
std::string LookCaseName(const ::testing::TestParamInfo<LookCase>& param) { return param.param.name; }

// A spot of the picture, in its own pixels, and what it is.
enum class Part { Corner, Body, Band, Magenta };
struct Probe {
  const char* where;
  int x;
  int y;
  Part part;
};
const Probe kProbes[] = {
    {"top-left corner", 2, 2, Part::Corner},
    {"bottom-right corner", kWidth - 3, kHeight - 3, Part::Corner},
    {"body", 105, 20, Part::Body},
    {"right edge", kWidth - 2, 36, Part::Body},
    {"bottom edge", 105, kHeight - 2, Part::Body},
    {"band", 105, 59, Part::Band},
    {"magenta block", 40, 18, Part::Magenta},
};

bool OutsideRoundedCorner(int x, int y) {
  const int cx = std::clamp(x, kCornerRadius, kWidth - 1 - kCornerRadius);
  const int cy = std::clamp(y, kCornerRadius, kHeight - 1 - kCornerRadius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) > kCornerRadius * kCornerRadius;
}

// The picture's pixel at x, y of its own 210 x 118 layout.
std::uint32_t LayoutPixel(int x, int y, std::uint32_t body, Kind kind) {
  const bool layered = kind == Kind::Layered;
  if (OutsideRoundedCorner(x, y)) return layered ? 0 : kOpaque | body;
  if (y >= kBandTop && y < kBandBottom) return (layered ? kBandAlpha << 24 : kOpaque) | kBand;
  if (x >= kBlockLeft && x < kBlockRight && y >= kBlockTop && y < kBlockBottom) return kOpaque | kMagenta;
  return kOpaque | body;
}

// The layout at scale times its pixels (2 for a @2x variant), as a file of its kind.
std::string PictureFile(int scale, std::uint32_t body, Kind kind) {
  AlphaPicture picture{kWidth * scale, kHeight * scale, {}};
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) picture.pixels.push_back(LayoutPixel(x / scale, y / scale, body, kind));
  if (kind == Kind::Layered) return PngBytes(picture);
  TestPicture opaque{picture.width, picture.height, {}};
  for (const std::uint32_t pixel : picture.pixels) opaque.pixels.push_back(pixel & ~kOpaque);
  return BmpBytes(opaque);
}

// colour with alpha (0..255) over what is under it, each channel rounded.
std::uint32_t Over(std::uint32_t colour, double alpha, std::uint32_t under) {
  std::uint32_t out = 0;
  for (const int shift : kChannelShift) {
    const double c = (colour >> shift) & kByte;
    const double u = (under >> shift) & kByte;
    out |= static_cast<std::uint32_t>(std::lround(u + (c - u) * alpha / kOpaqueLevel)) << shift;
  }
  return out;
}

int ChannelDistance(std::uint32_t a, std::uint32_t b) {
  int most = 0;
  for (const int shift : kChannelShift)
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & kByte) - static_cast<int>((b >> shift) & kByte)));
  return most;
}

std::string Hex(std::uint32_t rgb) {
  char text[16];
  std::snprintf(text, sizeof text, "%06x", rgb);
  return text;
}

class PictureLook : public E2eCase, public ::testing::WithParamInterface<LookCase> {
 protected:
  void SetUp() override {
    const LookCase& c = GetParam();
    const unsigned program = Program().windows ? kWindowsProgram : kX11Program;
    if ((c.programs & program) == 0) GTEST_SKIP() << "this row is not this program's yet";
  }

  void TearDown() override {
    if (dpiSet_) SetWindowsDpi(std::nullopt);
    E2eCase::TearDown();
  }

  // The desktop's resolution for the program about to start. Wine reads it from the
  // prefix's LogPixels when a program starts; a row that changed it sets it back.
  bool ScaleDesktop(int dpi, const std::string& display) {
    if (dpi == kDesignDpi) return true;
    if (!Program().windows) {
      ADD_FAILURE() << "a scaled desktop for the X11 program is set through Xft.dpi, which this row does not do";
      return false;
    }
    if (std::getenv("INTRO_WINE_PREFIX") == nullptr) {
      // Each run boots a prefix of its own: a setting made before it would be lost.
      ADD_FAILURE() << "a scaled desktop under Wine needs the shared prefix of tests/wine/e2e.sh";
      return false;
    }
    display_ = display;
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

// What the screen must show at a probe: mode and level say; nullopt where this desktop
// cannot show it (a partly transparent pixel under Wine without a compositing manager).
std::optional<std::uint32_t> Due(const Probe& probe, const LookCase& c, std::uint32_t body, int level) {
  const bool blends = c.desktop == Desktop::Compositing || !Program().windows;
  const bool layered = c.kind == Kind::Layered;
  switch (probe.part) {
    case Part::Corner:
      return layered ? kRootColour : Over(body, level, kRootColour);
    case Part::Body:
      return Over(body, level, kRootColour);
    case Part::Band:
      if (!layered) return Over(kBand, level, kRootColour);
      if (!blends) return std::nullopt;
      return Over(kBand, static_cast<double>(kBandAlpha) * level / kOpaqueLevel, kRootColour);
    case Part::Magenta:
      if (c.mode == Mode::SeeThrough) return kRootColour;
      return Over(kMagenta, level, kRootColour);
  }
  return std::nullopt;
}

// A look at the window: the screen at each probe, scaled to the window's size.
struct Look {
  std::vector<std::uint32_t> seen;  // one per probe
};

Look LookAt(XObserver& observer, const Rect& place, double scale) {
  const std::vector<std::uint32_t> shot = observer.Screenshot(place);
  Look look;
  for (const Probe& probe : kProbes) {
    const int x = std::min(static_cast<int>((probe.x + 0.5) * scale), place.width - 1);
    const int y = std::min(static_cast<int>((probe.y + 0.5) * scale), place.height - 1);
    look.seen.push_back(shot[static_cast<std::size_t>(y * place.width + x)]);
  }
  return look;
}

// The first probe that differs from what is due by more than slack, described.
std::optional<std::string> Mismatch(const Look& look, const LookCase& c, std::uint32_t body, int level, int slack) {
  for (std::size_t i = 0; i < std::size(kProbes); ++i) {
    const std::optional<std::uint32_t> due = Due(kProbes[i], c, body, level);
    if (due && ChannelDistance(look.seen[i], *due) > slack)
      return std::string(kProbes[i].where) + " shows " + Hex(look.seen[i]) + ", not " + Hex(*due) + " (level " +
             std::to_string(level) + ")";
  }
  return std::nullopt;
}

// The level a fade shows, read off the body's pixel: on the red channel the body and
// the desktop differ most.
int LevelOf(const Look& look, std::uint32_t body) {
  const auto red = [](std::uint32_t rgb) { return static_cast<double>((rgb >> kChannelShift[0]) & kByte); };
  const std::size_t bodyProbe = 2;
  const double level = (red(look.seen[bodyProbe]) - red(kRootColour)) / (red(body) - red(kRootColour)) * kOpaqueLevel;
  return std::clamp(static_cast<int>(std::lround(level)), 0, kOpaqueLevel);
}

TEST_P(PictureLook, ShowsWhatIsUnderAndHasItsDesignedSize) {
  const LookCase& c = GetParam();
  const double scale = static_cast<double>(c.dpi) / kDesignDpi;
  const std::uint32_t body = c.crisp && c.dpi > kDesignDpi ? kCrispBody : kBody;
  const std::string name = c.kind == Kind::Layered ? "pic.png" : "pic.bmp";
  const std::string crispName = c.kind == Kind::Layered ? "pic@2x.png" : "pic@2x.bmp";
  WriteBytes(folder_.ProgramDir() / name, PictureFile(1, kBody, c.kind));
  if (c.crisp) WriteBytes(folder_.ProgramDir() / crispName, PictureFile(2, kCrispBody, c.kind));
  // Fade: splashtime 20, 86 ms a tick, so every level stays long enough to be seen;
  // the others about two seconds on the screen.
  WriteSettings("[app]\nsplashpic=" + name + "\nsplashtime=" + std::string(c.mode == Mode::Fade ? "20" : "2") +
                "\nholdtime=0\nstyle=" + std::to_string(static_cast<int>(c.mode)) + "\n");

  XvfbServer server(kScreen);
  XObserver observer(server.Display());
  ScreenSetup screen(server.Display());
  std::unique_ptr<CompositingManager> manager;
  if (c.desktop == Desktop::Compositing) {
    manager = StartCompositing(server.Display());
    ASSERT_TRUE(manager);
  }
  // What the splash shows through to: a window of one colour below it, which a
  // compositing manager shows too (it paints no root background of its own colour).
  screen.Underlay({kScreen.width / 4, kScreen.height / 4, kScreen.width / 2, kScreen.height / 2}, kRootColour);
  ASSERT_TRUE(ScaleDesktop(c.dpi, server.Display()));

  std::unique_ptr<RunningProgram> run = Start(observer, server.Display());
  const std::optional<Window> splash = WaitForFirstWindow(*run, observer, before_);
  ASSERT_TRUE(splash) << "no window: " << Describe(DriveToEnd(*run, observer, before_));
  const std::optional<Rect> place = observer.Geometry(*splash);
  ASSERT_TRUE(place);
  const int width = static_cast<int>(std::lround(kWidth * scale));
  const int height = static_cast<int>(std::lround(kHeight * scale));
  EXPECT_EQ(place->width, width) << ToText(*place);
  EXPECT_EQ(place->height, height) << ToText(*place);
  EXPECT_NEAR(place->x, (kScreen.width - width) / 2, kPlaceSlack) << ToText(*place);
  EXPECT_NEAR(place->y, (kScreen.height - height) / 2, kPlaceSlack) << ToText(*place);

  std::vector<Look> looks;
  std::optional<std::string> mismatch = "never looked at";
  PollUntil(
      [&] {
        if (run->Exited() || !observer.Viewable(*splash)) return true;
        const std::optional<Rect> now = observer.Geometry(*splash);
        if (!now || now->width != place->width || now->height != place->height) return false;
        const Look look = LookAt(observer, *now, scale);
        if (c.mode == Mode::Fade) {
          looks.push_back(look);
          return false;
        }
        // Until the screen once shows what it must: the first looks may come before the
        // picture is drawn.
        mismatch = Mismatch(look, c, body, kOpaqueLevel, kBlendSlack);
        return !mismatch;
      },
      kLookStep, ProgramBound());
  const RunOutcome outcome = DriveToEnd(*run, observer, before_);
  EXPECT_EQ(outcome.status, kRanToEnd) << Describe(outcome);
  EXPECT_TRUE(outcome.boxTitles.empty()) << Describe(outcome);

  if (c.mode != Mode::Fade) {
    EXPECT_EQ(mismatch, std::nullopt);
    return;
  }
  // Every look shows one level of the fade everywhere: the body, the band blended at
  // that level over the desktop, the desktop through the corners.
  ASSERT_FALSE(looks.empty()) << "the window was never looked at";
  int unmatched = 0;
  bool middleSeen = false;
  for (const Look& look : looks) {
    const int level = LevelOf(look, body);
    const std::optional<std::string> differs = Mismatch(look, c, body, level, kFadeSlack);
    if (differs && unmatched++ == 0) ADD_FAILURE() << *differs;
    middleSeen = middleSeen || (!differs && level >= kMiddleLow && level <= kMiddleHigh);
  }
  EXPECT_EQ(unmatched, 0) << "of " << looks.size() << " looks";
  EXPECT_TRUE(middleSeen) << "the fade was never seen between the levels " << kMiddleLow << " and " << kMiddleHigh;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PictureLook,
    ::testing::Values(
        // Without a compositing manager Wine cuts the fully transparent pixels out of
        // the window; the partly transparent ones it cannot blend.
        LookCase{"PlainBare", Kind::Layered, Mode::Plain, Desktop::Bare, 96, false, kWindowsProgram},
        LookCase{"SeeThroughBare", Kind::Layered, Mode::SeeThrough, Desktop::Bare, 96, false, kWindowsProgram},
        LookCase{"PlainCompositing", Kind::Layered, Mode::Plain, Desktop::Compositing, 96, false, kWindowsProgram},
        LookCase{"FadeCompositing", Kind::Layered, Mode::Fade, Desktop::Compositing, 96, false, kWindowsProgram},
        LookCase{"SeeThroughCompositing", Kind::Layered, Mode::SeeThrough, Desktop::Compositing, 96, false,
                 kWindowsProgram},
        // A @2x variant at 100 % is not used.
        LookCase{"CrispVariantUnscaled", Kind::Layered, Mode::Plain, Desktop::Compositing, 96, true, kWindowsProgram},
        LookCase{"Scaled150", Kind::Layered, Mode::Plain, Desktop::Compositing, 144, false, kWindowsProgram},
        LookCase{"Scaled150Crisp", Kind::Layered, Mode::Plain, Desktop::Compositing, 144, true, kWindowsProgram},
        LookCase{"Scaled200", Kind::Layered, Mode::Plain, Desktop::Compositing, 192, false, kWindowsProgram},
        LookCase{"Scaled200Crisp", Kind::Layered, Mode::Plain, Desktop::Compositing, 192, true, kWindowsProgram},
        LookCase{"Scaled200SeeThrough", Kind::Layered, Mode::SeeThrough, Desktop::Bare, 192, false, kWindowsProgram},
        LookCase{"Scaled200Fade", Kind::Layered, Mode::Fade, Desktop::Compositing, 192, false, kWindowsProgram},
        // A picture without transparency: scaled, and keyed before it is scaled.
        LookCase{"OpaqueScaled200", Kind::Opaque, Mode::Plain, Desktop::Bare, 192, false, kWindowsProgram},
        LookCase{"OpaqueScaled200Crisp", Kind::Opaque, Mode::Plain, Desktop::Bare, 192, true, kWindowsProgram},
        LookCase{"OpaqueScaled200SeeThrough", Kind::Opaque, Mode::SeeThrough, Desktop::Bare, 192, false,
                 kWindowsProgram}),
    LookCaseName);

}  // namespace
}  // namespace e2e
