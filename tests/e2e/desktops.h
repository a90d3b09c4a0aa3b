// The desktops a user runs the program on, started on a case's private X server: the
// window managers Debian has (openbox, xfwm4 with its compositor, KWin, mutter), each in
// a session bus of its own where it needs one and with settings folders of the case's
// own; a settings manager (xsettingsd) with the settings a case gives; the user's own
// window, an xterm that records each line typed into it; and the user's hands on the
// keyboard and the pointer, which ask for the focus, type and click through XTest.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "x_observer.h"

namespace e2e {

// A program of the desktop run on display in a process group of its own (a session bus
// and whatever the program starts belong to it), the whole group ended with the object.
// home holds its settings, caches, runtime folder and log (its standard output and
// error): no two cases, and no user's desktop, share them.
class DesktopProgram {
 public:
  // command[0] is looked up on PATH.
  DesktopProgram(const std::string& display, const std::vector<std::string>& command,
                 const std::filesystem::path& home);
  ~DesktopProgram();
  DesktopProgram(const DesktopProgram&) = delete;
  DesktopProgram& operator=(const DesktopProgram&) = delete;

  bool Ended();
  const std::string& Name() const { return name_; }
  const std::filesystem::path& Log() const { return log_; }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string name_;
  std::filesystem::path log_;
};

// Whether prefix<screen> (the display's default screen) has an owner now.
bool ScreenSelectionOwned(const std::string& display, const std::string& prefix);

struct WindowManagerKind {
  const char* name;                  // as test names show it
  std::vector<std::string> command;  // run as it is
  const char* wmName;                // the _NET_WM_NAME of its check window once it runs
};
inline void PrintTo(const WindowManagerKind& kind, std::ostream* out) { *out << kind.name; }

// openbox, xfwm4 (with its compositor), KWin (X11) and mutter (X11): one table.
const std::vector<WindowManagerKind>& WindowManagers();

// Starts the manager with home as its home and waits until it manages the screen (it
// owns WM_S<screen>, and its EWMH check window points at itself and carries the
// manager's name); fails the case (and answers null) when it does not.
std::unique_ptr<DesktopProgram> StartWindowManager(const std::string& display, const WindowManagerKind& kind,
                                                   const std::filesystem::path& home);

// Starts xsettingsd with the given configuration (one "Name value" a line) and waits
// until it owns _XSETTINGS_S<screen>; fails the case (and answers null) when it does not.
std::unique_ptr<DesktopProgram> StartSettingsManager(const std::string& display, const std::string& configuration,
                                                     const std::filesystem::path& folder);

// Whether the top-level window holding a (its frame, with a manager) is stacked above
// the one holding b; false when either is gone.
bool StackedAbove(::Display* display, Window a, Window b);

// The user's window: an xterm in the screen's top-left corner, large enough to lie
// under a centred splash, whose shell appends each line typed into it to a file.
class UserWindow {
 public:
  // Starts it and waits until it shows (found through observer by its title).
  UserWindow(const std::string& display, XObserver& observer, const std::filesystem::path& home);
  // Its window once it is shown; nullopt when it never came.
  std::optional<Window> Shown() const { return window_; }
  // The first line not yet taken, once it has come; nullopt when none comes. Each step
  // of a case takes its own line, so a line lost in one step does not fail the next.
  std::optional<std::string> NextLine();

 private:
  // The lines typed into it so far, each once the shell has written it whole.
  std::vector<std::string> Lines() const;

  std::filesystem::path typed_;
  std::size_t taken_ = 0;
  std::unique_ptr<DesktopProgram> xterm_;
  std::optional<Window> window_;
};

// The user's hands: a connection of the case's own that asks for the focus, follows it,
// types and clicks (XTest), and pings a program.
class UserInput {
 public:
  explicit UserInput(const std::string& display);
  ~UserInput();
  UserInput(const UserInput&) = delete;
  UserInput& operator=(const UserInput&) = delete;

  // Whether the input focus is on w or inside it (xterm's text area).
  bool HasFocus(Window w);
  // Asks the window manager to activate w (as a pager does) until the focus is in it;
  // false when it never got there.
  bool Activate(Window w);
  // Types text (lower-case letters) and Return, to whatever window has the focus.
  void TypeLine(const std::string& text);
  // Clicks the first button at x, y of the root window.
  void ClickAt(int x, int y);
  // Waits until w's program has answered a _NET_WM_PING sent now, when it takes pings:
  // then it has handled every event that came to it before.
  void PingAndWait(Window w);
  bool StackedAbove(Window a, Window b) { return e2e::StackedAbove(display_, a, b); }

 private:
  ::Display* display_;
  long pings_ = 0;
};

}  // namespace e2e
