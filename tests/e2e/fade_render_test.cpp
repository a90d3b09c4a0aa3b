// What a fade shows on the screen. With no compositing manager the program draws each
// opacity level itself: the picture blended over what the screen showed under the
// window, here a root window of one known colour. With one (xcompmgr), the window's own
// pixels stay the picture and the opacity property carries the level; one that starts
// during the fade takes it over. Every display ends by itself with status 0.

// GoogleTest, through e2e_case.h, comes before Xlib's own headers: Xlib defines None
// as a macro, which GoogleTest uses as a name.
// clang-format off
#include "compositing.h"
#include "e2e_case.h"
#include "polling.h"
#include "screen_setup.h"
// clang-format on

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>

namespace e2e {
namespace {

constexpr std::uint32_t kRootColour = 0x1020E0;  // far from every colour of the pattern
constexpr unsigned long kOpacityPerLevel = 0xffffffffUL / 255;
constexpr int kOpaque = 255;
constexpr int kFadeStep = 5;
// The level is read just before and just after each look at the screen, and the program
// may change it in between: a look may show up to two steps beyond either read.
constexpr int kLevelSlack = 2 * kFadeStep;
// Levels well inside the fade, where a blend differs clearly from both ends.
constexpr int kMiddleLow = 50;
constexpr int kMiddleHigh = 200;
// The compositing manager is started once the fade has risen this far.
constexpr int kLevelBeforeManager = 30;
// After the manager took the selection: one change of level for the program to notice
// it, one more so that change has surely reached the window.
constexpr int kChangesToTakeOver = 2;
constexpr int kRanToEnd = 0;
constexpr std::chrono::milliseconds kFadePollStep{1};
constexpr int kChannelShift[] = {16, 8, 0};
constexpr std::uint32_t kByte = 0xff;
constexpr std::uint32_t kColourBits = 0xffffff;
// splashtime 20: a tick every 86 ms, so every level stays long enough to be looked at,
// level 0 included, before the first tick and after the last step down.
const char* const kFadeSettings = "[app]\nsplashpic=pic.bmp\nsplashtime=20\nholdtime=0\nstyle=1\n";
// splashtime 10: ticks every 43 ms, for the cases that only follow the property.
const char* const kQuickFadeSettings = "[app]\nsplashpic=pic.bmp\nsplashtime=10\nholdtime=0\nstyle=1\n";
// The same with a hold of two seconds at the top, during which the program sleeps.
const char* const kHoldingFadeSettings = "[app]\nsplashpic=pic.bmp\nsplashtime=10\nholdtime=2000\nstyle=1\n";
constexpr int kTopAppliedLevel = 250;

// The picture's pixel at level over what was under it, each channel rounded to the nearest.
std::uint32_t Blended(std::uint32_t picture, std::uint32_t under, int level) {
  std::uint32_t out = 0;
  for (const int shift : kChannelShift) {
    const std::uint32_t p = (picture >> shift) & kByte;
    const std::uint32_t u = (under >> shift) & kByte;
    const std::uint32_t value =
        (2 * (p * static_cast<std::uint32_t>(level) + u * (kByte - level)) + kByte) / (2 * kByte);
    out |= value << shift;
  }
  return out;
}

std::string Hex(std::uint32_t rgb) {
  char text[16];
  std::snprintf(text, sizeof text, "%06x", rgb);
  return text;
}

// A connection of the case's own, for what the observer does not do: the root window's
// colour, a window's own pixels, the compositing manager's selection. Make it after the
// observer: X errors of a window that has just gone go to the observer's handler, which
// only counts them.
class ScreenProbe {
 public:
  explicit ScreenProbe(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (display_ == nullptr) throw std::runtime_error("cannot open display " + display);
    const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display_));
    compositing_ = XInternAtom(display_, selection.c_str(), False);
  }
  ~ScreenProbe() { XCloseDisplay(display_); }
  ScreenProbe(const ScreenProbe&) = delete;
  ScreenProbe& operator=(const ScreenProbe&) = delete;

