// The desktops a user runs the program on, started on a case's private X server: the
// window managers Debian has (openbox, xfwm4, KWin, mutter), each in a session bus of
// its own where it needs one; a settings manager (xsettingsd) with the settings a case
// gives; and the user's own window, an xterm that records each line typed into it, so a
// case sees whether the keys a user types reach it.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

// A program of the desktop run on display, ended (its whole process group) with the case.
class DesktopProgram {
 public:
  // command[0] is looked up on PATH; HOME, when given, is the program's home (its
  // configuration goes there, not into the user's).
  DesktopProgram(const std::string& display, const std::vector<std::string>& command,
                 const std::filesystem::path& home = {});
  ~DesktopProgram();
  DesktopProgram(const DesktopProgram&) = delete;
  DesktopProgram& operator=(const DesktopProgram&) = delete;

  bool Ended();
  const std::string& Name() const { return name_; }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string name_;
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
// owns WM_S<screen> and names itself on its EWMH check window); fails the case (and
// answers null) when it does not.
std::unique_ptr<DesktopProgram> StartWindowManager(const std::string& display, const WindowManagerKind& kind,
                                                   const std::filesystem::path& home);

// Starts xsettingsd with the given configuration (one "Name value" a line) and waits
// until it owns _XSETTINGS_S<screen>; fails the case (and answers null) when it does not.
std::unique_ptr<DesktopProgram> StartSettingsManager(const std::string& display, const std::string& configuration,
                                                     const std::filesystem::path& folder);

// Whether the top-level window holding a (its frame, with a manager) is stacked above
// the one holding b; false when either is gone.
bool StackedAbove(::Display* display, Window a, Window b);

// The user's window: an xterm titled title in the screen's top-left corner, large
// enough to lie under a centred splash, whose shell writes the n-th line typed into
// it to folder/line<n>.
class UserWindow {
 public:
  UserWindow(const std::string& display, const std::filesystem::path& folder);
  ~UserWindow();
  UserWindow(const UserWindow&) = delete;
  UserWindow& operator=(const UserWindow&) = delete;

  // Waits until the window is viewable and has the keyboard focus (a click on it gives it
  // the focus where the manager does not on its own); false when it never does.
  bool Ready();
  Window Id() const { return window_; }
  // Whether the keyboard focus is on the window (or inside it) now.
  bool HasFocus();
  // Types text and Return through XTest, to whatever window has the focus.
  void TypeLine(const std::string& text);
  // The n-th line (from 1) once the shell has written it; nullopt when it never comes.
  std::optional<std::string> WaitForLine(int n);
  // Clicks the first mouse button near the point x, y of the window (away from a
  // centred splash).
  void ClickOutside(int x, int y);
  bool StackedAbove(Window a, Window b);

 private:
  Window FindByTitle(Window from);

  ::Display* display_;
  std::filesystem::path folder_;
  std::unique_ptr<DesktopProgram> xterm_;
  Window window_ = 0;
};

}  // namespace e2e
