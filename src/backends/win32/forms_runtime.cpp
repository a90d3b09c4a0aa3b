// The forms runtime over Win32. Units: the program speaks twips (1/1440 inch) for
// the window and the screen; Windows speaks pixels; the screen's DPI converts.
#include "backends/win32/win32_headers.h"
// (win32_headers.h first: see there.)
#include <algorithm>
#include <cmath>
#include <vector>

#include "backends/win32/app_facts.h"
#include "backends/win32/files.h"
#include "backends/win32/forms_runtime.h"
#include "backends/win32/splash_window.h"
#include "backends/win32/tick_schedule.h"
#include "backends/win32/tick_waiter.h"
#include "backends/win32/unicode_text.h"
#include "platform/errors.h"
#include "rules/form_design.h"
#include "rules/hidpi.h"
#include "rules/picture_limits.h"
#include "rules/units.h"

namespace intro::win32 {

namespace {
constexpr double kTwipsPerInch = 1440.0;
constexpr int kDefaultDpi = 96;
constexpr char kPathSeparator = '\\';
constexpr char kDefaultDecimal = '.';
constexpr std::size_t kFirstPathBuffer = MAX_PATH;
// A message box as the forms runtime shows one: OK only, no icon; modal for the
// whole program, which may have no window yet; brought to the front, since the
// program was started from somewhere else and the user must see it.
constexpr UINT kMessageBoxFlags = MB_OK | MB_SETFOREGROUND | MB_TASKMODAL;
// Pictures up to a 4K screen's pixels are rendered whole while the screen is still
// being read; a larger one waits for the screen, which may show only part of it.
constexpr std::int64_t kLargestEarlyRender = std::int64_t{3840} * 2160;
constexpr int kBytesPerPixel = 4;

// The program's own path, in full Unicode (as UTF-8, as every name inside the program).
std::string ModulePath() {
  std::vector<wchar_t> buffer(kFirstPathBuffer);
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return Utf8FromWide(std::wstring_view(buffer.data(), length));
    buffer.resize(buffer.size() * 2);  // cut short: try again with room to spare
  }
}

// The resolution of the monitor the splash is centred on, the primary one, in dots
// per inch. The manifest declares the program per-monitor DPI-aware, so this is the
// monitor's real resolution, not the 96 Windows pretends to programs that are not.
// GetDpiForMonitor (Windows 8.1 on) is looked up, not imported, so the program still
// starts on older systems, which have one resolution for every monitor.
void MonitorDpi(double& x, double& y) {
  using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI: the resolution the user chose
  UINT monitorX = 0;
  UINT monitorY = 0;
  if (const HMODULE shcore = ::LoadLibraryA("shcore.dll")) {
    const FARPROC found = ::GetProcAddress(shcore, "GetDpiForMonitor");
    // The primary monitor is the one that holds the desktop's origin.
    const HMONITOR primary = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    if (found != nullptr && primary != nullptr) {
      const auto getDpi = reinterpret_cast<GetDpiForMonitorFunction>(reinterpret_cast<void (*)()>(found));
      if (FAILED(getDpi(primary, kEffectiveDpi, &monitorX, &monitorY))) monitorX = monitorY = 0;
    }
    // Kept loaded for the rest of the run: freeing it only has it loaded again later.
  }
  if (monitorX > 0 && monitorY > 0) {
    x = monitorX;
    y = monitorY;
    return;
  }
  const HDC screen = ::GetDC(nullptr);
  const int dpiX = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
  const int dpiY = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  x = dpiX > 0 ? dpiX : kDefaultDpi;
  y = dpiY > 0 ? dpiY : kDefaultDpi;
}

// A file, not a folder, is there.
bool IsFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(WideFromUtf8(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// COLORREF (0x00BBGGRR) as a picture's 0x00RRGGBB.
std::uint32_t PictureColour(COLORREF colour) {
  return (std::uint32_t{GetRValue(colour)} << 16) | (std::uint32_t{GetGValue(colour)} << 8) | GetBValue(colour);
}

bool SameProgId(const std::string& a, const std::string& b) {
  // ProgIDs are looked up without regard to letter case, as COM's registry does.
  return a.size() == b.size() &&
         ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

bool DispatchWaitingMessages() {
  MSG message;
  while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
    if (message.message == WM_QUIT) return false;
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
  return true;
}
}  // namespace

Win32Runtime::Win32Runtime() {
  // First, so the screen is read while the settings and the picture are.
  StartScreenRead();
  const ModuleName module = SplitModulePath(ModulePath());
  appPath_ = module.folder;
  exeName_ = module.name;
  const wchar_t* commandLine = ::GetCommandLineW();
  command_ = CommandText(commandLine != nullptr ? Utf8FromWide(commandLine) : "");
  // The window's title is never shown (it has no title bar); it names the window to
  // the task list and to tools that look for it. Its size at design comes with the
  // screen's resolution, on first need (Window).
  window_ = std::make_unique<SplashWindow>(exeName_, PixelSize{0, 0});
}

// A run that ends before it needed the screen still waits for its reading to end.
Win32Runtime::~Win32Runtime() { AwaitScreen(); }

// The screen's resolution is the first thing that needs the desktop, which under Wine
// is another process started on a program's first need of it: a good part of the
// start-up. Read on a thread of its own, the desktop comes up while this thread reads
// the settings and decodes the picture, which need nothing of it.
void Win32Runtime::StartScreenRead() {
  screenReader_ = ::CreateThread(nullptr, 0, &ReadScreen, this, 0, nullptr);
  // Without a thread, read here and now.
  if (screenReader_ == nullptr) MonitorDpi(dpiX_, dpiY_);
}

DWORD WINAPI Win32Runtime::ReadScreen(void* runtime) {
  auto* self = static_cast<Win32Runtime*>(runtime);
  MonitorDpi(self->dpiX_, self->dpiY_);
  return 0;
}

void Win32Runtime::AwaitScreen() {
  if (screenReader_ == nullptr) return;
  ::WaitForSingleObject(screenReader_, INFINITE);
  ::CloseHandle(screenReader_);
  screenReader_ = nullptr;
}

SplashWindow& Win32Runtime::Window() {
  if (!designSized_) {
    designSized_ = true;
    window_->Resize({ToPixelsX(kDesignWidthTwips), ToPixelsY(kDesignHeightTwips)});
  }
  return *window_;
}

char Win32Runtime::PathSeparator() { return kPathSeparator; }

char Win32Runtime::DecimalSeparator() {
  // LOCALE_SDECIMAL is at most three characters and the terminating zero; the first
  // is the separator the number rules use. The count returned includes the zero.
  constexpr int kDecimalBuffer = 4;
  char decimal[kDecimalBuffer] = {};
  const int length = ::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, kDecimalBuffer);
  return length > 1 ? decimal[0] : kDefaultDecimal;
}

std::unique_ptr<FileSystemObject> Win32Runtime::CreateObject(const std::string& progId) {
  if (SameProgId(progId, kFileSystemProgId)) return std::make_unique<FileSystem>();
  throw RuntimeError(ErrorKind::NoObject, progId, "", "no such object is known to this program");
}

void Win32Runtime::MsgBox(const std::string& prompt, const std::string& title) {
  // No owner: the box stands on its own, also before the splash window exists.
  // Its text holds names in full Unicode (UTF-8 inside the program).
  ::MessageBoxW(nullptr, WideFromUtf8(prompt).c_str(), WideFromUtf8(title).c_str(), kMessageBoxFlags);
}

WindowHandle Win32Runtime::hWnd() { return FromHwnd(Window().Handle()); }

// The picture goes straight into the window's bitmap, at the size the window gets
// from it; the Picture answered carries its sizes, not its pixels.
Picture Win32Runtime::LoadPicture(const std::string& path) {
  picturePath_ = path;
  pictureFile_.reset();
  partOnly_ = false;
  shownPart_.reset();
  key_.reset();
  auto file = std::make_unique<PictureFile>(imaging_, path);
  const PixelSize own = file->Size();
  CheckPictureSides(own, path);
  Picture picture;
  // Its pixels at the resolution pictures are made for.
  picture.Width = PictureHimetric(own.cx, kDesignDpi);
  picture.Height = PictureHimetric(own.cy, kDesignDpi);
  const bool earlyFits = std::int64_t{own.cx} * own.cy <= kLargestEarlyRender;
  const EarlyRender early = ScreenPending() && earlyFits ? RenderEarly(*file, own) : EarlyRender{};
  // The window's size once start-up has sized it to the picture, through the same
  // conversions: the picture's own pixels at 96 dpi, s times them on a monitor of
  // scale s.
  PixelSize shown{ToPixelsX(HimetricToTwips(picture.Width)), ToPixelsY(HimetricToTwips(picture.Height))};
  if (std::int64_t{shown.cx} * shown.cy * kBytesPerPixel > kMaxPictureBytes || shown.cx > kMaxPictureSide ||
      shown.cy > kMaxPictureSide) {
    // Too large to grow for this screen: shown at its own pixels, in a window of that
    // size (its HIMETRIC size is those pixels at the screen's resolution).
    shown = own;
    picture.Width = PictureHimetric(own.cx, dpiX_);
    picture.Height = PictureHimetric(own.cy, dpiY_);
  }
  CheckPictureSides(shown, path);
  // On a scaled monitor a crisp variant beside the picture is shown in its place,
  // filling the window the named picture gives.
  const std::string crisp = CrispVariantPath(path);
  const bool crispShown = MonitorScale(dpiX_) > 1.0 && IsFile(crisp);
  if (crispShown) {
    file = std::make_unique<PictureFile>(imaging_, crisp);
    CheckPictureSides(file->Size(), crisp);
    picturePath_ = crisp;
  }
  const bool earlyKept = early.made && !crispShown && shown == own;
  // A render that failed is not tried again on the same decoder: the picture is read
  // afresh, so what is reported is what a first render of it reports.
  if (early.failed && !crispShown) file = std::make_unique<PictureFile>(imaging_, path);
  pictureScaled_ = !(file->Size() == shown);
  picture.widthPx = shown.cx;
  picture.heightPx = shown.cy;
  const bool screenHoldsIt =
      shown.cx <= ::GetSystemMetrics(SM_CXVIRTUALSCREEN) && shown.cy <= ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (!earlyKept && !screenHoldsIt) {
    // Larger than the screen: only the part the window shows is made, once the
    // window has its place; the file is kept for it. Whether any pixel is not opaque
    // is read from the picture itself, a band at a time.
    partOnly_ = true;
    shownSize_ = shown;
    picture.hasAlpha = file->AnyTransparent();
    pictureFile_ = std::move(file);
    Window().AwaitPictureBitmap();
    return picture;
  }
  std::uint32_t* bits = earlyKept ? Window().PictureBits() : Window().MakePictureBitmap(shown);
  if (bits == nullptr || !Window().SelectPictureBitmap()) {
    throw RuntimeError(
        ErrorKind::PictureTooLarge, picturePath_, "",
        "Windows cannot hold a bitmap of " + std::to_string(shown.cx) + " x " + std::to_string(shown.cy) + " pixels");
  }
  picture.hasAlpha = earlyKept ? early.hasAlpha : file->Render(bits, shown);
  pictureFile_ = std::move(file);
  return picture;
}

void Win32Runtime::MakeShownPart() {
  if (!partOnly_ || pictureFile_ == nullptr || !Window().Alive()) return;
  const PixelRect wanted = Window().ShownPart();
  // The part of the picture the window shows: the window is the picture's size, so
  // this is all of the part but where the window reaches past the picture.
  const PixelRect part{std::min(wanted.x, shownSize_.cx - 1), std::min(wanted.y, shownSize_.cy - 1),
                       std::max(1, std::min(wanted.cx, shownSize_.cx - wanted.x)),
                       std::max(1, std::min(wanted.cy, shownSize_.cy - wanted.y))};
  if (shownPart_ == part) return;
  std::uint32_t* bits = Window().MakePictureBitmap({part.cx, part.cy}, POINT{part.x, part.y});
  if (bits == nullptr || !Window().SelectPictureBitmap()) {
    throw RuntimeError(
        ErrorKind::PictureTooLarge, picturePath_, "",
        "Windows cannot hold a bitmap of " + std::to_string(part.cx) + " x " + std::to_string(part.cy) + " pixels");
  }
  // The colour key is taken out of the file's own pixels, before any scaling.
  pictureFile_->Render(bits, shownSize_, pictureScaled_ ? key_ : std::nullopt, part);
  if (key_ && !pictureScaled_)
    KeyOut(bits, static_cast<std::size_t>(part.cx) * static_cast<std::size_t>(part.cy), *key_);
  shownPart_ = part;
}

bool Win32Runtime::ScreenPending() const {
  return screenReader_ != nullptr && ::WaitForSingleObject(screenReader_, 0) == WAIT_TIMEOUT;
}

// The window is the picture's own size on a monitor of 96 dpi, which most are: while
// the screen is still being read, the picture is rendered at that size, to be kept
// once the screen says it is the window's. Made without the window's design size,
// which waits for the screen.
Win32Runtime::EarlyRender Win32Runtime::RenderEarly(PictureFile& file, PixelSize own) {
  EarlyRender early;
  std::uint32_t* bits = window_->MakePictureBitmap(own);
  if (bits == nullptr) return early;
  try {
    early.hasAlpha = file.Render(bits, own);
    early.made = true;
  } catch (const RuntimeError&) {
    // Rendered again where a render of the window's size is, and reported there.
    early.failed = true;
  }
  return early;
}

void Win32Runtime::SetPicture(Picture picture) { Window().ShowPicture(picture.hasAlpha); }

bool Win32Runtime::CarryLayeredAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags, BOOL& result) {
  MakeShownPart();
  if (!Window().Alive() || hwnd != Window().Handle() || Window().PictureBits() == nullptr) return false;
  // A key on a scaled picture is taken out before scaling, so the window becomes
  // layered from its pixels; an opaque picture at its own size keeps Windows' key.
  if ((flags & intro::LWA_COLORKEY) != 0 && (Window().PerPixelAlpha() || pictureScaled_)) {
    KeyOutPicture(PictureColour(key));
    Window().ShowPicture(true);
  }
  if (!Window().PerPixelAlpha()) return false;
  const bool updated = (flags & intro::LWA_ALPHA) != 0 ? Window().SetLevel(alpha) : Window().Refresh();
  result = updated ? TRUE : FALSE;
  return true;
}

void Win32Runtime::KeyOutPicture(std::uint32_t key) {
  key_ = key;
  const PixelSize size = Window().PictureSize();
  if (pictureScaled_ && pictureFile_ != nullptr) {
    if (partOnly_ && shownPart_) {
      pictureFile_->Render(Window().PictureBits(), shownSize_, key, *shownPart_);
      return;
    }
    pictureFile_->Render(Window().PictureBits(), size, key);
    return;
  }
  KeyOut(Window().PictureBits(), static_cast<std::size_t>(size.cx) * static_cast<std::size_t>(size.cy), key);
}

int Win32Runtime::ToPixelsX(float twips) {
  AwaitScreen();
  return static_cast<int>(std::lround(twips * dpiX_ / kTwipsPerInch));
}
int Win32Runtime::ToPixelsY(float twips) {
  AwaitScreen();
  return static_cast<int>(std::lround(twips * dpiY_ / kTwipsPerInch));
}
float Win32Runtime::ToTwipsX(int pixels) {
  AwaitScreen();
  return static_cast<float>(pixels * kTwipsPerInch / dpiX_);
}
float Win32Runtime::ToTwipsY(int pixels) {
  AwaitScreen();
  return static_cast<float>(pixels * kTwipsPerInch / dpiY_);
}

float Win32Runtime::Width() { return ToTwipsX(Window().Size().cx); }
float Win32Runtime::Height() { return ToTwipsY(Window().Size().cy); }

void Win32Runtime::SetWidth(float twips) { Window().Resize({ToPixelsX(twips), Window().Size().cy}); }
void Win32Runtime::SetHeight(float twips) { Window().Resize({Window().Size().cx, ToPixelsY(twips)}); }

void Win32Runtime::Move(float left, float top) { Window().MoveTo(ToPixelsX(left), ToPixelsY(top)); }

void Win32Runtime::SetBorderStyle(std::int16_t) {
  // The window is a WS_POPUP from its creation: border style 0, none, is what it
  // already has. Any other value is accepted and ignored too: a splash never grows
  // a frame, and the program only ever sets 0.
}

// The primary screen: the splash is centred on it, never on a desktop spanning
// several monitors.
float Win32Runtime::ScreenWidth() { return ToTwipsX(::GetSystemMetrics(SM_CXSCREEN)); }
float Win32Runtime::ScreenHeight() { return ToTwipsY(::GetSystemMetrics(SM_CYSCREEN)); }

void Win32Runtime::SetTimerInterval(std::int32_t milliseconds) {
  CheckTimerInterval(milliseconds);
  interval_ = milliseconds;
}

void Win32Runtime::UnloadForm() {
  if (unloaded_) return;
  if (events_ != nullptr) events_->Unload();
  Window().Destroy();
  unloaded_ = true;
}

void Win32Runtime::Run(FormEvents& form) {
  events_ = &form;
  // The bitmap holds the picture from now on: the file and its decoder (which may
  // hold a decoded copy of its own) go before Windows makes the window's own store.
  MakeShownPart();
  pictureFile_.reset();
  Window().Show();
  try {
    RunTicks(form);
  } catch (...) {
    // The report of the fault comes next; a topmost splash must not hide it.
    Window().Destroy();
    throw;
  }
}

void Win32Runtime::RunTicks(FormEvents& form) {
  TickWaiter waiter;
  const std::int64_t countsPerSecond = waiter.CountsPerSecond();
  std::int32_t runningInterval = interval_;
  std::int64_t start = waiter.Now();
  std::int64_t period = MillisecondsToCounts(RunningIntervalMs(runningInterval), countsPerSecond);
  std::int64_t due = start + period;
  while (!unloaded_ && Window().Alive()) {
    waiter.WaitUntil(due);
    if (!DispatchWaitingMessages()) return;
    if (unloaded_ || !Window().Alive()) return;
    if (waiter.Now() < due) continue;  // woken by a message, not by the timer
    form.Timer();
    if (interval_ != runningInterval) {
      // A new interval starts the count afresh from now, as a timer that is reset.
      runningInterval = interval_;
      start = waiter.Now();
      period = MillisecondsToCounts(RunningIntervalMs(runningInterval), countsPerSecond);
    }
    // Ticks missed while the handler ran (the hold, say) merge into the next one.
    due = NextDue(start, period, waiter.Now());
  }
}

}  // namespace intro::win32
