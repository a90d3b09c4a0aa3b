// What the end-to-end cases share: the process's Xvfb, case folders, and runs watched to their end.
#include "e2e_case.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <thread>

#include "polling.h"

namespace e2e {

namespace {

// A box that is still there this long after Return was pressed over it gets Return again:
// the first press may have come before it could take keys.
constexpr std::chrono::milliseconds kPressAgainAfter{500};

// The splash has no taskbar button, and on X11 it is typed a splash too (the Windows program
// under Wine shows as a normal window); a message box is a dialog, or at least has a button.
bool LooksLikeSplash(XObserver& observer, Window w) {
  if (observer.HasType(w, "_NET_WM_WINDOW_TYPE_DIALOG")) return false;
  if (observer.HasType(w, kSplashType)) return true;
  const std::vector<std::string> states = observer.AtomNames(w, "_NET_WM_STATE");
  return std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_TASKBAR") != states.end();
}

}  // namespace

XvfbServer& SharedServer() {
  static XvfbServer server(kScreen);
  return server;
}

std::string Describe(const RunOutcome& outcome) {
  std::string text = "status ";
  text += outcome.status ? std::to_string(*outcome.status) : "none (killed: it outlived the hang bound)";
  text += "; boxes:";
  for (const std::string& title : outcome.boxTitles) text += " \"" + title + "\"";
  text += outcome.splashShown ? "; splash shown" : "; no splash";
  text += "; stderr: " + outcome.stderrText;
  return text;
}

RunOutcome DriveToEnd(RunningProgram& run, XObserver& observer, const std::set<Window>& before) {
  RunOutcome outcome;
  std::set<Window> splashes;
  // Every other window of the run, in the order they came, with its title.
  std::vector<std::pair<Window, std::string>> others;
  std::map<Window, std::chrono::steady_clock::time_point> pressed;
  const auto giveUp = std::chrono::steady_clock::now() + ProgramBound();
  bool hung = false;
  while (!run.Exited()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= giveUp) {
      run.Kill();
      hung = true;
      break;
    }
    for (Window w : observer.NewProgramWindows(before)) {
      if (splashes.contains(w)) continue;
      const bool splash = LooksLikeSplash(observer, w);
      const std::string title = observer.Title(w);
      // A window that went while it was being looked at told nothing true about itself.
      if (!observer.Viewable(w)) continue;
      if (splash) {
        splashes.insert(w);
        continue;
      }
      const auto known = std::find_if(others.begin(), others.end(), [w](const auto& seen) { return seen.first == w; });
      if (known == others.end()) others.emplace_back(w, title);
      if (!pressed.contains(w) || now - pressed[w] >= kPressAgainAfter) {
        observer.PressReturnOver(w);
        pressed[w] = now;
      }
    }
    std::this_thread::sleep_for(kPollStep);
  }
  // A window that showed itself a splash only after its first looks is no box.
  for (const auto& [w, title] : others)
    if (!splashes.contains(w)) outcome.boxTitles.push_back(title);
  outcome.splashShown = !splashes.empty();
  if (!hung) outcome.status = run.ExitStatus();
  outcome.stderrText = run.Stderr();
  return outcome;
}

std::optional<Window> WaitForFirstWindow(RunningProgram& run, XObserver& observer, const std::set<Window>& before) {
  std::optional<Window> found;
  PollUntil(
      [&] {
        const std::vector<Window> fresh = observer.NewProgramWindows(before);
        if (!fresh.empty()) found = fresh.front();
        return found.has_value() || run.Exited();
      },
      kPollStep, ProgramBound());
  return found;
}

void E2eCase::TearDown() {
  if (HasFailure()) {
    folder_.Keep();
    std::cout << "case folder kept: " << folder_.Root() << "\n";
  }
}

std::unique_ptr<RunningProgram> E2eCase::Start(XObserver& observer, const std::string& display, Launch launch) {
  before_ = observer.AllWindows();
  launch.display = display;
  return std::make_unique<RunningProgram>(folder_, launch);
}

}  // namespace e2e
