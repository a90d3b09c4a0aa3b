// The message box: the prompt in lines of the server's "fixed" font, an OK button
// below it, and its own small event loop until the user dismisses it. The prompt is
// UTF-8 (a path holds whatever names the user has), drawn in the font's Unicode
// form, which Debian's xfonts-base has; a server with only its built-in Latin-1
// "fixed" shows what that holds, with '?' for the rest. The server's own fonts cost
// the box one request and the program nothing at start-up (a client-side font
// library would load its configuration first). Without any font the box still
// shows and dismisses, with no text. The box never
// outgrows the monitor: a prompt too long for it is cut with an end mark, so the
// OK button is always on the screen.
#include "backends/x11/message_box.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "pixels/prompt_lines.h"
#include "pixels/utf8_text.h"

namespace intro::x11 {

// The portable pixel work this backend shows its window with.
using namespace pixels;

namespace {

constexpr std::uint32_t kFace = 0xF0F0F0;  // the box's background
constexpr std::uint32_t kInk = 0x000000;
// "fixed" itself names the Latin-1 form; the Unicode one of the same face and size.
const char* const kUnicodeFontName = "-misc-fixed-medium-r-semicondensed--13-*-*-*-*-*-iso10646-1";
const char* const kFontName = "fixed";  // built into every X server
constexpr std::string_view kOk = "OK";
constexpr int kBitsPerByte = 8;
constexpr unsigned kLowByte = 0xFF;

struct Layout {
  std::vector<std::vector<XChar2b>> lines;
  int lineHeight = 0;
  int width = 0;
  int height = 0;
  BoxPart text;  // where the lines go: the first line's top at text.y
  XRectangle button{};
};

// A line's characters as the font's 16-bit indexes: a font of more than one row of
// 256 is the Unicode one.
std::vector<XChar2b> ForFont(const XFontStruct* font, const std::string& line) {
  std::vector<XChar2b> out;
  for (const std::uint16_t index : FontIndexes(DecodeUtf8(line), font->max_byte1 > 0)) {
    out.push_back({static_cast<unsigned char>(index >> kBitsPerByte), static_cast<unsigned char>(index & kLowByte)});
  }
  return out;
}

Layout LayOut(const XFontStruct* font, const std::string& prompt, const MonitorRect& monitor) {
  Layout layout;
  const BoxTextRoom room = TextRoomOnScreen(monitor.width, monitor.height);
  int textWidth = 0;
  int textHeight = 0;
  if (font != nullptr) {
    // "fixed" is a monospaced font: its widest glyph is every glyph's width.
    const int charWidth = std::max<int>(font->max_bounds.width, 1);
    layout.lineHeight = std::max(font->ascent + font->descent, 1);
    for (const std::string& line : PromptLines(prompt, static_cast<std::size_t>(room.width / charWidth),
                                               static_cast<std::size_t>(room.height / layout.lineHeight))) {
      layout.lines.push_back(ForFont(font, line));
      textWidth = std::max(textWidth, charWidth * static_cast<int>(layout.lines.back().size()));
    }
    textHeight = layout.lineHeight * static_cast<int>(layout.lines.size());
  }
  const BoxShape box = BoxAroundText(textWidth, textHeight, room.widest);
  layout.width = box.width;
  layout.height = box.height;
  layout.text = box.text;
  layout.button = {static_cast<short>(box.button.x), static_cast<short>(box.button.y),
                   static_cast<unsigned short>(box.button.width), static_cast<unsigned short>(box.button.height)};
  return layout;
}

void Draw(::Display* d, Window box, GC gc, const XFontStruct* font, const Layout& layout) {
  const XRectangle& b = layout.button;
  XDrawRectangle(d, box, gc, b.x, b.y, static_cast<unsigned>(b.width - 1), static_cast<unsigned>(b.height - 1));
  if (font == nullptr) return;
  int baseline = layout.text.y + font->ascent;
  for (const std::vector<XChar2b>& line : layout.lines) {
    XDrawString16(d, box, gc, layout.text.x, baseline, line.data(), static_cast<int>(line.size()));
    baseline += layout.lineHeight;
  }
  const int okLength = static_cast<int>(kOk.size());
  const int okWidth = XTextWidth(const_cast<XFontStruct*>(font), kOk.data(), okLength);
  XDrawString(d, box, gc, b.x + (b.width - okWidth) / 2, b.y + (b.height + font->ascent - font->descent) / 2,
              kOk.data(), okLength);
}

bool Dismisses(XKeyEvent key) {
  const KeySym sym = XLookupKeysym(&key, 0);
  return sym == XK_Return || sym == XK_KP_Enter || sym == XK_Escape || sym == XK_space;
}

bool OnButton(const XButtonEvent& click, const XRectangle& b) {
  return click.button == Button1 && click.x >= b.x && click.x < b.x + b.width && click.y >= b.y &&
         click.y < b.y + b.height;
}

}  // namespace

bool ShowMessageBox(Connection& c, const std::string& prompt, const std::string& title,
                    const std::function<void(const XEvent&)>& others) {
  ::Display* d = c.display;
  // Whatever the server refuses of the box's making, the box would never show and
  // its loop would wait for events that never come: asked once it is all sent.
  ErrorTrap trap(d);
  XFontStruct* font = XLoadQueryFont(d, kUnicodeFontName);
  if (font == nullptr) font = XLoadQueryFont(d, kFontName);
  const Layout layout = LayOut(font, prompt, c.monitor);
  const int x = c.monitor.x + (c.monitor.width - layout.width) / 2;
  const int y = c.monitor.y + (c.monitor.height - layout.height) / 2;

  XSetWindowAttributes attributes{};
  attributes.background_pixel = c.Pixel(kFace);
  attributes.border_pixel = 0;
  attributes.colormap = c.colormap;
  attributes.event_mask = ExposureMask | KeyPressMask | ButtonReleaseMask | StructureNotifyMask;
  const Window box = XCreateWindow(d, c.root, x, y, static_cast<unsigned>(layout.width),
                                   static_cast<unsigned>(layout.height), 0, c.depth, InputOutput, c.visual,
                                   CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
  XGCValues values{};
  values.foreground = c.Pixel(kInk);
  values.graphics_exposures = False;
  unsigned long mask = GCForeground | GCGraphicsExposures;
  if (font != nullptr) {
    values.font = font->fid;
    mask |= GCFont;
  }
  GC gc = XCreateGC(d, box, mask, &values);

  c.SetText(box, title);
  c.SetClass(box);
  // A dialog: managers give it a title bar with the title, where the user and the
  // tests find it, and keep it above ordinary windows.
  c.SetAtoms(box, c.atoms.netWmWindowType, {c.atoms.netWmWindowTypeDialog});
  // Above the topmost splash too, or a report raised while the splash shows would
  // be hidden under it and could not be dismissed.
  c.SetAtoms(box, c.atoms.netWmState, {c.atoms.netWmStateAbove});
  // The manager's close button is the same as OK.
  Atom deleteWindow = c.atoms.wmDeleteWindow;
  XSetWMProtocols(d, box, &deleteWindow, 1);
  // The box takes the keyboard, so Return works without a click first.
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(d, box, &hints);
  // Centred by us and of a fixed size: the manager keeps both.
  c.SetFixedGeometry(box, x, y, layout.width, layout.height);
  XMapRaised(d, box);
  if (trap.Refused()) {
    XFreeGC(d, gc);
    if (font != nullptr) XFreeFont(d, font);
    XDestroyWindow(d, box);
    XFlush(d);
    return false;
  }

  bool destroyed = false;
  for (bool dismissed = false; !dismissed;) {
    XEvent event;
    // The box waits for its user, however long that takes: a wait of the program's
    // own, since the X library's own waits on the display have a limit.
    while (XPending(d) == 0) c.WaitForEvents(kUntilEvents);
    XNextEvent(d, &event);
    if (event.xany.window != box) {
      others(event);
      continue;
    }
    switch (event.type) {
      case Expose:
        if (event.xexpose.count == 0) Draw(d, box, gc, font, layout);
        break;
      case MapNotify:
        // Focus can only go to a viewable window, so it is taken once mapped.
        XSetInputFocus(d, box, RevertToPointerRoot, CurrentTime);
        break;
      case KeyPress:
        dismissed = Dismisses(event.xkey);
        break;
      case ButtonRelease:
        dismissed = OnButton(event.xbutton, layout.button);
        break;
      case DestroyNotify:
        // Destroyed from outside (xkill, a session ending): nothing is left to wait for.
        destroyed = dismissed = true;
        break;
      case ClientMessage:
        dismissed = event.xclient.message_type == c.atoms.wmProtocols &&
                    static_cast<Atom>(event.xclient.data.l[0]) == c.atoms.wmDeleteWindow;
        break;
      default:
        break;
    }
  }

  XFreeGC(d, gc);
  if (font != nullptr) XFreeFont(d, font);
  if (!destroyed) XDestroyWindow(d, box);
  XFlush(d);
  return true;
}

}  // namespace intro::x11
