// Unit conversions and centring: HIMETRIC (1/100 mm) to twips (1/1440 inch), a
// picture's pixels to HIMETRIC, and
// the top-left corner that puts a window's centre on the screen's centre.
#pragma once

#include <cmath>
#include <cstdint>

namespace intro {

constexpr float kTwipsPerInch = 1440.0F;
constexpr float kHimetricPerInch = 2540.0F;

inline float HimetricToTwips(std::int32_t himetric) {
  return static_cast<float>(himetric) * kTwipsPerInch / kHimetricPerInch;
}

// A picture's HIMETRIC size from its pixels at a resolution (dots per inch).
inline std::int32_t PictureHimetric(std::int32_t pixels, double dpi) {
  return static_cast<std::int32_t>(std::lround(pixels * static_cast<double>(kHimetricPerInch) / dpi));
}

struct Point {
  float left;
  float top;
};

// Single precision, as the window's coordinates are; a window larger than the
// screen gets a negative corner and still has its centre at the screen's centre.
inline Point CentredOrigin(float screenWidth, float screenHeight, float width, float height) {
  return {screenWidth / 2.0F - width / 2.0F, screenHeight / 2.0F - height / 2.0F};
}

}  // namespace intro
