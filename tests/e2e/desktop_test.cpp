// On each desktop a user runs (openbox, xfwm4 with its compositor, KWin, mutter), the
// splash never takes the keyboard from the user's own window: what they type reaches
// it while the splash shows, and a click on their window leaves the splash above it.

// GoogleTest, through e2e_case.h, comes before Xlib's own headers: Xlib defines None
// as a macro, which GoogleTest uses as a name.
// clang-format off
#include "e2e_case.h"
#include "desktops.h"
// clang-format on

namespace e2e {
namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 120;
constexpr std::uint32_t kBlue = 0x2828C8;

class OnDesktop : public E2eCase, public ::testing::WithParamInterface<WindowManagerKind> {};

TEST_P(OnDesktop, TheUsersWindowKeepsTheKeyboardAndTheSplashStaysAbove) {
  if (Program().windows) GTEST_SKIP() << "the X11 program's table; the Windows program has its own under Wine";
  XvfbServer server(kScreen);
  XObserver observer(server.Display());
  const std::unique_ptr<DesktopProgram> manager =
      StartWindowManager(server.Display(), GetParam(), folder_.Root() / "home");
  ASSERT_TRUE(manager);
  UserWindow user(server.Display(), folder_.Root() / "typed");
  ASSERT_TRUE(user.Ready()) << "the user's xterm never had the keyboard";
  WritePicture("pic.bmp", TestPicture{kWidth, kHeight, std::vector<std::uint32_t>(kWidth * kHeight, kBlue)});
  // Long enough for everything the case does; the case ends the program itself.
  WriteSettings("[app]\nsplashpic=pic.bmp\nsplashtime=120\nholdtime=0\nstyle=0\n");

  const std::unique_ptr<RunningProgram> run = Start(observer, server.Display());
  const std::optional<Window> splash = WaitForFirstWindow(*run, observer, before_);
  ASSERT_TRUE(splash) << Describe(DriveToEnd(*run, observer, before_));
  // Where the program put it, centred, not where the manager puts windows of its kind.
  const std::optional<Rect> place = observer.Geometry(*splash);
  ASSERT_TRUE(place);
  EXPECT_EQ(*place, (Rect{(kScreen.width - kWidth) / 2, (kScreen.height - kHeight) / 2, kWidth, kHeight}));

  // Typed while the splash shows, with no click first: the keys go to the user's window.
  user.TypeLine("before");
  EXPECT_EQ(user.WaitForLine(1), "before");
  EXPECT_TRUE(user.HasFocus()) << "the keyboard focus left the user's window";

  // A click on the user's window gives it the focus and raises it, but not over the splash.
  user.ClickOutside(0, 0);
  user.TypeLine("after");
  EXPECT_EQ(user.WaitForLine(2), "after");
  ASSERT_TRUE(observer.Viewable(*splash)) << "the splash went before the case was done";
  EXPECT_TRUE(user.StackedAbove(*splash, user.Id())) << "the click put the user's window over the splash";
  EXPECT_TRUE(user.HasFocus());
  EXPECT_FALSE(run->Exited()) << run->Stderr();
}

INSTANTIATE_TEST_SUITE_P(Desktops, OnDesktop, ::testing::ValuesIn(WindowManagers()),
                         [](const ::testing::TestParamInfo<WindowManagerKind>& param) { return param.param.name; });

}  // namespace
}  // namespace e2e
