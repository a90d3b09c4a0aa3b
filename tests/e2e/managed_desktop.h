// The desktops users run, made on a case's private X server: a window manager
// (openbox, xfwm4 with its compositor, KWin, mutter), each in a session bus and
// private settings folders of its own, and a window of the user's own (an xterm)
// that holds the keyboard focus and keeps every line typed into it.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "x_observer.h"

namespace e2e {

enum class WindowManagerKind { Openbox, Xfwm4, KWin, Mutter };

// The window manager's name as the cases print it.
const char* NameOf(WindowManagerKind kind);

// A process group of the case's own (the manager under dbus-run-session, or the
// xterm), ended with its object.
class ChildGroup {
 public:
  ChildGroup(const std::vector<std::string>& command, const std::string& display, const std::filesystem::path& home);
  ~ChildGroup();
  ChildGroup(const ChildGroup&) = delete;
  ChildGroup& operator=(const ChildGroup&) = delete;

  bool Ended();

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

// Starts the window manager on display and waits until it manages the screen
// (it owns WM_S<n> and names itself in _NET_SUPPORTING_WM_CHECK); fails the case
// and answers null when it does not. home holds its settings, caches and bus.
std::unique_ptr<ChildGroup> StartWindowManager(WindowManagerKind kind, const std::string& display,
                                               const std::filesystem::path& home);

// The user's own window: an xterm that appends every line typed into it to a file.
class UserWindow {
 public:
  UserWindow(const std::string& display, XObserver& observer, const std::filesystem::path& home);
  // Its top-level window once it is shown; nullopt when it never came.
  std::optional<Window> Shown() const { return window_; }
  // The lines typed into it so far.
  std::vector<std::string> Lines() const;

 private:
  std::filesystem::path typed_;
  std::unique_ptr<ChildGroup> xterm_;
  std::optional<Window> window_;
};

// A connection of the case's own that asks for the focus, follows it and types.
class Keyboard {
 public:
  explicit Keyboard(const std::string& display);
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Whether the input focus is on w or inside it.
  bool HasFocus(Window w);
  // Asks the window manager to activate w (as a pager does) until the focus is
  // in it; false when it never got there.
  bool Activate(Window w);
  // Types text (lower-case letters) and Return through XTest.
  void TypeLine(const std::string& text);
  // Clicks the first button in the middle of place.
  void ClickOn(const Rect& place);
  // Waits until w's program has answered a _NET_WM_PING sent now, when it takes
  // pings: then it has handled every event that came to it before.
  void PingAndWait(Window w);

 private:
  ::Display* display_;
  long pings_ = 0;
};

}  // namespace e2e
