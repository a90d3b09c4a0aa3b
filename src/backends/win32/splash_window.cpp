// The splash window's class, creation, painting and teardown. Raymond Chen's
// scratch-program shape: one handler per message, everything else to DefWindowProc.
#include "backends/win32/win32_headers.h"
// (win32_headers.h first: see there.)
#include <utility>

#include "backends/win32/splash_window.h"
#include "platform/errors.h"

namespace intro::win32 {

namespace {
constexpr const char* kClassName = "IntroSplashWindow";
// The design's background: light grey, shown wherever the picture does not reach.
constexpr BYTE kGrey = 192;
constexpr WORD kPlanes = 1;
constexpr WORD kBitsPerPixel = 32;  // one premultiplied 0xAARRGGBB word a pixel

// No title bar, no frame: a splash shows nothing but its picture. The system menu,
// which a window without a caption never shows, makes Wine hand the window to the
// window manager although it is never activated: only a managed window is kept above
// the others and out of the taskbar by it (an unmanaged one would be covered by the
// next window the user raises).
constexpr DWORD kStyle = WS_POPUP | WS_SYSMENU;
// A tool window gets no taskbar button, which a splash must not have; a window that
// cannot be activated never takes the keyboard from the user's own window, whether it
// is shown, raised or clicked (Wine then refuses the window manager's offers of the
// focus, WM_TAKE_FOCUS, for it).
constexpr DWORD kExStyle = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
// Resizing and moving never change the stacking order or take the focus: the
// stacking is the program's own business (SetWindowPos with HWND_TOPMOST), and a
// splash must not steal the keyboard from what the user is doing.
constexpr UINT kPlaceFlags = SWP_NOZORDER | SWP_NOACTIVATE;

// The screen: every monitor's pixels, the rectangle that holds them all.
RECT ScreenRect() {
  RECT screen{::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0};
  int width = ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
  int height = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (width <= 0 || height <= 0) {
    // A system without the virtual screen's metrics has one monitor.
    screen = RECT{0, 0, 0, 0};
    width = ::GetSystemMetrics(SM_CXSCREEN);
    height = ::GetSystemMetrics(SM_CYSCREEN);
  }
  screen.right = screen.left + width;
  screen.bottom = screen.top + height;
  return screen;
}
}  // namespace

SplashWindow::SplashWindow(std::string title, PixelSize designSize)
    : title_(std::move(title)), size_(designSize), instance_(::GetModuleHandleA(nullptr)) {}

SplashWindow::~SplashWindow() {
  Destroy();
  ReleasePicture();
  if (windowClass_ != 0) ::UnregisterClassA(kClassName, instance_);
  if (background_ != nullptr) ::DeleteObject(background_);
}

HWND SplashWindow::Handle() {
  if (!created_) Create();
  return hwnd_;
}

void SplashWindow::Create() {
  created_ = true;
  background_ = ::CreateSolidBrush(RGB(kGrey, kGrey, kGrey));
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &SplashWindow::Procedure;
  windowClass.hInstance = instance_;
  windowClass.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = background_;
  windowClass.lpszClassName = kClassName;
  windowClass_ = ::RegisterClassExA(&windowClass);
  // Created hidden: Load sizes, places and layers it first, and the runtime shows it
  // when Load has returned. Made where and as big as it was asked to be until now,
  // which spares a round of moves under systems that pass each one on (Wine's X11).
  const DWORD exStyle = kExStyle | (perPixelAlpha_ ? intro::WS_EX_LAYERED : 0);
  const RECT shown = ShownRect();
  hwnd_ = ::CreateWindowExA(exStyle, kClassName, title_.c_str(), kStyle, shown.left, shown.top,
                            shown.right - shown.left, shown.bottom - shown.top, nullptr, nullptr, instance_, this);
  if (hwnd_ == nullptr) {
    throw RuntimeError(ErrorKind::PlatformFailure, "The splash window", "cannot be created",
                       "Windows error " + std::to_string(::GetLastError()));
  }
}

LRESULT CALLBACK SplashWindow::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    // Ties the window to its object, so the handlers below can reach it.
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<SplashWindow*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcA(hwnd, message, wParam, lParam);

