// The Linux program on Wayland desktops, watched through the compositor: on sway
// (headless, scale 1 and 2, with and without XWayland) the splash is the compositor's own
// overlay: centred on the output, above the user's focused terminal, which keeps the
// focus for the whole display; no window of the program in sway's tree and none on
// XWayland's X display; at scale 2 the name@2x variant's own pixels; the display ends by
// itself and leaves the screen as it was. On KWin the same at scales 1, 1.5 and 2. A
// start-up fault's box is a toplevel the compositor can close; a compositor that dies
// during the hold ends the program at once. On mutter, which has no layer shell, the
// program shows through XWayland.

// GoogleTest, through e2e_case.h, comes before Xlib's own headers: Xlib defines None
// as a macro, which GoogleTest uses as a name.
// clang-format off
#include "e2e_case.h"
#include "screen_setup.h"
// clang-format on

#include <cmath>
#include <functional>

#include "polling.h"
#include "wayland_kwin.h"
#include "wayland_session.h"

namespace e2e {
namespace {

// The output: physical pixels; its logical size is this divided by the scale.
constexpr int kOutputWidth = 1280;
constexpr int kOutputHeight = 800;
// The picture's designed size, in logical pixels.
constexpr int kWidth = 120;
constexpr int kHeight = 80;
constexpr int kFrame = 6;     // the magenta frame of a see-through picture
constexpr int kCorner = 16;   // the clear squares of a transparent picture
constexpr int kBandTop = 30;  // its half-transparent band's rows
constexpr int kBandBottom = 50;
constexpr Rect kKeySquare{50, 8, 20, 12};                // its opaque magenta
constexpr std::uint32_t kTerminalBackground = 0x1020E0;  // the user's terminal, under the splash
constexpr std::uint32_t kOpaque = 0xFF000000;
constexpr std::uint32_t kRed = 0xFFC82828;
constexpr std::uint32_t kBand = 0x8028C828;  // green at alpha 128
constexpr std::uint32_t kBaseBlue = 0x0000FF;
constexpr int kFull = 255;
constexpr int kTopAppliedLevel = 250;  // the level a fade holds at
// A blend rounds in its own way, the program's or the compositor's.
constexpr int kSlack = 2;
constexpr int kRanToEnd = 0;
constexpr int kFailed = 1;
constexpr const char* kTerminalAppId = "foot";
constexpr const char* kWaylandLibrary = "libwayland-client.so";
// What a message box on Wayland draws its text with.
constexpr const char* kTextLibrary = "libpangocairo";
constexpr const char* kBadPictureTitle = "Bad splashpic";
// The program's app_id, whatever its file is called.
constexpr const char* kAppId = "intro";
constexpr int kSignalBase = 128;
// The longest hold a settings file may ask for, longer than the wait that catches a hang.
constexpr int kLongHoldMs = 32767;

enum class Art {
  Pattern,        // nearby pixels differ, as a BMP
  FramedPattern,  // the pattern in a magenta frame
  Quadrants,      // four flat colours, as a BMP, without a variant
  CrispVariant,   // a blue BMP beside a black and white checkerboard pic@2x.bmp
  ClearCorners,   // red with clear corners, a half-clear band and an opaque magenta square, as a PNG
};

struct NativeCase {
  const char* name;
  int scale;
  bool xwayland;
  Art art;
  int style;  // 0 plain, 1 fade, 2 magenta see-through
};
void PrintTo(const NativeCase& c, std::ostream* out) { *out << c.name; }

AlphaPicture ClearCorners() {
  AlphaPicture picture{kWidth, kHeight, {}};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool corner = (x < kCorner || x >= kWidth - kCorner) && (y < kCorner || y >= kHeight - kCorner);
      const bool key = x >= kKeySquare.x && x < kKeySquare.x + kKeySquare.width && y >= kKeySquare.y &&
                       y < kKeySquare.y + kKeySquare.height;
      std::uint32_t pixel = kRed;
      if (y >= kBandTop && y < kBandBottom) pixel = kBand;
      if (key) pixel = kOpaque | kMagenta;
      if (corner) pixel = 0;
      picture.pixels.push_back(pixel);
    }
  }
  return picture;
}

