// The splash surface over the Wayland splash window.
#pragma once

#include <memory>

#include "backends/wayland/splash_window.h"
#include "surface/splash_surface.h"

namespace intro::wayland {

// The splash's handle, as the Windows functions are given it: any value but 0,
// which is no window; the program has one window.
inline constexpr WindowHandle kSplashHandle = 1;

std::unique_ptr<surface::SplashSurface> MakeSplashSurface(std::shared_ptr<SplashWindow> window);

}  // namespace intro::wayland
