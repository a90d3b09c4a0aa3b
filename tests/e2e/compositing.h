// A compositing manager for the cases that need one: xcompmgr on the case's display,
// ended with the case.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace e2e {

class CompositingManager {
 public:
  explicit CompositingManager(const std::string& display);
  ~CompositingManager();
  CompositingManager(const CompositingManager&) = delete;
  CompositingManager& operator=(const CompositingManager&) = delete;

  bool Ended();

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

// Whether a compositing manager owns the selection of the display's default screen.
bool CompositingManagerRuns(const std::string& display);

// Starts xcompmgr and waits until it owns the compositing selection; fails the case
// (and answers null) when it does not.
std::unique_ptr<CompositingManager> StartCompositing(const std::string& display);

}  // namespace e2e
