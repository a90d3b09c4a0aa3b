// Watching the program through the X server alone. Every read tolerates a window that has
// just gone: the program destroys its windows whenever it likes, and that is itself news.
#include "x_observer.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <stdexcept>

namespace e2e {

namespace {

// Errors the server reports for our requests; a read that raised one found its window gone.
unsigned long errorsSeen = 0;

// Stands in for Xlib's default handler, which would end the test process on the first error.
// Counting lets a read compare the total before and after its requests.
int CountError(::Display*, XErrorEvent*) {
  ++errorsSeen;
  return 0;
}

// Asks for at most this many 32-bit items of a property: more than any the program sets.
constexpr long kPropertyItems = 1 << 16;
constexpr int kFormat32 = 32;
constexpr int kFormat8 = 8;
constexpr int kBitsPerChannel = 8;
constexpr double kMillimetresPerInch = 25.4;
constexpr double kScreenDpi = 96;
constexpr int kRandrMonitorsMajor = 1;
constexpr int kRandrMonitorsMinor = 5;

// Shifts a channel, given by its mask in the visual, down to 8 bits.
std::uint32_t Channel(unsigned long pixel, unsigned long mask) {
  // An absent channel reads as black; without this return the search for the lowest set bit below
  // would never end.
  if (mask == 0) return 0;
  // Finds where the channel starts, then how many bits it has: the mask 0x07E0 gives shift 5 and
  // width 6.
  int shift = 0;
  while (((mask >> shift) & 1UL) == 0) ++shift;
  int width = 0;
  while (((mask >> (shift + width)) & 1UL) != 0) ++width;
  const unsigned long value = (pixel & mask) >> shift;
  if (width == kBitsPerChannel) return static_cast<std::uint32_t>(value);
  // Other widths are scaled so that the channel's top value becomes 255. Adding half of top rounds
  // to nearest: 16 in a 5-bit channel gives (4080 + 15) / 31 = 132.
  const unsigned long top = (1UL << width) - 1;
  constexpr unsigned long kChannelTop = 0xff;
  return static_cast<std::uint32_t>((value * kChannelTop + top / 2) / top);
}

}  // namespace

// Writes X's usual geometry form, size before position: 160x100+880+490.
std::string ToText(const Rect& r) {
  return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
         std::to_string(r.y);
}

XObserver::XObserver(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  if (display_ == nullptr) throw std::runtime_error("cannot open display " + display);
  // The handler belongs to the whole process, not to this connection, so the observers share one
  // error count.
  XSetErrorHandler(CountError);
  root_ = DefaultRootWindow(display_);
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 0;
  // PressReturnOver sends its input through XTest; checking here makes a server without it fail at
  // once rather than in the middle of a test.
  if (!XTestQueryExtension(display_, &event, &error, &major, &minor))
    throw std::runtime_error("the X server on " + display + " has no XTest");
}

XObserver::~XObserver() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

// Xlib buffers requests and errors arrive later, so the count means nothing until XSync has made
// the server work through everything sent. The caller must note errorsSeen before its first
// request.
bool XObserver::Trapped(unsigned long before) {
  XSync(display_, False);
  return errorsSeen != before;
}

// Appends the windows below w, a parent ahead of its own children; w itself is left out.
void XObserver::Walk(Window w, std::vector<Window>& into) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // A window destroyed since its parent was listed makes the query fail, and it then adds nothing
  // further.
  if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    into.push_back(children[i]);
    Walk(children[i], into);
  }
  if (children != nullptr) XFree(children);
}

// Taken before the program starts, this set is what NewProgramWindows compares against.
std::set<Window> XObserver::AllWindows() {
  std::vector<Window> all;
  Walk(root_, all);
  return {all.begin(), all.end()};
}

// Keeps windows that are not in the earlier set, are viewable, and carry a title or a window type.
// One with neither is passed over. The order is that of the walk.
std::vector<Window> XObserver::NewProgramWindows(const std::set<Window>& before) {
  std::vector<Window> all;
  Walk(root_, all);
  std::vector<Window> fresh;
  for (Window w : all)
    if (!before.contains(w) && Viewable(w) && (!Title(w).empty() || !AtomNames(w, "_NET_WM_WINDOW_TYPE").empty()))
      fresh.push_back(w);
  return fresh;
}

