// The X connection: opened once, with handlers that keep X errors from ending the
// program and a lost connection from hanging it; the facts read from the server
// at start; waiting for its events; and the property edits both windows use.
#include "backends/x11/display.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <mutex>
#include <thread>

#include "backends/x11/extension_libraries.h"
#include "backends/x11/silence_guard.h"
#include "backends/x11/start_queries.h"
#include "pixels/utf8_text.h"

namespace intro::x11 {

// The portable pixel work this backend shows its window with.
using namespace pixels;

namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;
constexpr int kFormat32 = 32;
constexpr int kFormat8 = 8;
constexpr int kTrueColorDepth = 24;
// RENDER 0.10 brought the padding repeat, the last of what a scaled picture needs.
constexpr int kRenderPadMajor = 0;
constexpr int kRenderPadMinor = 10;
const char* const kClassName = "intro";
const char* const kCompositingSelectionPrefix = "_NET_WM_CM_S";
const char* const kXSettingsSelectionPrefix = "_XSETTINGS_S";
const char* const kXSettingsProperty = "_XSETTINGS_SETTINGS";
// The most of the settings property read: a desktop's whole set is a few kilobytes.
constexpr long kXSettingsMaxItems = 16384;  // 32-bit units, 64 KB
// XFixes 1.0 brought the selection events.
constexpr int kFixesSelectionMajor = 1;
// The most the connection's send buffer is raised to: half a 1920x1080 picture.
constexpr int kSendBufferBytes = 4 * 1024 * 1024;

struct AtomName {
  const char* name;
  Atom Atoms::*member;
};
const AtomName kAtomNames[] = {
    {"_MOTIF_WM_HINTS", &Atoms::motifWmHints},
    {"_NET_WM_WINDOW_TYPE", &Atoms::netWmWindowType},
    {"_NET_WM_WINDOW_TYPE_SPLASH", &Atoms::netWmWindowTypeSplash},
    {"_KDE_NET_WM_WINDOW_TYPE_CRITICAL_NOTIFICATION", &Atoms::kdeNetWmWindowTypeCriticalNotification},
    {"_NET_WM_WINDOW_TYPE_DIALOG", &Atoms::netWmWindowTypeDialog},
    {"_NET_WM_STATE", &Atoms::netWmState},
    {"_NET_WM_STATE_SKIP_TASKBAR", &Atoms::netWmStateSkipTaskbar},
    {"_NET_WM_STATE_SKIP_PAGER", &Atoms::netWmStateSkipPager},
    {"_NET_WM_STATE_ABOVE", &Atoms::netWmStateAbove},
    {"_NET_WM_NAME", &Atoms::netWmName},
    {"UTF8_STRING", &Atoms::utf8String},
    {"_NET_WM_WINDOW_OPACITY", &Atoms::netWmWindowOpacity},
    {"_NET_SUPPORTING_WM_CHECK", &Atoms::netSupportingWmCheck},
    {"WM_PROTOCOLS", &Atoms::wmProtocols},
    {"WM_DELETE_WINDOW", &Atoms::wmDeleteWindow},
};

// Errors counted by the ErrorTrap that is set, if one is.
bool trapping = false;
int trappedErrors = 0;

// Errors the server reports for our requests (a window gone by the time a property
// edit arrives, an atom it does not know) change nothing the program can act on:
// the window simply stays as it was. Xlib's default handler would end the program.
// Where a failure matters, an ErrorTrap counts them.
int IgnoreError(::Display*, XErrorEvent*) {
  if (trapping) ++trappedErrors;
  return 0;
}

// XOpenDisplay has no time limit: it waits as long as the server keeps silent. It
// runs on a thread of its own, and the program waits for it only so long. A thread
// given up on stays blocked until the program ends; what it opens after all is
// never used.
struct PendingOpen {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  ::Display* opened = nullptr;
  FirstFlight sent;  // the start's first questions, on their way once it is open
};

// What became of the attempt: a display, none (refused or not there), or no answer in time.
struct Attempt {
  ::Display* opened = nullptr;
  bool answered = true;
  FirstFlight sent;
};

// The names the start asks the atoms of: kAtomNames, then the selections a compositing
// manager and a settings manager own on the screen (named after it), then the settings'
// property.
constexpr std::size_t kCompositingAtom = std::size(kAtomNames);
constexpr std::size_t kXSettingsScreenAtom = kCompositingAtom + 1;
constexpr std::size_t kXSettingsPropertyAtom = kCompositingAtom + 2;
std::vector<std::string> StartAtomNames(int screen) {
  std::vector<std::string> names;
  for (const AtomName& atom : kAtomNames) names.emplace_back(atom.name);
  names.push_back(kCompositingSelectionPrefix + std::to_string(screen));
  names.push_back(kXSettingsSelectionPrefix + std::to_string(screen));
  names.emplace_back(kXSettingsProperty);
  return names;
}

// The thread given up on is inside the X library, which frees its locks when the
// program ends (its destructor), under the waiting thread. So a program that gave up
// on a display ends without the libraries' clean-up, which has nothing of its own to
// put away: its output flushed, it ends with the status it was ending with.
void EndBesideTheOpener(int status, void*) {
  std::fflush(nullptr);
  _exit(status);
}

// Starts XOpenDisplay on a thread of its own. The thread touches nothing but what it
// shares with the program through the result, and ends by itself once it has opened.
std::shared_ptr<PendingOpen> StartOpening() {
  auto pending = std::make_shared<PendingOpen>();
  std::thread([pending] {
    // The keyboard extension's two round trips bring nothing the program uses: its one
    // keyboard, the message box's, reads Return, Enter, Escape and space as the core
    // keyboard mapping gives them, the same keys.
    XkbIgnoreExtension(True);
    ::Display* opened = XOpenDisplay(nullptr);
    // The start's first questions go out at once, from here: their answers are on their
    // way while the connection is handed over. They are waited for where the waits on
    // the display have their limit (Connection::CanShape, Learned), never here.
    FirstFlight sent;
    if (opened != nullptr) sent = SendFirstFlight(opened, StartAtomNames(DefaultScreen(opened)));
    const std::lock_guard<std::mutex> hold(pending->lock);
    pending->opened = opened;
    pending->sent = std::move(sent);
    pending->finished = true;
    pending->done.notify_one();
  }).detach();
  return pending;
}

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

// The attempt begun with the program, until Open takes it.
std::shared_ptr<PendingOpen>& EarlyOpening() {
  static std::shared_ptr<PendingOpen> early;
  return early;
}

// Where no Wayland compositor is named, the Linux program's windowing system is X11
// whatever else it finds, and the first thing it needs from X11 is the connection: it
// is begun here, as the program starts (its libraries loaded, before main), so that
// opening it, mostly waiting on the server, goes on beside all the program does until
// it needs the display: its settings read, its picture's decode started (about
// 0.1 ms sooner on the screen for a small picture here). With a compositor named the
// choice is made first.
[[maybe_unused]] const bool kOpensEarly = [] {
  if (IsSet("WAYLAND_DISPLAY") || IsSet("WAYLAND_SOCKET")) return false;
  // One heap for every thread, as the program's start sets it (posix_forms.cpp): set
  // here already, before the first thread, whose allocations would take a heap of
  // their own that stays resident beside the picture.
  mallopt(M_ARENA_MAX, 1);
  EarlyOpening() = StartOpening();
  return true;
}();

Attempt OpenWithin(std::int64_t waitNs) {
  std::shared_ptr<PendingOpen> pending = std::move(EarlyOpening());
  if (!pending) pending = StartOpening();
  std::unique_lock<std::mutex> wait(pending->lock);
  if (!pending->done.wait_for(wait, std::chrono::nanoseconds(waitNs), [&] { return pending->finished; })) {
    wait.unlock();
    on_exit(EndBesideTheOpener, nullptr);
    return {nullptr, false, {}};
  }
  return {pending->opened, true, std::move(pending->sent)};
}

// Why no display was opened, for the report: the name as DISPLAY gives it.
std::string WhyNone(const char* name, bool answered, std::int64_t waitNs) {
  if (name == nullptr) return "DISPLAY is not set";
  if (name[0] == '\0') return "DISPLAY is empty";
  const std::string quoted = std::string("\"") + name + "\"";
  if (answered) return "cannot open display " + quoted;
  return "the display " + quoted + " did not answer within " + std::to_string(waitNs / kNsPerSecond) + " s";
}

// Xlib cannot go on after the connection is gone; end with a line that says why
// rather than hang or die silently.
int ConnectionLost(::Display*) {
  std::fputs("intro: the connection to the X server was lost\n", stderr);
  std::exit(1);
}

}  // namespace

