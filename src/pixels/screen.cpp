// Twips and pixels, the announced resolution, and the choice of monitor.
#include "pixels/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace intro::pixels {

namespace {
constexpr double kTwipsPerInch = 1440.0;

std::int32_t ToPixels(double twips, double dpi, std::int32_t least) {
  const double pixels = std::round(twips * dpi / kTwipsPerInch);
  if (!(pixels >= least)) return least;  // also catches NaN
  return static_cast<std::int32_t>(std::min(pixels, static_cast<double>(kMaxCoordinate)));
}
}  // namespace

std::int32_t TwipsToPixels(double twips, double dpi) { return ToPixels(twips, dpi, kMinCoordinate); }

std::int32_t TwipsToSize(double twips, double dpi) { return ToPixels(twips, dpi, kMinSize); }

float PixelsToTwips(std::int32_t pixels, double dpi) { return static_cast<float>(pixels * kTwipsPerInch / dpi); }

std::optional<double> ParseDpi(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double dpi = std::strtod(begin, &end);
  if (end == begin) return std::nullopt;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0' || !(dpi >= kMinDpi && dpi <= kMaxDpi)) return std::nullopt;
  return dpi;
}

MonitorRect PrimaryOf(const std::vector<MonitorRect>& monitors, const MonitorRect& wholeScreen) {
  const auto primary = std::find_if(monitors.begin(), monitors.end(), [](const MonitorRect& m) { return m.primary; });
  if (primary != monitors.end()) return *primary;
  return monitors.empty() ? wholeScreen : monitors.front();
}

}  // namespace intro::pixels
