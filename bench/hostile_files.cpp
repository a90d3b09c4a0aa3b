// Writes the worst picture files the decoders meet, each within the program's caps
// (a file of at most 257 MB, a picture of at most 256 MB decoded):
//   hostile_files KIND OUT [ARGUMENT]
// KIND is one of
//   gif-off-screen OUT       a 1 x 1 screen, a 65535 x 65535 image: codes of 4093
//                            pixels each, all but the first off the screen (1.6 MB)
//   gif-claims-largest OUT   33 bytes: a 16384 x 4096 screen and image whose data
//                            ends after one pixel
//   gif-short-codes OUT MB WIDTH HEIGHT
//                            a 65535 x 65535 image on a WIDTH x HEIGHT screen, its
//                            first MB megabytes of data codes of one pixel each
//   gif-clear-pairs OUT MB   a 65535 x 65535 image on a 1 x 1 screen, MB megabytes
//                            of a clear code and a pixel in 2 bits, then no more
//   gif-clear-codes OUT MB   the same with MB megabytes of clear codes of 1 bit
//   bmp-claims-largest OUT   a 16384 x 4096 BMP whose data ends after 64 bytes
//   rle8-overrun OUT MB      an RLE8 BMP of runs of 255 that never end a row, MB
//                            megabytes of them
//   png-claims-largest OUT   a 16384 x 4096 PNG whose data ends after a few bytes
//   png-largest OUT [i]      a 16384 x 4096 PNG of one colour (interlaced with i):
//                            the largest picture from a few hundred KB
//   progressive-jpeg OUT N   a 5500 x 5500 grey progressive JPEG of N scans
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// jpeglib.h uses FILE and size_t without including their headers.
#include <jpeglib.h>

#include "support/gif_codes.h"

namespace {

constexpr int kLargestWidth = 16384;
constexpr int kLargestHeight = 4096;
constexpr int kMegabyte = 1024 * 1024;

using Bytes = std::string;

void Put16(Bytes& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8 & 0xFF);
}
void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void Put32Big(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
}

