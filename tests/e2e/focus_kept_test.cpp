// A splash never takes the keyboard: on the desktops users run (openbox, xfwm4 with its
// compositor, KWin, mutter), the window the user works in keeps the focus while the
// splash shows, the keys typed into it arrive there, and a click on the splash leaves
// the focus where it was.

// GoogleTest, through e2e_case.h, comes before Xlib's own headers: Xlib defines None
// as a macro, which GoogleTest uses as a name.
// clang-format off
#include "e2e_case.h"
#include "managed_desktop.h"
// clang-format on

#include "polling.h"

namespace e2e {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 100;
// Shown plainly at the slowest ticks for minutes: longer than the case needs, so the
// splash is there throughout; the case ends it when it has seen enough.
constexpr const char* kLongPlainDisplay = "[app]\r\nsplashpic=pic.bmp\r\nsplashtime=60\r\nholdtime=10\r\nstyle=3\r\n";

struct FocusCase {
  const char* name;
  WindowManagerKind manager;
};

class FocusKept : public E2eCase, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(FocusKept, KeysTypedDuringTheSplashAndAfterAClickOnItReachTheUsersWindow) {
  XvfbServer server(kScreen);
  XObserver observer(server.Display());
  const std::filesystem::path desktop = folder_.Root() / "desktop";
  const std::unique_ptr<ChildGroup> manager =
      StartWindowManager(GetParam().manager, server.Display(), desktop / "manager");
  ASSERT_NE(manager, nullptr);
  const UserWindow user(server.Display(), observer, desktop / "user");
  ASSERT_TRUE(user.Shown()) << "xterm did not show (is Debian's xterm package installed?)";
  Keyboard keyboard(server.Display());
  ASSERT_TRUE(keyboard.Activate(*user.Shown())) << NameOf(GetParam().manager) << " never focused the xterm";

  WritePicture("pic.bmp", PatternPicture(kWidth, kHeight));
  WriteSettings(kLongPlainDisplay);
  const std::unique_ptr<RunningProgram> run = Start(observer, server.Display());
  const std::optional<Window> splash = WaitForFirstWindow(*run, observer, before_);
  ASSERT_TRUE(splash.has_value()) << "no window; stderr: " << run->Stderr();
  // Once the manager has taken the splash in (WM_STATE on it), it has decided whether
  // to give it the focus.
  ASSERT_TRUE(PollUntil([&] { return observer.Read32(*splash, "WM_STATE").values.has_value() || run->Exited(); },
                        kPollStep, ProgramBound()));

  EXPECT_TRUE(keyboard.HasFocus(*user.Shown())) << "the splash took the focus";
  keyboard.TypeLine("shown");
  PollUntil([&] { return !user.Lines().empty(); });
  EXPECT_EQ(user.Lines(), std::vector<std::string>{"shown"}) << "keys typed while the splash showed went elsewhere";

  // Had the splash gone already, none of this would say anything about it. (KWin
  // hides a splash window that is clicked, so it is looked for before the click.)
  const std::optional<Rect> place = observer.Geometry(*splash);
  ASSERT_TRUE(place.has_value() && observer.Viewable(*splash)) << "the splash ended before the case had looked";
  keyboard.ClickOn(*place);
  // The program has had the click and whatever the manager made of it (WM_TAKE_FOCUS
  // follows the click at once): only then can the keys tell where the focus went.
  keyboard.PingAndWait(*splash);
  keyboard.PingAndWait(*splash);
  keyboard.TypeLine("clicked");
  PollUntil([&] { return user.Lines().size() >= 2; });
  EXPECT_EQ(user.Lines(), (std::vector<std::string>{"shown", "clicked"}))
      << "keys typed after a click on the splash went elsewhere";
  EXPECT_TRUE(keyboard.HasFocus(*user.Shown())) << "a click on the splash took the focus";
  run->Kill();
}

INSTANTIATE_TEST_SUITE_P(Desktops, FocusKept,
                         ::testing::Values(FocusCase{"Openbox", WindowManagerKind::Openbox},
                                           FocusCase{"Xfwm4", WindowManagerKind::Xfwm4},
                                           FocusCase{"KWin", WindowManagerKind::KWin},
                                           FocusCase{"Mutter", WindowManagerKind::Mutter}),
                         [](const ::testing::TestParamInfo<FocusCase>& row) { return row.param.name; });

}  // namespace
}  // namespace e2e
