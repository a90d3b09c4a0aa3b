// The splash window as the X server sees it in each display mode: its type, stacking state
// and decorations, its size and place, what it shows, its opacity over a fade, and its shape
// when magenta is see-through; and that each display ends by itself with status 0.
#include <algorithm>
#include <thread>

#include "e2e_case.h"
#include "polling.h"

namespace e2e {
namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 200;
constexpr int kRanToEnd = 0;
// The place may be off by the rounding of twips to pixels.
constexpr int kPlaceSlack = 1;
// _NET_WM_WINDOW_OPACITY for level L is L * 0xffffffff / 255, a whole multiple of this.
constexpr unsigned long kOpacityPerLevel = 0xffffffffUL / 255;
constexpr int kFadeStep = 5;
constexpr int kTopAppliedLevel = 250;
constexpr int kOpaque = 255;
// _MOTIF_WM_HINTS: flags, functions, decorations, ...; this flag says decorations is given.
constexpr unsigned long kMotifHintsDecorations = 1UL << 1;
constexpr std::size_t kMotifDecorationsItem = 2;
// The fade is watched closely enough to see each level: ticks come every 43 ms at splashtime 10.
constexpr std::chrono::milliseconds kFadePollStep{1};

std::string PlainSettings(const std::string& splashtime = "1") {
  return "[app]\nsplashpic=pic.bmp\nsplashtime=" + splashtime + "\nholdtime=0\nstyle=0\n";
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Compares the screen under the window with what it must show there, pixel for pixel: the
// picture, or with see-through magenta the root's colour wherever the picture is magenta.
// The first difference, or nullopt when they are the same.
std::optional<std::string> PictureMismatch(XObserver& observer, const Rect& area, const TestPicture& picture,
                                           std::optional<std::uint32_t> rootThroughMagenta = std::nullopt) {
  const std::vector<std::uint32_t> shot = observer.Screenshot(area);
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      const std::uint32_t seen = shot[static_cast<std::size_t>(y * area.width + x)];
      std::uint32_t due = picture.At(x, y);
      if (rootThroughMagenta && due == kMagenta) due = *rootThroughMagenta;
      if (seen != due) {
        char text[96];
        std::snprintf(text, sizeof text, "at %d,%d the screen shows %06x, not %06x", x, y, seen, due);
        return text;
      }
    }
  }
  return std::nullopt;
}

// The part of a bounding shape inside the window: rectangles beyond the window's size
// show nothing, and Wine hands over the shape of its whole drawing surface, which is
// larger than the window.
std::vector<Rect> InsideWindow(const std::vector<Rect>& rectangles, int width, int height) {
  std::vector<Rect> inside;
  for (const Rect& r : rectangles) {
    const int left = std::max(r.x, 0);
    const int top = std::max(r.y, 0);
    const int right = std::min(r.x + r.width, width);
    const int bottom = std::min(r.y + r.height, height);
    if (right > left && bottom > top) inside.push_back({left, top, right - left, bottom - top});
  }
  return inside;
}

// What was seen of the splash window while it lived.
struct Lifetime {
  bool opacitySet = false;
  bool shaped = false;
  std::optional<std::string> pictureMismatch = "never compared";
};

// Watches the window until it goes, noting any opacity or shape and comparing its pixels
// with the picture (until they once match: the first looks may come before it is drawn).
Lifetime WatchUntilGone(RunningProgram& run, XObserver& observer, Window splash, const TestPicture* picture) {
  Lifetime seen;
  PollUntil(
      [&] {
        if (run.Exited() || !observer.Viewable(splash)) return true;
        seen.opacitySet = seen.opacitySet || observer.Read32(splash, "_NET_WM_WINDOW_OPACITY").values.has_value();
        const std::optional<BoundingShape> shape = observer.Shape(splash);
        seen.shaped = seen.shaped || (shape && shape->shaped);
        const std::optional<Rect> place = observer.Geometry(splash);
        if (picture != nullptr && seen.pictureMismatch && place)
          seen.pictureMismatch = PictureMismatch(observer, *place, *picture);
        return false;
      },
      kPollStep, ProgramBound());
  return seen;
}