TestPicture Flat(int width, int height, std::uint32_t rgb) {
  return {width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width * height), rgb)};
}

TestPicture FramedPattern() {
  TestPicture picture = PatternPicture(kWidth, kHeight);
  AddFrame(picture, kFrame, kMagenta);
  return picture;
}

// What a pixel of the splash must show: a colour (within the blend's rounding), or, where
// the variant is shrunk to a fractional scale, some grey of its black and white.
struct Expected {
  std::uint32_t colour = 0;
  bool anyMidGrey = false;
};
constexpr int kDarkestMidGrey = 0x40;
constexpr int kLightestMidGrey = 0xC0;

// What the case looks for: in the splash's place (physical pixels, from its top-left
// corner) the picture as shown over what was under it; nullopt where a scaled picture's
// soft edges between flat areas make no pixel certain.
class Look {
 public:
  Look(double scale, Art art, int style)
      : scale_(scale),
        art_(art),
        style_(style),
        pattern_(PatternPicture(kWidth, kHeight)),
        framed_(FramedPattern()),
        quadrants_(Quadrants(kWidth, kHeight)),
        clear_(ClearCorners()) {}

  std::optional<Expected> Due(int px, int py, std::uint32_t under) const {
    const int u = static_cast<int>(px / scale_);
    const int v = static_cast<int>(py / scale_);
    std::uint32_t pixel = 0;
    switch (art_) {
      case Art::Pattern:
        pixel = kOpaque | pattern_.At(u, v);
        break;
      case Art::FramedPattern:
        pixel = kOpaque | framed_.At(u, v);
        break;
      case Art::Quadrants: {
        const bool nearEdge = std::abs(2 * u + 1 - kWidth) <= 2 || std::abs(2 * v + 1 - kHeight) <= 2;
        if (scale_ > 1 && nearEdge) return std::nullopt;
        pixel = kOpaque | quadrants_.At(u, v);
        break;
      }
      case Art::CrispVariant:
        // The variant's own pixels at 200 %, shrunk to grey below it, the picture at 100 %.
        if (scale_ == 2) {
          pixel = kOpaque | ((px + py) % 2 == 0 ? kBlack : kWhite);
        } else if (scale_ > 1) {
          if (style_ != 0) return std::nullopt;
          return Expected{0, true};
        } else {
          pixel = kOpaque | kBaseBlue;
        }
        break;
      case Art::ClearCorners:
        pixel = clear_.At(u, v);
        break;
    }
    if (style_ == 2 && pixel == (kOpaque | kMagenta)) return Expected{under};
    return Expected{ShownOver(pixel, under, style_ == 1 ? kTopAppliedLevel : kFull)};
  }

 private:
  double scale_;
  Art art_;
  int style_;
  TestPicture pattern_;
  TestPicture framed_;
  TestPicture quadrants_;
  AlphaPicture clear_;
};

// The splash's place on an output of the given logical size, in physical pixels: centred in logical pixels.
Rect SplashPlace(int logicalWidth, int logicalHeight, double scale) {
  const auto physical = [scale](int logical) { return static_cast<int>(std::lround(logical * scale)); };
  return {physical((logicalWidth - kWidth) / 2), physical((logicalHeight - kHeight) / 2), physical(kWidth),
          physical(kHeight)};
}
Rect SplashPlace(int scale) { return SplashPlace(kOutputWidth / scale, kOutputHeight / scale, scale); }

bool MidGrey(std::uint32_t rgb) {
  const int red = static_cast<int>(rgb >> 16 & 0xFF);
  const int green = static_cast<int>(rgb >> 8 & 0xFF);
  const int blue = static_cast<int>(rgb & 0xFF);
  return std::abs(red - green) <= kSlack && std::abs(green - blue) <= kSlack && red >= kDarkestMidGrey &&
         red <= kLightestMidGrey;
}

using DueFunction = std::function<std::optional<Expected>(int, int, std::uint32_t)>;

