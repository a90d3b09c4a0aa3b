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

// A unix socket where an X server's would be, for display :N, that takes connections
// and never says a word. The display number is reserved with the lock file servers
// use, so no Xvfb started meanwhile takes it.
class SilentDisplay {
 public:
  SilentDisplay() {
    constexpr int kFirstNumber = 600;
    constexpr int kLastNumber = 999;
    constexpr int kBacklog = 8;
    for (int number = kFirstNumber; number <= kLastNumber && name_.empty(); ++number) {
      const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
      const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) continue;
      close(fd);
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
      socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
      if (socket_ >= 0 && bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          listen(socket_, kBacklog) == 0) {
        name_ = ":" + std::to_string(number);
        lock_ = lock;
        path_ = path;
        return;
      }
      if (socket_ >= 0) close(socket_);
      socket_ = -1;
      unlink(lock.c_str());
    }
  }
  ~SilentDisplay() {
    if (socket_ >= 0) close(socket_);
    if (!path_.empty()) unlink(path_.c_str());
    if (!lock_.empty()) unlink(lock_.c_str());
  }
  SilentDisplay(const SilentDisplay&) = delete;
  SilentDisplay& operator=(const SilentDisplay&) = delete;

  // ":N", or empty when no socket could be made.
  const std::string& Name() const { return name_; }

 private:
  int socket_ = -1;
  std::string name_;
  std::string lock_;
  std::string path_;
};

// What goes silent or away, and when.
enum class Gone { SilentFromTheStart, LostDuringTheHold, LostDuringTheTicks };

struct GoneCase {
  const char* name;
  Gone gone;
  std::string settings;
  std::string says;  // a piece of the line on standard error
};
void PrintTo(const GoneCase& c, std::ostream* out) { *out << c.name; }

const GoneCase kGoneCases[] = {
    {"SilentDisplay", Gone::SilentFromTheStart, kLongPlain, "no display"},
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
  std::unique_ptr<SilentDisplay> silent;
  if (c.gone == Gone::SilentFromTheStart) {
    silent = std::make_unique<SilentDisplay>();
    if (silent->Name().empty()) GTEST_SKIP() << "cannot make a socket in /tmp/.X11-unix";
    run = std::make_unique<RunningProgram>(folder_, Launch{{}, {}, silent->Name()});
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

}  // namespace
}  // namespace e2e
