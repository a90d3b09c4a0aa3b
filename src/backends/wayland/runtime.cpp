// The forms runtime on Wayland: the splash window in twips, the event loop over the
// compositor's connection, message boxes, the picture (decoded early); and
// Connect and MakeWaylandBackend, which the Linux program's choice of windowing
// system calls.
#include "backends/wayland/message_box.h"
#include "backends/wayland/session.h"
#include "backends/wayland/splash_surface.h"
#include "backends/wayland/splash_window.h"
#include "backends/wayland/wayland_backend.h"
#include "pixels/screen.h"
#include "platform/errors.h"
#include "posix_runtime/early_picture.h"
#include "posix_runtime/posix_forms.h"
#include "rules/hidpi.h"
#include "surface/windows_meaning.h"

namespace intro::wayland {

// The portable pixel work this backend shows its window with.
using namespace pixels;

namespace {

class WaylandRuntime : public posix::PosixForms {
 public:
  WaylandRuntime(posix::ProgramFacts facts, std::unique_ptr<posix::EarlyPicture> early,
                 std::shared_ptr<SplashWindow> window)
      : PosixForms(std::move(facts)),
        window_(std::move(window)),
        dpi_(kDesignDpi * window_->StartScale()),
        early_(std::move(early)) {}

  void MsgBox(const std::string& prompt, const std::string& title) override {
    // Where the compositor would not show the box, the user reads it on standard
    // error, as where there is no display.
    if (!ShowMessageBox(window_->Connection().Display(), prompt, title)) posix::PromptToTerminal(prompt, title);
  }

  WindowHandle hWnd() override {
    window_->Create();
    return kSplashHandle;
  }

  // Sized at 96 pixels per inch times the outputs' scale, the splash keeps its
  // logical size on a scaled output, and shows the crisp variant there, as on X11.
  Picture LoadPicture(const std::string& path) override {
    return posix::TakePictureForScreen(std::move(early_), path, dpi_);
  }

  void SetPicture(Picture picture) override { window_->SetPicture(std::move(picture)); }

  float Width() override { return PixelsToTwips(window_->Width(), dpi_); }
  float Height() override { return PixelsToTwips(window_->Height(), dpi_); }
  void SetWidth(float twips) override { window_->Resize(TwipsToSize(twips, dpi_), window_->Height()); }
  void SetHeight(float twips) override { window_->Resize(window_->Width(), TwipsToSize(twips, dpi_)); }

  // The compositor places the splash (splash_surface.cpp): a place asked for is
  // passed over, and so is a frame, which a layer surface never has.
  void Move(float, float) override { window_->Create(); }
  void SetBorderStyle(std::int16_t) override { window_->Create(); }

  // The output the splash counts as on before the compositor says, in its logical
  // size: the program's pixels are that output's at the start scale.
  float ScreenWidth() override { return PixelsToTwips(ScreenSide(true), dpi_); }
  float ScreenHeight() override { return PixelsToTwips(ScreenSide(false), dpi_); }

  void UnloadForm() override {
    if (FormEvents* form = RunningForm()) form->Unload();
    window_->Destroy();
    window_->Connection().Flush();
    unloaded_ = true;
  }

  void Run(FormEvents& form) override {
    if (unloaded_) return;
    window_->Show();
    struct Host : TickHost {
      SplashWindow& window;
      explicit Host(SplashWindow& w) : window(w) {}
      void HandlePending() override {
        window.Connection().DispatchPending();
        window.HandleEvents();
      }
      void WaitForEvents(std::int64_t nanoseconds) override {
        window.Connection().WaitForEvents(nanoseconds);
        window.HandleEvents();
      }
    } host(*window_);
    RunTicks(form, host, unloaded_);
  }

 private:
  std::int32_t ScreenSide(bool across) const {
    const Output* output = window_->Connection().ScreenOutput();
    if (output == nullptr) return 0;
    const double side = across ? output->LogicalWidth() : output->LogicalHeight();
    return static_cast<std::int32_t>(side * window_->StartScale());
  }

  std::shared_ptr<SplashWindow> window_;
  double dpi_;
  std::unique_ptr<posix::EarlyPicture> early_;  // until the picture is asked for
  bool unloaded_ = false;
};

}  // namespace

std::shared_ptr<Session> Connect() { return Session::Open(); }

bool OffersLayerShell(const Session& session) { return session.layerShell != nullptr; }

Backend MakeWaylandBackend(std::shared_ptr<Session> session, posix::ProgramFacts facts,
                           std::unique_ptr<posix::EarlyPicture> early) {
  session->SetReportTitle(facts.exeName);
  auto window = std::make_shared<SplashWindow>(std::move(session));
  Backend backend;
  backend.api = surface::MakeWindowsApi(MakeSplashSurface(window));
  backend.runtime = std::make_unique<WaylandRuntime>(std::move(facts), std::move(early), std::move(window));
  return backend;
}

}  // namespace intro::wayland