  switch (message) {
    case WM_PAINT:
      // The picture from the top-left corner at its natural size; the class's grey
      // brush has already filled the rest.
      self->Paint();
      return 0;
    case WM_MOUSEACTIVATE:
      // A click on the splash leaves the active window as it is.
      return MA_NOACTIVATE;
    case WM_NCDESTROY:
      // Gone, whoever destroyed it: the event loop ends when it sees this.
      self->hwnd_ = nullptr;
      ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  // Clicks and keys do nothing: the splash takes no input.
  return ::DefWindowProcA(hwnd, message, wParam, lParam);
}

void SplashWindow::Paint() {
  PAINTSTRUCT paint;
  const HDC dc = ::BeginPaint(hwnd_, &paint);
  if (dc != nullptr && pictureShown_ && pictureDc_ != nullptr && !perPixelAlpha_) {
    // The bitmap's pixels where they fall in the window Windows has: where they end,
    // the grey background stays.
    const POINT source = BitmapSource();
    ::BitBlt(dc, -source.x, -source.y, pictureSize_.cx, pictureSize_.cy, pictureDc_, 0, 0, SRCCOPY);
  }
  ::EndPaint(hwnd_, &paint);
}

std::uint32_t* SplashWindow::MakePictureBitmap(PixelSize size) { return MakePictureBitmap(size, POINT{0, 0}); }

std::uint32_t* SplashWindow::MakePictureBitmap(PixelSize size, POINT origin) {
  ReleasePicture();
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size.cx;
  info.bmiHeader.biHeight = -size.cy;  // negative: rows top to bottom, as pictures are written
  info.bmiHeader.biPlanes = kPlanes;
  info.bmiHeader.biBitCount = kBitsPerPixel;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  pictureBitmap_ = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (pictureBitmap_ == nullptr || bits == nullptr) {
    ReleasePicture();
    return nullptr;
  }
  // 0xAARRGGBB in memory is blue, green, red, alpha: the layout of a 32-bit DIB.
  pictureBits_ = static_cast<std::uint32_t*>(bits);
  pictureSize_ = size;
  pictureOrigin_ = origin;
  return pictureBits_;
}

bool SplashWindow::SelectPictureBitmap() {
  if (pictureBitmap_ == nullptr) return false;
  if (pictureDc_ != nullptr) return true;
  pictureDc_ = ::CreateCompatibleDC(nullptr);
  if (pictureDc_ == nullptr) {
    ReleasePicture();
    return false;
  }
  dcOriginalBitmap_ = ::SelectObject(pictureDc_, pictureBitmap_);
  return true;
}

void SplashWindow::ShowPicture(bool perPixelAlpha) {
  pictureShown_ = pictureDc_ != nullptr || bitmapAwaited_;
  if (perPixelAlpha && pictureShown_ && !perPixelAlpha_) {
    perPixelAlpha_ = true;
    // Layered from the start, also in plain mode, where the program itself never
    // makes it so: only a layered window shows what is under its transparent pixels.
    // A window not made yet is made layered.
    if (hwnd_ != nullptr) {
      const LONG style = ::GetWindowLongA(hwnd_, intro::GWL_EXSTYLE);
      ::SetWindowLongA(hwnd_, intro::GWL_EXSTYLE, style | intro::WS_EX_LAYERED);
      UpdateLayered();
    }
  }
  if (hwnd_ != nullptr && !perPixelAlpha_) ::InvalidateRect(hwnd_, nullptr, TRUE);
}

bool SplashWindow::SetLevel(BYTE level) {
  level_ = level;
  return Refresh();
}

bool SplashWindow::Refresh() { return perPixelAlpha_ && UpdateLayered(); }

bool SplashWindow::UpdateLayered() {
  if (hwnd_ == nullptr || pictureDc_ == nullptr) return false;
  // Until it is shown the pixels stay with the program: Show layers the window from
  // them first, at the place and size it has by then.
  if (!shown_) return true;
  // The window keeps its place and the size Windows has of it: what the screen shows.
  const RECT shown = ShownRect();
  POINT sourceCorner = BitmapSource();
  SIZE size{shown.right - shown.left, shown.bottom - shown.top};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, level_, AC_SRC_ALPHA};
  return ::UpdateLayeredWindow(hwnd_, nullptr, nullptr, &size, pictureDc_, &sourceCorner, 0, &blend, ULW_ALPHA) != 0;
}

void SplashWindow::ReleasePicture() {
  if (pictureDc_ != nullptr) {
    ::SelectObject(pictureDc_, dcOriginalBitmap_);
    ::DeleteDC(pictureDc_);
    pictureDc_ = nullptr;
  }
  if (pictureBitmap_ != nullptr) {
    ::DeleteObject(pictureBitmap_);
    pictureBitmap_ = nullptr;
  }
  pictureBits_ = nullptr;
  pictureSize_ = {0, 0};
  pictureOrigin_ = {0, 0};
  pictureShown_ = false;
}

RECT SplashWindow::ShownRect() const {
  const RECT screen = ScreenRect();
  const RECT window{place_.x, place_.y, place_.x + size_.cx, place_.y + size_.cy};
  RECT shown{};
  if (::IntersectRect(&shown, &screen, &window) == 0) {
    // None of it on screen: Windows gets its corner pixel, which shows nothing either.
    return RECT{place_.x, place_.y, place_.x + 1, place_.y + 1};
  }
  return shown;
}

PixelRect SplashWindow::ShownPart() const {
  const RECT shown = ShownRect();
  return {shown.left - place_.x, shown.top - place_.y, shown.right - shown.left, shown.bottom - shown.top};
}

POINT SplashWindow::BitmapSource() const {
  const PixelRect part = ShownPart();
  return {part.x - pictureOrigin_.x, part.y - pictureOrigin_.y};
}

void SplashWindow::Place() {
  if (hwnd_ == nullptr) return;
  const RECT shown = ShownRect();
  ::SetWindowPos(hwnd_, nullptr, shown.left, shown.top, shown.right - shown.left, shown.bottom - shown.top,
                 kPlaceFlags);
  if (perPixelAlpha_) UpdateLayered();
}

PixelSize SplashWindow::Size() {
  // The program's size, not the part of it Windows has.
  if (created_ && hwnd_ == nullptr) return {0, 0};
  return size_;
}

void SplashWindow::Resize(PixelSize size) {
  size_ = size;
  Place();
}

void SplashWindow::MoveTo(int x, int y) {
  place_ = {x, y};
  Place();
}

void SplashWindow::Show() {
  // Shown without taking the focus: the splash takes no input.
  if (Handle() == nullptr) return;
  // A layered window made from its pixels has them from before it appears.
  shown_ = true;
  if (perPixelAlpha_) UpdateLayered();
  ::ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  ::UpdateWindow(hwnd_);
}

void SplashWindow::Destroy() {
  if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
}

}  // namespace intro::win32