Opening Connection::Open(const std::string& reportTitle, std::int64_t waitNs) {
  const char* name = std::getenv("DISPLAY");
  const Attempt attempt = OpenWithin(waitNs);
  if (attempt.opened == nullptr) return {nullptr, WhyNone(name, attempt.answered, waitNs)};
  XSetErrorHandler(IgnoreError);
  XSetIOErrorHandler(ConnectionLost);
  // Every round trip from here on, the first (the atoms) included, has its limit.
  BoundWaitsOn(ConnectionNumber(attempt.opened), reportTitle, DisplayString(attempt.opened));
  return {std::unique_ptr<Connection>(new Connection(attempt.opened, attempt.sent)), {}};
}

Connection::Connection(::Display* opened, const FirstFlight& sent)
    : display(opened),
      screen(DefaultScreen(opened)),
      root(RootWindow(opened, DefaultScreen(opened))),
      first_(std::make_unique<FirstFlight>(sent)) {}

void Connection::SendSecondFlight() {
  if (!first_) return;
  // A compositing manager owns the selection named after the screen it composites, a
  // settings manager the one of the screen it sets; their atoms are asked for with
  // the others, in the first flight, and the owner of the settings in the second.
  second_ = std::make_unique<SecondFlight>(x11::SendSecondFlight(display, root, *first_, kXSettingsScreenAtom));
  first_.reset();
  hasShape = second_->hasShape;
}

