// Pictures with transparency show what is under the window, in every display mode, on
// a bare X server and under a compositing manager: clear corners show the screen, a
// half-transparent band is blended over it, a fade weakens the picture's own alpha by
// its level, and magenta is see-through beside the picture's alpha.

// GoogleTest, through e2e_case.h, comes before Xlib's own headers: Xlib defines None
// as a macro, which GoogleTest uses as a name.
// clang-format off
#include "e2e_case.h"
#include "compositing.h"
#include "screen_setup.h"
// clang-format on

namespace e2e {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 100;
constexpr int kCorner = 16;   // the clear square in each corner
constexpr int kBandTop = 40;  // the half-transparent band's rows
constexpr int kBandBottom = 60;
constexpr Rect kKeySquare{70, 10, 20, 20};   // opaque magenta
constexpr std::uint32_t kUnder = 0x1020E0;   // the window under the splash
constexpr std::uint32_t kRed = 0xFFC82828;   // opaque
constexpr std::uint32_t kBand = 0x8028C828;  // green at alpha 128
constexpr std::uint32_t kOpaqueMagenta = 0xFF000000 | kMagenta;
constexpr int kFull = 255;
constexpr int kTopAppliedLevel = 250;  // the level a fade holds at
// A compositing manager rounds its blend in its own way.
constexpr int kSlack = 2;
constexpr int kRanToEnd = 0;

AlphaPicture CornersAndBand() {
  AlphaPicture picture{kWidth, kHeight, {}};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool corner = (x < kCorner || x >= kWidth - kCorner) && (y < kCorner || y >= kHeight - kCorner);
      const bool key = x >= kKeySquare.x && x < kKeySquare.x + kKeySquare.width && y >= kKeySquare.y &&
                       y < kKeySquare.y + kKeySquare.height;
      std::uint32_t pixel = kRed;
      if (y >= kBandTop && y < kBandBottom) pixel = kBand;
      if (key) pixel = kOpaqueMagenta;
      if (corner) pixel = 0;
      picture.pixels.push_back(pixel);
    }
  }
  return picture;
}

struct AlphaCase {
  const char* name;
  int style;
  bool compositing;
};

void PrintTo(const AlphaCase& c, std::ostream* out) { *out << c.name; }

class Transparency : public E2eCase, public ::testing::WithParamInterface<AlphaCase> {};

// Until the window has been seen to match, or has gone, the case looks again; the last
// difference found is the failure.
TEST_P(Transparency, TheScreenShowsThroughClearAndHalfClearPixels) {
  if (Program().windows) GTEST_SKIP() << "the X11 program's window; the Windows one has its own cases";
  const AlphaCase& c = GetParam();
  Desktop desktop{kScreen, c.compositing};
  ASSERT_TRUE(desktop.Ready());
  desktop.screen.Underlay({kScreen.width / 4, kScreen.height / 4, kScreen.width / 2, kScreen.height / 2}, kUnder);
  const AlphaPicture picture = CornersAndBand();
  WriteBytes(folder_.ProgramDir() / "pic.png", PngBytes(picture));
  // A fade holds at its top long enough to be looked at; the others last 2 s.
  WriteSettings("[app]\nsplashpic=pic.png\nsplashtime=2\nholdtime=1500\nstyle=" + std::to_string(c.style) + "\n");

  const std::unique_ptr<RunningProgram> run = Start(desktop.observer, desktop.server.Display());
  const std::optional<Window> splash = WaitForFirstWindow(*run, desktop.observer, before_);
  ASSERT_TRUE(splash) << Describe(DriveToEnd(*run, desktop.observer, before_));
  const std::optional<Rect> place = desktop.observer.Geometry(*splash);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->width, kWidth);
  EXPECT_EQ(place->height, kHeight);

  const int level = c.style == 1 ? kTopAppliedLevel : kFull;
  const bool seeThrough = c.style == 2;
  const auto due = [&](int x, int y) {
    const std::uint32_t pixel = picture.At(x, y);
    if (seeThrough && pixel == kOpaqueMagenta) return kUnder;
    return ShownOver(pixel, kUnder, level);
  };
  EXPECT_EQ(LookUntilShownAtLevel(desktop.observer, *splash, *place, level, due, kSlack), "");
  if (!c.compositing) {
    // Without a manager the clear corners are cut out of the window itself.
    const std::optional<BoundingShape> shape = desktop.observer.Shape(*splash);
    ASSERT_TRUE(shape);
    EXPECT_TRUE(shape->shaped) << "the clear corners are not cut out of the window";
  }

  const RunOutcome outcome = DriveToEnd(*run, desktop.observer, before_);
  EXPECT_EQ(outcome.status, kRanToEnd) << Describe(outcome);
  EXPECT_TRUE(outcome.boxTitles.empty()) << Describe(outcome);
}

INSTANTIATE_TEST_SUITE_P(Modes, Transparency,
                         ::testing::Values(AlphaCase{"Plain", 0, false}, AlphaCase{"PlainComposited", 0, true},
                                           AlphaCase{"FadeAtItsTop", 1, false},
                                           AlphaCase{"FadeAtItsTopComposited", 1, true},
                                           AlphaCase{"SeeThrough", 2, false},
                                           AlphaCase{"SeeThroughComposited", 2, true}),
                         [](const ::testing::TestParamInfo<AlphaCase>& param) { return param.param.name; });

}  // namespace
}  // namespace e2e
