// The forms runtime on X11: the application's facts, the splash window in twips,
// the timer and the event loop, message boxes, the picture (decoded early); and
// MakeBackend, which opens the display and puts the runtime and the Windows
// functions together.
#include <X11/Xlib.h>
#include <langinfo.h>
#include <locale.h>
#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "backends/x11/message_box.h"
#include "backends/x11/splash_surface.h"
#include "pixels/shown_picture.h"
#include "platform/backend.h"
#include "platform/errors.h"
#include "posix/app_facts.h"
#include "posix/files.h"
#include "posix_runtime/early_picture.h"
#include "posix_runtime/tick_schedule.h"
#include "rules/form_design.h"
#include "rules/hidpi.h"
#include "surface/windows_meaning.h"

namespace intro {

namespace x11 {

// The portable pixel work this backend shows its window with.
using namespace pixels;

namespace {

constexpr char kPathSeparator = '/';
constexpr char kPointSeparator = '.';

// The decimal point of the user's locale (LC_NUMERIC, LC_ALL or LANG), read
// without changing the program's own locale.
char LocaleDecimalSeparator() {
  locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return kPointSeparator;
  const char* radix = nl_langinfo_l(RADIXCHAR, user);
  // A separator of more than one byte cannot be one char; such a locale reads with a point.
  const char separator = radix != nullptr && radix[0] != '\0' && radix[1] == '\0' ? radix[0] : kPointSeparator;
  freelocale(user);
  return separator;
}

bool SameProgId(const std::string& a, const std::string& b) {
  // ProgIDs are looked up without regard to letter case, as in the registry.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Text for standard error: CR LF line breaks as newlines.
std::string ForTerminal(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

class X11Runtime : public FormsRuntime {
 public:
  X11Runtime(std::string appPath, std::string exeName, std::string command)
      : appPath_(std::move(appPath)), exeName_(std::move(exeName)), command_(std::move(command)) {}

  // The picture is decoded from the start, while the display is connected to; the
  // connection's wait is bounded, so a display that never answers is none.
  void Connect() {
    early_ = std::make_unique<posix::EarlyPicture>(appPath_, exeName_, command_);
    const char* display = std::getenv("DISPLAY");
    Opening opening = Connection::Open(exeName_);
    session_ = std::make_shared<Session>(std::move(opening.connection), display != nullptr ? display : "",
                                         std::move(opening.whyNone));
    splash_ = MakeSplashSurface(session_);
  }
  std::shared_ptr<Session> SharedSession() const { return session_; }

  std::string AppPath() override { return appPath_; }
  std::string ExeName() override { return exeName_; }
  std::string Command() override { return command_; }
  char PathSeparator() override { return kPathSeparator; }
  // Looked up when first asked for, which a run whose settings are whole numbers
  // never does: loading the locale costs tens of microseconds and about 100 KB.
  char DecimalSeparator() override {
    if (!decimal_) decimal_ = LocaleDecimalSeparator();
    return *decimal_;
  }

  std::unique_ptr<FileSystemObject> CreateObject(const std::string& progId) override {
    if (SameProgId(progId, kFileSystemProgId)) return std::make_unique<posix::FileSystem>();
    throw RuntimeError(ErrorKind::NoObject, progId, "", "no such object is registered");
  }

  void MsgBox(const std::string& prompt, const std::string& title) override {
    if (!session_->HasDisplay()) {
      // No screen to show it on: scripts and tests read it from standard error.
      std::fprintf(stderr, "%s: %s\n", title.c_str(), ForTerminal(prompt).c_str());
      return;
    }
    SplashWindow* splash = session_->ExistingWindow();
    const bool shown = ShowMessageBox(session_->Display(), prompt, title, [splash](const XEvent& event) {
      if (splash != nullptr) splash->HandleEvent(event);
    });
    if (!shown) {
      // The server would not show the box: the user reads it on standard error, and
      // the program ends, since nobody can dismiss a box that is not there.
      std::fprintf(stderr, "%s: %s\n", title.c_str(), ForTerminal(prompt).c_str());
      throw ProgramEnd{1};
    }
  }

  void ConsoleLine(const std::string& text) override { std::fprintf(stderr, "%s\n", ForTerminal(text).c_str()); }

  WindowHandle hWnd() override { return static_cast<WindowHandle>(session_->Window().Id()); }

  // Sized at 96 pixels per inch, the window grows with a scaled desktop (shown_picture.h).
  // The early decode is of the picture at path at 96 pixels per inch: what a screen
  // shows unless it is scaled and a crisp variant lies beside the picture (the window
  // scales the picture to its size on the screen either way).
  Picture LoadPicture(const std::string& path) override {
    const double dpi = session_->Dpi();
    std::unique_ptr<posix::EarlyPicture> early = std::move(early_);
    if (early && !ShowsCrispVariant(path, dpi)) return SizedForScreen(early->Take(path, kDesignDpi), dpi);
    early.reset();  // its thread ends, and its picture goes, before another is decoded
    return LoadPictureForScreen(path, dpi);
  }

  void SetPicture(Picture picture) override { splash_->SetPicture(std::move(picture)); }

  float Width() override { return PixelsToTwips(session_->Window().Width(), session_->Dpi()); }
  float Height() override { return PixelsToTwips(session_->Window().Height(), session_->Dpi()); }

  void SetWidth(float twips) override {
    SplashWindow& window = session_->Window();
    window.Resize(TwipsToSize(twips, session_->Dpi()), window.Height());
  }

  void SetHeight(float twips) override {
    SplashWindow& window = session_->Window();
    window.Resize(window.Width(), TwipsToSize(twips, session_->Dpi()));
  }

  void Move(float left, float top) override {
    // The program places the window on its screen, the primary monitor: the
    // monitor's corner is where its coordinates start.
    SplashWindow& window = session_->Window();
    const MonitorRect& monitor = session_->Display().monitor;
    const double dpi = session_->Dpi();
    window.MoveTo(std::clamp(TwipsToPixels(left, dpi) + monitor.x, kMinCoordinate, kMaxCoordinate),
                  std::clamp(TwipsToPixels(top, dpi) + monitor.y, kMinCoordinate, kMaxCoordinate));
  }

  void SetBorderStyle(std::int16_t style) override {
    // Border style 0 is none; any other style gives the window its frame back.
    session_->Window().SetDecorated(style != 0);
  }

  float ScreenWidth() override { return PixelsToTwips(session_->Display().monitor.width, session_->Dpi()); }
  float ScreenHeight() override { return PixelsToTwips(session_->Display().monitor.height, session_->Dpi()); }

  std::int32_t TimerInterval() override { return interval_; }

  void SetTimerInterval(std::int32_t milliseconds) override {
    CheckTimerInterval(milliseconds);
    interval_ = milliseconds;
  }

  void UnloadForm() override {
    Connection& connection = session_->Display();
    if (form_ != nullptr) form_->Unload();
    if (SplashWindow* window = session_->ExistingWindow()) window->Destroy();
    XFlush(connection.display);
    unloaded_ = true;
  }

  void Run(FormEvents& form) override {
    SplashWindow& window = session_->Window();
    Connection& connection = session_->Display();
    if (unloaded_) return;
    // Sized, placed and stacked during Load, so it first appears where it belongs.
    splash_->Show();
    // The form gets its Unload event from UnloadForm while, and only while, Run runs.
    form_ = &form;
    struct ClearOnExit {
      FormEvents*& form;
      ~ClearOnExit() { form = nullptr; }
    } clear{form_};

    // Tick k is due k intervals after the window is shown.
    std::int32_t interval = interval_;
    posix::TickSchedule schedule(MonotonicNs(), posix::EffectiveIntervalNs(interval));
    while (!unloaded_) {
      window.HandlePendingEvents();
      const std::int64_t now = MonotonicNs();
      if (!schedule.IsDue(now)) {
        connection.WaitForEvents(schedule.WaitNs(now));
        continue;
      }
      form.Timer();
      if (interval_ != interval) {
        // A new interval starts the timer over, as setting it does on Windows.
        interval = interval_;
        schedule = posix::TickSchedule(MonotonicNs(), posix::EffectiveIntervalNs(interval));
      } else {
        schedule.Ticked(now);
      }
    }
  }

 private:
  std::shared_ptr<Session> session_;
  std::unique_ptr<surface::SplashSurface> splash_;  // the session's window as the program shows it
  std::unique_ptr<posix::EarlyPicture> early_;      // until the picture is asked for
  std::string appPath_;
  std::string exeName_;
  std::string command_;
  std::optional<char> decimal_;  // the user's locale's, once asked for
  std::int32_t interval_ = kDesignInterval;
  FormEvents* form_ = nullptr;  // the window object while Run raises its events
  bool unloaded_ = false;
};

}  // namespace

}  // namespace x11

Backend MakeBackend(int argc, char** argv) {
  // A settings write beyond the file-size limit fails as other failed writes do.
  posix::IgnoreFileSizeSignal();
  // The threads of start-up (the early decode, the connection's) allocate from the
  // program's one heap, so what they free is used again once the program runs on
  // one thread: a heap of their own each would stay resident beside the picture.
  mallopt(M_ARENA_MAX, 1);
  std::string exe = posix::ExecutablePath();
  if (exe.empty() && argc > 0) exe = argv[0];
  auto runtime =
      std::make_unique<x11::X11Runtime>(posix::FolderOf(exe), posix::ExeNameOf(exe), posix::CommandText(argc, argv));
  runtime->Connect();
  Backend backend;
  backend.api = surface::MakeWindowsApi(x11::MakeSplashSurface(runtime->SharedSession()));
  backend.runtime = std::move(runtime);
  return backend;
}

}  // namespace intro
