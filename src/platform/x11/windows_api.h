// The Windows functions the program calls, with X11 meaning.
#pragma once

#include <memory>

#include "platform/platform.h"
#include "platform/x11/splash_window.h"

namespace intro::x11 {

std::unique_ptr<WindowsApi> MakeWindowsApi(std::shared_ptr<Session> session);

}  // namespace intro::x11
