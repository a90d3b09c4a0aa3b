// The screen in the program's units: twips to pixels and back at the screen's
// resolution, the resolution the X server announces, and the monitor the splash
// is centred on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace intro::pixels {

// The resolution when the server announces none, as on a plain desktop.
constexpr double kDefaultDpi = 96.0;
// A resolution outside this range is a broken setting, not a screen.
constexpr double kMinDpi = 24.0;
constexpr double kMaxDpi = 2400.0;

// X coordinates are 16-bit signed; sizes must be at least one pixel.
constexpr std::int32_t kMinCoordinate = -32768;
constexpr std::int32_t kMaxCoordinate = 32767;
constexpr std::int32_t kMinSize = 1;

// twips (1/1440 inch) to the nearest pixel, kept within X's coordinate range.
std::int32_t TwipsToPixels(double twips, double dpi);
// The same for a size: at least one pixel.
std::int32_t TwipsToSize(double twips, double dpi);
float PixelsToTwips(std::int32_t pixels, double dpi);

// The value of the Xft.dpi resource: a positive number within a sane range, with
// optional blanks around it; nothing for anything else.
std::optional<double> ParseDpi(const std::string& text);

struct MonitorRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool primary = false;
};

// The monitor to centre on: the primary one, else the first, else the whole screen.
MonitorRect PrimaryOf(const std::vector<MonitorRect>& monitors, const MonitorRect& wholeScreen);

}  // namespace intro::pixels