  // Paints the root window in one colour, as a desktop's background; false when the
  // screen is not the 24-bit TrueColor one the cases compare pixels on.
  bool PaintRoot(std::uint32_t rgb) {
    const Visual* visual = DefaultVisual(display_, DefaultScreen(display_));
    if (visual->c_class != TrueColor || visual->red_mask != kByte << kChannelShift[0] ||
        visual->green_mask != kByte << kChannelShift[1] || visual->blue_mask != kByte << kChannelShift[2])
      return false;
    const Window root = DefaultRootWindow(display_);
    XSetWindowBackground(display_, root, rgb);
    XClearWindow(display_, root);
    XSync(display_, False);
    return true;
  }

  bool CompositingManagerRuns() { return XGetSelectionOwner(display_, compositing_) != None; }

  // Maps a black window over area and takes it away again: what was under it is exposed.
  void CoverAndUncover(const Rect& area) {
    e2e::CoverAndUncover(display_, area, BlackPixel(display_, DefaultScreen(display_)));
  }

  // The window's own pixels, not what the screen shows there, as 0x00RRGGBB rows; empty
  // once the window is gone.
  std::vector<std::uint32_t> WindowPixels(Window w, int width, int height) {
    XImage* image =
        XGetImage(display_, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    std::vector<std::uint32_t> pixels;
    if (image == nullptr) return pixels;
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & kColourBits);
    XDestroyImage(image);
    return pixels;
  }

 private:
  ::Display* display_;
  Atom compositing_ = None;
};

// A look at the screen between two reads of the window's level.
struct Look {
  int before = 0;
  int after = 0;
  std::optional<int> shownLevel;  // the level whose blend the screen showed exactly, if any
  std::string mismatch;           // without one, how the screen differed from the lowest level allowed
};

// The window on the screen: its place, and the part of it inside the screen, the only
// part that can be seen.
struct OnScreen {
  Rect place;
  Rect visible;
};

std::optional<OnScreen> FindOnScreen(XObserver& observer, Window w) {
  const std::optional<Rect> place = observer.Geometry(w);
  if (!place) return std::nullopt;
  const int left = std::max(place->x, 0);
  const int top = std::max(place->y, 0);
  const Rect visible{left, top, std::min(place->x + place->width, kScreen.width) - left,
                     std::min(place->y + place->height, kScreen.height) - top};
  if (visible.width <= 0 || visible.height <= 0) return std::nullopt;
  return OnScreen{*place, visible};
}

// Finds the level from low to high whose blend of the picture over the root's colour the
// shot of the window's visible part shows exactly.
void MatchLevel(const std::vector<std::uint32_t>& shot, const OnScreen& window, const TestPicture& picture, int low,
                int high, Look& look) {
  const Rect& area = window.visible;
  for (int level = std::max(low, 0); level <= std::min(high, kOpaque); ++level) {
    bool same = true;
    for (int y = 0; y < area.height && same; ++y) {
      for (int x = 0; x < area.width && same; ++x) {
        const std::uint32_t expected =
            Blended(picture.At(area.x + x - window.place.x, area.y + y - window.place.y), kRootColour, level);
        const std::uint32_t seen = shot[static_cast<std::size_t>(y * area.width + x)];
        same = seen == expected;
        if (!same && level == std::max(low, 0))
          look.mismatch = "at " + std::to_string(x) + "," + std::to_string(y) + " the screen shows " + Hex(seen) +
                          ", level " + std::to_string(level) + " is " + Hex(expected);
      }
    }
    if (same) {
      look.shownLevel = level;
      return;
    }
  }
}

// Looks at the screen until the window goes, each look between two reads of its level;
// beforeLook runs between the first read and the look.
std::vector<Look> WatchBlends(XObserver& observer, Window splash, const OnScreen& window, const TestPicture& picture,
                              const std::function<void()>& beforeLook) {
  std::vector<Look> looks;
  PollUntil(
      [&] {
        const std::optional<int> before = OpacityLevel(observer, splash);
        if (!before) return true;
        beforeLook();
        const std::vector<std::uint32_t> shot = observer.Screenshot(window.visible);
        const std::optional<int> after = OpacityLevel(observer, splash);
        if (!after) return true;
        Look look{*before, *after, std::nullopt, ""};
        MatchLevel(shot, window, picture, std::min(*before, *after) - kLevelSlack,
                   std::max(*before, *after) + kLevelSlack, look);
        looks.push_back(look);
        return false;
      },
      kFadePollStep, ProgramBound());
  return looks;
}