bool XObserver::Viewable(Window w) {
  const unsigned long before = errorsSeen;
  XWindowAttributes attributes{};
  const Status ok = XGetWindowAttributes(display_, w, &attributes);
  // IsViewable also requires the ancestors to be mapped, so a mapped window inside an unmapped
  // parent does not count.
  return ok != 0 && !Trapped(before) && attributes.map_state == IsViewable;
}

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME. A window that has gone and
// one without a title both give an empty string.
std::string XObserver::Title(Window w) {
  const unsigned long before = errorsSeen;
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string title;
  XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_NAME", False), 0, kPropertyItems, False,
                     XInternAtom(display_, "UTF8_STRING", False), &actualType, &actualFormat, &items, &after, &data);
  // The error check comes first: after a failed request the outputs say nothing about the window.
  if (!Trapped(before) && data != nullptr && actualFormat == kFormat8)
    title.assign(reinterpret_cast<const char*>(data), items);
  // Xlib's buffer is released whether or not it was used.
  if (data != nullptr) XFree(data);
  if (!title.empty()) return title;
  char* name = nullptr;
  // If the window has gone by now, this fails, the handler counts the error and the title stays
  // empty.
  if (XFetchName(display_, w, &name) && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

// Keeps two outcomes apart: windowGone says the request raised an error, while unset values on a
// living window mean the property is missing or not made of 32-bit items.
PropertyRead XObserver::Read32(Window w, const char* property) {
  const unsigned long before = errorsSeen;
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display_, w, XInternAtom(display_, property, False), 0, kPropertyItems, False, AnyPropertyType,
                     &actualType, &actualFormat, &items, &after, &data);
  PropertyRead read;
  read.windowGone = Trapped(before);
  if (!read.windowGone && actualType != None && actualFormat == kFormat32 && data != nullptr) {
    // Xlib hands 32-bit items over as longs.
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    // The range is counted in longs, not in bytes or 32-bit words; on 64-bit Linux an item takes 8
    // bytes here.
    read.values.emplace(longs, longs + items);
  }
  if (data != nullptr) XFree(data);
  return read;
}

std::vector<std::string> XObserver::AtomNames(Window w, const char* property) {
  std::vector<std::string> names;
  const PropertyRead read = Read32(w, property);
  // A vanished window and a missing property both end here with no names, so callers need no error
  // handling.
  if (!read.values) return names;
  for (unsigned long atom : *read.values) {
    char* name = XGetAtomName(display_, static_cast<Atom>(atom));
    // A value that is no valid atom gives null and is skipped; the remaining ones are still read.
    if (name == nullptr) continue;
    names.emplace_back(name);
    XFree(name);
  }
  return names;
}

// The property is a list, so a match anywhere in it counts, not just in first place.
bool XObserver::HasType(Window w, const char* typeAtom) {
  for (const std::string& name : AtomNames(w, "_NET_WM_WINDOW_TYPE"))
    if (name == typeAtom) return true;
  return false;
}

std::optional<Rect> XObserver::Geometry(Window w) {
  const unsigned long before = errorsSeen;
  XWindowAttributes attributes{};
  int x = 0;
  int y = 0;
  Window child = 0;
  // The attributes hold a position relative to the parent, which may be a window manager's frame,
  // so the origin is translated to root coordinates. Width and height leave out the border.
  const bool ok = XGetWindowAttributes(display_, w, &attributes) != 0 &&
                  XTranslateCoordinates(display_, w, root_, 0, 0, &x, &y, &child) != 0;
  if (!ok || Trapped(before)) return std::nullopt;
  return Rect{x, y, attributes.width, attributes.height};
}

std::optional<BoundingShape> XObserver::Shape(Window w) {
  const unsigned long before = errorsSeen;
  Bool boundingShaped = False;
  Bool clipShaped = False;
  int bx = 0, by = 0, cx = 0, cy = 0;
  unsigned int bw = 0, bh = 0, cw = 0, ch = 0;
  // The clip values are fetched because the call fills them in too; only the bounding part is
  // used.
  XShapeQueryExtents(display_, w, &boundingShaped, &bx, &by, &bw, &bh, &clipShaped, &cx, &cy, &cw, &ch);
  int count = 0;
  int ordering = 0;
  XRectangle* rectangles = XShapeGetRectangles(display_, w, ShapeBounding, &count, &ordering);
  BoundingShape shape;
  // The flag is kept beside the rectangles because an unshaped window also reports one, covering
  // its whole area.
  shape.shaped = boundingShaped != False;
  for (int i = 0; i < count; ++i)
    shape.rectangles.push_back({rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height});
  if (rectangles != nullptr) XFree(rectangles);
  // Checked after the rectangles are freed, so a window that vanished midway leaks nothing.
  if (Trapped(before)) return std::nullopt;
  return shape;
}

// Reading the root includes the windows visible on it, so this is what a viewer would see. The
// screen cannot vanish like a window, so failure throws instead of returning empty.
std::vector<std::uint32_t> XObserver::Screenshot(const Rect& area) {
  std::vector<std::uint32_t> pixels = Pixels(root_, area);
  if (pixels.empty()) throw std::runtime_error("cannot read the screen at " + ToText(area));
  return pixels;
}

std::vector<std::uint32_t> XObserver::OwnPixels(Window w, int width, int height) {
  const unsigned long before = errorsSeen;
  // The area is relative to the window's own origin, not the screen.
  std::vector<std::uint32_t> pixels = Pixels(w, {0, 0, width, height});
  // An error discards the pixels; callers see an empty result as for a failed read.
  if (Trapped(before)) pixels.clear();
  return pixels;
}

