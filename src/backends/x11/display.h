// The connection to the X server and what the program learns from it once: the
// atoms it uses, the visual it draws with, the screen's resolution, the monitor it
// centres on, whether the server can shape windows and scale pictures. Also the waiting on the
// connection that the event loops and the hold share, property helpers, and a trap
// for the errors of requests that must not fail unnoticed.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/x11/xsettings.h"
#include "pixels/pixel_format.h"
#include "pixels/screen.h"
#include "posix_runtime/tick_schedule.h"

namespace intro::x11 {

// The portable pixel work this backend shows its window with.
using namespace pixels;

struct Atoms {
  Atom motifWmHints;
  Atom netWmWindowType;
  Atom netWmWindowTypeSplash;
  Atom kdeNetWmWindowTypeCriticalNotification;
  Atom netWmWindowTypeDialog;
  Atom netWmState;
  Atom netWmStateSkipTaskbar;
  Atom netWmStateSkipPager;
  Atom netWmStateAbove;
  Atom netWmName;
  Atom utf8String;
  Atom netWmWindowOpacity;
  Atom netSupportingWmCheck;
  Atom wmProtocols;
  Atom wmDeleteWindow;
  Atom netWmCmScreen;    // _NET_WM_CM_S<screen>: owned by the compositing manager of our screen
  Atom xsettingsScreen;  // _XSETTINGS_S<screen>: owned by the desktop's settings manager
  Atom xsettingsSettings;
};

// The monotonic clock, in nanoseconds: the one every POSIX runtime keeps time by.
using posix::MonotonicNs;

// How long the program waits for the display to answer when it connects: a
// server that accepts the connection and then says nothing counts as no display.
inline constexpr std::int64_t kConnectWaitNs = std::int64_t{5} * 1000 * 1000 * 1000;

// WaitForEvents without a time limit.
inline constexpr std::int64_t kUntilEvents = -1;

struct Opening;
struct FirstFlight;
struct SecondFlight;

class Connection {
 public:
  // Opens the display that DISPLAY names; no connection when there is none, or when
  // it has not answered within waitNs. Once open, a display that stops answering
  // ends the program with a report under reportTitle (silence_guard.h).
  static Opening Open(const std::string& reportTitle, std::int64_t waitNs = kConnectWaitNs);
  ~Connection();
  Connection(const Connection&) = delete;
  // The connection with what the program learns of the server at its start (its
  // atoms, visual, resolution, monitor, extensions): asked once the connection is
  // open and read at the first need of any of them, so that the program's first
  // steps (its settings read) go on while the answers are on their way. Every
  // member below but display, screen and root is set only once this has run.
  Connection& Learned();
  // Whether the server has the Shape extension: the first of those facts the program
  // needs, read from the first flight's answers alone.
  bool CanShape();
  Connection& operator=(const Connection&) = delete;

  ::Display* const display;
  const int screen;
  const Window root;
  Visual* visual = nullptr;
  int depth = 0;
  Colormap colormap = 0;
  VisualFormat format{};
  double dpi = kDefaultDpi;
  bool hasShape = false;
  // Whether the server draws pictures scaled: RENDER 0.10 or later, with transforms,
  // filters and edges padded outwards. Asked only on a desktop scaled above 100 %,
  // the only one where pictures grow, and false elsewhere.
  bool canScalePictures = false;
  MonitorRect monitor;
  Atoms atoms{};

  // The visual's pixel value for a 0x00RRGGBB colour.
  unsigned long Pixel(std::uint32_t rgb) const;
  // Blocks until the server has sent something or timeoutNs has passed (with
  // kUntilEvents, until the server has sent something). Call it only when XPending
  // has found nothing queued. It is the program's own wait, for events that may be
  // long in coming, never cut short as the X library's waits on the display are.
  void WaitForEvents(std::int64_t timeoutNs) const;
  // Blocks for the whole of durationNs and handles no event, but watches the
  // connection meanwhile: a server lost during the wait ends the program at once,
  // as a lost connection always does. Events that come in stay queued.
  void SleepWatching(std::int64_t durationNs) const;
  // Whether a window manager that follows EWMH runs now.
  bool HasEwmhManager() const;
  // Whether a compositing manager runs on our screen now: only one shows the opacity
  // property. One round trip to the server.
  bool HasCompositingManager() const;
  // From now on the server reports each change of our screen's compositing manager
  // (XFixes selection events on the root window). False where it cannot (no XFixes):
  // the program then learns of a change only where it asks (a fade's next level).
  bool WatchCompositing();
  // For an event the watch brought: whether a compositing manager runs now. Nothing
  // for any other event.
  std::optional<bool> CompositingAfter(const XEvent& event) const;

  // Property edits on window w.
  void SetAtoms(Window w, Atom property, const std::vector<Atom>& values) const;
  void SetCardinal(Window w, Atom property, std::uint32_t value) const;
  void SetText(Window w, const std::string& text) const;  // WM_NAME and _NET_WM_NAME
  void SetClass(Window w) const;                          // WM_CLASS "intro"
  // WM_NORMAL_HINTS: our own place, and a fixed size, so a window manager keeps both.
  void SetFixedGeometry(Window w, int x, int y, int width, int height) const;

 private:
  Connection(::Display* opened, const FirstFlight& sent);
  void ChooseVisual();
  void WidenSendBuffer() const;
  void ReadResolution(Window settingsOwner);
  DesktopScaleSettings ReadDesktopSettings(Window owner) const;
  void FindMonitor(const std::vector<MonitorRect>& monitors);
  void AskPictureScaling();
  void SendSecondFlight();
  // The start's questions on their way: the first flight until its answers are read,
  // then the second until Learned has read its answers.
  std::unique_ptr<FirstFlight> first_;
  std::unique_ptr<SecondFlight> second_;
  bool ownColormap_ = false;
  int fixesEventBase_ = -1;  // once the compositing manager is watched
};

// What opening the display gave: the connection, or the reason there is none, in
// the words of the report that says so ("DISPLAY is not set", ...).
struct Opening {
  std::unique_ptr<Connection> connection;
  std::string whyNone;
};

// While it lives, the errors the server reports are counted instead of ignored.
// One at a time.
class ErrorTrap {
 public:
  explicit ErrorTrap(::Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Waits until the server has handled every request sent so far (one round trip);
  // true when it refused any of them since the trap was set.
  bool Refused();

 private:
  ::Display* display_;
};

}  // namespace intro::x11
