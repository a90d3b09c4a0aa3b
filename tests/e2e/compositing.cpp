// xcompmgr started for a case and waited for until it composites.
// clang-format off
#include <gtest/gtest.h>
// clang-format on
#include "compositing.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "polling.h"

namespace e2e {

namespace {
// Forks a child that becomes xcompmgr, then polls through short-lived X connections until the
// compositing selection has an owner or the child exits. The object owns the child process, so
// destroying it also stops a child that still runs.
constexpr int kExecFailed = 127;
}  // namespace

CompositingManager::CompositingManager(const std::string& display) {
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot fork for xcompmgr");
  if (pid_ == 0) {
    // Has the kernel send SIGTERM if the parent dies without running the destructor.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
    }
    setenv("DISPLAY", display.c_str(), 1);
    execlp("xcompmgr", "xcompmgr", static_cast<char*>(nullptr));
    // Reached only when execlp fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(kExecFailed);
  }
}

CompositingManager::~CompositingManager() {
  if (!Ended()) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

bool CompositingManager::Ended() {
  // WNOHANG gives 0 while the child runs; ended_ remembers the reaping, since the pid may then be
  // reused.
  if (!ended_ && waitpid(pid_, nullptr, WNOHANG) == pid_) ended_ = true;
  return ended_;
}

bool CompositingManagerRuns(const std::string& display) {
  ::Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  // Screen 0 gives "_NET_WM_CM_S0".
  const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
  const bool runs = XGetSelectionOwner(d, XInternAtom(d, selection.c_str(), False)) != None;
  XCloseDisplay(d);
  return runs;
}

std::unique_ptr<CompositingManager> StartCompositing(const std::string& display) {
  auto manager = std::make_unique<CompositingManager>(display);
  const bool took = PollUntil([&] { return CompositingManagerRuns(display) || manager->Ended(); });
  // The poll also stops on an early exit, so ownership is checked again.
  if (!took || !CompositingManagerRuns(display)) {
    ADD_FAILURE() << "xcompmgr did not take the compositing selection on " << display
                  << " (is Debian's xcompmgr package installed?)";
    return nullptr;
  }
  return manager;
}

}  // namespace e2e