bool Connection::CanShape() {
  SendSecondFlight();
  return hasShape;
}

Connection& Connection::Learned() {
  SendSecondFlight();
  if (!second_) return *this;
  const StartFacts facts = ReadSecondFlight(display, std::move(*second_));
  second_.reset();
  for (std::size_t i = 0; i < std::size(kAtomNames); ++i) atoms.*kAtomNames[i].member = facts.atoms[i];
  atoms.netWmCmScreen = facts.atoms[kCompositingAtom];
  atoms.xsettingsScreen = facts.atoms[kXSettingsScreenAtom];
  atoms.xsettingsSettings = facts.atoms[kXSettingsPropertyAtom];
  hasShape = facts.hasShape;
  WidenSendBuffer();
  ChooseVisual();
  ReadResolution(facts.settingsOwner);
  FindMonitor(facts.monitors);
  AskPictureScaling();
  return *this;
}

Connection::~Connection() {
  if (ownColormap_) XFreeColormap(display, colormap);
  XCloseDisplay(display);
}

void Connection::WidenSendBuffer() const {
  // A picture goes to the server in requests of megabytes. Through the usual send
  // buffer (208 KB) the program would stop some forty times on the way to wait for the
  // server to read; with a few megabytes it hands the picture over in a couple of
  // writes, and the server reads on meanwhile: 0.4-0.7 ms sooner on the screen for a
  // 1920x1080 picture here. The system caps it (net.core.wmem_max); what is in flight
  // is the kernel's memory, not the program's. Never made smaller than it is.
  const int fd = ConnectionNumber(display);
  int size = 0;
  socklen_t length = sizeof size;
  if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0 || size >= kSendBufferBytes) return;
  size = kSendBufferBytes;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

