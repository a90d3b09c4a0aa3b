// Window managers, a settings manager, the user's xterm and the user's input, started for
// a case on its private X server and ended with it.
// clang-format off
#include <gtest/gtest.h>
// clang-format on
#include "desktops.h"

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
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "polling.h"
#include "program_run.h"

namespace e2e {

namespace {

constexpr int kExecFailed = 127;
constexpr int kFormat32 = 32;
constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kPrivateFile = 0600;
// A group that does not end on TERM within this is killed.
constexpr std::chrono::seconds kEndBound{5};
// _NET_ACTIVE_WINDOW's source: a pager, which managers obey whatever their focus stealing rules.
constexpr long kNetActiveFromPager = 2;
// The timestamps of the case's own pings: no manager's ping carries them.
constexpr long kFirstPingStamp = 0x7E570000;

const char* const kUserTitle = "intro-e2e-user";
// Columns and rows: wider and taller than the screen's centre, where the splash shows.
const char* const kUserGeometry = "200x70+0+0";
// The shell in the xterm: each line typed is appended to the file, whole with its line break.
const char* const kRecorder = "while IFS= read -r line; do printf '%s\\n' \"$line\" >> \"$1\"; done";

int IgnoreErrors(::Display*, XErrorEvent*) { return 0; }

// A WINDOW property's one window, or None.
Window ReadWindow(::Display* d, Window w, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  Window found = None;
  if (XGetWindowProperty(d, w, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == kFormat32 && count == 1) {
    found = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data != nullptr) XFree(data);
  return found;
}

// The name on the manager's EWMH check window, when the root names one that names itself
// (a check window left by a manager that is gone names nothing); empty otherwise.
std::string CheckWindowName(::Display* d) {
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  const Window named = ReadWindow(d, DefaultRootWindow(d), check);
  if (named == None || ReadWindow(d, named, check) != named) return "";
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(d, named, XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    name.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return name;
}

bool ScreenSelectionOwned(::Display* d, const std::string& prefix) {
  const std::string selection = prefix + std::to_string(DefaultScreen(d));
  return XGetSelectionOwner(d, XInternAtom(d, selection.c_str(), False)) != None;
}

Window TopLevel(::Display* d, Window w) {
  const Window screenRoot = DefaultRootWindow(d);
  for (;;) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count) == 0) return 0;
    if (children != nullptr) XFree(children);
    if (parent == screenRoot || parent == 0) return w;
    w = parent;
  }
}

}  // namespace

DesktopProgram::DesktopProgram(const std::string& display, const std::vector<std::string>& command,
                               const std::filesystem::path& home)
    : name_(command.front()), log_(home / "log.txt") {
  const std::filesystem::path runtime = home / "runtime";
  std::filesystem::create_directories(runtime);
  for (const char* folder : {"config", "cache", "data"}) std::filesystem::create_directories(home / folder);
  chmod(runtime.c_str(), kPrivateFolder);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot fork for " + name_);
  if (pid_ == 0) {
    // A group of its own: a session bus and what it starts end with it.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, kPrivateFile);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    // dbus-run-session starts a bus of its own only where no session bus is named.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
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

DesktopProgram::~DesktopProgram() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  PollUntil([this] { return Ended(); }, kPollStep, kEndBound);
  // Whatever of the group is left (a bus the program started) goes too.
  kill(-pid_, SIGKILL);
  if (!Ended()) waitpid(pid_, nullptr, 0);
}

bool DesktopProgram::Ended() {
  if (!ended_ && waitpid(pid_, nullptr, WNOHANG) == pid_) ended_ = true;
  return ended_;
}

bool ScreenSelectionOwned(const std::string& display, const std::string& prefix) {
  ::Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  const bool owned = ScreenSelectionOwned(d, prefix);
  XCloseDisplay(d);
  return owned;
}

const std::vector<WindowManagerKind>& WindowManagers() {
  // xfwm4, KWin and mutter talk to a session bus (xfwm4 reads its settings through it);
  // each gets one of its own, so nothing of the user's session is touched.
  static const std::vector<WindowManagerKind> kinds = {
      {"Openbox", {"openbox"}, "Openbox"},
      {"Xfwm4", {"dbus-run-session", "--", "xfwm4", "--compositor=on"}, "Xfwm4"},
      {"KWin", {"dbus-run-session", "--", "kwin_x11"}, "KWin"},
      {"Mutter", {"dbus-run-session", "--", "mutter", "--x11"}, "Mutter"},
  };
  return kinds;
}

std::unique_ptr<DesktopProgram> StartWindowManager(const std::string& display, const WindowManagerKind& kind,
                                                   const std::filesystem::path& home) {
  auto manager = std::make_unique<DesktopProgram>(display, kind.command, home);
  ::Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) throw std::runtime_error("cannot open display " + display);
  XErrorHandler old = XSetErrorHandler(IgnoreErrors);
  const auto runs = [&] { return ScreenSelectionOwned(d, "WM_S") && CheckWindowName(d) == kind.wmName; };
  const bool started = PollUntil([&] { return manager->Ended() || runs(); }, kPollStep, ProgramBound()) && runs();
  XSync(d, False);
  XSetErrorHandler(old);
  XCloseDisplay(d);
  if (!started) {
    ADD_FAILURE() << kind.name << " did not start on " << display
                  << " (is its Debian package installed? its log: " << manager->Log() << ")";
    return nullptr;
  }
  return manager;
}

