// KWin as a Wayland desktop for the end-to-end cases: a copy of kwin_wayland on a
// virtual output (logical size and a scale, fractional ones too), in a session bus of
// its own, under the session user; screenshots through its ScreenShot2 D-Bus interface
// at the output's physical pixels.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "wayland_session.h"

namespace e2e {

class KWinSession {
 public:
  // width and height are logical pixels; the output has width * scale physical ones.
  KWinSession(const std::filesystem::path& home, int width, int height, double scale);
  ~KWinSession();
  KWinSession(const KWinSession&) = delete;
  KWinSession& operator=(const KWinSession&) = delete;

  const std::string& Problem() const { return problem_; }
  std::vector<std::string> ClientEnvironment() const { return environment_; }
  // The whole workspace at its physical pixels; nullopt when KWin gave none.
  std::optional<Shot> Screenshot();
  std::optional<Shot> SteadyScreenshot();

 private:
  std::filesystem::path home_;
  std::string problem_;
  std::string bus_;
  std::vector<std::string> environment_;
  std::unique_ptr<SessionProcess> kwin_;
  int shots_ = 0;
};

// The user's terminal on KWin, weston-terminal maximized (foot does not run on KWin's
// virtual output), waited for until the screen has changed from the bare workspace.
std::unique_ptr<SessionProcess> StartKWinTerminal(KWinSession& kwin, const std::filesystem::path& home);

}  // namespace e2e