// Fails the case for looks that showed no blend at a level their reads allow; answers
// whether one look was taken with both reads within low .. high.
bool ExpectEveryLookBlended(const std::vector<Look>& looks, int low, int high) {
  EXPECT_FALSE(looks.empty()) << "the window was never looked at";
  int unmatched = 0;
  bool withinSeen = false;
  for (const Look& look : looks) {
    if (!look.shownLevel) {
      if (unmatched++ == 0)
        ADD_FAILURE() << "between the levels " << look.before << " and " << look.after
                      << " the screen shows no blend of the picture over the root: " << look.mismatch;
      continue;
    }
    withinSeen = withinSeen || (std::min(look.before, look.after) >= low && std::max(look.before, look.after) <= high);
  }
  EXPECT_EQ(unmatched, 0) << "of " << looks.size() << " looks";
  return withinSeen;
}

// A private X server, an observer and a probe on it, made in that order.
struct Stage {
  XvfbServer server{kScreen};
  XObserver observer{server.Display()};
  ScreenProbe probe{server.Display()};
};

class FadeRender : public E2eCase {
 protected:
  // A pattern picture of the given size and the settings, beside the program.
  TestPicture Prepare(int width, int height, const char* settings) {
    TestPicture picture = PatternPicture(width, height);
    WritePicture("pic.bmp", picture);
    WriteSettings(settings);
    return picture;
  }

  void SetUp() override {
    // The blend over what lies under the window is the X11 program's own; the
    // Windows program leaves opacity to the system, which under Wine on a bare X
    // server shows the plain picture.
    if (Program().windows) GTEST_SKIP() << "the self-drawn fade belongs to the X11 program";
  }

  std::optional<Window> StartAndFindWindow(XObserver& observer, const std::string& display) {
    run_ = Start(observer, display);
    const std::optional<Window> splash = WaitForFirstWindow(*run_, observer, before_);
    if (!splash) ADD_FAILURE() << "no window: " << Describe(DriveToEnd(*run_, observer, before_));
    return splash;
  }

  // Watches the rest of the run and expects a clean end with the window gone.
  void ExpectRanToEnd(XObserver& observer, Window splash) {
    const RunOutcome outcome = DriveToEnd(*run_, observer, before_);
    EXPECT_EQ(outcome.status, kRanToEnd) << Describe(outcome);
    EXPECT_TRUE(outcome.boxTitles.empty()) << Describe(outcome);
    EXPECT_FALSE(observer.Viewable(splash)) << "the window outlived the program";
  }

  std::unique_ptr<RunningProgram> run_;
};

