/* Writes the benchmark's picture (pattern.h) at a given size as a PNG, as a
 * 24-bit BMP and, when a third name is given, as a baseline JPEG (quality 90):
 *   make_picture WIDTH HEIGHT OUT.png OUT.bmp [OUT.jpg] */
#include <stdio.h>
#include <stdlib.h>

#include "pattern.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_SIMD
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

/* LARGEST_SIDE keeps the sizes below in range: a row is at most 16384 * 3 = 49152 bytes and the
   whole buffer 805306368, which still fits a 32-bit int. */
enum { JPEG_QUALITY = 90, CHANNELS = 3, LARGEST_SIDE = 16384, BLUE_SHIFT = 0, BYTE_MASK = 0xFF };

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    fprintf(stderr, "usage: %s WIDTH HEIGHT OUT.png OUT.bmp [OUT.jpg]\n", argv[0]);
    return 2;
  }
  const int width = atoi(argv[1]);
  const int height = atoi(argv[2]);
  /* atoi gives 0 for text that does not start with a number, so such an argument is refused here
     too. */
  if (width <= 0 || height <= 0 || width > LARGEST_SIDE || height > LARGEST_SIDE) {
    fprintf(stderr, "%s: the size must be 1 to %d pixels a side\n", argv[0], LARGEST_SIDE);
    return 2;
  }
  unsigned char* rgb = malloc((size_t)width * (size_t)height * CHANNELS);
  if (rgb == NULL) return 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t pixel = pattern_pixel(x, y, width, height);
      /* Rows are packed top to bottom without padding: at width 100, pixel (2, 1) starts at byte
         (1 * 100 + 2) * 3 = 306. */
      unsigned char* p = rgb + ((size_t)y * (size_t)width + (size_t)x) * CHANNELS;
      p[0] = (unsigned char)(pixel >> PATTERN_RED_SHIFT & BYTE_MASK);
      p[1] = (unsigned char)(pixel >> PATTERN_GREEN_SHIFT & BYTE_MASK);
      p[2] = (unsigned char)(pixel >> BLUE_SHIFT & BYTE_MASK);
    }
  }
  const int rowBytes = width * CHANNELS;
  /* The first writer to return 0 stops the chain, leaving later files unwritten. Without a third
     name, argc < 6 counts as success and argv[5] is not read. */
  const int ok = stbi_write_png(argv[3], width, height, CHANNELS, rgb, rowBytes) &&
                 stbi_write_bmp(argv[4], width, height, CHANNELS, rgb) &&
                 (argc < 6 || stbi_write_jpg(argv[5], width, height, CHANNELS, rgb, JPEG_QUALITY));
  free(rgb);
  if (!ok) {
    fprintf(stderr, "%s: cannot write the pictures\n", argv[0]);
    return 1;
  }
  return 0;
}
