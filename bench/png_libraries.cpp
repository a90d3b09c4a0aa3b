// The program's PNG decoder against libpng and libspng on the same files, in one
// interleaved run: each round decodes every file with each decoder in turn, from
// the file's bytes already in memory, to 4 bytes a pixel (ours: premultiplied
// 0xAARRGGBB words; the libraries: red, green, blue, alpha bytes). Prints the
// median milliseconds of each and ours as a ratio of each library's.
//   png_libraries ROUNDS FILE...
#include <png.h>
#include <spng.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pictures/decode.h"
#include "support/memory_files.h"

namespace {

constexpr double kScreenDpi = 96;
constexpr int kRgbaBytes = 4;
constexpr png_uint_32 kOpaque = 0xFF;

using Bytes = std::vector<unsigned char>;

// A path that can't be opened gives an empty vector, just as an empty file does; no error is
// raised here, so it is left to the decoders to refuse it.
Bytes ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Decodes with the program's decoder; the pixel count, so nothing is optimised away.
std::size_t Ours(const Bytes& file) {
  const intro::Picture picture =
      intro::test::DecodePictureBytes(file.data(), file.size(), "bench", kScreenDpi, kScreenDpi);
  return picture.pixels.size() + (picture.pixels.back() & 1);
}

// Borrows the file's bytes, so they must outlive the decode. at never passes the file's size,
// which keeps the subtraction in ReadFromMemory from wrapping.
struct MemoryReader {
  const Bytes* file;
  std::size_t at;
};

void ReadFromMemory(png_structp png, png_bytep into, png_size_t size) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // With 4 bytes left and 8 asked for, png_error jumps back to the setjmp in Libpng and nothing is
  // copied.
  if (reader->file->size() - reader->at < size) png_error(png, "cut off");
  std::memcpy(into, reader->file->data() + reader->at, size);
  reader->at += size;
}

std::size_t Libpng(const Bytes& file) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  MemoryReader reader{&file, 0};
  std::vector<unsigned char> pixels;
  std::vector<png_bytep> rows;
  // png and info are set before this point and left unchanged until the final destroy, so they
  // still hold good values when an error jumps back here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fprintf(stderr, "libpng refused a file\n");
    std::exit(1);
  }
  png_set_read_fn(png, &reader, ReadFromMemory);
  png_read_info(png, info);
  // Together these bring every PNG colour type to four 8-bit channels: palettes, low-depth greys
  // and tRNS are expanded, and opaque alpha is added only where there is none. They must precede
  // png_read_update_info, which applies them to the row layout.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, kOpaque, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  pixels.resize(std::size_t{width} * height * kRgbaBytes);
  rows.resize(height);
  // Taken only after pixels has its final size, as a later resize could move the block. The size_t
  // widening keeps large offsets from wrapping at 32 bits.
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + std::size_t{y} * width * kRgbaBytes;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return pixels.size() / kRgbaBytes + (pixels.back() & 1);
}

std::size_t Libspng(const Bytes& file) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, file.data(), file.size());
  std::size_t size = 0;
  if (spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) != 0) {
    std::fprintf(stderr, "libspng refused a file\n");
    std::exit(1);
  }
  std::vector<unsigned char> pixels(size);
  // SPNG_DECODE_TRNS applies tRNS transparency, matching what png_set_expand does in Libpng.
  if (spng_decode_image(ctx, pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
    std::fprintf(stderr, "libspng refused a file\n");
    std::exit(1);
  }
  spng_ctx_free(ctx);
  return size / kRgbaBytes + (pixels.back() & 1);
}

// Sorts its own copy. Values must not be empty; 10, 1, 3, 2 gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, so that ends here too; at least one round means
  // Median always has a value.
  if (argc < 3 || std::atoi(argv[1]) < 1) {
    std::fprintf(stderr, "usage: %s ROUNDS FILE...\n", argv[0]);
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  using Decoder = std::size_t (*)(const Bytes&);
  // The order must match names and the median indexes printed below, where 0 is the program's
  // decoder.
  const Decoder decoders[] = {Ours, Libpng, Libspng};
  const char* const names[] = {"intro", "libpng", "libspng"};
  constexpr std::size_t kDecoders = std::size(decoders);
  std::vector<Bytes> files;
  for (int i = 2; i < argc; ++i) files.push_back(ReadFile(argv[i]));
  std::vector<std::vector<std::vector<double>>> ms(files.size(), std::vector<std::vector<double>>(kDecoders));
  std::size_t checksum = 0;
  try {
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t f = 0; f < files.size(); ++f) {
        for (std::size_t d = 0; d < kDecoders; ++d) {
          const auto start = std::chrono::steady_clock::now();
          // The time includes each decoder's setup and the allocation and release of its pixels.
          checksum += decoders[d](files[f]);
          const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
          ms[f][d].push_back(took.count());
        }
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the program's decoder refused a file: %s\n", e.what());
    return 1;
  }
  std::printf("medians of %d interleaved rounds, ms (pixel checksum %zu)\n", rounds, checksum);
  std::printf("%-34s %8s %8s %8s %14s %14s\n", "file", names[0], names[1], names[2], "intro/libpng", "intro/libspng");
  for (std::size_t f = 0; f < files.size(); ++f) {
    double median[kDecoders];
    for (std::size_t d = 0; d < kDecoders; ++d) median[d] = Median(ms[f][d]);
    // Below 1 means the program's decoder is faster: 5 ms against 10 ms prints 0.50.
    std::printf("%-34s %8.2f %8.2f %8.2f %14.2f %14.2f\n", argv[f + 2], median[0], median[1], median[2],
                median[0] / median[1], median[0] / median[2]);
  }
  return 0;
}