// The first pixel of the screenshot that differs from what is due: the splash's look in
// its place, the screen as it was before the program everywhere else. Empty when none does.
std::string ScreenMismatch(const Shot& shot, const Shot& before, const Rect& place, const DueFunction& due) {
  if (shot.width != before.width || shot.height != before.height) return "the screenshot's size changed";
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const bool inside = x >= place.x && x < place.x + place.width && y >= place.y && y < place.y + place.height;
      const std::uint32_t under = before.At(x, y);
      const std::uint32_t seen = shot.At(x, y);
      if (!inside) {
        if (seen != under) return DescribeDifference(x, y, seen, under) + " (beside the splash)";
        continue;
      }
      const std::optional<Expected> expected = due(x - place.x, y - place.y, under);
      if (!expected) continue;
      if (expected->anyMidGrey ? !MidGrey(seen) : !Near(seen, expected->colour, kSlack))
        return DescribeDifference(x, y, seen, expected->colour) + (expected->anyMidGrey ? " (not a mid grey)" : "") +
               " (in the splash)";
    }
  }
  return "";
}

using Shoot = std::function<std::optional<Shot>()>;

// Looks until the screen shows the splash as due, or the program has ended: the last
// difference (empty once it showed), and the first screen seen before that which was
// neither the screen as it was nor the splash as due (a display without a fade shows
// nothing else from its first frame on).
struct FirstLook {
  std::string difference = "no screenshot";
  std::string otherwise;
};
FirstLook LookUntilShown(SessionProcess& run, const Shoot& shoot, const Shot& before, const Rect& place,
                         const DueFunction& due) {
  FirstLook look;
  PollUntil(
      [&] {
        if (run.Exited()) return true;
        const std::optional<Shot> shot = shoot();
        if (!shot) return false;
        look.difference = ScreenMismatch(*shot, before, place, due);
        if (!look.difference.empty() && look.otherwise.empty() && !(*shot == before)) look.otherwise = look.difference;
        return look.difference.empty();
      },
      kPollStep, ProgramBound());
  return look;
}

// Watches the rest of the run: a display without a fade shows whole until it goes, and
// once gone it does not come back; look adds what else it finds wrong at each step. The
// faults seen; ended says whether the program ended by itself.
std::vector<std::string> WatchToTheEnd(SessionProcess& run, const Shoot& shoot, const Shot& before, const Rect& place,
                                       const DueFunction& due, bool fades,
                                       const std::function<void(std::vector<std::string>&)>& look, bool& ended) {
  bool gone = false;
  std::vector<std::string> faults;
  ended = PollUntil(
      [&] {
        const bool exitedBefore = run.Exited();
        look(faults);
        if (exitedBefore) return true;
        if (fades) return false;
        const std::optional<Shot> shot = shoot();
        if (!shot) return false;
        const std::string mismatch = ScreenMismatch(*shot, before, place, due);
        const bool empty = *shot == before;
        if (!mismatch.empty() && !empty) faults.push_back("the splash showed otherwise: " + mismatch);
        if (mismatch.empty() && gone) faults.push_back("the splash came back after it had gone");
        gone = gone || empty;
        return false;
      },
      kPollStep, ProgramBound());
  return faults;
}

std::string SettingsFor(Art art, int style) {
  const std::string pic = art == Art::ClearCorners ? "pic.png" : "pic.bmp";
  // A fade holds at its top long enough to be looked at; the others last some 2 s.
  return "[app]\nsplashpic=" + pic + (style == 1 ? "\nsplashtime=1\nholdtime=2000" : "\nsplashtime=2\nholdtime=0") +
         "\nstyle=" + std::to_string(style) + "\n";
}

// A case on a Wayland desktop: the program runs in the session, as its user.
class OnWayland : public E2eCase {
 protected:
  void SetUp() override {
    if (Program().windows || !Program().launcher.empty())
      GTEST_SKIP() << "the Linux program's Wayland backend; the Windows program has no Wayland";
    // The session user reaches the case folder from its top.
    GiveToSessionUser(folder_.Root());
  }
  // Whether the program has no Wayland backend yet: its file names no Wayland client library.
  bool NativeMissing() const { return !ProgramLinks(kWaylandLibrary); }

