// Pictures the tests make themselves: a pattern in which nearby pixels differ, so a picture
// drawn out of place shows in a screenshot, optionally with a magenta frame; written as BMP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// The program's see-through colour, as 0x00RRGGBB.
inline constexpr std::uint32_t kMagenta = 0xFF00FF;

struct TestPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, rows top to bottom

  std::uint32_t At(int x, int y) const;
};

// Four flat quadrants, [top or bottom][left or right], as 0x00RRGGBB: where a picture is
// grown, each quadrant's inside keeps its colour.
inline constexpr std::uint32_t kQuadrants[2][2] = {{0xC82828, 0x28C828}, {0xE0E020, 0x202020}};
// The checkerboard's two colours: black where x + y is even.
inline constexpr std::uint32_t kBlack = 0x000000;
inline constexpr std::uint32_t kWhite = 0xFFFFFF;

// kQuadrants over width x height.
TestPicture Quadrants(int width, int height);
// A one-pixel checkerboard of kBlack and kWhite: a picture that is only ever shown
// pixel for pixel (an @2x variant at 200 %) tells itself from one grown or shrunk.
TestPicture Checkerboard(int width, int height);
// A pattern without any magenta pixel.
TestPicture PatternPicture(int width, int height);
// Paints a frame of the given thickness along the picture's edges.
void AddFrame(TestPicture& picture, int thickness, std::uint32_t colour);
// The picture as a 24-bit uncompressed BMP file.
std::string BmpBytes(const TestPicture& picture);

}  // namespace e2e
