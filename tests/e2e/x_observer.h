// Watching the program through the X server alone: its windows found by walking the tree,
// their geometry, properties and shape, pixels of the root window, input through XTest, and
// the monitor layout a case asks for.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace e2e {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};
std::string ToText(const Rect& r);
// Names a rectangle in test output instead of dumping its bytes.
inline void PrintTo(const Rect& r, std::ostream* out) { *out << ToText(r); }

// A 32-bit property as read: the window may be gone, or have no such property.
struct PropertyRead {
  bool windowGone = false;
  std::optional<std::vector<unsigned long>> values;
};

// The bounding shape: whether one was set, and its rectangles in window coordinates.
struct BoundingShape {
  bool shaped = false;
  std::vector<Rect> rectangles;
};

class XObserver {
 public:
  explicit XObserver(const std::string& display);
  ~XObserver();
  XObserver(const XObserver&) = delete;
  XObserver& operator=(const XObserver&) = delete;

  // Every window in the tree now: taken before a run, so the run's own windows stand out.
  std::set<Window> AllWindows();
  // The program's windows: those not in before that are viewable now and carry a title or a
  // window type, in tree order. A window manager's frames carry neither, so they are left out.
  std::vector<Window> NewProgramWindows(const std::set<Window>& before);
  // False once the window is unmapped or destroyed.
  bool Viewable(Window w);

  // _NET_WM_NAME, else WM_NAME; empty when it has neither or is gone.
  std::string Title(Window w);
  // The atoms of an ATOM[] property, by name (_NET_WM_STATE, _NET_WM_WINDOW_TYPE).
  std::vector<std::string> AtomNames(Window w, const char* property);
  bool HasType(Window w, const char* typeAtom);
  // A 32-bit property's items (CARDINAL, _MOTIF_WM_HINTS, ...).
  PropertyRead Read32(Window w, const char* property);

  // Place and size in root coordinates; nullopt once the window is gone.
  std::optional<Rect> Geometry(Window w);
  std::optional<BoundingShape> Shape(Window w);
  // Pixels of the root window in area, row by row, as 0x00RRGGBB.
  std::vector<std::uint32_t> Screenshot(const Rect& area);
  // A window's own pixels, what it drew whether or not a compositing manager shows it
  // so, in the same form; empty once the window is gone.
  std::vector<std::uint32_t> OwnPixels(Window w, int width, int height);
  // Gives the root window one colour (0x00RRGGBB), so a screenshot tells where a window
  // lets the screen below show through.
  void PaintRoot(std::uint32_t colour);

  // Moves the pointer to the window's centre and presses and releases Return there.
  void PressReturnOver(Window w);

  // Splits the screen into monitors (XRandR 1.5), the one given as primary; false when the
  // server cannot.
  bool DefineMonitors(const std::vector<Rect>& monitors, std::size_t primary);

 private:
  std::optional<std::vector<unsigned char>> ReadProperty(Window w, const char* property, Atom type, int* format,
                                                         bool* gone);
  void Walk(Window w, std::vector<Window>& into);
  bool Trapped(unsigned long before);
  std::vector<std::uint32_t> Pixels(Drawable from, const Rect& area);

  ::Display* display_ = nullptr;
  Window root_ = 0;
};

}  // namespace e2e