std::unique_ptr<DesktopProgram> StartSettingsManager(const std::string& display, const std::string& configuration,
                                                     const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / "xsettingsd.conf";
  WriteBytes(file, configuration);
  auto manager = std::make_unique<DesktopProgram>(display, std::vector<std::string>{"xsettingsd", "-c", file.string()},
                                                  folder / "xsettingsd");
  const auto took = [&] { return ScreenSelectionOwned(display, "_XSETTINGS_S"); };
  if (!(PollUntil([&] { return manager->Ended() || took(); }) && took())) {
    ADD_FAILURE() << "xsettingsd did not take the settings selection on " << display
                  << " (is Debian's xsettingsd package installed? its log: " << manager->Log() << ")";
    return nullptr;
  }
  return manager;
}

bool StackedAbove(::Display* d, Window a, Window b) {
  XSync(d, False);
  XErrorHandler old = XSetErrorHandler(IgnoreErrors);
  const Window topA = TopLevel(d, a);
  const Window topB = TopLevel(d, b);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  int indexA = -1;
  int indexB = -1;
  // XQueryTree lists the root's children from the bottom of the stack to its top.
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) {
      if (children[i] == topA) indexA = static_cast<int>(i);
      if (children[i] == topB) indexB = static_cast<int>(i);
    }
  }
  if (children != nullptr) XFree(children);
  XSync(d, False);
  XSetErrorHandler(old);
  return indexA >= 0 && indexB >= 0 && indexA > indexB;
}

UserWindow::UserWindow(const std::string& display, XObserver& observer, const std::filesystem::path& home)
    : typed_(home / "typed.txt") {
  const std::set<Window> before = observer.AllWindows();
  xterm_ = std::make_unique<DesktopProgram>(
      display,
      std::vector<std::string>{"xterm", "-title", kUserTitle, "-geometry", kUserGeometry, "-e", "sh", "-c", kRecorder,
                               "sh", typed_.string()},
      home / "xterm");
  PollUntil(
      [&] {
        for (Window w : observer.NewProgramWindows(before))
          if (observer.Title(w) == kUserTitle) window_ = w;
        return window_.has_value() || xterm_->Ended();
      },
      kPollStep, ProgramBound());
}

std::vector<std::string> UserWindow::Lines() const {
  std::vector<std::string> lines;
  const std::string text = ReadBytes(typed_).value_or("");
  // A line the shell is still writing has no line break yet: it is left for the next look.
  for (std::size_t from = 0, end = text.find('\n'); end != std::string::npos;
       from = end + 1, end = text.find('\n', from))
    lines.push_back(text.substr(from, end - from));
  return lines;
}

std::optional<std::string> UserWindow::NextLine() {
  // The xterm writes what it is given at once: the bound only catches keys that went elsewhere.
  std::vector<std::string> lines;
  if (!PollUntil([&] { return (lines = Lines()).size() > taken_; })) return std::nullopt;
  return lines[taken_++];
}

UserInput::UserInput(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  if (display_ == nullptr) throw std::runtime_error("cannot open display " + display);
}

UserInput::~UserInput() { XCloseDisplay(display_); }

bool UserInput::HasFocus(Window w) {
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

bool UserInput::Activate(Window w) {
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

void UserInput::TypeLine(const std::string& text) {
  const auto press = [&](KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display_, symbol);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
  };
  for (const char c : text) press(XStringToKeysym(std::string(1, c).c_str()));
  press(XK_Return);
  XSync(display_, False);
}

void UserInput::ClickAt(int x, int y) {
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  XTestFakeButtonEvent(display_, Button1, True, CurrentTime);
  XTestFakeButtonEvent(display_, Button1, False, CurrentTime);
  XSync(display_, False);
}

void UserInput::PingAndWait(Window w) {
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
    PollUntil(
        [&] {
          bool answered = false;
          XEvent event{};
          while (XCheckTypedWindowEvent(display_, root, ClientMessage, &event)) {
            answered =
                answered || (event.xclient.message_type == protocols &&
                             event.xclient.data.l[0] == static_cast<long>(ping) && event.xclient.data.l[1] == stamp);
          }
          return answered;
        },
        kPollStep, ProgramBound());
    XSelectInput(display_, root, NoEventMask);
  }
  XSync(display_, False);
  XSetErrorHandler(previous);
}

}  // namespace e2e
