// What the transparency and scaled-desktop cases put on the screen before the program
// runs: pictures with alpha written as PNG, a window of one known colour for the splash
// to show through to, and the resolution a desktop announces (Xft.dpi).
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compositing.h"
#include "x_observer.h"
#include "xvfb_server.h"

namespace e2e {

// A picture with straight (not premultiplied) alpha: 0xAARRGGBB, rows top to bottom.
struct AlphaPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// The picture as an 8-bit red, green, blue and alpha PNG file.
std::string PngBytes(const AlphaPicture& picture);

// What the screen shows of pixel (straight 0xAARRGGBB) at level over under (0xRRGGBB):
// the premultiplied pixel weakened to the level, then under where it leaves it uncovered.
std::uint32_t ShownOver(std::uint32_t pixel, std::uint32_t under, int level);

// The first pixel of shot (area-sized rows) farther than slack in some channel from
// due(x, y), described; empty when there is none.
template <typename Due>
std::string FirstDifference(const std::vector<std::uint32_t>& shot, const Rect& area, Due due, int slack);
std::string DescribeDifference(int x, int y, std::uint32_t seen, std::uint32_t due);
bool Near(std::uint32_t a, std::uint32_t b, int slack);

template <typename Due>
std::string FirstDifference(const std::vector<std::uint32_t>& shot, const Rect& area, Due due, int slack) {
  if (shot.size() != static_cast<std::size_t>(area.width * area.height)) return "no screenshot";
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      const std::uint32_t seen = shot[static_cast<std::size_t>(y * area.width + x)];
      const std::uint32_t expected = due(x, y);
      if (!Near(seen, expected, slack)) return DescribeDifference(x, y, seen, expected);
    }
  }
  return "";
}

// Looks at the window's area until it shows due(x, y) there within slack while its
// opacity property says level (255: no property), or until the window has gone; a
// look the level moved on during does not count. The last difference found, empty
// once the window matched.
std::string LookUntilShownAtLevel(XObserver& observer, Window w, const Rect& area, int level,
                                  const std::function<std::uint32_t(int, int)>& due, int slack);

// The level the window's opacity property says: 255 while it has none (opaque), nullopt
// once the window is gone.
std::optional<int> OpacityLevel(XObserver& observer, Window w);
// Follows the window's opacity level until it is at least atLeast; the level then,
// nullopt when the window went (or the program's bound passed) first.
std::optional<int> WaitForLevel(XObserver& observer, Window w, int atLeast);
// Follows the window's opacity level on from level: once the level has changed
// changes times, hands each level seen to look, until the window goes. look answers
// false when there was nothing left to look at. The number of looks made.
int LookAfterLevelChanges(XObserver& observer, Window w, int level, int changes, const std::function<bool(int)>& look);

// Maps a window of one background pixel over area, above everything, and takes it away
// again: what was under it is exposed and must be drawn again.
void CoverAndUncover(::Display* display, const Rect& area, unsigned long pixel);

// A connection of the case's own that sets the screen up: a window of one colour that
// stays below everything (shown by a compositing manager too, unlike the root's
// background), and the RESOURCE_MANAGER string with the desktop's Xft.dpi.
class ScreenSetup {
 public:
  explicit ScreenSetup(const std::string& display);
  ~ScreenSetup();
  ScreenSetup(const ScreenSetup&) = delete;
  ScreenSetup& operator=(const ScreenSetup&) = delete;

  void Underlay(const Rect& area, std::uint32_t rgb);
  void AnnounceDpi(int dpi);
  void CoverAndUncover(const Rect& area, std::uint32_t rgb) { e2e::CoverAndUncover(display_, area, rgb); }

 private:
  ::Display* display_;
  Window underlay_ = 0;
};

// A private X server of the given size with an observer and the screen's set-up, and a
// compositing manager on it where the case asks for one. Ready is false when the
// manager that was asked for did not start.
struct Desktop {
  Desktop(ScreenSize size, bool withManager);
  bool Ready() const { return !composited || manager != nullptr; }

  XvfbServer server;
  XObserver observer;
  ScreenSetup screen;
  bool composited;
  std::unique_ptr<CompositingManager> manager;
};

// Sets (or, with nullopt, removes) the resolution the Windows program under Wine reads
// from its prefix (LogPixels), with `reg` through the case's launcher on display; false
// when reg failed.
bool SetWineLogPixels(const std::string& display, std::optional<int> dpi);

}  // namespace e2e
