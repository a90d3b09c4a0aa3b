// An opaque picture on a desktop scaled to 200 % fills the window with its pixels grown
// bilinearly: each window pixel mixes the four picture pixels around its centre, the
// edge pixels padded outwards, so the outermost rows keep the picture's edge colour and
// are not darkened. The same whoever scales it: the X server for a plain display, with
// or without a compositing manager; the program itself where it needs the grown pixels
// (the see-through colour, its own fade on a bare X server). The same again once another
// window has covered the splash and gone, and once a compositing manager that starts
// during the fade has taken the fade over from the program.

// GoogleTest, through e2e_case.h, comes before Xlib's own headers: Xlib defines None
// as a macro, which GoogleTest uses as a name.
// clang-format off
#include "e2e_case.h"
#include "compositing.h"
#include "screen_setup.h"
// clang-format on

#include <algorithm>
#include <cmath>

namespace e2e {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 40;
constexpr int kScale = 2;
constexpr int kDpi = 192;
constexpr int kFrame = 2;                   // the edge rows and columns of one colour
constexpr std::uint32_t kEdge = 0xE8E0D0;   // bright: a darkened edge shows at once
constexpr std::uint32_t kUnder = 0x1020E0;  // the window under the splash
constexpr std::uint32_t kCover = 0x20F040;  // a window mapped over it for a moment
constexpr std::uint32_t kOpaque = 0xFF000000;
constexpr std::uint32_t kByte = 0xff;
constexpr std::uint32_t kRedAndGreen = 0xffff00;
constexpr std::uint32_t kBlueBelowMagenta = 0x7f;  // no pixel is the see-through colour
constexpr int kChannelShift[] = {16, 8, 0};
constexpr int kFull = 255;
constexpr int kTopAppliedLevel = 250;  // the level a fade holds at
// The server's filter and the program's scaler weigh in steps of their own, and
// round on the way: a channel may differ from the exact mix by this much.
constexpr int kSlack = 2;
constexpr int kRanToEnd = 0;
// The compositing manager starts once the fade has risen this far; one change of level
// after it has the selection for the program to notice it, one more to be sure the
// window has been drawn since.
constexpr int kLevelBeforeManager = 30;
constexpr int kChangesToTakeOver = 2;

// Noise inside a frame of one colour: neighbours differ widely, so a window pixel
// mixed from the wrong picture pixels, or with the wrong weights, shows.
TestPicture NoiseInAFrame() {
  TestPicture picture{kWidth, kHeight, {}};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint32_t noise = (static_cast<std::uint32_t>(y * kWidth + x) + 1) * 2654435761U >> 8;
      picture.pixels.push_back((noise & kRedAndGreen) | (noise & kBlueBelowMagenta));
    }
  }
  AddFrame(picture, kFrame, kEdge);
  return picture;
}

// The picture grown kScale times, bilinearly: window pixel x, y mixes the four picture
// pixels around its centre's place in the picture, pixels beyond an edge being the
// edge pixel. Each channel rounded to the nearest.
std::uint32_t Grown(const TestPicture& picture, int x, int y) {
  const double u = std::clamp((x + 0.5) / kScale - 0.5, 0.0, kWidth - 1.0);
  const double v = std::clamp((y + 0.5) / kScale - 0.5, 0.0, kHeight - 1.0);
  const int left = static_cast<int>(u);
  const int top = static_cast<int>(v);
  const int right = std::min(left + 1, kWidth - 1);
  const int bottom = std::min(top + 1, kHeight - 1);
  const double across = u - left;
  const double down = v - top;
  std::uint32_t out = 0;
  for (const int shift : kChannelShift) {
    const auto at = [&](int px, int py) { return static_cast<double>(picture.At(px, py) >> shift & kByte); };
    const double upper = at(left, top) * (1 - across) + at(right, top) * across;
    const double lower = at(left, bottom) * (1 - across) + at(right, bottom) * across;
    out |= static_cast<std::uint32_t>(std::lround(upper * (1 - down) + lower * down)) << shift;
  }
  return out;
}

struct GrowCase {
  const char* name;
  int style;  // 0 plain, 1 fade, 2 see-through
  bool compositing;
};

void PrintTo(const GrowCase& c, std::ostream* out) { *out << c.name; }

class GrownPicture : public E2eCase, public ::testing::WithParamInterface<GrowCase> {};

