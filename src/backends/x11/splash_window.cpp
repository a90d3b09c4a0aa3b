// The splash window: created with everything a window manager needs to show it as
// a borderless splash without a taskbar entry, where the program places it; the
// picture kept in a server-side pixmap and painted on every Expose; opacity,
// colour-key shape and the "above" state applied as properties and requests, and
// the opacity also drawn by the window itself where no compositing manager runs.
// A picture with transparency shows what is under it: through a window with alpha
// where a compositing manager runs; elsewhere its clear pixels are cut out of the
// window's shape and the rest blended over a copy of the screen, as the opacity is.
// An opaque picture grown for a scaled desktop goes to the server at its own size
// and the server scales it straight into the window (RENDER) on every exposure, a
// quarter of the pixels to send at 200 % and no window-sized copy to hold; the
// program scales it itself only where it needs the scaled pixels (a key, alpha, its
// own fade) or the server cannot.
#include "backends/x11/splash_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "backends/x11/extension_libraries.h"
#include "pictures/decode.h"
#include "pixels/layered.h"
#include "pixels/shown_rows.h"
#include "platform/errors.h"
#include "rules/form_design.h"

namespace intro::x11 {

// The portable pixel work this backend shows its window with.
using namespace pixels;

namespace {

constexpr std::uint32_t kBackground = kSplashBackground;  // light grey, red = green = blue = 192
constexpr std::uint32_t kColourBits = 0xFFFFFF;
constexpr std::uint8_t kOpaque = 255;
// Upload the picture in bands of about this many bytes, so a large picture never
// needs a second full copy in memory.
constexpr std::size_t kBandBytes = std::size_t{4} * 1024 * 1024;
constexpr int kImagePad = 32;
constexpr int kFormat32 = 32;
// Give up waiting for MapNotify after this long: a window manager may hold the
// window back, and the display must go on all the same.
constexpr std::int64_t kMapWaitNs = std::int64_t{2} * 1000 * 1000 * 1000;
// A visual with alpha: 32 bits deep, the colours in the low three bytes as the
// picture keeps them, the alpha in the top one.
constexpr int kAlphaDepth = 32;
constexpr unsigned long kRedMask = 0xFF0000;
constexpr unsigned long kGreenMask = 0x00FF00;
constexpr unsigned long kBlueMask = 0x0000FF;

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
constexpr long kMotifHintsDecorations = 1L << 1;
constexpr long kMotifDecorateAll = 1;
constexpr int kMotifHintsItems = 5;

// _NET_WM_STATE client message actions, and the source "normal application".
constexpr long kNetWmStateRemove = 0;
constexpr long kNetWmStateAdd = 1;
constexpr long kSourceApplication = 1;

}  // namespace

SplashWindow::SplashWindow(Connection& connection)
    : c_(connection),
      width_(TwipsToSize(kDesignWidthTwips, connection.dpi)),
      height_(TwipsToSize(kDesignHeightTwips, connection.dpi)),
      alpha_(kOpaque) {
  visual_ = {c_.visual, c_.depth, c_.colormap, c_.format};
}

SplashWindow::~SplashWindow() { Destroy(); }

Window SplashWindow::Id() {
  if (id_ == None) Create();
  return id_;
}

bool SplashWindow::IsHandle(WindowHandle hWnd) const {
  return id_ != None && static_cast<Window>(static_cast<std::uint32_t>(hWnd)) == id_;
}

void SplashWindow::ChooseVisual() {
  // Only a compositing manager shows a window's alpha; without one the X server
  // shows an alpha window's pixels as if opaque, so the window keeps the screen's
  // visual and draws its transparency itself. A picture without alpha keeps it too,
  // unless it is scaled, which gives a see-through colour soft edges once the key
  // is made clear.
  if (!(picture_.hasAlpha || form_.Changed()) || !c_.HasCompositingManager()) return;
  XVisualInfo info{};
  if (XMatchVisualInfo(c_.display, c_.screen, kAlphaDepth, TrueColor, &info) == 0) return;
  if (info.red_mask != kRedMask || info.green_mask != kGreenMask || info.blue_mask != kBlueMask) return;
  const VisualFormat format{static_cast<std::uint32_t>(info.red_mask), static_cast<std::uint32_t>(info.green_mask),
                            static_cast<std::uint32_t>(info.blue_mask), info.depth};
  // A window of another visual than its parent's needs a colormap of that visual.
  visual_ = {info.visual, info.depth, XCreateColormap(c_.display, c_.root, info.visual, AllocNone), format};
  argb_ = true;
}

void SplashWindow::Create() {
  ::Display* d = c_.display;
  XSetWindowAttributes attributes{};
  attributes.background_pixel = ToVisualPixel(kBackground, visual_.format);
  // Given, as a visual other than the parent's needs a border pixel of its own.
  attributes.border_pixel = 0;
  attributes.colormap = visual_.colormap;
  // Only what the window draws and whether it is mapped: clicks and keys do nothing.
  attributes.event_mask = ExposureMask | StructureNotifyMask;
  id_ =
      XCreateWindow(d, c_.root, x_, y_, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0, visual_.depth,
                    InputOutput, visual_.visual, CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
  XGCValues values{};
  values.graphics_exposures = False;
  gc_ = XCreateGC(d, id_, GCGraphicsExposures, &values);

  c_.SetText(id_, "intro");
  c_.SetClass(id_);
  // A splash: managers show it without a frame, keep it out of task lists and do not
  // tile or focus it as an ordinary window. KWin alone keeps every splash in the layer
  // of ordinary windows whatever its state says, so a click on another window would
  // put that one over it. The types are a list in order of preference, each manager
  // taking the first it knows: first KWin's own critical notification, which KWin
  // keeps above the others where the program placed it and never focuses (its
  // on-screen-display type would be moved to KWin's own place), then the splash for
  // every manager that does not know KWin's types.
  c_.SetAtoms(id_, c_.atoms.netWmWindowType,
              {c_.atoms.kdeNetWmWindowTypeCriticalNotification, c_.atoms.netWmWindowTypeSplash});
  SetDecorated(false);
  // It takes no input, so it must not take the keyboard focus from what the user does.
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = False;
  XSetWMHints(d, id_, &hints);
  WriteGeometry();
  WriteState();
}

void SplashWindow::SetDecorated(bool decorated) {
  Id();
  decorated_ = decorated;
  // Managers that draw frames read the Motif hints: no decorations is no title bar
  // and no border, the window's border style "none".
  const long hints[kMotifHintsItems] = {kMotifHintsDecorations, 0, decorated ? kMotifDecorateAll : 0, 0, 0};
  XChangeProperty(c_.display, id_, c_.atoms.motifWmHints, c_.atoms.motifWmHints, kFormat32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hints), kMotifHintsItems);
}

void SplashWindow::WriteGeometry() { c_.SetFixedGeometry(id_, x_, y_, width_, height_); }

void SplashWindow::WriteState() {
  // No taskbar button and no pager entry, as the splash has none on Windows; "above"
  // when the program put the window in the topmost group.
  std::vector<Atom> state = {c_.atoms.netWmStateSkipTaskbar, c_.atoms.netWmStateSkipPager};
  if (above_) state.push_back(c_.atoms.netWmStateAbove);
  c_.SetAtoms(id_, c_.atoms.netWmState, state);
}

void SplashWindow::SetPicture(Picture picture) {
  ForgetFadeView();
  onlyFadedPart_ = false;
  picture_ = std::move(picture);
  MakeForm();
  if (id_ == None) ChooseVisual();
  Id();
  UploadPicture();
  ApplyShape();
  if (fade_ && fade_->Showing()) fade_->Show(FadeView(), kBackground, alpha_);
  UpdateBackground();
  Paint();
}

namespace {

constexpr int kBytesPerPicturePixel = 4;
constexpr int kTrueColourDepth = 24;

int NativeByteOrder() { return std::endian::native == std::endian::little ? LSBFirst : MSBFirst; }

// A 24-bit visual with red, green and blue where the picture keeps them, or the
// 32-bit one with alpha in the top byte, as the picture keeps it.
bool IsPictureLayout(const VisualFormat& format) {
  return (format.depth == kTrueColourDepth || format.depth == kAlphaDepth) && format.redMask == kRedMask &&
         format.greenMask == kGreenMask && format.blueMask == kBlueMask;
}

}  // namespace

void SplashWindow::MakeForm() {
  // The key is made transparent in the picture itself, not in a copy of it: a copy
  // of the largest picture would take the memory of a second one. The program sets
  // its see-through colour once, before the window is shown.
  form_ = ShownFormOf(picture_, key_, c_.dpi);
  if (form_.keyed) {
    ClearKeyPixels(picture_, *key_);
    form_ = ShownFormOf(picture_, key_, c_.dpi);
  }
}

void SplashWindow::ForgetFadeView() {
  // A level waiting to be drawn points into the old pixels: it goes with them. Where
  // they are the only pixels left, they stay until a new picture comes.
  if (onlyFadedPart_) return;
  if (fade_) fade_->DropWaiting();
  fadeCrop_.clear();
  fadeCrop_.shrink_to_fit();
}

ScreenArea SplashWindow::FadeArea() const {
  ::Display* d = c_.display;
  return VisibleArea(x_, y_, width_, height_, DisplayWidth(d, c_.screen), DisplayHeight(d, c_.screen));
}

WindowPixels SplashWindow::FadeView() {
  // A picture shown as it is is blended straight from its own pixels, unless only the
  // part the screen shows was kept (KeepOnlyFadedPart). A scaled one is resized once,
  // for that part: every level is blended from it, and nothing the screen does not
  // show is resized or kept.
  if (!form_.scaled && !onlyFadedPart_) return WholePicture(picture_);
  return FadedPart();
}

WindowPixels SplashWindow::FadedPart() {
  const ScreenArea area = fade_ ? fade_->Area() : FadeArea();
  const std::int32_t left = std::min(area.left, form_.widthPx);
  const std::int32_t top = std::min(area.top, form_.heightPx);
  const std::int32_t width = std::clamp(area.left + area.width, left, form_.widthPx) - left;
  const std::int32_t height = std::clamp(area.top + area.height, top, form_.heightPx) - top;
  const WindowPixels view{fadeCrop_.data(), static_cast<std::size_t>(width), left, top, width, height,
                          picture_.hasAlpha};
  if (width == 0 || height == 0 || !fadeCrop_.empty() || onlyFadedPart_) return view;
  fadeCrop_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  ShownRows shown(picture_, form_);
  std::vector<std::uint32_t> band;
  const std::int32_t bandRows = shown.BandRows(kBandBytes);
  for (std::int32_t first = 0; first < height; first += bandRows) {
    const std::int32_t rows = std::min(bandRows, height - first);
    const std::uint32_t* made = shown.Rows(top + first, rows, band);
    for (std::int32_t y = 0; y < rows; ++y) {
      std::memcpy(
          fadeCrop_.data() + static_cast<std::size_t>(first + y) * static_cast<std::size_t>(width),
          made + static_cast<std::size_t>(y) * static_cast<std::size_t>(form_.widthPx) + static_cast<std::size_t>(left),
          static_cast<std::size_t>(width) * sizeof(std::uint32_t));
    }
  }
  return {fadeCrop_.data(), static_cast<std::size_t>(width), left, top, width, height, picture_.hasAlpha};
}

void SplashWindow::KeepOnlyFadedPart() {
  // The part the screen shows is copied, and the picture itself let go: the server
  // holds it for every other drawing, and the program no longer changes it once the
  // window is shown. What needs the picture's pixels after this (a new key, a new
  // size) keeps what the server already has.
  FadedPart();
  if (fadeCrop_.empty()) return;
  onlyFadedPart_ = true;
  std::vector<std::uint32_t>().swap(picture_.pixels);
}

void SplashWindow::UploadPicture() {
  // Without the picture's pixels the server keeps what it was given.
  if (onlyFadedPart_) return;
  ::Display* d = c_.display;
  if (pixmap_ != None) XFreePixmap(d, pixmap_);
  pixmap_ = None;
  FreeServerScaling();
  // The window keeps the old pixmap as its background until told otherwise: the
  // new one (or the grey) is set once it is made. Without a background it shows
  // what it last drew until UpdateBackground gives it one.
  if (pictureBackground_) XSetWindowBackground(d, id_, ToVisualPixel(kBackground, visual_.format));
  pictureBackground_ = false;
  const std::int32_t w = form_.widthPx;
  const std::int32_t h = form_.heightPx;
  if (w <= 0 || h <= 0) return;
  if (UploadScaledByServer()) return;
  pixmap_ =
      XCreatePixmap(d, id_, static_cast<unsigned>(w), static_cast<unsigned>(h), static_cast<unsigned>(visual_.depth));
  const bool layout = IsPictureLayout(visual_.format);
  if (layout && !form_.scaled) {
    // The screen keeps pixels as the picture does (0xRRGGBB in 32 bits, the top byte
    // padding a 24-bit screen ignores): the picture goes up as it is, with no
    // conversion and no band of its own; Xlib splits the request to the server's size.
    // Premultiplied 0xAARRGGBB words are also exactly what a window with alpha takes.
    XImage* whole =
        XCreateImage(d, visual_.visual, static_cast<unsigned>(visual_.depth), ZPixmap, 0,
                     reinterpret_cast<char*>(const_cast<std::uint32_t*>(picture_.pixels.data())),
                     static_cast<unsigned>(w), static_cast<unsigned>(h), kImagePad, w * kBytesPerPicturePixel);
    if (whole != nullptr && whole->bits_per_pixel == kFormat32 && whole->byte_order == NativeByteOrder()) {
      XPutImage(d, pixmap_, gc_, whole, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
      whole->data = nullptr;  // the picture's pixels, not Xlib's to free
      XDestroyImage(whole);
      return;
    }
    if (whole != nullptr) {
      whole->data = nullptr;
      XDestroyImage(whole);
    }
  }
  XImage* image = XCreateImage(d, visual_.visual, static_cast<unsigned>(visual_.depth), ZPixmap, 0, nullptr,
                               static_cast<unsigned>(w), 1, kImagePad, 0);
  if (image == nullptr) return;
  const std::size_t rowBytes = static_cast<std::size_t>(image->bytes_per_line);
  // 32 bits a pixel in our own byte order: whole rows are written at once; any other
  // layout goes through XPutPixel. Where the screen also keeps the picture's layout,
  // the scaled rows go up as they are made, with no band of their own.
  const bool direct = image->bits_per_pixel == kFormat32 && image->byte_order == NativeByteOrder();
  const bool asMade = direct && layout && rowBytes == static_cast<std::size_t>(w) * kBytesPerPicturePixel;
  // The picture as shown, a band at a time: a scaled one is never held whole.
  ShownRows shown(picture_, form_);
  const int bandRows =
      std::min(static_cast<int>(std::clamp<std::size_t>(kBandBytes / rowBytes, 1, static_cast<std::size_t>(h))),
               shown.BandRows(kBandBytes));
  std::vector<std::uint32_t> made;
  std::vector<char> band(asMade ? 0 : rowBytes * static_cast<std::size_t>(bandRows));
  image->data = band.data();
  for (int top = 0; top < h; top += bandRows) {
    const int rows = std::min(bandRows, h - top);
    image->height = rows;
    const std::uint32_t* pixels = shown.Rows(top, rows, made);
    if (asMade) {
      image->data = reinterpret_cast<char*>(const_cast<std::uint32_t*>(pixels));
      XPutImage(d, pixmap_, gc_, image, 0, 0, 0, top, static_cast<unsigned>(w), static_cast<unsigned>(rows));
      continue;
    }
    for (int y = 0; y < rows; ++y) {
      const std::uint32_t* source = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
      char* row = band.data() + static_cast<std::size_t>(y) * rowBytes;
      for (int x = 0; x < w; ++x) {
        const std::uint32_t pixel =
            argb_ ? ToPremultipliedVisualPixel(source[x], visual_.format) : ToVisualPixel(source[x], visual_.format);
        if (direct) {
          std::memcpy(row + static_cast<std::size_t>(x) * sizeof pixel, &pixel, sizeof pixel);
        } else {
          XPutPixel(image, x, y, pixel);
        }
      }
    }
    XPutImage(d, pixmap_, gc_, image, 0, 0, 0, top, static_cast<unsigned>(w), static_cast<unsigned>(rows));
  }
  image->data = nullptr;  // the band is ours, not Xlib's to free
  XDestroyImage(image);
}

bool SplashWindow::UploadScaledByServer() {
  // Only an opaque picture without a key, grown, and only while the window does not
  // draw its own fade: every other picture the program needs scaled itself (for the
  // key, the shape of its clear pixels or the blend), and a shrinking one is averaged
  // over the area each pixel covers, which the server's filters do not do.
  if (!form_.scaled || form_.keyed || picture_.hasAlpha || !form_.Grows(picture_)) return false;
  if (fade_ && fade_->Showing()) return false;
  // The picture goes up as it is, into a 24-bit pixmap (its top byte is ignored there):
  // the server needs the pixel layout the picture keeps, and 24-bit pixmaps.
  if (!IsPictureLayout(visual_.format) || (visual_.depth != kTrueColourDepth && c_.depth != kTrueColourDepth)) {
    return false;
  }
  // Only where RENDER's library is loaded does the server scale pictures.
  if (!c_.canScalePictures) return false;
  const XrenderCalls& render = *Xrender();
  ::Display* d = c_.display;
  XRenderPictFormat* targetFormat = render.XRenderFindVisualFormat(d, visual_.visual);
  XRenderPictFormat* sourceFormat = render.XRenderFindStandardFormat(d, PictStandardRGB24);
  if (targetFormat == nullptr || sourceFormat == nullptr) return false;
  const std::int32_t w = picture_.widthPx;
  const std::int32_t h = picture_.heightPx;
  XImage* image =
      XCreateImage(d, visual_.visual, kTrueColourDepth, ZPixmap, 0,
                   reinterpret_cast<char*>(const_cast<std::uint32_t*>(picture_.pixels.data())),
                   static_cast<unsigned>(w), static_cast<unsigned>(h), kImagePad, w * kBytesPerPicturePixel);
  if (image == nullptr) return false;
  if (image->bits_per_pixel != kFormat32 || image->byte_order != NativeByteOrder()) {
    image->data = nullptr;
    XDestroyImage(image);
    return false;
  }
  original_ = XCreatePixmap(d, id_, static_cast<unsigned>(w), static_cast<unsigned>(h),
                            static_cast<unsigned>(kTrueColourDepth));
  XGCValues values{};
  values.graphics_exposures = False;
  GC gc = XCreateGC(d, original_, GCGraphicsExposures, &values);
  XPutImage(d, original_, gc, image, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
  image->data = nullptr;  // the picture's pixels, not Xlib's to free
  XDestroyImage(image);
  XFreeGC(d, gc);

  // The edges padded outwards: a pixel beyond them is the edge pixel, not a clear one
  // that would darken the outermost rows. The transform maps each window pixel back
  // into the picture, and the bilinear filter mixes the four pixels around it, as
  // the program's own scaler does when it grows a picture.
  XRenderPictureAttributes attributes{};
  attributes.repeat = RepeatPad;
  scaledSource_ = render.XRenderCreatePicture(d, original_, sourceFormat, CPRepeat, &attributes);
  XTransform transform{};
  transform.matrix[0][0] = XDoubleToFixed(static_cast<double>(w) / form_.widthPx);
  transform.matrix[1][1] = XDoubleToFixed(static_cast<double>(h) / form_.heightPx);
  transform.matrix[2][2] = XDoubleToFixed(1);
  render.XRenderSetPictureTransform(d, scaledSource_, &transform);
  render.XRenderSetPictureFilter(d, scaledSource_, FilterBilinear, nullptr, 0);
  // The window's visual never changes, nor then its RENDER format: one target for
  // the window's life.
  if (windowTarget_ == None) windowTarget_ = render.XRenderCreatePicture(d, id_, targetFormat, 0, nullptr);
  // Sent now: the server has the picture by the time the window is shown.
  XFlush(d);
  return true;
}

void SplashWindow::FreeServerScaling() {
  // A RENDER picture was made only with RENDER's library loaded.
  if (scaledSource_ != None) Xrender()->XRenderFreePicture(c_.display, scaledSource_);
  if (original_ != None) XFreePixmap(c_.display, original_);
  scaledSource_ = None;
  original_ = None;
}

void SplashWindow::UpdateBackground() {
  // Where the picture covers the whole window, its pixmap is the window's background:
  // the server paints it the moment the window is mapped or exposed, with no round
  // trip to the program. Otherwise the background is the grey the picture leaves
  // uncovered, and Paint draws the picture over it. A picture the server grows into
  // the window on each exposure has no pixmap to be the background: the window has
  // none, so the server paints nothing before the picture (a grey frame first would
  // flash up at every exposure); what the screen showed there stays the few
  // milliseconds until Paint's first frame. While the window draws its own opacity
  // the blended frame is the background, and stays so.
  if (id_ == None || (fade_ && fade_->Showing())) return;
  const bool covers = form_.widthPx >= width_ && form_.heightPx >= height_;
  const bool picture = covers && pixmap_ != None;
  const bool none = covers && scaledSource_ != None;
  if (picture == pictureBackground_ && none == noBackground_) return;
  pictureBackground_ = picture;
  noBackground_ = none;
  if (picture) {
    XSetWindowBackgroundPixmap(c_.display, id_, pixmap_);
  } else if (none) {
    XSetWindowBackgroundPixmap(c_.display, id_, None);
  } else {
    XSetWindowBackground(c_.display, id_, ToVisualPixel(kBackground, visual_.format));
  }
}

void SplashWindow::Paint() {
  // The one place the window's content is drawn: the picture from the top-left
  // corner at its natural size; the server fills the rest with the grey background.
  // While the window draws its own opacity, the blended frame is its background and
  // the server repaints exposures from it: nothing to draw, nothing to blend again.
  if (id_ == None || (fade_ && fade_->Showing())) return;
  if (scaledSource_ != None) {
    // Src: the window's pixels are the picture's, opaque in a window with alpha too.
    // Sent at once: the exposure shows nothing until the server has drawn it.
    Xrender()->XRenderComposite(c_.display, PictOpSrc, scaledSource_, None, windowTarget_, 0, 0, 0, 0, 0, 0,
                                static_cast<unsigned>(form_.widthPx), static_cast<unsigned>(form_.heightPx));
    XFlush(c_.display);
    return;
  }
  if (pixmap_ == None) return;
  XCopyArea(c_.display, pixmap_, id_, gc_, 0, 0, static_cast<unsigned>(form_.widthPx),
            static_cast<unsigned>(form_.heightPx), 0, 0);
}

void SplashWindow::Resize(std::int32_t width, std::int32_t height) {
  Id();
  width_ = width;
  height_ = height;
  WriteGeometry();
  // Before the resize: the area it uncovers is painted with the background there and then.
  UpdateBackground();
  XResizeWindow(c_.display, id_, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
  ApplyShape();
  if (fade_ && !fade_->Fits(x_, y_, width_, height_)) DropFadeFrame();
}

void SplashWindow::MoveTo(std::int32_t x, std::int32_t y) {
  Id();
  x_ = x;
  y_ = y;
  WriteGeometry();
  XMoveWindow(c_.display, id_, x_, y_);
  if (fade_ && !fade_->Fits(x_, y_, width_, height_)) DropFadeFrame();
}

void SplashWindow::SetOpacity(std::uint8_t alpha) {
  Id();
  if (alpha == alpha_) return;
  alpha_ = alpha;
  // Compositing managers read _NET_WM_WINDOW_OPACITY; without the property a window
  // is opaque, so full opacity is no property rather than the largest value.
  if (alpha == kOpaque) {
    XDeleteProperty(c_.display, id_, c_.atoms.netWmWindowOpacity);
  } else {
    c_.SetCardinal(id_, c_.atoms.netWmWindowOpacity, OpacityCardinal(alpha));
  }
  // The property comes first, then the pixels: a change of level never shows on the
  // screen before the property says it.
  if (fade_) DrawOpacity();
}

void SplashWindow::DrawOpacity() {
  // Asked again on every change of level, one round trip among a hundred or so in a
  // fade: a compositing manager that starts during the fade then shows the property
  // over the plain picture, instead of fading pixels that are already faded over a
  // copy it no longer shows; one that ends hands the fade back to the copy.
  // While the server still draws the last frame, the new level only waits for it
  // (fade_frame.h): the question is left to a later level, since its round trip
  // would wait for that frame too and hold the tick back.
  if (fade_ && fade_->Busy()) {
    fade_->Show(FadeView(), kBackground, alpha_);
    return;
  }
  DrawForCompositing(c_.HasCompositingManager());
}

void SplashWindow::DropFadeFrame() {
  // The copy shows what was under the window where it first appeared; moved or
  // resized, the window would show it in the wrong place. It goes back to drawing the
  // picture plainly, and its opacity to the property alone.
  const bool showing = fade_->Showing();
  if (showing) fade_->Hide(ToVisualPixel(kBackground, visual_.format));
  fade_.reset();
  if (!onlyFadedPart_) {
    fadeCrop_.clear();
    fadeCrop_.shrink_to_fit();
  }
  UpdateBackground();
  if (showing) Paint();
}

void SplashWindow::SetColourKey(std::optional<std::uint32_t> keyRgb) {
  Id();
  if (keyRgb == key_) return;
  key_ = keyRgb;
  // Where the key decides what is seen through alpha or scaling, the pixels change
  // with it, not only the shape.
  const bool wasChanged = form_.Changed();
  // Where the form changes, the key may be made clear in the picture's own pixels.
  if (wasChanged || ShownFormOf(picture_, key_, c_.dpi).Changed()) ForgetFadeView();
  MakeForm();
  const bool redraw = wasChanged || form_.Changed();
  if (redraw) UploadPicture();
  ApplyShape();
  if (redraw && fade_ && fade_->Showing()) fade_->Show(FadeView(), kBackground, alpha_);
  if (redraw) UpdateBackground();
  if (redraw) Paint();
}

void SplashWindow::ApplyShape() {
  // The see-through colour as the window's bounding shape: every pixel of the key
  // colour is cut out, so the desktop shows through there with or without a
  // compositing manager. A picture with alpha has its fully clear pixels cut out
  // (the key among them, made clear before): they show the desktop even where no
  // compositing manager shows alpha. The mask goes over as one bitmap.
  const bool alpha = ShowsAlpha();
  if (!c_.hasShape || (!key_ && !alpha && !shaped_) || onlyFadedPart_) return;
  ::Display* d = c_.display;
  if (!key_ && !alpha) {
    RequiredXext().XShapeCombineMask(d, id_, ShapeBounding, 0, 0, None, ShapeSet);
    shaped_ = false;
    return;
  }
  const bool backgroundKept = !key_ || (*key_ & kColourBits) != kBackground;
  ShapeMask mask =
      alpha ? ShownAlphaMask(backgroundKept) : BuildColourKeyMask(picture_, width_, height_, *key_, kBackground);
  Pixmap bitmap = XCreateBitmapFromData(d, id_, reinterpret_cast<const char*>(mask.bits.data()),
                                        static_cast<unsigned>(mask.width), static_cast<unsigned>(mask.height));
  RequiredXext().XShapeCombineMask(d, id_, ShapeBounding, 0, 0, bitmap, ShapeSet);
  XFreePixmap(d, bitmap);
  shaped_ = true;
}

ShapeMask SplashWindow::ShownAlphaMask(bool backgroundKept) {
  // The shown picture's clear pixels, read a band at a time as the picture is shown.
  ShapeMask mask = EmptyMask(width_, height_);
  ShownRows shown(picture_, form_);
  std::vector<std::uint32_t> band;
  const std::int32_t bottom = std::min(form_.heightPx, height_);
  const std::int32_t bandRows = shown.BandRows(kBandBytes);
  for (std::int32_t top = 0; top < bottom; top += bandRows) {
    const std::int32_t rows = std::min(bandRows, bottom - top);
    KeepUnclearRows(mask, shown.Rows(top, rows, band), form_.widthPx, top, rows);
  }
  if (backgroundKept) KeepBeyond(mask, form_.widthPx, form_.heightPx);
  return mask;
}

void SplashWindow::SetAbove(bool above) {
  Id();
  above_ = above;
  if (!shown_) {
    // Before mapping the window is ours to describe: the manager reads the state
    // when it first manages it, so the splash appears on top at once.
    WriteState();
    return;
  }
  // Once mapped, the manager owns _NET_WM_STATE and is asked to change it.
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = id_;
  message.xclient.message_type = c_.atoms.netWmState;
  message.xclient.format = kFormat32;
  message.xclient.data.l[0] = above ? kNetWmStateAdd : kNetWmStateRemove;
  message.xclient.data.l[1] = static_cast<long>(c_.atoms.netWmStateAbove);
  message.xclient.data.l[2] = 0;
  message.xclient.data.l[3] = kSourceApplication;
  XSendEvent(c_.display, c_.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
  // With no manager nobody answers the request; the property is then still ours.
  if (!c_.HasEwmhManager()) WriteState();
}

void SplashWindow::Show() {
  Id();
  WriteState();
  WriteGeometry();
  // A window that first appears with an opacity below 255 is fading. Whether a
  // compositing manager runs is asked now, just before the window first appears:
  // with one, the opacity property is all it takes. Without one nothing on the screen
  // reads the property, so the window copies what the screen shows where it will
  // appear, while it is still unmapped, and draws each level over that copy. Its
  // first frame is in place before the map, so it never flashes up opaque. (A
  // manager that quits after a window appeared under it leaves the opacity to the
  // property: no copy of what is under the window can be taken any more.)
  // A picture with partial transparency is blended over the same copy, at every
  // level, full opacity included; a window with alpha leaves both to the manager.
  if (!shown_ && !argb_ && (alpha_ != kOpaque || ShowsAlpha()) && !c_.HasCompositingManager()) {
    bool share = MayShareFrame(false);
    if (!share && MayShareFrame(true)) {
      KeepOnlyFadedPart();
      share = onlyFadedPart_;
    }
    fade_ = std::make_unique<FadeFrame>(c_, visual_, id_, x_, y_, width_, height_, share);
    fade_->Show(FadeView(), kBackground, alpha_);
    pictureBackground_ = noBackground_ = false;
  }
  if (!shown_) PrepareForCompositingChange();
  XMapWindow(c_.display, id_);
  shown_ = true;
  const std::int64_t deadline = MonotonicNs() + kMapWaitNs;
  for (;;) {
    HandlePendingEvents();
    const std::int64_t now = MonotonicNs();
    if (mapped_ || now >= deadline) return;
    c_.WaitForEvents(deadline - now);
  }
}

bool SplashWindow::MayShareFrame(bool withoutPicture) const {
  // A frame shared with the server is one more copy of what the screen shows of the
  // window, beside the picture, its part the fade blends and the copy of the screen:
  // taken only while they all stay within 1.125 x the largest picture, which leaves
  // the rest of the cap (1.25 x + 16 MB) to the shape mask, the program's own code
  // and its buffers. The largest picture on a 4K screen goes without one.
  // Without the picture (an unscaled one, of which only the part blended is kept),
  // it is that part instead.
  const ScreenArea area = FadeArea();
  const std::int64_t frame = std::int64_t{area.width} * area.height * static_cast<std::int64_t>(sizeof(std::uint32_t));
  if (withoutPicture && form_.scaled) return false;
  const std::int64_t picture =
      withoutPicture ? 0 : static_cast<std::int64_t>(picture_.pixels.size() * sizeof(std::uint32_t));
  const std::int64_t crop = form_.scaled || withoutPicture ? frame : 0;
  return picture + crop + 2 * frame <= kMaxPictureBytes + kMaxPictureBytes / 8;
}

void SplashWindow::FinishDrawing() {
  if (fade_) fade_->Finish();
}

void SplashWindow::HandlePendingEvents() {
  while (XPending(c_.display) > 0) {
    XEvent event;
    XNextEvent(c_.display, &event);
    HandleEvent(event);
  }
}

void SplashWindow::HandleEvent(const XEvent& event) {
  if (FollowCompositing(event)) return;
  if (fade_ && fade_->HandleEvent(event)) return;
  if (id_ == None || event.xany.window != id_) return;
  switch (event.type) {
    case Expose:
      // Paint once the last of a series of exposures has come in; a picture that is
      // the background has been painted by the server already.
      if (event.xexpose.count == 0 && !pictureBackground_) Paint();
      break;
    case MapNotify:
      mapped_ = true;
      // The exposures of the map follow; a picture the server grows is drawn on
      // those alone, each frame being the server's work of a few milliseconds.
      if (!pictureBackground_ && scaledSource_ == None) Paint();
      break;
    case UnmapNotify:
      mapped_ = false;
      break;
    default:
      break;
  }
}

void SplashWindow::Destroy() {
  if (id_ == None) return;
  ::Display* d = c_.display;
  if (windowTarget_ != None) Xrender()->XRenderFreePicture(d, windowTarget_);
  windowTarget_ = None;
  // The window goes first: the server takes it off the screen at once, before it
  // spends any time on giving back the memory of a large picture's pixmaps.
  XDestroyWindow(d, id_);
  fade_.reset();
  FreeScreenShot();
  if (pixmap_ != None) XFreePixmap(d, pixmap_);
  FreeServerScaling();
  if (gc_ != nullptr) XFreeGC(d, gc_);
  if (argb_) XFreeColormap(d, visual_.colormap);
  visual_ = {c_.visual, c_.depth, c_.colormap, c_.format};
  argb_ = false;
  XFlush(d);
  id_ = None;
  pixmap_ = None;
  gc_ = nullptr;
  shown_ = mapped_ = shaped_ = pictureBackground_ = noBackground_ = false;
  alpha_ = kOpaque;
  key_.reset();
  form_ = ShownFormOf(picture_, key_, c_.dpi);
  fadeCrop_.clear();
}

Session::Session(std::unique_ptr<Connection> connection, std::string displayName, std::string whyNone)
    : connection_(std::move(connection)), displayName_(std::move(displayName)), whyNone_(std::move(whyNone)) {}

Connection& Session::Display() {
  if (!connection_) throw RuntimeError(ErrorKind::NoDisplay, "display", displayName_, whyNone_);
  return connection_->Learned();
}

SplashWindow& Session::Window() {
  Connection& connection = Display();
  if (!window_) window_ = std::make_unique<SplashWindow>(connection);
  windowCreated_ = true;
  return *window_;
}

}  // namespace intro::x11
