/* The benchmark's picture: a colour gradient with a little deterministic noise, so
 * it compresses about as a photograph does rather than to nothing. The picture
 * maker writes it and the observer computes it, so the observer knows which
 * colours a window must show once the picture is on it, without reading a file. */
#ifndef BENCH_PATTERN_H
#define BENCH_PATTERN_H

#include <stdint.h>

enum {
  PATTERN_CHANNEL_MAX = 255,
  PATTERN_NOISE_MASK = 0x07, /* noise in the low three bits of each channel */
  PATTERN_RED_SHIFT = 16,
  PATTERN_GREEN_SHIFT = 8
};

/* A small integer hash of the place: the same noise on every run and machine. */
static inline uint32_t pattern_noise(uint32_t x, uint32_t y) {
  uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

/* The colour at (x, y) of a width x height picture, as 0x00RRGGBB. */
static inline uint32_t pattern_pixel(int x, int y, int width, int height) {
  const uint32_t wide = width > 1 ? (uint32_t)(width - 1) : 1u;
  const uint32_t tall = height > 1 ? (uint32_t)(height - 1) : 1u;
  const uint32_t noise = pattern_noise((uint32_t)x, (uint32_t)y);
  const uint32_t red = (uint32_t)x * PATTERN_CHANNEL_MAX / wide;
  const uint32_t green = (uint32_t)y * PATTERN_CHANNEL_MAX / tall;
  const uint32_t blue = PATTERN_CHANNEL_MAX - (red + green) / 2;
  const uint32_t r = red ^ (noise & PATTERN_NOISE_MASK);
  const uint32_t g = green ^ ((noise >> 8) & PATTERN_NOISE_MASK);
  const uint32_t b = blue ^ ((noise >> 16) & PATTERN_NOISE_MASK);
  return r << PATTERN_RED_SHIFT | g << PATTERN_GREEN_SHIFT | b;
}

/* The colour of row y of flat_png.c's opaque picture of the given height, as
 * 0x00RRGGBB: every pixel of a row alike, red rising and blue falling from top to
 * bottom, green at half. */
enum { FLAT_GREEN = 128 };
static inline uint32_t flat_pixel(int y, int height) {
  const uint32_t tall = height > 1 ? (uint32_t)(height - 1) : 1u;
  const uint32_t level = (uint32_t)y * PATTERN_CHANNEL_MAX / tall;
  return level << PATTERN_RED_SHIFT | (uint32_t)FLAT_GREEN << PATTERN_GREEN_SHIFT | (PATTERN_CHANNEL_MAX - level);
}

#endif