// The checks every splash window passes, whatever its mode: type, states, decorations, size
// and a place centred on the monitor. The Windows program has no notion of a window type:
// Wine types every window it manages itself, the splash a normal one, so the type is the
// Linux program's alone; no taskbar button (WS_EX_TOOLWINDOW under Wine), above all others
// (HWND_TOPMOST) and no frame (WS_POPUP) are every program's.
void ExpectSplashWindow(XObserver& observer, Window splash, const Rect& monitor) {
  if (!Program().windows) {
    std::string types;
    for (const std::string& type : observer.AtomNames(splash, "_NET_WM_WINDOW_TYPE")) types += " " + type;
    EXPECT_TRUE(observer.HasType(splash, kSplashType))
        << "window \"" << observer.Title(splash) << "\" has types:" << types;
  }
  const std::vector<std::string> states = observer.AtomNames(splash, "_NET_WM_STATE");
  EXPECT_TRUE(Contains(states, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(Contains(states, "_NET_WM_STATE_ABOVE"));
  const PropertyRead hints = observer.Read32(splash, "_MOTIF_WM_HINTS");
  ASSERT_TRUE(hints.values && hints.values->size() > kMotifDecorationsItem) << "no _MOTIF_WM_HINTS";
  EXPECT_NE((*hints.values)[0] & kMotifHintsDecorations, 0UL);
  EXPECT_EQ((*hints.values)[kMotifDecorationsItem], 0UL) << "decorations asked for";

  const std::optional<Rect> place = observer.Geometry(splash);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->width, kWidth);
  EXPECT_EQ(place->height, kHeight);
  EXPECT_NEAR(place->x, monitor.x + (monitor.width - kWidth) / 2, kPlaceSlack) << ToText(*place);
  EXPECT_NEAR(place->y, monitor.y + (monitor.height - kHeight) / 2, kPlaceSlack) << ToText(*place);
}

const Rect kWholeScreen{0, 0, kScreen.width, kScreen.height};

class Splash : public E2eCase {
 protected:
  // Starts the program and waits for its first window; fails the case when none comes.
  std::optional<Window> StartAndFindWindow(XObserver& observer, const std::string& display) {
    run_ = Start(observer, display);
    const std::optional<Window> splash = WaitForFirstWindow(*run_, observer, before_);
    if (!splash) ADD_FAILURE() << "no window: " << Describe(DriveToEnd(*run_, observer, before_));
    return splash;
  }
  // Watches the rest of the run, dismissing anything unexpected, and expects a clean end.
  void ExpectRanToEnd(XObserver& observer) {
    const RunOutcome outcome = DriveToEnd(*run_, observer, before_);
    EXPECT_EQ(outcome.status, kRanToEnd) << Describe(outcome);
    EXPECT_TRUE(outcome.boxTitles.empty()) << Describe(outcome);
  }

  std::unique_ptr<RunningProgram> run_;
};

TEST_F(Splash, PlainModeShowsThePictureCentredAndCloses) {
  const TestPicture picture = PatternPicture(kWidth, kHeight);
  WritePicture("pic.bmp", picture);
  // splashtime 2: about two seconds on screen, time enough for a screenshot.
  WriteSettings(PlainSettings("2"));
  XObserver observer(SharedServer().Display());
  const std::optional<Window> splash = StartAndFindWindow(observer, SharedServer().Display());
  ASSERT_TRUE(splash);

  ExpectSplashWindow(observer, *splash, kWholeScreen);
  const Lifetime seen = WatchUntilGone(*run_, observer, *splash, &picture);
  EXPECT_FALSE(seen.opacitySet) << "plain mode sets no opacity";
  EXPECT_FALSE(seen.shaped) << "plain mode sets no shape";
  EXPECT_EQ(seen.pictureMismatch, std::nullopt);
  ExpectRanToEnd(observer);
}

TEST_F(Splash, FadeModeRisesInStepsOfFiveThenFallsAndCloses) {
  WritePicture("pic.bmp", PatternPicture(kWidth, kHeight));
  WriteSettings("[app]\nsplashpic=pic.bmp\nsplashtime=10\nholdtime=200\nstyle=1\n");
  XObserver observer(SharedServer().Display());
  const std::optional<Window> splash = StartAndFindWindow(observer, SharedServer().Display());
  ASSERT_TRUE(splash);
  ExpectSplashWindow(observer, *splash, kWholeScreen);

  // Each change of the opacity property; nullopt while it is absent, which means opaque.
  std::vector<std::optional<unsigned long>> changes;
  PollUntil(
      [&] {
        if (run_->Exited()) return true;
        const PropertyRead read = observer.Read32(*splash, "_NET_WM_WINDOW_OPACITY");
        if (read.windowGone || !observer.Viewable(*splash)) return true;
        std::optional<unsigned long> value;
        if (read.values && !read.values->empty()) value = read.values->front();
        if (changes.empty() || changes.back() != value) changes.push_back(value);
        return false;
      },
      kFadePollStep, ProgramBound());
  ExpectRanToEnd(observer);

  // The window may be seen a moment before its first level is set: drop that absence.
  while (!changes.empty() && !changes.front()) changes.erase(changes.begin());
  ASSERT_FALSE(changes.empty()) << "no opacity was ever set";
  std::vector<int> levels;
  std::string trace;
  for (const std::optional<unsigned long>& value : changes) {
    if (!value) {
      levels.push_back(kOpaque);
      trace += " (none)";
      continue;
    }
    EXPECT_EQ(*value % kOpacityPerLevel, 0UL) << "opacity " << *value << " is no whole level";
    const auto level = static_cast<int>(*value / kOpacityPerLevel);
    EXPECT_EQ(level % kFadeStep, 0) << "level " << level;
    EXPECT_LE(level, kTopAppliedLevel) << "level 255 shows as no property at all";
    levels.push_back(level);
    trace += ' ';
    trace += std::to_string(level);
  }
  SCOPED_TRACE("levels seen:" + trace);
  const auto peak = std::max_element(levels.begin(), levels.end());
  EXPECT_GE(*peak, kTopAppliedLevel);
  EXPECT_TRUE(std::is_sorted(levels.begin(), peak + 1)) << "the fade in went down";
  EXPECT_TRUE(std::is_sorted(peak, levels.end(), std::greater<>())) << "the fade out went up";
  EXPECT_LT(levels.front(), *peak) << "no fade in was seen";
  EXPECT_LT(levels.back(), *peak) << "no fade out was seen";
}

// What a user sees is the screen below through the frame and the picture inside it; the
// bounding shape is how the X server is told so, on both programs (Wine turns a colour key
// into a shape as well).
TEST_F(Splash, SeeThroughModeLeavesOutTheMagentaFrame) {
  constexpr int kFrame = 10;
  // Pure green: the pattern never has blue 0, and it is neither magenta nor the grey
  // background.
  constexpr std::uint32_t kRootColour = 0x00FF00;
  TestPicture picture = PatternPicture(kWidth, kHeight);
  AddFrame(picture, kFrame, kMagenta);
  WritePicture("pic.bmp", picture);
  // splashtime 2: about two seconds on screen, time enough for a screenshot.
  WriteSettings("[app]\nsplashpic=pic.bmp\nsplashtime=2\nholdtime=0\nstyle=2\n");
  XObserver observer(SharedServer().Display());
  observer.PaintRoot(kRootColour);
  const std::optional<Window> splash = StartAndFindWindow(observer, SharedServer().Display());
  ASSERT_TRUE(splash);
  ExpectSplashWindow(observer, *splash, kWholeScreen);

  // Until the screen once shows what it must: the first looks may come before the shape
  // is set or the picture drawn.
  std::optional<BoundingShape> shape;
  std::optional<std::string> screenMismatch = "never compared";
  PollUntil(
      [&] {
        if (run_->Exited() || !observer.Viewable(*splash)) return true;
        const std::optional<BoundingShape> now = observer.Shape(*splash);
        if (now && now->shaped) shape = now;
        const std::optional<Rect> place = observer.Geometry(*splash);
        if (place) screenMismatch = PictureMismatch(observer, *place, picture, kRootColour);
        return shape.has_value() && !screenMismatch;
      },
      kPollStep, ProgramBound());
  const bool opacitySet = observer.Read32(*splash, "_NET_WM_WINDOW_OPACITY").values.has_value();
  ExpectRanToEnd(observer);

  EXPECT_EQ(screenMismatch, std::nullopt) << "the frame must show the root, the rest the picture";
  EXPECT_FALSE(opacitySet) << "see-through mode sets no opacity";
  ASSERT_TRUE(shape) << "no bounding shape was set";
  const std::vector<Rect> rectangles = InsideWindow(shape->rectangles, kWidth, kHeight);
  ASSERT_FALSE(rectangles.empty());
  // The server hands the shape over as rectangles that do not overlap: their union is the
  // inner part exactly when its bounding box is that part and their areas add up to it.
  const Rect inner{kFrame, kFrame, kWidth - 2 * kFrame, kHeight - 2 * kFrame};
  int left = kWidth, top = kHeight, right = 0, bottom = 0;
  long area = 0;
  for (const Rect& r : rectangles) {
    left = std::min(left, r.x);
    top = std::min(top, r.y);
    right = std::max(right, r.x + r.width);
    bottom = std::max(bottom, r.y + r.height);
    area += static_cast<long>(r.width) * r.height;
  }
  EXPECT_EQ((Rect{left, top, right - left, bottom - top}), inner);
  EXPECT_EQ(area, static_cast<long>(inner.width) * inner.height);
}

// On a desktop of two monitors the splash is centred on the primary one, here the right.
TEST_F(Splash, CentredOnThePrimaryOfTwoMonitors) {
  if (Program().windows)
    GTEST_SKIP() << "Wine ignores the XRandR monitors a case defines: it shows a Windows program one monitor, "
                    "the whole X screen, and centres the splash on that";
  const ScreenSize wide{2 * kScreen.width, kScreen.height};
  const Rect left{0, 0, kScreen.width, kScreen.height};
  const Rect right{kScreen.width, 0, kScreen.width, kScreen.height};
  XvfbServer server(wide);
  XObserver observer(server.Display());
  if (!observer.DefineMonitors({left, right}, 1)) GTEST_SKIP() << "this Xvfb cannot split its screen into monitors";
  WritePicture("pic.bmp", PatternPicture(kWidth, kHeight));
  WriteSettings(PlainSettings());
  const std::optional<Window> splash = StartAndFindWindow(observer, server.Display());
  ASSERT_TRUE(splash);
  ExpectSplashWindow(observer, *splash, right);
  ExpectRanToEnd(observer);
}

// How the style setting is read: a number rounded half to even, with a point as the
// decimal separator; 2 keys out magenta, anything but 1 and 2 shows plainly.
struct StyleCase {
  const char* name;
  const char* style;
  bool seeThrough;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const StyleCase& c, std::ostream* out) { *out << c.name; }

std::string StyleCaseName(const ::testing::TestParamInfo<StyleCase>& param) { return param.param.name; }

class StyleValue : public Splash, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(StyleValue, ChoosesTheMode) {
  constexpr int kFrame = 10;
  TestPicture picture = PatternPicture(kWidth, kHeight);
  AddFrame(picture, kFrame, kMagenta);
  WritePicture("pic.bmp", picture);
  WriteSettings(std::string("[app]\nsplashpic=pic.bmp\nsplashtime=1\nholdtime=0\nstyle=") + GetParam().style + "\n");
  XObserver observer(SharedServer().Display());
  const std::optional<Window> splash = StartAndFindWindow(observer, SharedServer().Display());
  ASSERT_TRUE(splash);
  const Lifetime seen = WatchUntilGone(*run_, observer, *splash, nullptr);
  ExpectRanToEnd(observer);
  EXPECT_FALSE(seen.opacitySet) << "no fade for style " << GetParam().style;
  EXPECT_EQ(seen.shaped, GetParam().seeThrough) << "style " << GetParam().style;
}

INSTANTIATE_TEST_SUITE_P(Table, StyleValue,
                         ::testing::Values(StyleCase{"Zero", "0", false}, StyleCase{"Three", "3", false},
                                           StyleCase{"MinusOne", "-1", false},
                                           StyleCase{"HalfRoundsToZero", "0.5", false},
                                           StyleCase{"OneAndAHalfRoundsToTwo", "1.5", true},
                                           StyleCase{"TwoAndAHalfRoundsToTwo", "2.5", true}),
                         StyleCaseName);

}  // namespace
}  // namespace e2e
