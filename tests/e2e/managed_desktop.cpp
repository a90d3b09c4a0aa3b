// Window managers and the user's own window, started for a case on its private X
// server and ended with it.
// clang-format off
#include <gtest/gtest.h>
// clang-format on
#include "managed_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "polling.h"

namespace e2e {

namespace {

constexpr int kExecFailed = 127;
constexpr long kNetActiveFromPager = 2;  // _NET_ACTIVE_WINDOW's source: a pager, which managers obey
constexpr int kFormat32 = 32;
constexpr unsigned kFirstButton = 1;
// A group that does not end on TERM within this is killed.
constexpr std::chrono::seconds kEndBound{5};
constexpr const char* kUserTitle = "intro-user-window";
constexpr mode_t kPrivateFolder = 0700;
// The timestamps of the case's own pings: no manager's ping carries them.
constexpr long kFirstPingStamp = 0x7E570000;

std::vector<std::string> CommandOf(WindowManagerKind kind) {
  switch (kind) {
    case WindowManagerKind::Openbox:
      return {"openbox"};
    case WindowManagerKind::Xfwm4:
      return {"dbus-run-session", "--", "xfwm4", "--compositor=on"};
    case WindowManagerKind::KWin:
      return {"dbus-run-session", "--", "kwin_x11"};
    case WindowManagerKind::Mutter:
      return {"dbus-run-session", "--", "mutter", "--x11"};
  }
  return {};
}

// Whether a window manager manages the display's default screen: it owns WM_S<n>, and
// its check window names itself in _NET_SUPPORTING_WM_CHECK.
bool ManagerRuns(::Display* display) {
  const std::string selection = "WM_S" + std::to_string(DefaultScreen(display));
  if (XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) == None) return false;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const auto read = [&](Window w) -> Window {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window found = None;
    if (XGetWindowProperty(display, w, check, 0, 1, False, XA_WINDOW, &type, &format, &items, &after, &data) ==
            Success &&
        data != nullptr && format == kFormat32 && items == 1) {
      found = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data != nullptr) XFree(data);
    return found;
  };
  const Window named = read(DefaultRootWindow(display));
  return named != None && read(named) == named;
}

int IgnoreErrors(::Display*, XErrorEvent*) { return 0; }

}  // namespace

const char* NameOf(WindowManagerKind kind) {
  switch (kind) {
    case WindowManagerKind::Openbox:
      return "openbox";
    case WindowManagerKind::Xfwm4:
      return "xfwm4";
    case WindowManagerKind::KWin:
      return "kwin_x11";
    case WindowManagerKind::Mutter:
      return "mutter";
  }
  return "";
}

ChildGroup::ChildGroup(const std::vector<std::string>& command, const std::string& display,
                       const std::filesystem::path& home) {
  // Settings, caches and the session bus's runtime folder of the case's own: no two
  // cases, and no user's desktop, share them.
  const std::filesystem::path runtime = home / "runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::create_directories(home / "config");
  std::filesystem::create_directories(home / "cache");
  std::filesystem::create_directories(home / "data");
  chmod(runtime.c_str(), kPrivateFolder);
  const std::string log = (home / "log.txt").string();
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot fork for " + command.front());
  if (pid_ == 0) {
    // A group of its own, so the bus and whatever the manager starts end with it.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    execvp(argv[0], argv.data());
    _exit(kExecFailed);
  }
  setpgid(pid_, pid_);
}

ChildGroup::~ChildGroup() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  PollUntil([&] { return Ended(); }, kPollStep, kEndBound);
  kill(-pid_, SIGKILL);
  if (!Ended()) waitpid(pid_, nullptr, 0);
}

bool ChildGroup::Ended() {
  if (!ended_ && waitpid(pid_, nullptr, WNOHANG) == pid_) ended_ = true;
  return ended_;
}

std::unique_ptr<ChildGroup> StartWindowManager(WindowManagerKind kind, const std::string& display,
                                               const std::filesystem::path& home) {
  auto manager = std::make_unique<ChildGroup>(CommandOf(kind), display, home);
  ::Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) throw std::runtime_error("cannot open " + display);
  const bool runs = PollUntil([&] { return ManagerRuns(d) || manager->Ended(); }) && ManagerRuns(d);
  XCloseDisplay(d);
  if (!runs) {
    ADD_FAILURE() << NameOf(kind) << " did not start on " << display
                  << " (is its Debian package installed? its log: " << (home / "log.txt") << ")";
    return nullptr;
  }
  return manager;
}