TEST_P(GrownPicture, TheWindowShowsThePictureGrownBilinearlyWithItsEdgesKept) {
  if (Program().windows) GTEST_SKIP() << "Xft.dpi is the X11 program's scale; the Windows one has its own cases";
  const GrowCase& c = GetParam();
  Desktop desktop{kScreen, c.compositing};
  ASSERT_TRUE(desktop.Ready());
  desktop.screen.Underlay({0, 0, kScreen.width, kScreen.height}, kUnder);
  desktop.screen.AnnounceDpi(kDpi);
  const TestPicture picture = NoiseInAFrame();
  WritePicture("pic.bmp", picture);
  // A fade holds at its top long enough to be looked at; the others last 2 s.
  WriteSettings("[app]\nsplashpic=pic.bmp\nsplashtime=2\nholdtime=1500\nstyle=" + std::to_string(c.style) + "\n");

  const std::unique_ptr<RunningProgram> run = Start(desktop.observer, desktop.server.Display());
  const std::optional<Window> splash = WaitForFirstWindow(*run, desktop.observer, before_);
  ASSERT_TRUE(splash) << Describe(DriveToEnd(*run, desktop.observer, before_));
  const std::optional<Rect> place = desktop.observer.Geometry(*splash);
  ASSERT_TRUE(place);
  ASSERT_EQ(place->width, kScale * kWidth);
  ASSERT_EQ(place->height, kScale * kHeight);

  const int level = c.style == 1 ? kTopAppliedLevel : kFull;
  const auto due = [&](int x, int y) { return ShownOver(kOpaque | Grown(picture, x, y), kUnder, level); };
  EXPECT_EQ(LookUntilShownAtLevel(desktop.observer, *splash, *place, level, due, kSlack), "");
  desktop.screen.CoverAndUncover(*place, kCover);
  EXPECT_EQ(LookUntilShownAtLevel(desktop.observer, *splash, *place, level, due, kSlack), "")
      << "once another window covered the splash and went";

  const RunOutcome outcome = DriveToEnd(*run, desktop.observer, before_);
  EXPECT_EQ(outcome.status, kRanToEnd) << Describe(outcome);
  EXPECT_TRUE(outcome.boxTitles.empty()) << Describe(outcome);
}

INSTANTIATE_TEST_SUITE_P(Scalers, GrownPicture,
                         ::testing::Values(
                             // The X server grows the picture into the window's pixmap.
                             GrowCase{"Plain", 0, false}, GrowCase{"PlainComposited", 0, true},
                             // The program grows it itself: it keys the grown pixels, or
                             // blends them over the screen at each level of its fade.
                             GrowCase{"SeeThrough", 2, false}, GrowCase{"FadeAtItsTop", 1, false}),
                         [](const ::testing::TestParamInfo<GrowCase>& param) { return param.param.name; });

// Started on a bare X server, the fade is the program's own, its pixels grown by the
// program and blended over the screen; a compositing manager that starts during it
// shows the opacity property instead, and the window then draws the plain picture,
// grown by the server.
class GrownPictureFade : public E2eCase {};

TEST_F(GrownPictureFade, ACompositingManagerTakingItOverShowsThePictureGrownByTheServer) {
  if (Program().windows) GTEST_SKIP() << "Xft.dpi is the X11 program's scale; the Windows one has its own cases";
  Desktop desktop{kScreen, false};
  desktop.screen.Underlay({0, 0, kScreen.width, kScreen.height}, kUnder);
  desktop.screen.AnnounceDpi(kDpi);
  const TestPicture picture = NoiseInAFrame();
  WritePicture("pic.bmp", picture);
  // splashtime 10: a tick every 43 ms, time enough for the manager to start mid-fade.
  WriteSettings("[app]\nsplashpic=pic.bmp\nsplashtime=10\nholdtime=0\nstyle=1\n");

  const std::unique_ptr<RunningProgram> run = Start(desktop.observer, desktop.server.Display());
  const std::optional<Window> splash = WaitForFirstWindow(*run, desktop.observer, before_);
  ASSERT_TRUE(splash) << Describe(DriveToEnd(*run, desktop.observer, before_));
  const std::optional<int> level = WaitForLevel(desktop.observer, *splash, kLevelBeforeManager);
  ASSERT_TRUE(level) << "the window went before the fade reached " << kLevelBeforeManager;
  const std::unique_ptr<CompositingManager> manager = StartCompositing(desktop.server.Display());
  ASSERT_TRUE(manager);

  const auto due = [&](int x, int y) { return Grown(picture, x, y); };
  const Rect own{0, 0, kScale * kWidth, kScale * kHeight};
  std::string firstDifference;
  const int looksAfter = LookAfterLevelChanges(desktop.observer, *splash, *level, kChangesToTakeOver, [&](int now) {
    const std::vector<std::uint32_t> pixels = desktop.observer.OwnPixels(*splash, own.width, own.height);
    if (pixels.empty()) return false;
    const std::string found = FirstDifference(pixels, own, due, kSlack);
    if (!found.empty() && firstDifference.empty()) firstDifference = "at level " + std::to_string(now) + " " + found;
    return true;
  });
  const RunOutcome outcome = DriveToEnd(*run, desktop.observer, before_);
  EXPECT_EQ(outcome.status, kRanToEnd) << Describe(outcome);

  EXPECT_GT(looksAfter, 0) << "the fade ended before it changed level " << kChangesToTakeOver
                           << " times under the compositing manager";
  EXPECT_EQ(firstDifference, "");
}

}  // namespace
}  // namespace e2e