void Connection::ChooseVisual() {
  visual = DefaultVisual(display, screen);
  depth = DefaultDepth(display, screen);
  colormap = DefaultColormap(display, screen);
  // The pixels are converted for a TrueColor visual; on a server whose default is
  // another class, draw with a 24-bit TrueColor visual if it has one.
  XVisualInfo info{};
  if (visual->c_class != TrueColor && XMatchVisualInfo(display, screen, kTrueColorDepth, TrueColor, &info) != 0) {
    visual = info.visual;
    depth = info.depth;
    colormap = XCreateColormap(display, root, visual, AllocNone);
    ownColormap_ = true;
  }
  format = {static_cast<std::uint32_t>(visual->red_mask), static_cast<std::uint32_t>(visual->green_mask),
            static_cast<std::uint32_t>(visual->blue_mask), depth};
}

void Connection::ReadResolution(Window settingsOwner) {
  // Desktops announce their scaling in two places: Xft.dpi in the server's resource
  // string (read with the connection, no request), and their XSETTINGS, where Xfce
  // and GNOME also give a whole-number window scale. The XSETTINGS are the desktop's
  // settings as they are now and win; without either the screen counts as 96 dpi,
  // as X toolkits assume (xsettings.h says how the two combine).
  std::optional<double> resourceDpi;
  if (const char* resources = XResourceManagerString(display)) {
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    char* type = nullptr;
    XrmValue value{};
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) != 0 && value.addr != nullptr) {
      resourceDpi = ParseDpi(value.addr);
    }
    XrmDestroyDatabase(database);
  }
  dpi = DesktopDpi(ReadDesktopSettings(settingsOwner), resourceDpi);
}

DesktopScaleSettings Connection::ReadDesktopSettings(Window owner) const {
  // One more round trip where a settings manager runs. The owner may have gone since
  // it was asked for: its property is then simply not there.
  if (owner == None) return {};
  Atom type = None;
  int itemBits = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  DesktopScaleSettings settings;
  if (XGetWindowProperty(display, owner, atoms.xsettingsSettings, 0, kXSettingsMaxItems, False, atoms.xsettingsSettings,
                         &type, &itemBits, &count, &after, &data) == Success &&
      data != nullptr && itemBits == kFormat8) {
    settings = ParseXSettings({data, count});
  }
  if (data != nullptr) XFree(data);
  return settings;
}

void Connection::FindMonitor(const std::vector<MonitorRect>& monitors) {
  const MonitorRect wholeScreen{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen), false};
  monitor = PrimaryOf(monitors, wholeScreen);
}

void Connection::AskPictureScaling() {
  if (dpi <= kDefaultDpi) return;
  // RENDER's library is loaded here, on the only desktops where pictures grow.
  const XrenderCalls* render = Xrender();
  if (render == nullptr) return;
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  canScalePictures = render->XRenderQueryExtension(display, &eventBase, &errorBase) != 0 &&
                     render->XRenderQueryVersion(display, &major, &minor) != 0 &&
                     (major > kRenderPadMajor || (major == kRenderPadMajor && minor >= kRenderPadMinor));
  // The picture formats, which Xrender keeps once asked: asked here, while the picture
  // is still being decoded, they cost the window nothing when it is drawn.
  if (canScalePictures) canScalePictures = render->XRenderQueryFormats(display) != 0;
}

unsigned long Connection::Pixel(std::uint32_t rgb) const { return ToVisualPixel(rgb, format); }

void Connection::WaitForEvents(std::int64_t timeoutNs) const {
  XFlush(display);
  pollfd fd{ConnectionNumber(display), POLLIN, 0};
  const timespec timeout{static_cast<time_t>(timeoutNs / kNsPerSecond), static_cast<long>(timeoutNs % kNsPerSecond)};
  ppoll(&fd, 1, timeoutNs < 0 ? nullptr : &timeout, nullptr);
}

void Connection::SleepWatching(std::int64_t durationNs) const {
  XFlush(display);
  const std::int64_t end = MonotonicNs() + durationNs;
  for (std::int64_t now = MonotonicNs(); now < end; now = MonotonicNs()) {
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    const std::int64_t left = end - now;
    const timespec timeout{static_cast<time_t>(left / kNsPerSecond), static_cast<long>(left % kNsPerSecond)};
    if (ppoll(&fd, 1, &timeout, nullptr) <= 0) continue;
    // Something came, or the server went: reading it queues what came, unhandled,
    // and finds a closed connection, which ends the program through Xlib's handler.
    XEventsQueued(display, QueuedAfterReading);
  }
}