UserWindow::UserWindow(const std::string& display, XObserver& observer, const std::filesystem::path& home)
    : typed_(home / "typed.txt") {
  const std::set<Window> before = observer.AllWindows();
  xterm_ = std::make_unique<ChildGroup>(
      std::vector<std::string>{"xterm", "-title", kUserTitle, "-geometry", "40x6+0+0", "-e", "sh", "-c",
                               "while IFS= read -r line; do printf '%s\\n' \"$line\" >> \"$1\"; done", "sh",
                               typed_.string()},
      display, home / "xterm");
  PollUntil([&] {
    for (Window w : observer.NewProgramWindows(before))
      if (observer.Title(w) == kUserTitle) window_ = w;
    return window_.has_value() || xterm_->Ended();
  });
}

std::vector<std::string> UserWindow::Lines() const {
  std::vector<std::string> lines;
  std::ifstream in(typed_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Keyboard::Keyboard(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  if (display_ == nullptr) throw std::runtime_error("cannot open " + display);
}

Keyboard::~Keyboard() { XCloseDisplay(display_); }

bool Keyboard::HasFocus(Window w) {
  // A window may go while it is looked at: that is no error here.
  XSync(display_, False);
  XErrorHandler previous = XSetErrorHandler(IgnoreErrors);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  bool inside = false;
  while (focus != None && focus != PointerRoot) {
    if (focus == w) {
      inside = true;
      break;
    }
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, focus, &root, &parent, &children, &count) == 0) break;
    if (children != nullptr) XFree(children);
    if (parent == root) break;
    focus = parent;
  }
  XSync(display_, False);
  XSetErrorHandler(previous);
  return inside;
}

bool Keyboard::Activate(Window w) {
  if (HasFocus(w)) return true;
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = w;
  message.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  message.xclient.format = kFormat32;
  message.xclient.data.l[0] = kNetActiveFromPager;
  message.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
  XFlush(display_);
  return PollUntil([&] { return HasFocus(w); });
}

void Keyboard::TypeLine(const std::string& text) {
  const auto press = [&](KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display_, symbol);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
  };
  for (const char c : text) press(XStringToKeysym(std::string(1, c).c_str()));
  press(XK_Return);
  XSync(display_, False);
}

void Keyboard::ClickOn(const Rect& place) {
  XTestFakeMotionEvent(display_, DefaultScreen(display_), place.x + place.width / 2, place.y + place.height / 2,
                       CurrentTime);
  XTestFakeButtonEvent(display_, kFirstButton, True, CurrentTime);
  XTestFakeButtonEvent(display_, kFirstButton, False, CurrentTime);
  XSync(display_, False);
}

void Keyboard::PingAndWait(Window w) {
  XErrorHandler previous = XSetErrorHandler(IgnoreErrors);
  const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display_, "_NET_WM_PING", False);
  Atom* taken = nullptr;
  int count = 0;
  bool takesPings = false;
  if (XGetWMProtocols(display_, w, &taken, &count) != 0) {
    for (int i = 0; i < count; ++i) takesPings = takesPings || taken[i] == ping;
    XFree(taken);
  }
  if (takesPings) {
    const Window root = DefaultRootWindow(display_);
    XSelectInput(display_, root, SubstructureNotifyMask);
    const long stamp = kFirstPingStamp + ++pings_;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = w;
    message.xclient.message_type = protocols;
    message.xclient.format = kFormat32;
    message.xclient.data.l[0] = static_cast<long>(ping);
    message.xclient.data.l[1] = stamp;
    message.xclient.data.l[2] = static_cast<long>(w);
    XSendEvent(display_, w, False, NoEventMask, &message);
    XFlush(display_);
    // The answer is the same message, sent back to the root window.
    PollUntil([&] {
      bool answered = false;
      XEvent event{};
      while (XCheckTypedWindowEvent(display_, root, ClientMessage, &event)) {
        answered = answered || (event.xclient.message_type == protocols &&
                                event.xclient.data.l[0] == static_cast<long>(ping) && event.xclient.data.l[1] == stamp);
      }
      return answered;
    });
    XSelectInput(display_, root, NoEventMask);
  }
  XSync(display_, False);
  XSetErrorHandler(previous);
}

}  // namespace e2e
