// A compositing manager that ends, or starts, while a picture with transparency shows:
// the window was made for the screen as it was, and is drawn again the way the new
// screen needs, so its clear corners still show the screen and its half-clear band is
// still blended over it (no dark frame, no stale frame), in the plain style and
// during a fade.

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

constexpr int kWidth = 120;
constexpr int kHeight = 80;
constexpr int kCorner = 12;   // the clear square in each corner
constexpr int kBandTop = 30;  // the half-transparent band's rows
constexpr int kBandBottom = 50;
constexpr std::uint32_t kUnder = 0x1020E0;   // the window under the splash
constexpr std::uint32_t kRed = 0xFFC82828;   // opaque
constexpr std::uint32_t kBand = 0x8028C828;  // green at alpha 128
constexpr int kSlack = 2;                    // a compositing manager rounds its blend in its own way
constexpr int kPlainTime = 120;
constexpr int kFadeTime = 40;  // some 9 s up and 9 s down
constexpr int kLeastLevel = 64;
constexpr int kHalfLevel = 128;
constexpr int kLevelsOn = 3;

AlphaPicture CornersAndBand() {
  AlphaPicture picture{kWidth, kHeight, {}};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool corner = (x < kCorner || x >= kWidth - kCorner) && (y < kCorner || y >= kHeight - kCorner);
      picture.pixels.push_back(corner ? 0 : y >= kBandTop && y < kBandBottom ? kBand : kRed);
    }
  }
  return picture;
}

struct ChangeCase {
  const char* name;
  bool managerFirst;  // a manager runs when the splash appears, and ends; else one starts
  int style;          // 0 plain, 1 a fade
};

// Looks at the window until the screen shows the picture over kUnder at the level the
// window has at that moment (a look the level moved on during does not count, nor one
// at a level below least, where a wrong picture is too faint to tell), or until the
// window has gone. The last difference found, empty once it matched.
std::string LookAtTheLevelItHas(XObserver& observer, Window w, const Rect& area, const AlphaPicture& picture,
                                int least) {
  std::string difference = "never looked at";
  PollUntil(
      [&] {
        const std::optional<int> level = OpacityLevel(observer, w);
        if (!level) return true;
        if (*level < least) return false;
        const std::vector<std::uint32_t> shot = observer.Screenshot(area);
        if (OpacityLevel(observer, w) != level) return false;
        difference = FirstDifference(
            shot, area, [&](int x, int y) { return ShownOver(picture.At(x, y), kUnder, *level); }, kSlack);
        if (!difference.empty()) difference += " at level " + std::to_string(*level);
        return difference.empty();
      },
      kPollStep, ProgramBound());
  return difference;
}

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class CompositingChange : public E2eCase, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(CompositingChange, TheTransparentPictureStillShowsTheScreenUnderIt) {
  if (Program().windows) GTEST_SKIP() << "the X11 program's window; Wine keeps its own";
  const ChangeCase& c = GetParam();
  Desktop desktop{kScreen, c.managerFirst};
  ASSERT_TRUE(desktop.Ready());
  desktop.screen.Underlay({kScreen.width / 4, kScreen.height / 4, kScreen.width / 2, kScreen.height / 2}, kUnder);
  const AlphaPicture picture = CornersAndBand();
  WriteBytes(folder_.ProgramDir() / "pic.png", PngBytes(picture));
  // The plain splash shows for longer than the case lasts, and the case ends it.
  const int splashTime = c.style == 1 ? kFadeTime : kPlainTime;
  WriteSettings("[app]\nsplashpic=pic.png\nsplashtime=" + std::to_string(splashTime) +
                "\nholdtime=0\nstyle=" + std::to_string(c.style) + "\n");

  const std::unique_ptr<RunningProgram> run = Start(desktop.observer, desktop.server.Display());
  const std::optional<Window> splash = WaitForFirstWindow(*run, desktop.observer, before_);
  ASSERT_TRUE(splash) << Describe(DriveToEnd(*run, desktop.observer, before_));
  const std::optional<Rect> place = desktop.observer.Geometry(*splash);
  ASSERT_TRUE(place);
  // Half way up, where a picture drawn for the wrong screen differs plainly from the right one.
  if (c.style == 1) {
    ASSERT_TRUE(WaitForLevel(desktop.observer, *splash, kHalfLevel));
  }
  ASSERT_EQ(LookAtTheLevelItHas(desktop.observer, *splash, *place, picture, kLeastLevel), "")
      << "before the manager " << (c.managerFirst ? "ended" : "started");

  if (c.managerFirst) {
    desktop.manager.reset();
    ASSERT_TRUE(PollUntil([&] { return !CompositingManagerRuns(desktop.server.Display()); }));
  } else {
    desktop.manager = StartCompositing(desktop.server.Display());
    ASSERT_TRUE(desktop.manager);
  }
  if (c.style == 1) {
    // A fade draws again at each new level: the levels after the change are drawn for
    // the new screen, whichever way the window learnt of it. Looked at a few levels
    // on, once a manager that started surely composites the screen.
    std::optional<int> level = OpacityLevel(desktop.observer, *splash);
    int changes = 0;
    PollUntil(
        [&] {
          const std::optional<int> now = OpacityLevel(desktop.observer, *splash);
          if (!now) return true;
          if (*now != *level) ++changes;
          level = now;
          return changes >= kLevelsOn;
        },
        std::chrono::milliseconds(1), ProgramBound());
    ASSERT_GE(changes, kLevelsOn) << "the fade went before the case was done";
  }
  EXPECT_EQ(LookAtTheLevelItHas(desktop.observer, *splash, *place, picture, kLeastLevel), "")
      << "after the manager " << (c.managerFirst ? "ended" : "started");
  EXPECT_FALSE(run->Exited()) << run->Stderr();
}

INSTANTIATE_TEST_SUITE_P(Changes, CompositingChange,
                         ::testing::Values(ChangeCase{"ManagerEnds", true, 0}, ChangeCase{"ManagerStarts", false, 0},
                                           ChangeCase{"ManagerEndsDuringAFade", true, 1},
                                           ChangeCase{"ManagerStartsDuringAFade", false, 1}),
                         [](const ::testing::TestParamInfo<ChangeCase>& param) { return param.param.name; });

}  // namespace
}  // namespace e2e