bool Connection::HasEwmhManager() const {
  Atom type = None;
  int format32 = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(display, root, atoms.netSupportingWmCheck, 0, 1, False, XA_WINDOW, &type,
                                        &format32, &count, &after, &data) == Success &&
                     count > 0;
  if (data != nullptr) XFree(data);
  return found;
}

bool Connection::HasCompositingManager() const { return XGetSelectionOwner(display, atoms.netWmCmScreen) != None; }

bool Connection::WatchCompositing() {
  if (fixesEventBase_ >= 0) return true;
  int eventBase = 0;
  int errorBase = 0;
  int major = kFixesSelectionMajor;
  int minor = 0;
  // XFixes' library is loaded here, where a window is the first to need it.
  const XfixesCalls* fixes = Xfixes();
  // A client must say which version of XFixes it speaks before it asks anything of it.
  if (fixes == nullptr || fixes->XFixesQueryExtension(display, &eventBase, &errorBase) == 0 ||
      fixes->XFixesQueryVersion(display, &major, &minor) == 0 || major < kFixesSelectionMajor) {
    return false;
  }
  // A manager that starts takes the selection; one that ends loses it with its window
  // or its connection, whichever goes first.
  fixes->XFixesSelectSelectionInput(display, root, atoms.netWmCmScreen,
                                    XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                        XFixesSelectionClientCloseNotifyMask);
  fixesEventBase_ = eventBase;
  return true;
}

std::optional<bool> Connection::CompositingAfter(const XEvent& event) const {
  if (fixesEventBase_ < 0 || event.type != fixesEventBase_ + XFixesSelectionNotify) return std::nullopt;
  const auto& change = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
  if (change.selection != atoms.netWmCmScreen) return std::nullopt;
  return change.subtype == XFixesSetSelectionOwnerNotify && change.owner != None;
}

void Connection::SetAtoms(Window w, Atom property, const std::vector<Atom>& values) const {
  XChangeProperty(display, w, property, XA_ATOM, kFormat32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
}

void Connection::SetCardinal(Window w, Atom property, std::uint32_t value) const {
  // Xlib takes 32-bit property items as longs.
  const unsigned long item = value;
  XChangeProperty(display, w, property, XA_CARDINAL, kFormat32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&item), 1);
}

void Connection::SetText(Window w, const std::string& text) const {
  // WM_NAME is Latin-1 text; the UTF-8 name is _NET_WM_NAME, which managers read first.
  std::string latin1;
  for (const std::uint16_t c : FontIndexes(DecodeUtf8(text), false)) latin1 += static_cast<char>(c);
  XStoreName(display, w, latin1.c_str());
  XChangeProperty(display, w, atoms.netWmName, atoms.utf8String, kFormat8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

void Connection::SetClass(Window w) const {
  XClassHint hint{const_cast<char*>(kClassName), const_cast<char*>(kClassName)};
  XSetClassHint(display, w, &hint);
}

void Connection::SetFixedGeometry(Window w, int x, int y, int width, int height) const {
  XSizeHints hints{};
  // US/PPosition: the place is ours, not for the window manager to choose.
  // Min = max size: the window cannot be resized, so the manager keeps our size.
  hints.flags = USPosition | PPosition | USSize | PSize | PMinSize | PMaxSize;
  hints.x = x;
  hints.y = y;
  hints.width = hints.min_width = hints.max_width = width;
  hints.height = hints.min_height = hints.max_height = height;
  XSetWMNormalHints(display, w, &hints);
}

ErrorTrap::ErrorTrap(::Display* display) : display_(display) {
  // Errors of requests sent before the trap are not its own.
  XSync(display_, False);
  trapping = true;
  trappedErrors = 0;
}

ErrorTrap::~ErrorTrap() { trapping = false; }

bool ErrorTrap::Refused() {
  XSync(display_, False);
  return trappedErrors > 0;
}

}  // namespace intro::x11
