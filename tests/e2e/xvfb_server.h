// A private Xvfb for the end-to-end tests. It picks a free display number itself
// (-displayfd), so test processes running side by side never share a server.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace e2e {

struct ScreenSize {
  int width;
  int height;
};

class XvfbServer {
 public:
  // Starts the server and waits until it accepts connections; throws std::runtime_error when it cannot.
  explicit XvfbServer(ScreenSize size);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // The display name to hand to XOpenDisplay and to the program, ":N".
  const std::string& Display() const { return display_; }

 private:
  void Stop();

  pid_t pid_ = -1;
  std::string display_;
  std::filesystem::path log_;
};

}  // namespace e2e
