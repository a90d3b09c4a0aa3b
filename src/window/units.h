// Unit conversions and centring: HIMETRIC (1/100 mm) to twips (1/1440 inch), and
// the top-left corner that puts a window's centre on the screen's centre.
#pragma once

#include <cstdint>

namespace intro {

constexpr float kTwipsPerInch = 1440.0F;
constexpr float kHimetricPerInch = 2540.0F;

inline float HimetricToTwips(std::int32_t himetric) {
  return static_cast<float>(himetric) * kTwipsPerInch / kHimetricPerInch;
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
