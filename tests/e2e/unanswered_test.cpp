// The program never waits on what will not come: a prompt far larger than the screen
// still gives a box that fits it, with its OK button on the screen; a display that
// accepts the connection and never answers, and an X server that goes away while the
// splash shows (during the hold of a fade or during the ticks), end the program with
// status 1 and a line on standard error. Linux program only: under Wine the message
// box and the connection are Wine's.

// GoogleTest, through e2e_case.h, comes before Xlib's own headers: Xlib defines None
// as a macro, which GoogleTest uses as a name.
// clang-format off
#include "e2e_case.h"
#include "polling.h"
#include "stalling_proxy.h"
// clang-format on

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace e2e {
namespace {

constexpr int kFailed = 1;
const char* const kLinuxOnly = "the Linux program's own message box and X connection";
const std::string kPictureName = "pic.bmp";
constexpr int kPictureWidth = 64;
constexpr int kPictureHeight = 48;

// The message box's OK button: this far above the box's bottom edge to its centre.
constexpr int kButtonCentreAboveBottom = 16 + 26 / 2;

// Far shorter than the hold or the display the program was in, far longer than the
// program takes to notice: only a run that waits the hold or the ticks out exceeds it.
constexpr std::chrono::seconds kEndBound{10};
// The fade's hold and the plain display's length (splashtime 20: 255 x 86 ms), both
// much longer than kEndBound.
const std::string kLongHold = "[app]\nsplashpic=pic.bmp\nsplashtime=1\nholdtime=18000\nstyle=1\n";
const std::string kLongPlain = "[app]\nsplashpic=pic.bmp\nsplashtime=20\nholdtime=0\nstyle=0\n";
// The level the fade holds at: the last one it applies before the hold, as the
// opacity property gives it (250 of 255 scaled to 32 bits).
constexpr unsigned long kHoldOpacity = 0xFAFAFAFAUL;
// Xlib hands the property's 32-bit items over as longs, sign-extended.
constexpr unsigned long kCardinalBits = 0xFFFFFFFFUL;

// Clicks the first pointer button at a place on the screen, through XTest.
void ClickAt(const std::string& display, int x, int y) {
  ::Display* d = XOpenDisplay(display.c_str());
  ASSERT_NE(d, nullptr);
  XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
  XTestFakeButtonEvent(d, Button1, True, CurrentTime);
  XTestFakeButtonEvent(d, Button1, False, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
}

// Command-line text that names no settings file: its prompt, "Bad Ini path
// specified:" and the text, is a box many times the screen's size.
struct HugePromptCase {
  const char* name;
  std::string commandLine;
};
void PrintTo(const HugePromptCase& c, std::ostream* out) { *out << c.name; }

const HugePromptCase kHugePrompts[] = {
    // 15,116 line breaks: a prompt 196,608 px tall, more than X's 16-bit heights.
    {"ManyLineBreaks", "/missing" + std::string(15116, '\n') + "end.ini"},
    // One line of 100,000 characters (the most one argument may hold is 128 KiB).
    {"OneLongLine", "/missing/" + std::string(100000, 'x') + ".ini"},
};

class HugePrompt : public E2eCase, public ::testing::WithParamInterface<HugePromptCase> {};

TEST_P(HugePrompt, GivesABoxThatFitsTheScreenAndIsDismissedWithItsButton) {
  if (!Program().launcher.empty()) GTEST_SKIP() << kLinuxOnly;
  const std::string& display = SharedServer().Display();
  XObserver observer(display);
  auto run = Start(observer, display, Launch{{GetParam().commandLine}, {}, {}});
  const std::optional<Window> box = WaitForFirstWindow(*run, observer, before_);
  ASSERT_TRUE(box.has_value()) << "no box showed; stderr: " << run->Stderr();
  EXPECT_EQ(observer.Title(*box), "Bad Ini");
  const std::optional<Rect> place = observer.Geometry(*box);
  ASSERT_TRUE(place.has_value());
  SCOPED_TRACE("the box: " + ToText(*place));
  EXPECT_GE(place->x, 0);
  EXPECT_GE(place->y, 0);
  EXPECT_LE(place->x + place->width, kScreen.width);
  EXPECT_LE(place->y + place->height, kScreen.height);
  // Only a click on OK dismisses the box this way: it is where it belongs, on the screen.
  ClickAt(display, place->x + place->width / 2, place->y + place->height - kButtonCentreAboveBottom);
  const bool ended = PollUntil([&] { return run->Exited(); }, kPollStep, kHangBound);
  if (!ended) run->Kill();
  EXPECT_TRUE(ended) << "the click on OK did not end the program";
  EXPECT_EQ(run->ExitStatus(), kFailed);
}

INSTANTIATE_TEST_SUITE_P(Unanswered, HugePrompt, ::testing::ValuesIn(kHugePrompts),
                         [](const auto& param) { return std::string(param.param.name); });

// A box waits for its user as long as the user takes: a display with nothing to say
// meanwhile has not stopped answering, whatever the limit on its silence.
using BoxLeftAlone = E2eCase;

TEST_F(BoxLeftAlone, WaitsForItsClickLongerThanADisplayMayStaySilent) {
  if (!Program().launcher.empty()) GTEST_SKIP() << kLinuxOnly;
  // Longer than the 5 s a display may keep silent while the program waits on it.
  constexpr std::chrono::seconds kLeftAlone{7};
  const std::string& display = SharedServer().Display();
  XObserver observer(display);
  auto run = Start(observer, display, Launch{{"/missing/cfg.ini"}, {}, {}});
  const std::optional<Window> box = WaitForFirstWindow(*run, observer, before_);
  ASSERT_TRUE(box.has_value()) << "no box showed; stderr: " << run->Stderr();
  std::this_thread::sleep_for(kLeftAlone);
  EXPECT_FALSE(run->Exited()) << "the box went without its click; stderr: " << run->Stderr();
  const std::optional<Rect> place = observer.Geometry(*box);
  ASSERT_TRUE(place.has_value());
  ClickAt(display, place->x + place->width / 2, place->y + place->height - kButtonCentreAboveBottom);
  const bool ended = PollUntil([&] { return run->Exited(); }, kPollStep, kHangBound);
  if (!ended) run->Kill();
  EXPECT_TRUE(ended) << "the click on OK did not end the program";
  EXPECT_EQ(run->ExitStatus(), kFailed);
  // Only the line that says where the settings file was looked for: no report of a silent display.
  EXPECT_EQ(run->Stderr(), "intro: looked for the settings file at /missing/cfg.ini\n");
}

// What is not there, goes silent or goes away, and when.
enum class Gone { Unset, Empty, NobodyThere, SilentFromTheStart, LostDuringTheHold, LostDuringTheTicks };

struct GoneCase {
  const char* name;
  Gone gone;
  std::string settings;
  std::string says;  // a piece of the line on standard error
};
void PrintTo(const GoneCase& c, std::ostream* out) { *out << c.name; }

const GoneCase kGoneCases[] = {
    {"DisplayUnset", Gone::Unset, kLongPlain, "no display to show the splash on (DISPLAY is not set)"},
    {"DisplayEmpty", Gone::Empty, kLongPlain, "no display to show the splash on (DISPLAY is empty)"},
    {"NobodyAtTheDisplay", Gone::NobodyThere, kLongPlain, "no display to show the splash on (cannot open display"},
    {"SilentDisplay", Gone::SilentFromTheStart, kLongPlain, "did not answer within 5 s)"},
    {"ServerLostDuringTheHold", Gone::LostDuringTheHold, kLongHold, "lost"},
    {"ServerLostDuringTheTicks", Gone::LostDuringTheTicks, kLongPlain, "lost"},
};

class ServerGone : public E2eCase, public ::testing::WithParamInterface<GoneCase> {
 protected:
  void SetUp() override {
    WriteSettings(GetParam().settings);
    WritePicture(kPictureName, PatternPicture(kPictureWidth, kPictureHeight));
  }

  // Starts the program on a server of its own, waits until the splash shows (and,
  // for the hold, until the fade holds), then ends the server.
  std::unique_ptr<RunningProgram> StartAndLoseTheServer(Gone gone) {
    auto server = std::make_unique<XvfbServer>(kScreen);
    auto observer = std::make_unique<XObserver>(server->Display());
    auto run = Start(*observer, server->Display());
    const std::optional<Window> splash = WaitForFirstWindow(*run, *observer, before_);
    EXPECT_TRUE(splash.has_value()) << "the splash never showed; stderr: " << run->Stderr();
    if (splash && gone == Gone::LostDuringTheHold) {
      const bool holds = PollUntil([&] {
        const PropertyRead opacity = observer->Read32(*splash, "_NET_WM_WINDOW_OPACITY");
        return run->Exited() || (opacity.values && !opacity.values->empty() &&
                                 (opacity.values->front() & kCardinalBits) >= kHoldOpacity);
      });
      EXPECT_TRUE(holds) << "the fade never reached its hold";
    }
    // The observer's own connection goes first: it must not see the server go.
    observer.reset();
    server.reset();
    return run;
  }
};

TEST_P(ServerGone, EndsTheProgramWithStatusOne) {
  if (!Program().launcher.empty()) GTEST_SKIP() << kLinuxOnly;
  const GoneCase& c = GetParam();
  std::unique_ptr<RunningProgram> run;
  std::unique_ptr<DisplaySocket> socket;
  if (c.gone == Gone::Unset || c.gone == Gone::Empty) {
    run = std::make_unique<RunningProgram>(
        folder_, Launch{{}, {}, c.gone == Gone::Empty ? std::optional<std::string>("") : std::nullopt});
  } else if (c.gone == Gone::NobodyThere || c.gone == Gone::SilentFromTheStart) {
    socket = std::make_unique<DisplaySocket>(c.gone == Gone::SilentFromTheStart);
    if (socket->Name().empty()) GTEST_SKIP() << "cannot make a socket in /tmp/.X11-unix";
    run = std::make_unique<RunningProgram>(folder_, Launch{{}, {}, socket->Name()});
  } else {
    run = StartAndLoseTheServer(c.gone);
    if (HasFailure()) return;
  }
  const bool ended = PollUntil([&] { return run->Exited(); }, kPollStep, kEndBound);
  if (!ended) run->Kill();
  ASSERT_TRUE(ended) << "the program went on waiting";
  EXPECT_EQ(run->ExitStatus(), kFailed);
  EXPECT_NE(run->Stderr().find(c.says), std::string::npos) << "stderr: " << run->Stderr();
}

INSTANTIATE_TEST_SUITE_P(Unanswered, ServerGone, ::testing::ValuesIn(kGoneCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A display that answers for a while and then says nothing more, at each place the
// program may be waiting on it: the program ends with status 1 and says so, however long
// the display it was asked for. A display silent while the program holds or waits for a
// tick is no display that stopped answering: the program then waits on nothing the display
// owes it. The proxy forwards everything on a display that never falls silent, so the
// program runs to its end through it.
struct StallCase {
  const char* name;
  SilenceAt at;
  std::string settings;
  int status;
  std::string says;  // a piece of the line on standard error; empty: nothing is written
};
void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

// Major opcodes of the core protocol.
constexpr std::uint32_t kMapWindow = 8;
constexpr std::uint32_t kInternAtom = 16;
constexpr std::uint32_t kGetSelectionOwner = 23;
// The fade holds for 6 s, longer than a display may stay silent.
const std::string kHoldOverTheLimit = "[app]\nsplashpic=pic.bmp\nsplashtime=1\nholdtime=6000\nstyle=1\n";
// A fade asks whether a compositing manager runs before it shows the window.
const std::string kLongFade = "[app]\nsplashpic=pic.bmp\nsplashtime=20\nholdtime=0\nstyle=1\n";
// About 5 s of ticks (255 x 21 ms), then the end: the program's last round trip.
const std::string kShortPlain = "[app]\nsplashpic=pic.bmp\nsplashtime=5\nholdtime=0\nstyle=0\n";
const std::string kUnanswered = "did not answer within 5 s";
const std::string kStopped = "stopped answering";
constexpr int kRanToEnd = 0;
// Far longer than the silence the program waits out and its own start.
constexpr std::chrono::seconds kStallBound{30};

using After = SilenceAt::After;
const StallCase kStallCases[] = {
    {"NeverSilentThroughAHoldOverTheLimit", {After::Never, 0, 0}, kHoldOverTheLimit, kRanToEnd, ""},
    {"SilentFromTheFirstByte", {After::Bytes, 0, 0}, kLongPlain, kFailed, kUnanswered},
    {"SilentHalfwayThroughTheGreeting", {After::Bytes, 20, 0}, kLongPlain, kFailed, kUnanswered},
    {"SilentAfterTheGreeting", {After::Replies, 0, 0}, kLongPlain, kFailed, kUnanswered},
    {"SilentAtTheFirstAtom", {After::RequestOf, kInternAtom, 0}, kLongPlain, kFailed, kStopped},
    {"SilentAtTheCompositingCheck", {After::RequestOf, kGetSelectionOwner, 0}, kLongFade, kFailed, kStopped},
    {"SilentHalfwayThroughTheCompositingCheck",
     {After::RequestOf, kGetSelectionOwner, 8},
     kLongFade,
     kFailed,
     kStopped},
    {"SilentAfterFiveReplies", {After::Replies, 5, 0}, kLongPlain, kFailed, kStopped},
    {"SilentAfterTwentyReplies", {After::Replies, 20, 0}, kLongPlain, kFailed, kStopped},
    // Silent from the window's first events on: the ticks run their course, since they
    // wait on no answer, and the program's last words with the display find it silent.
    {"SilentFromTheWindowOnward", {After::RequestOf, kMapWindow, 0}, kShortPlain, kFailed, kStopped},
};

class DisplaySilent : public E2eCase, public ::testing::WithParamInterface<StallCase> {};

TEST_P(DisplaySilent, EndsTheProgramWithAReport) {
  if (!Program().launcher.empty()) GTEST_SKIP() << kLinuxOnly;
  const StallCase& c = GetParam();
  WriteSettings(c.settings);
  WritePicture(kPictureName, PatternPicture(kPictureWidth, kPictureHeight));
  XvfbServer server(kScreen);
  StallingProxy proxy(server.Display(), c.at);
  if (proxy.Display().empty()) GTEST_SKIP() << "cannot make a socket in /tmp/.X11-unix";
  RunningProgram run(folder_, Launch{{}, {}, proxy.Display()});
  const bool ended = PollUntil([&] { return run.Exited(); }, kPollStep, kStallBound);
  if (!ended) run.Kill();
  SCOPED_TRACE("the proxy: " + proxy.Log().Describe() + "; stderr: " + run.Stderr());
  ASSERT_TRUE(ended) << "the program went on waiting";
  EXPECT_EQ(run.ExitStatus(), c.status);
  if (c.says.empty()) {
    EXPECT_EQ(run.Stderr(), "");
  } else {
    EXPECT_NE(run.Stderr().find(c.says), std::string::npos);
    EXPECT_TRUE(proxy.Log().silent) << "the program ended before the display fell silent";
  }
}

INSTANTIATE_TEST_SUITE_P(Unanswered, DisplaySilent, ::testing::ValuesIn(kStallCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace e2e
