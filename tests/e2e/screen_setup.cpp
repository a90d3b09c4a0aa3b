// PNG pictures with alpha, the expected look of a pixel over the screen, and the
// screen set up under the splash.
#include "screen_setup.h"

#include <X11/Xatom.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "../unit/stb_image_write_private.h"
#include "polling.h"
#include "program_run.h"

namespace e2e {

namespace {

// Works out what a pixel should look like on the screen and compares that with what an X server
// shows, following the splash's opacity as it changes. ShownOver predicts a colour, and Near and
// DescribeDifference judge and report it. The polling functions read the window's opacity property
// again and again, and end early once the window is gone. ScreenSetup holds its own connection, on
// which it makes the underlay and announces the resolution, and undoes both when destroyed.
constexpr int kAlphaShift = 24;
constexpr std::uint32_t kByte = 0xFF;
// Red, green, blue: PngBytes writes its bytes in this order, with alpha after them.
constexpr int kShifts[] = {16, 8, 0};
constexpr int kFull = 255;
constexpr int kChannels = 4;
// Divides evenly to 0x01010101, so a property of 0xffffffff gives exactly level 255; values
// between two levels count as the lower.
constexpr unsigned long kOpacityPerLevel = 0xffffffffUL / 255;
// Each level of a quick fade lasts some 40 ms: looked at every millisecond.
constexpr std::chrono::milliseconds kLevelPollStep{1};

// Divides by 255, rounded to the nearest whole number, in integers alone: 16384 gives 33023 / 510
// = 64. Since 255 is odd, there is never a tie.
unsigned Nearest(unsigned n) { return (2 * n + kFull) / (2 * kFull); }

void Append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

std::string PngBytes(const AlphaPicture& picture) {
  std::vector<unsigned char> rgba;
  for (const std::uint32_t pixel : picture.pixels) {
    for (const int shift : kShifts) rgba.push_back(static_cast<unsigned char>(pixel >> shift & kByte));
    rgba.push_back(static_cast<unsigned char>(pixel >> kAlphaShift));
  }
  std::string png;
  stbi_write_png_to_func(Append, &png, picture.width, picture.height, kChannels, rgba.data(),
                         picture.width * kChannels);
  return png;
}

// Rounds after each step, not once at the end. 0x80FF0000 over 0x0000FF at level 128: alpha 128
// weakens to 64, red becomes 128 and then 64, blue keeps 255 * 191 / 255 = 191, so 0x4000BF. The
// level must lie in 0 to 255, or kFull - weakened wraps round.
std::uint32_t ShownOver(std::uint32_t pixel, std::uint32_t under, int level) {
  const unsigned alpha = pixel >> kAlphaShift;
  const unsigned weakened = Nearest(alpha * static_cast<unsigned>(level));
  std::uint32_t out = 0;
  for (const int shift : kShifts) {
    const unsigned premultiplied = Nearest((pixel >> shift & kByte) * alpha);
    const unsigned over = Nearest(premultiplied * static_cast<unsigned>(level));
    // The two parts never sum to more than 255, as the first is at most weakened and the second at
    // most 255 - weakened; so nothing carries into the next channel.
    out |= (over + Nearest((under >> shift & kByte) * (kFull - weakened))) << shift;
  }
  return out;
}

bool Near(std::uint32_t a, std::uint32_t b, int slack) {
  for (const int shift : kShifts) {
    // Signed before subtracting: an unsigned difference below zero would wrap to a huge number.
    if (std::abs(static_cast<int>(a >> shift & kByte) - static_cast<int>(b >> shift & kByte)) > slack) return false;
  }
  return true;
}

std::string DescribeDifference(int x, int y, std::uint32_t seen, std::uint32_t due) {
  char text[96];
  std::snprintf(text, sizeof text, "at %d,%d the screen shows %06x, not %06x", x, y, seen, due);
  return text;
}

std::string LookUntilShownAtLevel(XObserver& observer, Window w, const Rect& area, int level,
                                  const std::function<std::uint32_t(int, int)>& due, int slack) {
  const auto atLevel = [&] {
    const PropertyRead read = observer.Read32(w, "_NET_WM_WINDOW_OPACITY");
    const int now =
        !read.values || read.values->empty() ? kFull : static_cast<int>(read.values->front() / kOpacityPerLevel);
    return now == level;
  };
  // Returned as it stands if the window goes, or the time runs out, before one look counted.
  std::string difference = "never looked at";
  PollUntil(
      [&] {
        // True ends the polling, not the comparison: the last difference found is still what the
        // caller gets.
        if (!observer.Viewable(w)) return true;
        if (!atLevel()) return false;
        const std::string found = FirstDifference(observer.Screenshot(area), area, due, slack);
        // The level may have moved on while the screen was looked at.
        if (!atLevel()) return false;
        difference = found;
        return found.empty();
      },
      kPollStep, ProgramBound());
  return difference;
}

std::optional<int> OpacityLevel(XObserver& observer, Window w) {
  const PropertyRead read = observer.Read32(w, "_NET_WM_WINDOW_OPACITY");
  // Tested before the missing value, since a window that is gone has no property either and would
  // pass for opaque.
  if (read.windowGone || !observer.Viewable(w)) return std::nullopt;
  if (!read.values || read.values->empty()) return kFull;
  return static_cast<int>(read.values->front() / kOpacityPerLevel);
}

std::optional<int> WaitForLevel(XObserver& observer, Window w, int atLeast) {
  std::optional<int> level;
  PollUntil(
      [&] {
        level = OpacityLevel(observer, w);
        return !level || *level >= atLeast;
      },
      kLevelPollStep, ProgramBound());
  // Polling also ends when the time is up, with a level still below atLeast, so the level is
  // tested once more.
  return level && *level >= atLeast ? level : std::nullopt;
}

// Counts changes between readings, so levels passed between two polls make one change. From level
// 10 with changes 2, readings 10, 12, 12, 15 first call look with 15. After that each poll calls
// look, even at an unchanged level; a look that answers false ends it and is not counted.
int LookAfterLevelChanges(XObserver& observer, Window w, int level, int changes, const std::function<bool(int)>& look) {
  int changed = 0;
  int looks = 0;
  PollUntil(
      [&] {
        const std::optional<int> now = OpacityLevel(observer, w);
        if (!now) return true;
        if (*now != level) {
          ++changed;
          level = *now;
        }
        if (changed < changes) return false;
        if (!look(level)) return true;
        ++looks;
        return false;
      },
      kLevelPollStep, ProgramBound());
  return looks;
}

void CoverAndUncover(::Display* display, const Rect& area, unsigned long pixel) {
  XSetWindowAttributes attributes{};
  // Placed and stacked by us alone, as a menu or tooltip is.
  attributes.override_redirect = True;
  attributes.background_pixel = pixel;
  const Window cover =
      XCreateWindow(display, DefaultRootWindow(display), area.x, area.y, static_cast<unsigned>(area.width),
                    static_cast<unsigned>(area.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display, cover);
  // Waits until the server has handled the mapping; the second sync does the same for the removal,
  // so the area is uncovered on return.
  XSync(display, False);
  XDestroyWindow(display, cover);
  XSync(display, False);
}

ScreenSetup::ScreenSetup(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  // A throwing constructor runs no destructor, so XCloseDisplay never meets a null display.
  if (display_ == nullptr) throw std::runtime_error("cannot open display " + display);
}

ScreenSetup::~ScreenSetup() {
  // Zero means Underlay was never called.
  if (underlay_ != 0) XDestroyWindow(display_, underlay_);
  XDeleteProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER);
  XCloseDisplay(display_);
}

void ScreenSetup::Underlay(const Rect& area, std::uint32_t rgb) {
  XSetWindowAttributes attributes{};
  // Placed by us alone, and lowered below every other window.
  attributes.override_redirect = True;
  attributes.background_pixel = rgb;
  underlay_ = XCreateWindow(display_, DefaultRootWindow(display_), area.x, area.y, static_cast<unsigned>(area.width),
                            static_cast<unsigned>(area.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel, &attributes);
  XMapWindow(display_, underlay_);
  XLowerWindow(display_, underlay_);
  XSync(display_, False);
}

void ScreenSetup::AnnounceDpi(int dpi) {
  // As xrdb -merge leaves it: one resource a line.
  const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
  // Format 8 counts the length in bytes, without a closing null; replacing drops whatever the
  // property held before.
  XChangeProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  XSync(display_, False);
}

// Members are built in the order they are declared: the server must run before the observer and
// screen connect, and it is destroyed last.
Desktop::Desktop(ScreenSize size, bool withManager)
    : server(size), observer(server.Display()), screen(server.Display()), composited(withManager) {
  if (composited) manager = StartCompositing(server.Display());
}

bool SetWineLogPixels(const std::string& display, std::optional<int> dpi) {
  std::string command = "DISPLAY=" + display;
  for (const std::string& word : Program().launcher) command += " '" + word + "'";
  command += " reg ";
  command += dpi ? "add 'HKCU\\Control Panel\\Desktop' /v LogPixels /t REG_DWORD /d " + std::to_string(*dpi) + " /f"
                 : "delete 'HKCU\\Control Panel\\Desktop' /v LogPixels /f";
  command += " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace e2e
