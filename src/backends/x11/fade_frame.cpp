// The program's own opacity on a screen without a compositing manager: the screen
// copied once under the part of the window the screen shows, each level blended into
// a client-side image and sent into a pixmap of that part's size that is the window's
// background. Nothing the screen does not show is copied, blended or sent, so a window
// larger than the screen costs no more than the screen does. On a local server the
// image is shared memory, blended whole on a few threads and copied by the server with
// no trip through the connection; a level set while the server still copies the last
// one waits for it, so the ticks keep their pace however slowly the server draws.
// Elsewhere the image goes band by band through the connection.
#include "backends/x11/fade_frame.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "pixels/blend.h"
#include "pixels/pixel_format.h"

namespace intro::x11 {

// The portable pixel work this backend shows its window with.
using namespace pixels;

namespace {

constexpr int kImagePad = 32;
constexpr int kTrueColourDepth = 24;
// How long Finish waits for the server to be done with the shared frame.
constexpr std::int64_t kFinishWaitNs = std::int64_t{1000} * 1000 * 1000;
constexpr int kWordBits = 32;
constexpr std::uint32_t kRedMask = 0xFF0000;
constexpr std::uint32_t kGreenMask = 0x00FF00;
constexpr std::uint32_t kBlueMask = 0x0000FF;
constexpr std::uint32_t kColourBits = kRedMask | kGreenMask | kBlueMask;

int NativeByteOrder() { return std::endian::native == std::endian::little ? LSBFirst : MSBFirst; }

// An image whose every pixel is one 32-bit word laid out as 0x00RRGGBB in our own
// byte order, rows without padding: its rows can be copied to or from ours as they are.
bool IsRgbWords(const XImage& image, std::uint32_t redMask, std::uint32_t greenMask, std::uint32_t blueMask) {
  return image.bits_per_pixel == kWordBits && image.byte_order == NativeByteOrder() && redMask == kRedMask &&
         greenMask == kGreenMask && blueMask == kBlueMask;
}

// The screen is read in bands of about this many bytes, so its copy is never held twice.
constexpr std::size_t kCopyBandBytes = std::size_t{1024} * 1024;

// a mod b for any a and a positive b: where a window column falls in the tile.
std::int32_t Wrap(std::int32_t a, std::int32_t b) { return ((a % b) + b) % b; }

}  // namespace

ScreenArea VisibleArea(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                       std::int32_t screenWidth, std::int32_t screenHeight) {
  const std::int32_t left = std::max(x, 0);
  const std::int32_t top = std::max(y, 0);
  const std::int32_t right = std::min(x + std::max(width, 1), screenWidth);
  const std::int32_t bottom = std::min(y + std::max(height, 1), screenHeight);
  // A window wholly off the screen shows nothing: one pixel stands for it.
  if (right <= left || bottom <= top) return {0, 0, 1, 1};
  return {left - x, top - y, right - left, bottom - top};
}

FadeFrame::FadeFrame(Connection& connection, const WindowVisual& visual, Window window, std::int32_t x, std::int32_t y,
                     std::int32_t width, std::int32_t height, bool mayShare, Drawable shot)
    : c_(connection),
      visual_(visual),
      window_(window),
      x_(x),
      y_(y),
      width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      area_(VisibleArea(x_, y_, width_, height_, DisplayWidth(connection.display, connection.screen),
                        DisplayHeight(connection.display, connection.screen))),
      tileLeft_(Wrap(area_.left, area_.width)),
      tileTop_(Wrap(area_.top, area_.height)) {
  ::Display* d = c_.display;
  under_.assign(static_cast<std::size_t>(area_.width) * static_cast<std::size_t>(area_.height), 0);
  CopyScreen(shot);
  // Shared only where the frame's words are the visual's pixels as they are: 0x00RRGGBB
  // on a 24-bit visual, which needs no bits set beside the blend.
  if (mayShare && visual_.depth == kTrueColourDepth && visual_.format.redMask == kRedMask &&
      visual_.format.greenMask == kGreenMask && visual_.format.blueMask == kBlueMask) {
    shared_ = SharedFrame::Make(c_, area_.width, area_.height, visual_.depth);
  }

  pixmap_ = XCreatePixmap(d, window_, static_cast<unsigned>(area_.width), static_cast<unsigned>(area_.height),
                          static_cast<unsigned>(visual_.depth));
  XGCValues values{};
  values.graphics_exposures = False;
  gc_ = XCreateGC(d, pixmap_, GCGraphicsExposures, &values);
  if (shared_) return;
  bandRows_ = std::min(BandRows(area_.width), area_.height);
  band_ = XCreateImage(d, visual_.visual, static_cast<unsigned>(visual_.depth), ZPixmap, 0, nullptr,
                       static_cast<unsigned>(area_.width), static_cast<unsigned>(bandRows_), kImagePad, 0);
  if (band_ == nullptr) return;
  const std::size_t bandPixels = static_cast<std::size_t>(area_.width) * static_cast<std::size_t>(bandRows_);
  blended_.resize(bandPixels);
  direct_ =
      IsRgbWords(*band_, visual_.format.redMask, visual_.format.greenMask, visual_.format.blueMask) &&
      static_cast<std::size_t>(band_->bytes_per_line) == static_cast<std::size_t>(area_.width) * sizeof(std::uint32_t);
  // Black in the visual's layout is exactly the bits no channel uses (the alpha of a
  // 32-bit visual): set in every pixel, so the window stays opaque.
  unusedBits_ = ToVisualPixel(0, visual_.format);
  if (direct_) {
    band_->data = reinterpret_cast<char*>(blended_.data());
  } else {
    converted_.resize(static_cast<std::size_t>(band_->bytes_per_line) * static_cast<std::size_t>(bandRows_));
    band_->data = converted_.data();
  }
}

FadeFrame::~FadeFrame() {
  ::Display* d = c_.display;
  if (band_ != nullptr) {
    band_->data = nullptr;  // the buffer is ours, not Xlib's to free
    XDestroyImage(band_);
  }
  if (gc_ != nullptr) XFreeGC(d, gc_);
  // The window may keep using it as its background; the server frees it after.
  if (pixmap_ != None) XFreePixmap(d, pixmap_);
}

bool FadeFrame::Fits(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) const {
  return x == x_ && y == y_ && width == width_ && height == height_;
}

void FadeFrame::CopyScreen(Drawable shot) {
  // Only the part of the window's rectangle on the screen is read, a band of rows at
  // a time; a window wholly off the screen keeps a black pixel.
  ::Display* d = c_.display;
  const std::int32_t left = x_ + area_.left;
  const std::int32_t top = y_ + area_.top;
  if (left < 0 || top < 0 || left + area_.width > DisplayWidth(d, c_.screen) ||
      top + area_.height > DisplayHeight(d, c_.screen)) {
    return;
  }
  // The root's pixels are read through its visual's channel masks; a root that has
  // none (a palette screen) leaves the copy black.
  const Visual* rootVisual = DefaultVisual(d, c_.screen);
  if (rootVisual->c_class != TrueColor) return;
  const auto columns = static_cast<std::size_t>(area_.width);
  const std::int32_t bandRows =
      static_cast<std::int32_t>(std::max<std::size_t>(kCopyBandBytes / (columns * sizeof(std::uint32_t)), 1));
  for (std::int32_t first = 0; first < area_.height; first += bandRows) {
    const std::int32_t rows = std::min(bandRows, area_.height - first);
    // The root window's image is what the screen shows there, every window on it included.
    // A shot holds the window's rectangle from its own corner.
    XImage* image = shot != None ? XGetImage(d, shot, area_.left, area_.top + first, static_cast<unsigned>(columns),
                                             static_cast<unsigned>(rows), AllPlanes, ZPixmap)
                                 : XGetImage(d, c_.root, left, top + first, static_cast<unsigned>(columns),
                                             static_cast<unsigned>(rows), AllPlanes, ZPixmap);
    if (image == nullptr) return;
    const VisualFormat format{static_cast<std::uint32_t>(rootVisual->red_mask),
                              static_cast<std::uint32_t>(rootVisual->green_mask),
                              static_cast<std::uint32_t>(rootVisual->blue_mask), image->depth};
    const bool direct = IsRgbWords(*image, format.redMask, format.greenMask, format.blueMask);
    for (std::int32_t imageY = 0; imageY < rows; ++imageY) {
      std::uint32_t* row = under_.data() + static_cast<std::size_t>(first + imageY) * columns;
      if (direct) {
        std::memcpy(row, image->data + static_cast<std::ptrdiff_t>(imageY) * image->bytes_per_line,
                    columns * sizeof(std::uint32_t));
        for (std::size_t x = 0; x < columns; ++x) row[x] &= kColourBits;
      } else {
        for (std::size_t x = 0; x < columns; ++x) {
          const auto pixel = static_cast<std::uint32_t>(XGetPixel(image, static_cast<int>(x), imageY));
          row[x] = FromVisualPixel(pixel, format);
        }
      }
    }
    XDestroyImage(image);
  }
}

void FadeFrame::Show(const WindowPixels& over, std::uint32_t backgroundRgb, std::uint8_t level) {
  if (shared_) {
    if (inFlight_) {
      waiting_ = Waiting{over, backgroundRgb, level};
      return;
    }
    DrawShared(over, backgroundRgb, level);
    return;
  }
  if (band_ == nullptr || pixmap_ == None) return;
  for (std::int32_t first = 0; first < area_.height; first += bandRows_) {
    const std::int32_t rows = std::min(bandRows_, area_.height - first);
    BlendArea(over, backgroundRgb, under_.data(), area_.top, area_.left, area_.width, area_.top + first, rows, level,
              blended_.data());
    SendBand(first, rows);
  }
  // Set again after every change: the server may have kept a copy of the pixmap's
  // earlier content. Clearing paints the whole window from it in one request.
  XSetWindowBackgroundPixmap(c_.display, window_, pixmap_);
  XClearWindow(c_.display, window_);
  showing_ = true;
}

void FadeFrame::SendBand(std::int32_t first, std::int32_t rows) {
  const std::size_t count = static_cast<std::size_t>(area_.width) * static_cast<std::size_t>(rows);
  if (direct_) {
    if (unusedBits_ != 0) {
      for (std::size_t i = 0; i < count; ++i) blended_[i] |= unusedBits_;
    }
  } else {
    for (std::int32_t y = 0; y < rows; ++y) {
      for (std::int32_t x = 0; x < area_.width; ++x) {
        const std::uint32_t rgb =
            blended_[static_cast<std::size_t>(y) * static_cast<std::size_t>(area_.width) + static_cast<std::size_t>(x)];
        XPutPixel(band_, x, y, ToVisualPixel(rgb, visual_.format));
      }
    }
  }
  // The pixmap tiles the window from the window's own corner, one tile the size of
  // the area the screen shows: each pixel of the area goes where the tiling puts it,
  // which is the area turned round by its offset in the window (no turn at all when
  // the whole window is on the screen). At most two pieces across and two down.
  const std::int32_t acrossFirst = area_.width - tileLeft_;  // columns before the turn
  for (std::int32_t y = 0; y < rows;) {
    const std::int32_t destY = (tileTop_ + first + y) % area_.height;
    const std::int32_t pieceRows = std::min(rows - y, area_.height - destY);
    PutPiece(0, y, std::min(acrossFirst, area_.width), pieceRows, tileLeft_, destY);
    if (acrossFirst < area_.width) PutPiece(acrossFirst, y, area_.width - acrossFirst, pieceRows, 0, destY);
    y += pieceRows;
  }
}

void FadeFrame::PutPiece(std::int32_t fromX, std::int32_t fromY, std::int32_t width, std::int32_t height,
                         std::int32_t toX, std::int32_t toY) {
  if (width <= 0 || height <= 0) return;
  XPutImage(c_.display, pixmap_, gc_, band_, fromX, fromY, toX, toY, static_cast<unsigned>(width),
            static_cast<unsigned>(height));
}

void FadeFrame::DrawShared(const WindowPixels& over, std::uint32_t backgroundRgb, std::uint8_t level) {
  // The whole area is blended into the shared image, then copied by the server into
  // the window's background tile, turned round as SendBand turns it. Only the last
  // copy is answered: the server handles them in order.
  const auto stride = static_cast<std::size_t>(area_.width);
  BlendAreaOnThreads(over, backgroundRgb, under_.data(), stride, area_.top, area_.left, area_.width, area_.top,
                     area_.height, level, shared_->Pixels(), shared_->Stride());
  const std::int32_t acrossFirst = area_.width - tileLeft_;
  const std::int32_t downFirst = area_.height - tileTop_;
  struct Piece {
    std::int32_t fromX, fromY, toX, toY, width, height;
  };
  const Piece pieces[] = {{0, 0, tileLeft_, tileTop_, acrossFirst, downFirst},
                          {acrossFirst, 0, 0, tileTop_, tileLeft_, downFirst},
                          {0, downFirst, tileLeft_, 0, acrossFirst, tileTop_},
                          {acrossFirst, downFirst, 0, 0, tileLeft_, tileTop_}};
  const Piece* last = nullptr;
  for (const Piece& piece : pieces) {
    if (piece.width > 0 && piece.height > 0) last = &piece;
  }
  for (const Piece& piece : pieces) {
    shared_->Put(pixmap_, gc_, piece.fromX, piece.fromY, piece.toX, piece.toY, piece.width, piece.height,
                 &piece == last);
  }
  // Set again after every change, as Show does.
  XSetWindowBackgroundPixmap(c_.display, window_, pixmap_);
  XClearWindow(c_.display, window_);
  XFlush(c_.display);
  inFlight_ = last != nullptr;
  showing_ = true;
}

bool FadeFrame::HandleEvent(const XEvent& event) {
  if (!shared_ || !shared_->IsCompletion(event)) return false;
  inFlight_ = false;
  if (waiting_) {
    const Waiting next = *waiting_;
    waiting_.reset();
    DrawShared(next.over, next.backgroundRgb, next.level);
  }
  return true;
}

void FadeFrame::Finish() {
  if (!shared_ || !waiting_) return;
  ::Display* d = c_.display;
  const std::int64_t deadline = MonotonicNs() + kFinishWaitNs;
  while (inFlight_) {
    XEvent event;
    // Only the answer is taken from the queue; every other event stays for the runtime.
    const auto isAnswer = [](::Display*, XEvent* e, XPointer self) -> Bool {
      return reinterpret_cast<const FadeFrame*>(self)->shared_->IsCompletion(*e) ? True : False;
    };
    if (XCheckIfEvent(d, &event, isAnswer, reinterpret_cast<XPointer>(this)) != False) {
      HandleEvent(event);
      return;
    }
    const std::int64_t now = MonotonicNs();
    if (now >= deadline) break;
    c_.WaitForEvents(deadline - now);
    XEventsQueued(d, QueuedAfterReading);
  }
  // A server that has not answered in that time is not waited for any longer.
  inFlight_ = false;
  const Waiting next = *waiting_;
  waiting_.reset();
  DrawShared(next.over, next.backgroundRgb, next.level);
}

void FadeFrame::Hide(unsigned long backgroundPixel) {
  waiting_.reset();
  XSetWindowBackground(c_.display, window_, backgroundPixel);
  XClearWindow(c_.display, window_);
  showing_ = false;
}

}  // namespace intro::x11
