// Window managers, a settings manager and the user's xterm, started for a case and
// ended with it.
// clang-format off
#include <gtest/gtest.h>
// clang-format on
#include "desktops.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "polling.h"
#include "program_run.h"

namespace e2e {

namespace {

constexpr int kExecFailed = 127;
const char* const kUserTitle = "intro-e2e-user";
// Columns and rows: wider and taller than the screen's centre, where the splash shows.
const char* const kUserGeometry = "200x70+0+0";
// The shell in the xterm: each line typed goes to a file of its own, written whole.
const char* const kRecorder =
    "n=1; while IFS= read -r line; do printf %s \"$line\" > \"$0/line$n.tmp\" && mv \"$0/line$n.tmp\" \"$0/line$n\"; "
    "n=$((n+1)); done";

std::string CheckWindowName(::Display* d) {
  const Window root = DefaultRootWindow(d);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  Window check = 0;
  if (XGetWindowProperty(d, root, XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False, XA_WINDOW, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr && count == 1) {
    check = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
  }
  if (data != nullptr) XFree(data);
  data = nullptr;
  if (check == 0) return "";
  std::string name;
  if (XGetWindowProperty(d, check, XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    name.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return name;
}

int IgnoreErrors(::Display*, XErrorEvent*) { return 0; }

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
    : name_(command.front()) {
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot fork for " + name_);
  if (pid_ == 0) {
    // A group of its own: a session bus and what it starts end with it.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
    }
    setenv("DISPLAY", display.c_str(), 1);
    if (!home.empty()) {
      setenv("HOME", home.c_str(), 1);
      for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "DBUS_SESSION_BUS_ADDRESS"})
        unsetenv(name);
    }
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(kExecFailed);
  }
  setpgid(pid_, pid_);
}

DesktopProgram::~DesktopProgram() {
  if (Ended()) return;
  kill(-pid_, SIGTERM);
  if (!PollUntil([this] { return Ended(); })) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool DesktopProgram::Ended() {
  if (!ended_ && waitpid(pid_, nullptr, WNOHANG) == pid_) ended_ = true;
  return ended_;
}

bool ScreenSelectionOwned(const std::string& display, const std::string& prefix) {
  ::Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  const std::string selection = prefix + std::to_string(DefaultScreen(d));
  const bool owned = XGetSelectionOwner(d, XInternAtom(d, selection.c_str(), False)) != None;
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
  std::filesystem::create_directories(home);
  auto manager = std::make_unique<DesktopProgram>(display, kind.command, home);
  ::Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) throw std::runtime_error("cannot open display " + display);
  XErrorHandler old = XSetErrorHandler(IgnoreErrors);
  const bool runs = PollUntil(
      [&] { return manager->Ended() || (ScreenSelectionOwned(display, "WM_S") && CheckWindowName(d) == kind.wmName); },
      kPollStep, ProgramBound());
  XSetErrorHandler(old);
  XCloseDisplay(d);
  if (!runs || manager->Ended()) {
    ADD_FAILURE() << kind.name << " did not start on " << display << " (is Debian's package installed?)";
    return nullptr;
  }
  return manager;
}

std::unique_ptr<DesktopProgram> StartSettingsManager(const std::string& display, const std::string& configuration,
                                                     const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / "xsettingsd.conf";
  WriteBytes(file, configuration);
  auto manager = std::make_unique<DesktopProgram>(display, std::vector<std::string>{"xsettingsd", "-c", file.string()});
  const bool took = PollUntil([&] { return ScreenSelectionOwned(display, "_XSETTINGS_S") || manager->Ended(); });
  if (!took || manager->Ended()) {
    ADD_FAILURE() << "xsettingsd did not take the settings selection on " << display
                  << " (is Debian's xsettingsd package installed?)";
    return nullptr;
  }
  return manager;
}

UserWindow::UserWindow(const std::string& display, const std::filesystem::path& folder)
    : display_(XOpenDisplay(display.c_str())), folder_(folder) {
  if (display_ == nullptr) throw std::runtime_error("cannot open display " + display);
  std::filesystem::create_directories(folder_);
  xterm_ = std::make_unique<DesktopProgram>(
      display, std::vector<std::string>{"xterm", "-title", kUserTitle, "-geometry", kUserGeometry, "-e", "sh", "-c",
                                        kRecorder, folder_.string()});
}

UserWindow::~UserWindow() {
  xterm_.reset();
  XCloseDisplay(display_);
}

Window UserWindow::FindByTitle(Window from) {
  char* name = nullptr;
  if (XFetchName(display_, from, &name) != 0 && name != nullptr) {
    const bool found = std::string(name) == kUserTitle;
    XFree(name);
    if (found) return from;
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display_, from, &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count && found == 0; ++i) found = FindByTitle(children[i]);
  }
  if (children != nullptr) XFree(children);
  return found;
}

bool UserWindow::HasFocus() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  const Window screenRoot = DefaultRootWindow(display_);
  // The focus may be on the window or on one inside it (xterm's text area).
  while (focus != 0 && focus != PointerRoot && focus != screenRoot) {
    if (focus == window_) return true;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, focus, &root, &parent, &children, &count) == 0) return false;
    if (children != nullptr) XFree(children);
    focus = parent;
  }
  return false;
}

bool UserWindow::Ready() {
  XErrorHandler old = XSetErrorHandler(IgnoreErrors);
  const bool found = PollUntil(
      [&] {
        window_ = FindByTitle(DefaultRootWindow(display_));
        XWindowAttributes attributes{};
        return window_ != 0 && XGetWindowAttributes(display_, window_, &attributes) != 0 &&
               attributes.map_state == IsViewable;
      },
      kPollStep, ProgramBound());
  bool focused = found && PollUntil([&] { return HasFocus(); }, kPollStep, std::chrono::seconds(2));
  if (found && !focused) {
    ClickOutside(0, 0);
    focused = PollUntil([&] { return HasFocus(); }, kPollStep, ProgramBound());
  }
  XSetErrorHandler(old);
  return focused;
}

void UserWindow::TypeLine(const std::string& text) {
  for (const char c : text) {
    const KeyCode code = XKeysymToKeycode(display_, static_cast<KeySym>(static_cast<unsigned char>(c)));
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
  }
  const KeyCode enter = XKeysymToKeycode(display_, XK_Return);
  XTestFakeKeyEvent(display_, enter, True, CurrentTime);
  XTestFakeKeyEvent(display_, enter, False, CurrentTime);
  XSync(display_, False);
}

std::optional<std::string> UserWindow::WaitForLine(int n) {
  const std::filesystem::path file = folder_ / ("line" + std::to_string(n));
  std::optional<std::string> line;
  PollUntil([&] { return (line = ReadBytes(file)).has_value(); }, kPollStep, ProgramBound());
  return line;
}

void UserWindow::ClickOutside(int x, int y) {
  // A point of the window's text area near its top-left corner, away from a centred splash.
  constexpr int kInset = 20;
  int rootX = 0;
  int rootY = 0;
  Window child = 0;
  XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), x + kInset, y + kInset, &rootX, &rootY, &child);
  XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
  XTestFakeButtonEvent(display_, Button1, True, CurrentTime);
  XTestFakeButtonEvent(display_, Button1, False, CurrentTime);
  XSync(display_, False);
}

bool StackedAbove(::Display* d, Window a, Window b) {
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
  XSetErrorHandler(old);
  return indexA >= 0 && indexB >= 0 && indexA > indexB;
}

bool UserWindow::StackedAbove(Window a, Window b) { return e2e::StackedAbove(display_, a, b); }

}  // namespace e2e
