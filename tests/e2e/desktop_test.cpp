// On each desktop a user runs (openbox, xfwm4 with its compositor, KWin, mutter), the
// splash never takes the keyboard from the user's own window: the window keeps the focus
// while the splash shows and what the user types reaches it, a click on their window
// leaves the splash above it, and a click on the splash leaves the focus where it was.
// Both programs, the Windows one under Wine.

// GoogleTest, through e2e_case.h, comes before Xlib's own headers: Xlib defines None
// as a macro, which GoogleTest uses as a name.
// clang-format off
#include "e2e_case.h"
#include "desktops.h"
// clang-format on

#include "polling.h"

namespace e2e {
namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 120;
// A point of the user's window near its top-left corner, away from a centred splash.
constexpr int kUserInset = 20;
// Shown plainly at the slowest ticks for minutes: longer than the case needs, so the
// splash is there throughout; the case ends it when it has seen enough.
constexpr const char* kLongPlainDisplay = "[app]\r\nsplashpic=pic.bmp\r\nsplashtime=120\r\nholdtime=0\r\nstyle=3\r\n";

// A line the user's window took, as a failure prints it.
using Line = std::optional<std::string>;

class OnDesktop : public E2eCase, public ::testing::WithParamInterface<WindowManagerKind> {};

TEST_P(OnDesktop, TheUsersWindowKeepsTheKeyboardAndTheSplashStaysAbove) {
  const WindowManagerKind& kind = GetParam();
  XvfbServer server(kScreen);
  XObserver observer(server.Display());
  const std::filesystem::path desktop = folder_.Root() / "desktop";
  const std::unique_ptr<DesktopProgram> manager = StartWindowManager(server.Display(), kind, desktop / "manager");
  ASSERT_TRUE(manager);
  UserWindow user(server.Display(), observer, desktop / "user");
  ASSERT_TRUE(user.Shown()) << "xterm did not show (is Debian's xterm package installed?)";
  const Window users = *user.Shown();
  UserInput input(server.Display());
  ASSERT_TRUE(input.Activate(users)) << kind.name << " never focused the xterm";

  WritePicture("pic.bmp", PatternPicture(kWidth, kHeight));
  WriteSettings(kLongPlainDisplay);
  const std::unique_ptr<RunningProgram> run = Start(observer, server.Display());
  const std::optional<Window> splash = WaitForFirstWindow(*run, observer, before_);
  ASSERT_TRUE(splash) << Describe(DriveToEnd(*run, observer, before_));
  // Once the manager has taken the splash in (WM_STATE on it), it has decided where to
  // put it and whether to give it the focus; the ping has the program handle whatever
  // the manager sent it then.
  ASSERT_TRUE(PollUntil([&] { return observer.Read32(*splash, "WM_STATE").values.has_value() || run->Exited(); },
                        kPollStep, ProgramBound()));
  input.PingAndWait(*splash);
  // Read before any click: KWin hides a splash window that is clicked.
  const std::optional<Rect> place = observer.Geometry(*splash);
  ASSERT_TRUE(place.has_value() && observer.Viewable(*splash)) << "the splash ended before the case had looked";
  // Where the program put it, centred, not where the manager puts windows of its kind.
  EXPECT_EQ(*place, (Rect{(kScreen.width - kWidth) / 2, (kScreen.height - kHeight) / 2, kWidth, kHeight}));

  // Typed while the splash shows, with no click first: the keys go to the user's window.
  EXPECT_TRUE(input.HasFocus(users)) << "the splash took the focus";
  input.TypeLine("shown");
  EXPECT_EQ(user.NextLine(), Line{"shown"}) << "keys typed while the splash showed went elsewhere";

  // A click on the user's window gives it the focus and raises it, but not over the splash.
  const std::optional<Rect> userPlace = observer.Geometry(users);
  ASSERT_TRUE(userPlace);
  input.ClickAt(userPlace->x + kUserInset, userPlace->y + kUserInset);
  input.TypeLine("raised");
  EXPECT_EQ(user.NextLine(), Line{"raised"}) << "keys typed after a click on the user's window went elsewhere";
  ASSERT_TRUE(observer.Viewable(*splash)) << "the splash went before the case was done";
  EXPECT_TRUE(input.StackedAbove(*splash, users)) << "the click put the user's window over the splash";
  EXPECT_TRUE(input.HasFocus(users));

  // A click on the splash, last: KWin hides a splash window that is clicked. Once the
  // program has answered the pings it has had the click and whatever the manager made
  // of it (WM_TAKE_FOCUS follows the click at once): only then can the keys tell where
  // the focus went.
  input.ClickAt(place->x + place->width / 2, place->y + place->height / 2);
  input.PingAndWait(*splash);
  input.PingAndWait(*splash);
  input.TypeLine("clicked");
  EXPECT_EQ(user.NextLine(), Line{"clicked"}) << "keys typed after a click on the splash went elsewhere";
  EXPECT_TRUE(input.HasFocus(users)) << "a click on the splash took the focus";
  EXPECT_FALSE(run->Exited()) << run->Stderr();
  run->Kill();
}

INSTANTIATE_TEST_SUITE_P(Desktops, OnDesktop, ::testing::ValuesIn(WindowManagers()),
                         [](const ::testing::TestParamInfo<WindowManagerKind>& param) { return param.param.name; });

}  // namespace
}  // namespace e2e
