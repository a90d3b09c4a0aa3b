// The Windows functions the program calls, given their meaning once for every
// windowing system other than Windows, over its splash surface: the extended style
// is a word kept for the splash, the layered attributes become its opacity level
// and see-through colour, the topmost group keeps it above, and the version answer
// says whether the effects can be shown. The settings file is the POSIX service.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"
#include "surface/splash_surface.h"

namespace intro::surface {

// A COLORREF (0x00BBGGRR) as a picture colour (0x00RRGGBB).
std::uint32_t RgbOfColorRef(std::uint32_t colorRef);

std::unique_ptr<WindowsApi> MakeWindowsApi(std::unique_ptr<SplashSurface> splash);

}  // namespace intro::surface
