// What the end-to-end cases share: this test process's Xvfb, a fresh case folder with the
// settings file and pictures written into it, and watching a run of the program to its end
// with every message box it shows dismissed through the pointer and Return.
#pragma once

#include <algorithm>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "program_run.h"
#include "test_pictures.h"
#include "x_observer.h"
#include "xvfb_server.h"

namespace e2e {

// The screen of the shared server: one monitor, the size a user's screen commonly has.
inline constexpr ScreenSize kScreen{1280, 1024};
inline constexpr const char* kSplashType = "_NET_WM_WINDOW_TYPE_SPLASH";

// The one Xvfb of this test process, started on first need and stopped at exit.
XvfbServer& SharedServer();

// What a run showed, watched until the program ended.
struct RunOutcome {
  std::optional<int> status;           // nullopt: it outlived the hang bound and was killed
  std::vector<std::string> boxTitles;  // the message boxes it showed, in order
  bool splashShown = false;            // a splash window became viewable
  std::string stderrText;
};
std::string Describe(const RunOutcome& outcome);

// Watches a run to its end, dismissing each message box: every window of the run but the splash.
RunOutcome DriveToEnd(RunningProgram& run, XObserver& observer, const std::set<Window>& before);

// The first window of the run to become viewable; nullopt when the program ended, or hung, first.
std::optional<Window> WaitForFirstWindow(RunningProgram& run, XObserver& observer, const std::set<Window>& before);

// Every occurrence of from in text replaced by to.
inline std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Line breaks count as the same whether a prompt or report writes CR LF or LF.
inline std::string WithoutCarriageReturns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}


// A case with a fresh folder; on failure the folder is kept and named in the output.
class E2eCase : public ::testing::Test {
 protected:
  void TearDown() override;

  std::filesystem::path SettingsPath() const { return folder_.ProgramDir() / Program().SettingsName(); }
  void WriteSettings(const std::string& bytes) const { WriteBytes(SettingsPath(), bytes); }
  void WritePicture(const std::string& name, const TestPicture& picture) const {
    WriteBytes(folder_.ProgramDir() / name, BmpBytes(picture));
  }
  // Starts the program on the observer's display, after a snapshot of the windows already there.
  std::unique_ptr<RunningProgram> Start(XObserver& observer, const std::string& display, Launch launch = {});

  CaseFolder folder_;
  std::set<Window> before_;
};

}  // namespace e2e
