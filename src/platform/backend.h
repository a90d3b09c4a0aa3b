// The platform a build runs on: each backend (win32, x11) defines MakeBackend once.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace intro {

struct Backend {
  std::unique_ptr<WindowsApi> api;
  std::unique_ptr<FormsRuntime> runtime;
};

Backend MakeBackend(int argc, char** argv);

}  // namespace intro
