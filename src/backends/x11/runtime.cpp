// The forms runtime on X11: the splash window in twips, the event loop, message
// boxes, the picture (decoded early); and MakeX11Backend, which opens the display and
// puts the runtime and the Windows functions together.
#include <X11/Xlib.h>

#include <algorithm>
#include <optional>

#include "backends/x11/message_box.h"
#include "backends/x11/splash_surface.h"
#include "backends/x11/x11_backend.h"
#include "pixels/shown_picture.h"
#include "platform/errors.h"
#include "posix_runtime/early_picture.h"
#include "posix_runtime/posix_forms.h"
#include "rules/form_design.h"
#include "rules/hidpi.h"
#include "surface/windows_meaning.h"

namespace intro::x11 {

// The portable pixel work this backend shows its window with.
using namespace pixels;

namespace {

class X11Runtime : public posix::PosixForms {
 public:
  X11Runtime(posix::ProgramFacts facts, std::unique_ptr<posix::EarlyPicture> early)
      : PosixForms(std::move(facts)), early_(std::move(early)) {}

  // The picture is being decoded from the start, while the display is connected to;
  // the connection's wait is bounded, so a display that never answers is none.
  void Connect() {
    const char* display = std::getenv("DISPLAY");
    Opening opening = Connection::Open(ExeName());
    session_ = std::make_shared<Session>(std::move(opening.connection), display != nullptr ? display : "",
                                         std::move(opening.whyNone));
    splash_ = MakeSplashSurface(session_);
  }
  std::shared_ptr<Session> SharedSession() const { return session_; }

  void MsgBox(const std::string& prompt, const std::string& title) override {
    if (!session_->HasDisplay()) {
      // No screen to show it on: scripts and tests read it from standard error.
      posix::PromptToTerminal(prompt, title);
      return;
    }
    SplashWindow* splash = session_->ExistingWindow();
    const bool shown = ShowMessageBox(session_->Display(), prompt, title, [splash](const XEvent& event) {
      if (splash != nullptr) splash->HandleEvent(event);
    });
    if (!shown) {
      // The server would not show the box: the user reads it on standard error, and
      // the program ends, since nobody can dismiss a box that is not there.
      posix::PromptToTerminal(prompt, title);
      throw ProgramEnd{1};
    }
  }

  WindowHandle hWnd() override { return static_cast<WindowHandle>(session_->Window().Id()); }

  // Sized at 96 pixels per inch, the window grows with a scaled desktop (shown_picture.h).
  // The early decode is of the picture at path at 96 pixels per inch: what a screen
  // shows unless it is scaled and a crisp variant lies beside the picture (the window
  // scales the picture to its size on the screen either way).
  Picture LoadPicture(const std::string& path) override {
    return posix::TakePictureForScreen(std::move(early_), path, session_->Dpi());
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

  void UnloadForm() override {
    Connection& connection = session_->Display();
    if (FormEvents* form = RunningForm()) form->Unload();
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
    struct Host : TickHost {
      SplashWindow& window;
      Connection& connection;
      Host(SplashWindow& w, Connection& c) : window(w), connection(c) {}
      void HandlePending() override { window.HandlePendingEvents(); }
      void WaitForEvents(std::int64_t nanoseconds) override { connection.WaitForEvents(nanoseconds); }
    } host(window, connection);
    RunTicks(form, host, unloaded_);
  }

 private:
  std::shared_ptr<Session> session_;
  std::unique_ptr<surface::SplashSurface> splash_;  // the session's window as the program shows it
  std::unique_ptr<posix::EarlyPicture> early_;      // until the picture is asked for
  bool unloaded_ = false;
};

}  // namespace

X11Start MakeX11Backend(posix::ProgramFacts facts, std::unique_ptr<posix::EarlyPicture> early) {
  auto runtime = std::make_unique<X11Runtime>(std::move(facts), std::move(early));
  runtime->Connect();
  X11Start start;
  start.hasDisplay = runtime->SharedSession()->HasDisplay();
  start.backend.api = surface::MakeWindowsApi(MakeSplashSurface(runtime->SharedSession()));
  start.backend.runtime = std::move(runtime);
  return start;
}

}  // namespace intro::x11