struct SizeCase {
  const char* name;
  int width;
  int height;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

std::string SizeCaseName(const ::testing::TestParamInfo<SizeCase>& param) { return param.param.name; }

class FadeWithoutCompositing : public FadeRender, public ::testing::WithParamInterface<SizeCase> {};

// Without a compositing manager every look at the screen shows the picture blended at
// one level within the two reads around it over the root's colour; at level 0 that is
// the root's colour alone.
TEST_P(FadeWithoutCompositing, ScreenShowsThePictureBlendedAtTheLevelOverWhatWasUnder) {
  Stage stage;
  auto& [server, observer, probe] = stage;
  ASSERT_FALSE(probe.CompositingManagerRuns());
  ASSERT_TRUE(probe.PaintRoot(kRootColour)) << "the screen is not 24-bit TrueColor";
  const TestPicture picture = Prepare(GetParam().width, GetParam().height, kFadeSettings);
  const std::optional<Window> splash = StartAndFindWindow(observer, server.Display());
  ASSERT_TRUE(splash);
  const std::optional<OnScreen> window = FindOnScreen(observer, *splash);
  ASSERT_TRUE(window);
  ASSERT_EQ(window->place.width, picture.width);

  const std::vector<Look> looks = WatchBlends(observer, *splash, *window, picture, [] {});
  ExpectRanToEnd(observer, *splash);

  const bool middleSeen = ExpectEveryLookBlended(looks, kMiddleLow, kMiddleHigh);
  EXPECT_TRUE(middleSeen) << "the fade was never seen between the levels " << kMiddleLow << " and " << kMiddleHigh;
  const bool rootColourSeen = std::any_of(looks.begin(), looks.end(), [](const Look& look) {
    return look.before == 0 && look.after == 0 && look.shownLevel == 0;
  });
  EXPECT_TRUE(rootColourSeen) << "at level 0 the window never showed just the root's colour";
}

INSTANTIATE_TEST_SUITE_P(Sizes, FadeWithoutCompositing,
                         ::testing::Values(SizeCase{"InsideTheScreen", 300, 200},
                                           // Wider than the screen: centred, it reaches past both edges.
                                           SizeCase{"WiderThanTheScreen", kScreen.width + 120, 100}),
                         SizeCaseName);

// A window that covers the splash and goes again leaves the same blend behind, also
// while the program sleeps through the hold and cannot draw anything: the blended frame
// is repainted from the server, and never replaced by the plain picture.
TEST_F(FadeRender, UncoveredItShowsTheSameBlendEvenDuringTheHold) {
  constexpr int kWidth = 300;
  constexpr int kHeight = 200;
  Stage stage;
  auto& [server, observer, probe] = stage;
  ASSERT_TRUE(probe.PaintRoot(kRootColour)) << "the screen is not 24-bit TrueColor";
  const TestPicture picture = Prepare(kWidth, kHeight, kHoldingFadeSettings);
  const std::optional<Window> splash = StartAndFindWindow(observer, server.Display());
  ASSERT_TRUE(splash);
  const std::optional<OnScreen> window = FindOnScreen(observer, *splash);
  ASSERT_TRUE(window);

  const std::vector<Look> looks =
      WatchBlends(observer, *splash, *window, picture, [&] { probe.CoverAndUncover(window->place); });
  ExpectRanToEnd(observer, *splash);

  // Level 250 lasts one tick before the hold, the hold itself and one tick after it.
  const bool holdSeen = ExpectEveryLookBlended(looks, kTopAppliedLevel, kTopAppliedLevel);
  EXPECT_TRUE(holdSeen) << "the window was never looked at during the hold";
}

// With a compositing manager the window's own pixels are the picture at every level:
// the manager applies the opacity property, which carries each level.
TEST_F(FadeRender, WithCompositingTheWindowKeepsThePictureAndThePropertyTheLevel) {
  constexpr int kWidth = 300;
  constexpr int kHeight = 200;
  Stage stage;
  auto& [server, observer, probe] = stage;
  ASSERT_TRUE(probe.PaintRoot(kRootColour)) << "the screen is not 24-bit TrueColor";
  const std::unique_ptr<CompositingManager> manager = StartCompositing(server.Display());
  ASSERT_TRUE(manager);
  const TestPicture picture = Prepare(kWidth, kHeight, kQuickFadeSettings);
  const std::optional<Window> splash = StartAndFindWindow(observer, server.Display());
  ASSERT_TRUE(splash);

  std::vector<int> levels;
  std::string notWhole;  // the first opacity value that is no whole level
  int looked = 0;
  bool painted = false;  // a look has found the picture
  std::string firstDifference;
  PollUntil(
      [&] {
        const PropertyRead read = observer.Read32(*splash, "_NET_WM_WINDOW_OPACITY");
        if (read.windowGone || !observer.Viewable(*splash)) return true;
        if (read.values && !read.values->empty()) {
          const unsigned long value = read.values->front();
          if (value % kOpacityPerLevel != 0 && notWhole.empty()) notWhole = std::to_string(value);
          levels.push_back(static_cast<int>(value / kOpacityPerLevel));
        }
        const std::vector<std::uint32_t> own = probe.WindowPixels(*splash, kWidth, kHeight);
        if (own.empty()) return true;
        ++looked;
        std::string difference;
        for (std::size_t i = 0; i < own.size() && difference.empty(); ++i) {
          const auto x = static_cast<int>(i % kWidth);
          const auto y = static_cast<int>(i / kWidth);
          if (own[i] != picture.At(x, y))
            difference = "at level " + (levels.empty() ? std::string("255") : std::to_string(levels.back())) + ", " +
                         std::to_string(x) + "," + std::to_string(y) + " holds " + Hex(own[i]) + ", the picture " +
                         Hex(picture.At(x, y));
        }
        // A window is painted once it is mapped, so the first look may come before
        // the picture is drawn; at level 0 nothing of it shows. From the first look
        // that finds the picture on, every look must find it.
        const bool unseen = !levels.empty() && levels.back() == 0;
        if (difference.empty()) {
          painted = true;
        } else if ((painted || !unseen) && firstDifference.empty()) {
          firstDifference = difference;
        }
        return false;
      },
      kFadePollStep, ProgramBound());
  ExpectRanToEnd(observer, *splash);

  EXPECT_GT(looked, 0) << "the window was never looked at";
  EXPECT_TRUE(painted) << "the window never showed the picture";
  EXPECT_EQ(firstDifference, "") << "the window's own pixels are not the picture";
  ASSERT_FALSE(levels.empty()) << "no opacity was ever set";
  EXPECT_EQ(notWhole, "") << "an opacity that is no whole level";
  EXPECT_TRUE(std::all_of(levels.begin(), levels.end(), [](int level) { return level % kFadeStep == 0; }));
  EXPECT_TRUE(
      std::any_of(levels.begin(), levels.end(), [](int level) { return level >= kMiddleLow && level <= kMiddleHigh; }))
      << "the property never carried a level between " << kMiddleLow << " and " << kMiddleHigh;
}

// A compositing manager that starts while the program blends the fade itself takes it
// over: from the next changes of level on, the window's own pixels are the picture.
TEST_F(FadeRender, CompositingManagerStartedDuringTheFadeTakesItOver) {
  constexpr int kWidth = 300;
  constexpr int kHeight = 200;
  Stage stage;
  auto& [server, observer, probe] = stage;
  ASSERT_TRUE(probe.PaintRoot(kRootColour)) << "the screen is not 24-bit TrueColor";
  const TestPicture picture = Prepare(kWidth, kHeight, kQuickFadeSettings);
  const std::optional<Window> splash = StartAndFindWindow(observer, server.Display());
  ASSERT_TRUE(splash);

  const std::optional<int> level = WaitForLevel(observer, *splash, kLevelBeforeManager);
  ASSERT_TRUE(level) << "the window went before the fade reached " << kLevelBeforeManager;
  // Still blended by the program: the window's own pixels are not the picture yet.
  const std::vector<std::uint32_t> blended = probe.WindowPixels(*splash, kWidth, kHeight);
  ASSERT_FALSE(blended.empty());
  EXPECT_TRUE(blended != picture.pixels) << "at level " << *level
                                         << " without a compositing manager the window holds the plain picture";

  const std::unique_ptr<CompositingManager> manager = StartCompositing(server.Display());
  ASSERT_TRUE(manager);
  std::string firstDifference;
  const int looksAfter = LookAfterLevelChanges(observer, *splash, *level, kChangesToTakeOver, [&](int now) {
    const std::vector<std::uint32_t> own = probe.WindowPixels(*splash, kWidth, kHeight);
    if (own.empty()) return false;
    if (own != picture.pixels && firstDifference.empty())
      firstDifference = "at level " + std::to_string(now) + " the window's own pixels are not the picture";
    return true;
  });
  ExpectRanToEnd(observer, *splash);

  EXPECT_GT(looksAfter, 0) << "the fade ended before it changed level " << kChangesToTakeOver
                           << " times under the compositing manager";
  EXPECT_EQ(firstDifference, "");
}

}  // namespace
}  // namespace e2e
