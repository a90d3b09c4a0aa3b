// The splash surface on X11: the session's splash window, shown, given its
// picture, opacity, colour key, stacking state, place and size.
#pragma once

#include <memory>

#include "backends/x11/splash_window.h"
#include "surface/splash_surface.h"

namespace intro::x11 {

std::unique_ptr<surface::SplashSurface> MakeSplashSurface(std::shared_ptr<Session> session);

}  // namespace intro::x11