bool Write(const char* path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

using CodeWriter = intro::test::GifCodeWriter;

// A GIF of a screen and one image at its corner, a local table of two colours.
Bytes Gif(int width, int height, int columns, int rows, const Bytes& data) {
  Bytes out = "GIF89a";
  Put16(out, static_cast<std::uint32_t>(width));
  Put16(out, static_cast<std::uint32_t>(height));
  out += Bytes("\0\0\0", 3);  // no screen table, background 0, aspect ratio
  out += '\x2C';
  Put16(out, 0), Put16(out, 0);
  Put16(out, static_cast<std::uint32_t>(columns));
  Put16(out, static_cast<std::uint32_t>(rows));
  out += '\x80';                                // a local table of 2 colours
  out += Bytes("\xFF\x00\x00\x00\x00\xFF", 6);  // red, blue
  out += '\x01';                                // 1 literal bit
  return out + data + '\x3B';
}

// Codes into a writer, with the length of every string they make, as a decoder
// counts them: each code after the first since a clear makes the string before it
// and one index more.
class Strings {
 public:
  explicit Strings(CodeWriter& codes) : codes_(codes), length_(kTable, 1) {}
  std::uint64_t Pixels() const { return pixels_; }
  void Clear() {
    codes_.Put(codes_.Clear());
    previous_ = -1;
  }
  void Put(int code) {
    const int entry = codes_.Next();
    if (previous_ >= 0 && entry < kTable)
      length_[static_cast<std::size_t>(entry)] = length_[static_cast<std::size_t>(previous_)] + 1;
    codes_.Put(code);
    pixels_ += length_[static_cast<std::size_t>(code)];
    previous_ = code;
  }
  // The highest code of the present width, as a rule the longest string it
  // reaches: the one being made where it fits, else the last one made, else a
  // literal.
  void PutLongest() {
    const int next = codes_.Next();
    int code = std::min({next, (1 << codes_.Width()) - 1, kGrowing - 1});
    if (code == next && previous_ < 0) --code;
    Put(code > codes_.Clear() + 1 ? code : 0);
  }
  void End() { codes_.Put(codes_.Clear() + 1); }

 private:
  static constexpr int kTable = 8192;
  static constexpr int kGrowing = 4096;
  CodeWriter& codes_;
  std::vector<std::uint64_t> length_;
  std::uint64_t pixels_ = 0;
  int previous_ = -1;
};

constexpr int kWidestImage = 65535;
constexpr std::uint64_t kLargestImage = std::uint64_t{kWidestImage} * kWidestImage;

bool GifOffScreen(const char* path) {
  CodeWriter codes(1);
  Strings strings(codes);
  strings.Clear();
  while (strings.Pixels() < kLargestImage) strings.PutLongest();
  strings.End();
  return Write(path, Gif(1, 1, kWidestImage, kWidestImage, codes.SubBlocks()));
}

// A 65535 x 65535 image on a screen of width x height whose first megabytes of data
// are the shortest codes that give pixels: with 1 literal bit, a pixel and a clear
// code in 5 bits; the rest of the image then in the longest codes.
bool GifShortCodes(const char* path, long megabytes, int width, int height) {
  CodeWriter codes(1);
  Strings strings(codes);
  const std::uint64_t shortCodes = static_cast<std::uint64_t>(megabytes) * kMegabyte * 8 / 5;
  while (strings.Pixels() < shortCodes) strings.Clear(), strings.Put(0);
  strings.Clear();
  while (strings.Pixels() < kLargestImage) strings.PutLongest();
  strings.End();
  return Write(path, Gif(width, height, kWidestImage, kWidestImage, codes.SubBlocks()));
}

// A 65535 x 65535 image on a 1 x 1 screen whose data is megabytes of the densest
// codes there are: with 0 literal bits a code takes a bit, and the byte given
// packs 8 of them from its lowest bit; then the data ends.
bool GifOneBitCodes(const char* path, long megabytes, char codes) {
  constexpr std::size_t kSubBlock = 255;
  const std::size_t blocks = static_cast<std::size_t>(megabytes) * kMegabyte / (kSubBlock + 1);
  Bytes data;
  data.reserve(blocks * (kSubBlock + 1) + 1);
  for (std::size_t i = 0; i < blocks; ++i) data += static_cast<char>(kSubBlock) + Bytes(kSubBlock, codes);
  Bytes file = Gif(1, 1, kWidestImage, kWidestImage, data + '\0');
  file[file.size() - 2 - data.size() - 1] = '\0';  // 0 literal bits
  return Write(path, file);
}

// A clear code and a pixel, over and over (1 (clear), 0 (index 0), ...): the
// screen's one pixel comes with the second code, the rest of the data lies off it.
bool GifClearPairs(const char* path, long megabytes) { return GifOneBitCodes(path, megabytes, 0x55); }

// Clear codes alone, 8 a byte: no pixel ever comes, so the data is followed to its
// end and refused.
bool GifClearCodes(const char* path, long megabytes) {
  return GifOneBitCodes(path, megabytes, static_cast<char>(0xFF));
}

bool GifClaimsLargest(const char* path) {
  CodeWriter codes(1);
  codes.Put(2), codes.Put(0), codes.Put(3);  // clear, one pixel, end
  Bytes file = Gif(kLargestWidth, kLargestHeight, kLargestWidth, kLargestHeight, codes.SubBlocks());
  file.pop_back();  // no trailer: 33 bytes
  return Write(path, file);
}

// A 16384 x 4096 32-bit BMP whose pixel data ends after 64 bytes.
bool BmpClaimsLargest(const char* path) {
  Bytes out = "BM";
  Put32(out, 0), Put32(out, 0), Put32(out, 14 + 40);
  Put32(out, 40), Put32(out, kLargestWidth), Put32(out, kLargestHeight);
  Put16(out, 1), Put16(out, 32), Put32(out, 0);
  Put32(out, 0), Put32(out, 0), Put32(out, 0), Put32(out, 0), Put32(out, 0);
  return Write(path, out + Bytes(64, 'x'));
}

bool Rle8Overrun(const char* path, long megabytes) {
  constexpr std::uint32_t kHeaders = 14 + 40 + 2 * 4;  // file and bitmap headers, a 2-entry palette
  constexpr std::uint32_t kSide = 1024;
  Bytes out = "BM";
  Put32(out, 0), Put32(out, 0), Put32(out, kHeaders);
  Put32(out, 40), Put32(out, kSide), Put32(out, kSide);
  Put16(out, 1), Put16(out, 8), Put32(out, 1);  // planes, 8 bits, RLE8
  Put32(out, 0), Put32(out, 0), Put32(out, 0), Put32(out, 2), Put32(out, 0);
  out += Bytes("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);
  const std::size_t runs = static_cast<std::size_t>(megabytes) * kMegabyte / 2;
  out.reserve(out.size() + runs * 2 + 2);
  for (std::size_t i = 0; i < runs; ++i) out += Bytes("\xFF\x01", 2);
  return Write(path, out + Bytes("\x00\x01", 2));
}

void Chunk(Bytes& out, const char* type, const Bytes& data) {
  Put32Big(out, static_cast<std::uint32_t>(data.size()));
  const Bytes typed = type + data;
  out += typed;
  Put32Big(out, static_cast<std::uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// A 16384 x 4096 RGBA PNG whose IDAT is data.
Bytes Png(const Bytes& data, bool interlaced) {
  Bytes out = "\x89PNG\r\n\x1a\n";
  Bytes header;
  Put32Big(header, kLargestWidth), Put32Big(header, kLargestHeight);
  header += Bytes("\x08\x06\x00\x00", 4);  // 8 bits, RGBA, deflate, filter 0
  header += static_cast<char>(interlaced ? 1 : 0);
  Chunk(out, "IHDR", header);
  Chunk(out, "IDAT", data);
  Chunk(out, "IEND", "");
  return out;
}

// The rows of the picture as a PNG encoder gives them: each a filter byte and the
// row's bytes, all 0 here (transparent black), in the passes when interlaced.
Bytes Deflated(bool interlaced) {
  std::uint64_t raw = 0;
  if (!interlaced) {
    raw = std::uint64_t{kLargestHeight} * (1 + std::uint64_t{kLargestWidth} * 4);
  } else {
    const int starts[2][7] = {{0, 4, 0, 2, 0, 1, 0}, {0, 0, 4, 0, 2, 0, 1}};
    const int steps[2][7] = {{8, 8, 4, 4, 2, 2, 1}, {8, 8, 8, 4, 4, 2, 2}};
    for (int p = 0; p < 7; ++p) {
      const std::uint64_t columns = (kLargestWidth - starts[0][p] + steps[0][p] - 1) / steps[0][p];
      const std::uint64_t rows = (kLargestHeight - starts[1][p] + steps[1][p] - 1) / steps[1][p];
      raw += rows * (1 + columns * 4);
    }
  }
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  std::vector<unsigned char> zeros(kMegabyte, 0);
  std::vector<unsigned char> buffer(kMegabyte);
  Bytes out;
  for (std::uint64_t left = raw;;) {
    const auto take = static_cast<uInt>(left < zeros.size() ? left : zeros.size());
    left -= take;
    z.next_in = zeros.data();
    z.avail_in = take;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int status = Z_OK;
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      status = deflate(&z, flush);
      out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
    if (flush == Z_FINISH && status == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return out;
}

// A side x side grey progressive JPEG of count scans: the DC coefficient and every
// AC band sent, each in as many successive-approximation scans (at most 11, from
// bit 10 down) as it takes to make up the count. libjpeg takes any such script;
// cjpeg's -scans stops at 100.
bool ProgressiveJpeg(const char* path, int count) {
  constexpr int kSide = 5500;
  constexpr int kBands = 63;
  constexpr int kMostPerBand = 11;
  constexpr int kDcScans = 11;
  if (count < kDcScans + kBands || count > kDcScans + kBands * kMostPerBand) return false;
  std::vector<jpeg_scan_info> scans;
  auto scan = [&scans](int ss, int se, int ah, int al) {
    jpeg_scan_info s{};
    s.comps_in_scan = 1;
    s.component_index[0] = 0;
    s.Ss = ss, s.Se = se, s.Ah = ah, s.Al = al;
    scans.push_back(s);
  };
  for (int al = kDcScans - 1; al >= 0; --al) scan(0, 0, al == kDcScans - 1 ? 0 : al + 1, al);
  int extra = count - kDcScans - kBands;
  for (int band = 1; band <= kBands; ++band) {
    const int more = extra < kMostPerBand - 1 ? extra : kMostPerBand - 1;
    extra -= more;
    scan(band, band, 0, more);
    for (int ah = more; ah >= 1; --ah) scan(band, band, ah, ah - 1);
  }
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, file);
  c.image_width = kSide;
  c.image_height = kSide;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  c.scan_info = scans.data();
  c.num_scans = static_cast<int>(scans.size());
  jpeg_start_compress(&c, TRUE);
  // A soft gradient: most blocks alike, so the file stays small.
  std::vector<JSAMPLE> row(kSide);
  while (c.next_scanline < c.image_height) {
    std::memset(row.data(), static_cast<int>(c.next_scanline * 255 / kSide), row.size());
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s KIND OUT [ARGUMENT] (see the file's head)\n", argv[0]);
    return 2;
  }
  const std::string kind = argv[1];
  bool ok = false;
  if (kind == "gif-off-screen") {
    ok = GifOffScreen(argv[2]);
  } else if (kind == "gif-claims-largest") {
    ok = GifClaimsLargest(argv[2]);
  } else if (kind == "gif-short-codes" && argc == 6) {
    ok = GifShortCodes(argv[2], std::atol(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  } else if (kind == "gif-clear-codes" && argc == 4) {
    ok = GifClearCodes(argv[2], std::atol(argv[3]));
  } else if (kind == "gif-clear-pairs" && argc == 4) {
    ok = GifClearPairs(argv[2], std::atol(argv[3]));
  } else if (kind == "bmp-claims-largest") {
    ok = BmpClaimsLargest(argv[2]);
  } else if (kind == "rle8-overrun" && argc == 4) {
    ok = Rle8Overrun(argv[2], std::atol(argv[3]));
  } else if (kind == "png-claims-largest") {
    ok = Write(argv[2], Png(Deflated(false).substr(0, 16), false));
  } else if (kind == "png-largest") {
    const bool interlaced = argc == 4 && std::string(argv[3]) == "i";
    ok = Write(argv[2], Png(Deflated(interlaced), interlaced));
  } else if (kind == "progressive-jpeg" && argc == 4) {
    ok = ProgressiveJpeg(argv[2], std::atoi(argv[3]));
  }
  if (!ok) std::fprintf(stderr, "%s: %s was not written\n", argv[0], kind.c_str());
  return ok ? 0 : 1;
}