  std::unique_ptr<SessionProcess> StartProgram(const std::vector<std::string>& environment) {
    GiveToSessionUser(folder_.Root());
    return std::make_unique<SessionProcess>(std::vector<std::string>{folder_.ProgramPath().string()}, environment,
                                            folder_.OutputDir() / "stderr.txt", folder_.OutputDir() / "stdout.txt",
                                            folder_.ProgramDir());
  }
  std::string Stderr() const { return ReadBytes(folder_.OutputDir() / "stderr.txt").value_or(""); }
  void WriteArt(Art art) {
    switch (art) {
      case Art::Pattern:
        WritePicture("pic.bmp", PatternPicture(kWidth, kHeight));
        break;
      case Art::FramedPattern:
        WritePicture("pic.bmp", FramedPattern());
        break;
      case Art::Quadrants:
        WritePicture("pic.bmp", Quadrants(kWidth, kHeight));
        break;
      case Art::CrispVariant:
        WritePicture("pic.bmp", Flat(kWidth, kHeight, kBaseBlue));
        WritePicture("pic@2x.bmp", Checkerboard(2 * kWidth, 2 * kHeight));
        break;
      case Art::ClearCorners:
        WriteBytes(folder_.ProgramDir() / "pic.png", PngBytes(ClearCorners()));
        break;
    }
  }
};

#define SKIP_WITHOUT_NATIVE_BACKEND()                                                            \
  if (NativeMissing())                                                                           \
  GTEST_SKIP() << "the program has no Wayland backend yet (it does not link " << kWaylandLibrary \
               << "): on sway it still shows through XWayland"

class NativeOnSway : public OnWayland, public ::testing::WithParamInterface<NativeCase> {};

TEST_P(NativeOnSway, TheSplashShowsCentredAboveTheFocusedTerminalForItsWholeLength) {
  SKIP_WITHOUT_NATIVE_BACKEND();
  const NativeCase& c = GetParam();
  SwaySession sway(folder_.Root() / "desktop", {kOutputWidth, kOutputHeight, c.scale, c.xwayland});
  ASSERT_EQ(sway.Problem(), "");
  const std::unique_ptr<SessionProcess> terminal =
      StartTerminal(sway, folder_.Root() / "terminal", kTerminalBackground);
  ASSERT_TRUE(terminal) << "foot did not show with the focus (is Debian's foot there?)";
  std::unique_ptr<XObserver> x;
  std::set<Window> xBefore;
  if (sway.XDisplay()) {
    x = std::make_unique<XObserver>(*sway.XDisplay());
    xBefore = x->AllWindows();
  }
  const std::optional<Shot> before = sway.SteadyScreenshot();
  ASSERT_TRUE(before) << "no steady screenshot of the terminal";

  WriteArt(c.art);
  WriteSettings(SettingsFor(c.art, c.style));
  const std::unique_ptr<SessionProcess> run = StartProgram(sway.ClientEnvironment());
  const Look look(c.scale, c.art, c.style);
  const Rect place = SplashPlace(c.scale);
  const DueFunction due = [&](int px, int py, std::uint32_t under) { return look.Due(px, py, under); };
  const Shoot shoot = [&] { return sway.Screenshot(); };

  const FirstLook first = LookUntilShown(*run, shoot, *before, place, due);
  ASSERT_EQ(first.difference, "") << "the splash never showed as due; status "
                                  << (run->ExitStatus() ? std::to_string(*run->ExitStatus()) : "none yet")
                                  << "; stderr: " << Stderr();
  if (c.style != 1) {
    EXPECT_EQ(first.otherwise, "") << "before it showed as due the splash showed otherwise";
  }

  // While it shows: the terminal keeps the focus, the program has no window in sway's tree (a
  // layer surface is none) nor on XWayland's display.
  bool ended = false;
  const std::vector<std::string> faults = WatchToTheEnd(
      *run, shoot, *before, place, due, c.style == 1,
      [&](std::vector<std::string>& found) {
        const std::optional<Tree> tree = sway.ReadTree();
        if (tree && tree->focusedAppId != kTerminalAppId)
          found.push_back("the focus went to \"" + tree->focusedName + "\"");
        if (tree && !tree->Of(run->Pid()).empty()) found.push_back("sway lists a window of the program");
        if (x && !x->NewProgramWindows(xBefore).empty())
          found.push_back("the program showed an X window through XWayland");
      },
      ended);
  if (!faults.empty()) ADD_FAILURE() << faults.front() << " (" << faults.size() << " faults seen)";
  ASSERT_TRUE(ended) << "the display did not end by itself";
  EXPECT_EQ(run->ExitStatus(), kRanToEnd) << Stderr();

  // Afterwards: the screen as it was, the terminal with the focus.
  const std::optional<Shot> after = sway.SteadyScreenshot();
  ASSERT_TRUE(after);
  EXPECT_TRUE(*after == *before) << "the screen after the display: " << ScreenMismatch(*after, *before, {}, due);
  const std::optional<Tree> tree = sway.ReadTree();
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->focusedAppId, kTerminalAppId);
}

