/* Writes a large PNG that stays small on disk: flat rows (a gradient from top to
 * bottom, each row one colour), opaque RGB or half-transparent RGBA, deflated row by
 * row, so no picture-sized buffer is ever made:
 *   flat_png WIDTH HEIGHT opaque|alpha OUT.png */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

enum { LARGEST_SIDE = 16384, CHUNK = 1 << 16, HALF_CLEAR = 128, SUB_FILTER = 1, TOP = 255 };

static void put32(FILE* out, uint32_t v) {
  const unsigned char b[4] = {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8),
                              (unsigned char)v};
  fwrite(b, 1, 4, out);
}

static void chunk(FILE* out, const char* type, const unsigned char* data, size_t size) {
  put32(out, (uint32_t)size);
  uLong crc = crc32(0, (const Bytef*)type, 4);
  if (size > 0) crc = crc32(crc, data, (uInt)size);
  fwrite(type, 1, 4, out);
  if (size > 0) fwrite(data, 1, size, out);
  put32(out, (uint32_t)crc);
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s WIDTH HEIGHT opaque|alpha OUT.png\n", argv[0]);
    return 2;
  }
  const long width = atol(argv[1]);
  const long height = atol(argv[2]);
  const int alpha = strcmp(argv[3], "alpha") == 0;
  if (width < 2 || height < 2 || width > LARGEST_SIDE || height > LARGEST_SIDE) {
    fprintf(stderr, "sides must be 2 to %d\n", LARGEST_SIDE);
    return 2;
  }
  const size_t channels = alpha ? 4 : 3;
  const size_t rowBytes = 1 + (size_t)width * channels;
  unsigned char* row = calloc(rowBytes, 1);
  size_t idatCap = CHUNK, idatSize = 0;
  unsigned char* idat = malloc(idatCap);
  unsigned char buffer[CHUNK];
  z_stream z;
  memset(&z, 0, sizeof z);
  if (row == NULL || idat == NULL || deflateInit(&z, Z_BEST_SPEED) != Z_OK) return 1;
  for (long y = 0; y <= height; ++y) {
    const int last = y == height;
    if (!last) {
      const unsigned char level = (unsigned char)(y * TOP / (height - 1));
      row[0] = SUB_FILTER; /* every byte after the first pixel repeats it */
      row[1] = level;
      row[2] = HALF_CLEAR;
      row[3] = (unsigned char)(TOP - level);
      if (alpha) row[4] = HALF_CLEAR;
      z.next_in = row;
      z.avail_in = (uInt)rowBytes;
    }
    do {
      z.next_out = buffer;
      z.avail_out = CHUNK;
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      const size_t made = CHUNK - z.avail_out;
      if (idatSize + made > idatCap) {
        while (idatSize + made > idatCap) idatCap *= 2;
        idat = realloc(idat, idatCap);
        if (idat == NULL) return 1;
      }
      memcpy(idat + idatSize, buffer, made);
      idatSize += made;
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  FILE* out = fopen(argv[4], "wb");
  if (out == NULL) return 1;
  fwrite("\x89PNG\r\n\x1a\n", 1, 8, out);
  unsigned char header[13] = {0};
  for (int i = 0; i < 4; ++i) {
    header[i] = (unsigned char)(width >> (24 - 8 * i));
    header[4 + i] = (unsigned char)(height >> (24 - 8 * i));
  }
  header[8] = 8;             /* bits a channel */
  header[9] = alpha ? 6 : 2; /* RGBA or RGB */
  chunk(out, "IHDR", header, sizeof header);
  chunk(out, "IDAT", idat, idatSize);
  chunk(out, "IEND", NULL, 0);
  free(idat);
  free(row);
  return fclose(out) == 0 ? 0 : 1;
}
