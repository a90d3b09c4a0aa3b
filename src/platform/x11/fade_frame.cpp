// The program's own opacity on a screen without a compositing manager: the screen
// copied once under the window, each level blended band by band into a client-side
// image and sent into a window-sized pixmap that is the window's background.
#include "platform/x11/fade_frame.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/x11/blend.h"
#include "platform/x11/pixel_format.h"

namespace intro::x11 {

namespace {

constexpr int kImagePad = 32;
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

}  // namespace

FadeFrame::FadeFrame(Connection& connection, const WindowVisual& visual, Window window, std::int32_t x, std::int32_t y,
                     std::int32_t width, std::int32_t height, Drawable shot)
    : c_(connection),
      visual_(visual),
      window_(window),
      x_(x),
      y_(y),
      width_(std::max(width, 1)),
      height_(std::max(height, 1)) {
  ::Display* d = c_.display;
  under_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
  CopyScreen(shot);

  pixmap_ = XCreatePixmap(d, window_, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                          static_cast<unsigned>(visual_.depth));
  XGCValues values{};
  values.graphics_exposures = False;
  gc_ = XCreateGC(d, pixmap_, GCGraphicsExposures, &values);
  bandRows_ = std::min(BandRows(width_), height_);
  band_ = XCreateImage(d, visual_.visual, static_cast<unsigned>(visual_.depth), ZPixmap, 0, nullptr,
                       static_cast<unsigned>(width_), static_cast<unsigned>(bandRows_), kImagePad, 0);
  if (band_ == nullptr) return;
  const std::size_t bandPixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(bandRows_);
  blended_.resize(bandPixels);
  direct_ = IsRgbWords(*band_, visual_.format.redMask, visual_.format.greenMask, visual_.format.blueMask) &&
            static_cast<std::size_t>(band_->bytes_per_line) == static_cast<std::size_t>(width_) * sizeof(std::uint32_t);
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
  // Only the part of the window's rectangle on the screen can be read; the rest of
  // the copy stays black.
  ::Display* d = c_.display;
  const std::int32_t left = std::max(x_, 0);
  const std::int32_t top = std::max(y_, 0);
  const std::int32_t right = std::min(x_ + width_, DisplayWidth(d, c_.screen));
  const std::int32_t bottom = std::min(y_ + height_, DisplayHeight(d, c_.screen));
  if (right <= left || bottom <= top) return;
  const auto columns = static_cast<std::size_t>(right - left);
  // The root window's image is what the screen shows there, every window on it included.
  // A shot holds the rectangle from its own corner.
  XImage* image = shot != None ? XGetImage(d, shot, left - x_, top - y_, static_cast<unsigned>(columns),
                                           static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap)
                               : XGetImage(d, c_.root, left, top, static_cast<unsigned>(columns),
                                           static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
  if (image == nullptr) return;
  // The root's pixels are read through its visual's channel masks; a root that has
  // none (a palette screen) leaves the copy black.
  const Visual* rootVisual = DefaultVisual(d, c_.screen);
  if (rootVisual->c_class == TrueColor) {
    const VisualFormat format{static_cast<std::uint32_t>(rootVisual->red_mask),
                              static_cast<std::uint32_t>(rootVisual->green_mask),
                              static_cast<std::uint32_t>(rootVisual->blue_mask), image->depth};
    const bool direct = IsRgbWords(*image, format.redMask, format.greenMask, format.blueMask);
    for (std::int32_t y = top; y < bottom; ++y) {
      std::uint32_t* row = under_.data() + static_cast<std::size_t>(y - y_) * static_cast<std::size_t>(width_) +
                           static_cast<std::size_t>(left - x_);
      const int imageY = y - top;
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
  }
  XDestroyImage(image);
}

void FadeFrame::Show(const Picture& picture, std::uint32_t backgroundRgb, std::uint8_t level) {
  if (band_ == nullptr || pixmap_ == None) return;
  for (std::int32_t top = 0; top < height_; top += bandRows_) {
    const std::int32_t rows = std::min(bandRows_, height_ - top);
    BlendRows(picture, backgroundRgb, under_.data(), width_, top, rows, level, blended_.data());
    SendBand(top, rows);
  }
  // Set again after every change: the server may have kept a copy of the pixmap's
  // earlier content. Clearing paints the whole window from it in one request.
  XSetWindowBackgroundPixmap(c_.display, window_, pixmap_);
  XClearWindow(c_.display, window_);
  showing_ = true;
}

void FadeFrame::SendBand(std::int32_t top, std::int32_t rows) {
  const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(rows);
  if (direct_) {
    if (unusedBits_ != 0) {
      for (std::size_t i = 0; i < count; ++i) blended_[i] |= unusedBits_;
    }
  } else {
    for (std::int32_t y = 0; y < rows; ++y) {
      for (std::int32_t x = 0; x < width_; ++x) {
        const std::uint32_t rgb =
            blended_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
        XPutPixel(band_, x, y, ToVisualPixel(rgb, visual_.format));
      }
    }
  }
  XPutImage(c_.display, pixmap_, gc_, band_, 0, 0, 0, top, static_cast<unsigned>(width_), static_cast<unsigned>(rows));
}

void FadeFrame::Hide(unsigned long backgroundPixel) {
  XSetWindowBackground(c_.display, window_, backgroundPixel);
  XClearWindow(c_.display, window_);
  showing_ = false;
}

}  // namespace intro::x11