INSTANTIATE_TEST_SUITE_P(
    Wayland, NativeOnSway,
    ::testing::Values(NativeCase{"PlainAtScale1", 1, true, Art::Pattern, 0},
                      NativeCase{"FadeAtItsTopAtScale1", 1, true, Art::Pattern, 1},
                      NativeCase{"SeeThroughAtScale1", 1, true, Art::FramedPattern, 2},
                      NativeCase{"TransparentPictureAtScale1", 1, true, Art::ClearCorners, 0},
                      NativeCase{"TransparentPictureSeeThroughWithoutXWayland", 1, false, Art::ClearCorners, 2},
                      NativeCase{"PictureBesideItsVariantAtScale1", 1, true, Art::CrispVariant, 0},
                      NativeCase{"VariantAtScale2", 2, true, Art::CrispVariant, 0},
                      NativeCase{"VariantAtScale2WithoutXWayland", 2, false, Art::CrispVariant, 0},
                      NativeCase{"DoubledWithoutVariantAtScale2", 2, true, Art::Quadrants, 0},
                      NativeCase{"FadeAtItsTopOfTheVariantAtScale2", 2, false, Art::CrispVariant, 1}),
    [](const ::testing::TestParamInfo<NativeCase>& param) { return param.param.name; });

// On KWin (a virtual output of 800x500 logical pixels): the same splash at scales 1, 1.5
// and 2, centred over the user's terminal, which keeps the focus: KWin lists no windows a
// case can read, but the terminal draws its own frame lighter while it has the focus, so
// the screen beside the splash staying as it was says so. At 150 %
// the variant is shrunk to the output's pixels by the program: its buffer has the
// physical size and the compositor is asked to show it at the logical one (libwayland's
// WAYLAND_DEBUG log of the program's requests), so KWin does not scale it again.
constexpr int kKWinWidth = 800;
constexpr int kKWinHeight = 500;

struct KWinCase {
  const char* name;
  double scale;
  Art art;
  int style;
};
void PrintTo(const KWinCase& c, std::ostream* out) { *out << c.name; }

class NativeOnKWin : public OnWayland, public ::testing::WithParamInterface<KWinCase> {};

