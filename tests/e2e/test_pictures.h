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

// A pattern without any magenta pixel.
TestPicture PatternPicture(int width, int height);
// Paints a frame of the given thickness along the picture's edges.
void AddFrame(TestPicture& picture, int thickness, std::uint32_t colour);
// The picture as a 24-bit uncompressed BMP file.
std::string BmpBytes(const TestPicture& picture);

}  // namespace e2e
