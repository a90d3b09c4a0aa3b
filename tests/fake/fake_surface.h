// A recording splash surface: what the Windows functions' meaning asks of a
// windowing system, written down in the order it was asked, in the surface's words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "surface/splash_surface.h"

namespace intro::fake {

class FakeSurface : public surface::SplashSurface {
 public:
  static constexpr WindowHandle kSplash = 0x51;

  // --- What the test sets up -------------------------------------------------
  bool exists = true;         // the splash has been made
  bool canSeeThrough = true;  // the windowing system can cut a colour out

  // --- What the surface was asked, one entry a call ---------------------------
  std::vector<std::string> asked;

  bool IsSplash(WindowHandle handle) override { return exists && handle == kSplash; }
  bool CanSeeThrough() override { return canSeeThrough; }
  void SetPicture(Picture picture) override { asked.push_back("picture " + std::to_string(picture.widthPx)); }
  void Show() override { asked.push_back("show"); }
  void SetOpacityLevel(std::uint8_t level) override { asked.push_back("opacity " + std::to_string(level)); }
  void SetSeeThroughColour(std::optional<std::uint32_t> rgb) override {
    asked.push_back(rgb ? "see-through " + std::to_string(*rgb) : std::string("no see-through"));
  }
  void KeepAbove(bool above) override { asked.push_back(above ? "above" : "not above"); }
  void MoveTo(std::int32_t x, std::int32_t y) override {
    asked.push_back("move " + std::to_string(x) + "," + std::to_string(y));
  }
  void Resize(std::int32_t width, std::int32_t height) override {
    asked.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
  }
  void Wait(std::uint32_t milliseconds) override { asked.push_back("wait " + std::to_string(milliseconds)); }
};

}  // namespace intro::fake