TEST_P(NativeOnKWin, TheSplashShowsCentredAtTheOutputsScale) {
  SKIP_WITHOUT_NATIVE_BACKEND();
  const KWinCase& c = GetParam();
  KWinSession kwin(folder_.Root() / "desktop", kKWinWidth, kKWinHeight, c.scale);
  ASSERT_EQ(kwin.Problem(), "");
  const std::unique_ptr<SessionProcess> terminal = StartKWinTerminal(kwin, folder_.Root() / "terminal");
  ASSERT_TRUE(terminal) << "weston-terminal did not show (is Debian's weston there?)";
  const std::optional<Shot> before = kwin.SteadyScreenshot();
  ASSERT_TRUE(before) << "no steady screenshot of the terminal";
  const Rect place = SplashPlace(kKWinWidth, kKWinHeight, c.scale);
  ASSERT_EQ(before->width, static_cast<int>(std::lround(kKWinWidth * c.scale)));

  WriteArt(c.art);
  WriteSettings(SettingsFor(c.art, c.style));
  std::vector<std::string> environment = kwin.ClientEnvironment();
  environment.emplace_back("WAYLAND_DEBUG=1");
  const std::unique_ptr<SessionProcess> run = StartProgram(environment);
  const Look look(c.scale, c.art, c.style);
  const DueFunction due = [&](int px, int py, std::uint32_t under) { return look.Due(px, py, under); };
  const Shoot shoot = [&] { return kwin.Screenshot(); };

  const FirstLook first = LookUntilShown(*run, shoot, *before, place, due);
  ASSERT_EQ(first.difference, "") << "the splash never showed as due; status "
                                  << (run->ExitStatus() ? std::to_string(*run->ExitStatus()) : "none yet");
  if (c.style != 1) {
    EXPECT_EQ(first.otherwise, "") << "before it showed as due the splash showed otherwise";
  }
  bool ended = false;
  const std::vector<std::string> faults = WatchToTheEnd(
      *run, shoot, *before, place, due, c.style == 1, [](std::vector<std::string>&) {}, ended);
  if (!faults.empty()) ADD_FAILURE() << faults.front() << " (" << faults.size() << " faults seen)";
  ASSERT_TRUE(ended) << "the display did not end by itself";
  EXPECT_EQ(run->ExitStatus(), kRanToEnd);
  const std::optional<Shot> after = kwin.SteadyScreenshot();
  ASSERT_TRUE(after);
  EXPECT_TRUE(*after == *before) << "the screen after the display: " << ScreenMismatch(*after, *before, {}, due);

  if (c.scale != std::floor(c.scale)) {
    const std::string requests = Stderr();
    // create_buffer(id, offset, width, height, stride, format)
    const std::string buffer = ", " + std::to_string(place.width) + ", " + std::to_string(place.height) + ", ";
    EXPECT_NE(requests.find("create_buffer("), std::string::npos) << "no buffer in the WAYLAND_DEBUG log";
    EXPECT_NE(requests.find(buffer), std::string::npos) << "no buffer of the output's pixels (" << buffer << ")";
    const std::string destination = "set_destination(" + std::to_string(kWidth) + ", " + std::to_string(kHeight) + ")";
    EXPECT_NE(requests.find(destination), std::string::npos) << "no " << destination;
  }
}

INSTANTIATE_TEST_SUITE_P(Wayland, NativeOnKWin,
                         ::testing::Values(KWinCase{"PlainAtScale1", 1, Art::Pattern, 0},
                                           KWinCase{"VariantAtScale1_5", 1.5, Art::CrispVariant, 0},
                                           KWinCase{"VariantAtScale2", 2, Art::CrispVariant, 0}),
                         [](const ::testing::TestParamInfo<KWinCase>& param) { return param.param.name; });

// A start-up fault on native Wayland: its box is a toplevel with the program's app_id and
// the box's title, which the compositor's close (what a click on a title bar's close button
// sends) dismisses; the program then ends with the fault's status.
using WaylandBox = OnWayland;

TEST_F(WaylandBox, AStartUpFaultShowsItsBoxWhichTheCompositorCloses) {
  SKIP_WITHOUT_NATIVE_BACKEND();
  if (!ProgramLinks(kTextLibrary))
    GTEST_SKIP() << "the program has no Wayland message box yet (it does not link " << kTextLibrary
                 << "): its boxes go to standard error there";
  SwaySession sway(folder_.Root() / "desktop", {kOutputWidth, kOutputHeight, 1, false});
  ASSERT_EQ(sway.Problem(), "");
  WriteSettings("[app]\nsplashpic=none.bmp\nsplashtime=1\nholdtime=0\nstyle=0\n");
  const std::unique_ptr<SessionProcess> run = StartProgram(sway.ClientEnvironment());

  std::vector<View> views;
  PollUntil(
      [&] {
        if (run->Exited()) return true;
        const std::optional<Tree> tree = sway.ReadTree();
        if (tree) views = tree->Of(run->Pid());
        return !views.empty();
      },
      kPollStep, ProgramBound());
  ASSERT_EQ(views.size(), 1U) << "status " << (run->ExitStatus() ? std::to_string(*run->ExitStatus()) : "none yet")
                              << "; stderr: " << Stderr();
  EXPECT_EQ(views.front().shell, "xdg_shell");
  EXPECT_EQ(views.front().appId, kAppId);
  EXPECT_EQ(views.front().name, kBadPictureTitle);
  EXPECT_FALSE(run->Exited()) << "the program ended while its box showed";

  ASSERT_TRUE(sway.Command(std::string("[app_id=\"") + kAppId + "\"] kill")) << "sway found no box to close";
  EXPECT_EQ(run->WaitForExit(), kFailed) << Stderr();
  const std::optional<Tree> after = sway.ReadTree();
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->Of(run->Pid()).empty());
}