// The server refuses an area reaching outside the screen or the window, and a window that is not
// viewable; the image is then null and the result empty. Otherwise pixels come row by row from the
// top as 0x00RRGGBB.
std::vector<std::uint32_t> XObserver::Pixels(Drawable from, const Rect& area) {
  XImage* image = XGetImage(display_, from, area.x, area.y, static_cast<unsigned>(area.width),
                            static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
  std::vector<std::uint32_t> pixels;
  if (image == nullptr) return pixels;
  pixels.reserve(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height));
  constexpr int kRedShift = 16;
  constexpr int kGreenShift = 8;
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      // XGetPixel deals with the image's depth and byte order, and the masks place the channels,
      // so 16-bit and 24-bit screens give the same format.
      const unsigned long pixel = XGetPixel(image, x, y);
      pixels.push_back(Channel(pixel, image->red_mask) << kRedShift | Channel(pixel, image->green_mask) << kGreenShift |
                       Channel(pixel, image->blue_mask));
    }
  }
  // Frees the pixel data along with the image.
  XDestroyImage(image);
  return pixels;
}

void XObserver::PaintRoot(std::uint32_t colour) {
  constexpr int kRedShift = 16;
  constexpr int kGreenShift = 8;
  constexpr std::uint32_t kByte = 0xff;
  // XColor channels are 16 bits: a byte b is b * 0x101.
  constexpr unsigned short kByteTo16 = 0x101;
  XColor wanted{};
  // Multiplying by 0x101 repeats the byte, so 0x10 becomes 0x1010 and 0xFF reaches the full
  // 0xFFFF.
  wanted.red = static_cast<unsigned short>(((colour >> kRedShift) & kByte) * kByteTo16);
  wanted.green = static_cast<unsigned short>(((colour >> kGreenShift) & kByte) * kByteTo16);
  wanted.blue = static_cast<unsigned short>((colour & kByte) * kByteTo16);
  wanted.flags = DoRed | DoGreen | DoBlue;
  // Success also fills in wanted.pixel, the value the background call below needs.
  if (!XAllocColor(display_, DefaultColormap(display_, DefaultScreen(display_)), &wanted))
    throw std::runtime_error("cannot allocate the root's colour");
  XSetWindowBackground(display_, root_, wanted.pixel);
  // Setting a background repaints nothing by itself; clearing the root makes the colour appear.
  XClearWindow(display_, root_);
  XSync(display_, False);
}

// Does nothing if the window has already gone.
void XObserver::PressReturnOver(Window w) {
  const std::optional<Rect> place = Geometry(w);
  if (!place) return;
  // With no window manager the keyboard follows the pointer, so the key goes to the box.
  XTestFakeMotionEvent(display_, DefaultScreen(display_), place->x + place->width / 2, place->y + place->height / 2,
                       CurrentTime);
  // XTest takes key codes, which depend on the server's keyboard map, so the code is looked up.
  const KeyCode enter = XKeysymToKeycode(display_, XK_Return);
  XTestFakeKeyEvent(display_, enter, True, CurrentTime);
  // Without the release the server would go on treating the key as held down.
  XTestFakeKeyEvent(display_, enter, False, CurrentTime);
  XSync(display_, False);
}

// Returns false when the server cannot provide the layout, so the caller can tell. primary must be
// a valid index into monitors, since the read-back uses it unchecked.
bool XObserver::DefineMonitors(const std::vector<Rect>& monitors, std::size_t primary) {
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 0;
  if (!XRRQueryExtension(display_, &event, &error) || !XRRQueryVersion(display_, &major, &minor)) return false;
  // Monitor objects came with RandR 1.5: 1.4 is turned down, 1.5 and 2.0 pass.
  if (major < kRandrMonitorsMajor || (major == kRandrMonitorsMajor && minor < kRandrMonitorsMinor)) return false;
  const unsigned long before = errorsSeen;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    // Zero outputs: the monitor is a bare rectangle, not tied to a real connector.
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display_, 0);
    const std::string name = "E2E-" + std::to_string(i);
    monitor->name = XInternAtom(display_, name.c_str(), False);
    monitor->primary = i == primary ? True : False;
    monitor->x = monitors[i].x;
    monitor->y = monitors[i].y;
    monitor->width = monitors[i].width;
    monitor->height = monitors[i].height;
    // The physical size is made to match 96 dpi: 1920 pixels give 1920 * 25.4 / 96 = 508 mm.
    monitor->mwidth = static_cast<int>(monitors[i].width * kMillimetresPerInch / kScreenDpi);
    monitor->mheight = static_cast<int>(monitors[i].height * kMillimetresPerInch / kScreenDpi);
    XRRSetMonitor(display_, root_, monitor);
    XRRFreeMonitors(monitor);
  }
  // One check covers all the monitors set above; a single refusal fails the whole layout.
  if (Trapped(before)) return false;
  // Read the layout back: our primary monitor must be there, marked primary.
  int count = 0;
  // True asks for active monitors only.
  XRRMonitorInfo* active = XRRGetMonitors(display_, root_, True, &count);
  bool found = false;
  for (int i = 0; i < count; ++i)
    found = found || (active[i].primary && active[i].x == monitors[primary].x && active[i].y == monitors[primary].y &&
                      active[i].width == monitors[primary].width && active[i].height == monitors[primary].height);
  if (active != nullptr) XRRFreeMonitors(active);
  return found;
}

}  // namespace e2e