// The compositor killed while the splash holds at the top of a fade, the hold longer than
// the wait that catches a hang: the program ends at once, with a fault's status and a line
// on standard error, instead of sleeping through the hold.
using WaylandCompositorGone = OnWayland;

TEST_F(WaylandCompositorGone, TheProgramEndsAtOnceDuringTheHold) {
  SKIP_WITHOUT_NATIVE_BACKEND();
  SwaySession sway(folder_.Root() / "desktop", {kOutputWidth, kOutputHeight, 1, false});
  ASSERT_EQ(sway.Problem(), "");
  const std::unique_ptr<SessionProcess> terminal =
      StartTerminal(sway, folder_.Root() / "terminal", kTerminalBackground);
  ASSERT_TRUE(terminal) << "foot did not show with the focus (is Debian's foot there?)";
  const std::optional<Shot> before = sway.SteadyScreenshot();
  ASSERT_TRUE(before);
  WriteArt(Art::Pattern);
  WriteSettings("[app]\nsplashpic=pic.bmp\nsplashtime=1\nholdtime=" + std::to_string(kLongHoldMs) + "\nstyle=1\n");
  const std::unique_ptr<SessionProcess> run = StartProgram(sway.ClientEnvironment());
  const Look look(1, Art::Pattern, 1);
  const DueFunction due = [&](int px, int py, std::uint32_t under) { return look.Due(px, py, under); };
  const FirstLook first = LookUntilShown(
      *run, [&] { return sway.Screenshot(); }, *before, SplashPlace(1), due);
  ASSERT_EQ(first.difference, "") << "the fade never held at its top; stderr: " << Stderr();

  sway.Kill();
  const std::optional<int> status = run->WaitForExit();
  ASSERT_TRUE(status.has_value()) << "the program outlived its compositor";
  EXPECT_NE(*status, kRanToEnd);
  EXPECT_LT(*status, kSignalBase) << "a signal ended the program";
  EXPECT_NE(Stderr().find('\n'), std::string::npos) << "no line on standard error: \"" << Stderr() << "\"";
}

// mutter has no layer shell: the program shows through its XWayland, as an X window
// typed a splash, centred on the screen, and ends by itself.
using WaylandOnMutter = OnWayland;

TEST_F(WaylandOnMutter, TheProgramChoosesXWayland) {
  MutterSession mutter(folder_.Root() / "desktop", kOutputWidth, kOutputHeight);
  ASSERT_EQ(mutter.Problem(), "");
  XObserver x(mutter.XDisplay());
  const std::set<Window> before = x.AllWindows();
  WriteArt(Art::Pattern);
  WriteSettings("[app]\nsplashpic=pic.bmp\nsplashtime=2\nholdtime=0\nstyle=0\n");
  const std::unique_ptr<SessionProcess> run = StartProgram(mutter.ClientEnvironment());

  std::optional<Window> splash;
  PollUntil(
      [&] {
        const std::vector<Window> fresh = x.NewProgramWindows(before);
        if (!fresh.empty()) splash = fresh.front();
        return splash.has_value() || run->Exited();
      },
      kPollStep, ProgramBound());
  ASSERT_TRUE(splash) << "no X window of the program; status "
                      << (run->ExitStatus() ? std::to_string(*run->ExitStatus()) : "none yet")
                      << "; stderr: " << Stderr();
  EXPECT_TRUE(x.HasType(*splash, kSplashType));
  const std::optional<Rect> place = x.Geometry(*splash);
  ASSERT_TRUE(place);
  EXPECT_EQ(*place, (Rect{(kOutputWidth - kWidth) / 2, (kOutputHeight - kHeight) / 2, kWidth, kHeight}));
  EXPECT_EQ(run->WaitForExit(), kRanToEnd) << Stderr();
}

}  // namespace
}  // namespace e2e
