// JPEG pictures decoded with stb_image 2.27's own parts (marker, table and block
// decoding, inverse transform, upsampling and colour conversion), so every pixel is
// the one stb_image gives, but driven a row of blocks at a time: a baseline picture
// whose one scan holds every component is decoded into colour planes that keep only
// two rows of blocks per component (the row being decoded and the one above it,
// which the vertical upsampler reads), and each output row is converted and written
// straight into the caller's pixel store as soon as its plane rows are there. For a
// 1920 x 1080 picture that is about 120 KB beside the picture (the planes, the
// upsampled rows and stb_image's tables).
//
// Two kinds of picture cost more, as they did under stb_image:
// - progressive pictures are decoded whole into coefficients first (two bytes for
//   each sample of each component: 12.5 MB for a 1920 x 1080 picture in full
//   colour resolution), as every scan refines every block; the blocks are then
//   transformed a row at a time into the same two-row planes;
// - baseline pictures whose components come in scans of their own need every
//   component whole before the first row can be coloured, so they keep whole planes
//   (one byte for each sample, 6.2 MB for 1920 x 1080 in full colour resolution).
#include "platform/picture/jpeg_decode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

// No side limit here: a frame gives at most 65535 a side, and the caller checks
// the sides from the header against the program's limits before any pixel is made.
#define STBI_ONLY_JPEG
// Zeroed: stb_image's parts read state that a damaged file never set.
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC_SIZED(block, oldSize, newSize) std::realloc(block, newSize)
#define STBI_FREE(block) std::free(block)
#include "platform/picture/stb_image_private.h"

namespace intro {
namespace {

// Why a call failed, in the words Failure() gives.
constexpr char kNoFailure[] = "no failure";
constexpr char kNotJpeg[] = "not a JPEG file";
constexpr char kCutOff[] = "the file is cut off";
constexpr char kBadData[] = "damaged JPEG data";
// stb_image writes past its table's arrays for such a table.
constexpr char kOversizedTable[] = "a Huffman table with more than 256 codes";
// A baseline picture whose one scan already held every component, then another
// scan: stb_image decoded it over the first, into rows this decoder has written.
constexpr char kSecondScan[] = "a second scan after the whole picture";
// A JFIF or Adobe marker after the image data: stb_image chose the colours by it,
// after rows this decoder has written with the colours known before.
constexpr char kLateColourMarker[] = "a colour marker after the image data";
constexpr char kNoMemory[] = "out of memory";
constexpr char kTooLarge[] = "the picture is too large to decode";
constexpr char kNoHeaderRead[] = "the frame header was not read";
constexpr char kReadTwice[] = "the pixels were already read";

constexpr int kBlockSide = 8;
constexpr int kBlockSamples = 64;
constexpr int kMaxComponents = 4;
constexpr int kHuffmanCodes = 256;  // a table's arrays hold this many codes
constexpr int kCodeLengths = 16;
constexpr int kTableHeader = 1 + kCodeLengths;  // class and number, a count per length
constexpr int kTableNumbers = 4;
constexpr int kDefineHuffmanTables = 0xC4;
constexpr int kMarkerByte = 0xFF;
constexpr int kSegmentLength = 2;  // a segment's length counts its own two bytes
constexpr int kDnlLength = 4;
// stb_image's upsamplers read and write up to three bytes past a row's end, and its
// transform works in 16-byte steps; every row buffer gets this much room beyond.
constexpr std::size_t kRowSlack = 16;
constexpr std::size_t kLineSlack = 3;
constexpr std::size_t kSkipStep = 4096;
constexpr int kBytesPerPixel = 4;  // red, green, blue, alpha as stb_image writes them
constexpr int kRedShift = 16;
constexpr int kGreenShift = 8;
constexpr int kOpaque = 255;
constexpr int kAllComponents = 3;  // red, green and blue component ids
constexpr int kAdobeCmyk = 0;      // Adobe colour transforms
constexpr int kAdobeYcck = 2;

struct FreeBlock {
  void operator()(void* block) const { std::free(block); }
};
using Bytes = std::unique_ptr<unsigned char, FreeBlock>;
using Shorts = std::unique_ptr<short, FreeBlock>;

template <class T>
std::unique_ptr<T, FreeBlock> Zeroed(std::size_t count) {
  return std::unique_ptr<T, FreeBlock>(static_cast<T*>(std::calloc(count, sizeof(T))));
}

// How the picture's component planes are filled.
enum class Mode {
  kStream,        // two rows of blocks, decoded from the scan as the rows are written
  kPlanes,        // whole planes, every scan decoded before the first row is written
  kCoefficients,  // whole coefficients, transformed two rows of blocks at a time
};

// One component's samples and its upsampler, as stb_image's load_jpeg_image keeps them.
struct Plane {
  Bytes samples;        // ringRows rows of w2 bytes; plane row r is ring row r % ringRows
  Shorts coefficients;  // progressive only
  Bytes line;           // the upsampled row
  int bandRows = 0;     // plane rows one row of blocks gives
  int ringRows = 0;
  int ready = 0;  // plane rows decoded so far
  resample_row_func resample = nullptr;
  int hs = 1;
  int vs = 1;
  int ystep = 0;
  int ypos = 0;
  int lowWidth = 0;
  int row0 = 0;  // plane rows the upsampler reads: stb_image's line0 and line1
  int row1 = 0;
};

}  // namespace

struct JpegDecoder::State {
  explicit State(ByteSource& from) : source(from) {}
  ~State() { std::free(jpeg); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  ByteSource& source;
  bool ended = false;    // the source gave nothing more
  bool pastEnd = false;  // and the decoder wanted more
  stbi__context context{};
  stbi__jpeg* jpeg = nullptr;
  bool header = false;
  bool pixelsRead = false;
  const char* ownReason = nullptr;
  std::string failure = kNoFailure;

  Mode mode = Mode::kStream;
  bool scanActive = false;  // stream mode: the scan still has blocks to give
  int bands = 0;
  int outRow = 0;
  std::uint32_t* pixels = nullptr;
  Plane planes[kMaxComponents];
  int usedColours = 0;  // ColoursNow() when the first row was coloured

  // stb_image's source callbacks, over the byte source.
  static int ReadBytes(void* user, char* into, int size) {
    State& s = *static_cast<State*>(user);
    const std::size_t want = static_cast<std::size_t>(std::max(size, 0));
    std::size_t total = 0;
    while (total < want && !s.ended) {
      const std::size_t got = s.source.Read(reinterpret_cast<unsigned char*>(into) + total, want - total);
      if (got == 0) s.ended = true;
      total += got;
    }
    if (total == 0 && want > 0) s.pastEnd = true;
    return static_cast<int>(total);
  }
  static void SkipBytes(void* user, int count) {
    State& s = *static_cast<State*>(user);
    unsigned char scratch[kSkipStep];
    while (count > 0) {
      const int step = std::min(count, static_cast<int>(kSkipStep));
      if (ReadBytes(user, reinterpret_cast<char*>(scratch), step) < step) {
        s.pastEnd = true;
        return;
      }
      count -= step;
    }
  }
  static int AtEnd(void* user) { return static_cast<State*>(user)->ended ? 1 : 0; }

  bool Fail(const char* reason) {
    failure = reason;
    return false;
  }
  // A failure stb_image's parts reported (or one of ours on their path).
  bool FailDecoding() {
    if (ownReason != nullptr) return Fail(ownReason);
    if (pastEnd) return Fail(kCutOff);
    failure = kBadData;
    if (stbi__g_failure_reason != nullptr) failure = failure + ": " + stbi__g_failure_reason;
    return false;
  }

  bool ReadHeader();
  bool SizeComponents();
  bool ProcessMarker(int marker);
  bool ReadHuffmanTables();
  bool NextScan(bool& atScan);
  void AfterScan();
  bool ReadPixels();
  bool Allocate();
  bool DecodeBand(int band);
  bool PrepareBand(int band);
  void SetUpResamplers();
  void EmitReadyRows();
  void EmitRow();
  int ColoursNow() const;
  unsigned char* RowAt(int component, int row) {
    const Plane& p = planes[component];
    return p.samples.get() +
           static_cast<std::size_t>(row % p.ringRows) * static_cast<std::size_t>(jpeg->img_comp[component].w2);
  }
};

// As stb_image's stbi__decode_jpeg_image and stbi__decode_jpeg_header, up to the
// frame header; the planes are made when the pixels are read.
bool JpegDecoder::State::ReadHeader() {
  jpeg = static_cast<stbi__jpeg*>(std::calloc(1, sizeof(stbi__jpeg)));
  if (jpeg == nullptr) return Fail(kNoMemory);
  stbi__g_failure_reason = nullptr;
  stbi_io_callbacks callbacks{ReadBytes, SkipBytes, AtEnd};
  stbi__start_callbacks(&context, &callbacks, this);
  jpeg->s = &context;
  stbi__setup_jpeg(jpeg);
  jpeg->restart_interval = 0;
  jpeg->jfif = 0;
  jpeg->app14_color_transform = -1;
  jpeg->marker = STBI__MARKER_none;
  int m = stbi__get_marker(jpeg);
  if (!stbi__SOI(m)) return Fail(kNotJpeg);
  m = stbi__get_marker(jpeg);
  while (!stbi__SOF(m)) {
    if (!ProcessMarker(m)) return FailDecoding();
    m = stbi__get_marker(jpeg);
    while (m == STBI__MARKER_none) {
      // some files pad after their segments
      if (stbi__at_eof(&context)) return Fail(kCutOff);
      m = stbi__get_marker(jpeg);
    }
  }
  jpeg->progressive = stbi__SOF_progressive(m);
  if (!stbi__process_frame_header(jpeg, STBI__SCAN_header) || !SizeComponents()) return FailDecoding();
  header = true;
  return true;
}

// The part of stb_image's stbi__process_frame_header that follows the sides, without
// making the planes.
bool JpegDecoder::State::SizeComponents() {
  stbi__context& s = context;
  int hMax = 1;
  int vMax = 1;
  for (int i = 0; i < s.img_n; ++i) {
    hMax = std::max(hMax, jpeg->img_comp[i].h);
    vMax = std::max(vMax, jpeg->img_comp[i].v);
  }
  // the upsamplers take whole ratios only
  for (int i = 0; i < s.img_n; ++i) {
    if (hMax % jpeg->img_comp[i].h != 0) return stbi__err("bad H", "Corrupt JPEG");
    if (vMax % jpeg->img_comp[i].v != 0) return stbi__err("bad V", "Corrupt JPEG");
  }
  jpeg->img_h_max = hMax;
  jpeg->img_v_max = vMax;
  jpeg->img_mcu_w = hMax * kBlockSide;
  jpeg->img_mcu_h = vMax * kBlockSide;
  const int width = static_cast<int>(s.img_x);
  const int height = static_cast<int>(s.img_y);
  jpeg->img_mcu_x = (width + jpeg->img_mcu_w - 1) / jpeg->img_mcu_w;
  jpeg->img_mcu_y = (height + jpeg->img_mcu_h - 1) / jpeg->img_mcu_h;
  for (int i = 0; i < s.img_n; ++i) {
    auto& c = jpeg->img_comp[i];
    c.x = (width * c.h + hMax - 1) / hMax;
    c.y = (height * c.v + vMax - 1) / vMax;
    c.w2 = jpeg->img_mcu_x * c.h * kBlockSide;
    c.h2 = jpeg->img_mcu_y * c.v * kBlockSide;
    c.data = nullptr;
    c.coeff = nullptr;
    c.raw_data = nullptr;
    c.raw_coeff = nullptr;
    c.linebuf = nullptr;
  }
  return true;
}

bool JpegDecoder::State::ProcessMarker(int marker) {
  if (marker == kDefineHuffmanTables) return ReadHuffmanTables();
  return stbi__process_marker(jpeg, marker) != 0;
}

// stb_image's reading of a Huffman table segment, which refuses a table of more
// codes than its arrays hold.
bool JpegDecoder::State::ReadHuffmanTables() {
  int left = stbi__get16be(&context) - kSegmentLength;
  while (left > 0) {
    int sizes[kCodeLengths];
    int codes = 0;
    const int q = stbi__get8(&context);
    const int tableClass = q >> 4;
    const int number = q & 15;
    if (tableClass > 1 || number >= kTableNumbers) return stbi__err("bad DHT header", "Corrupt JPEG");
    for (int& size : sizes) {
      size = stbi__get8(&context);
      codes += size;
    }
    if (codes > kHuffmanCodes) {
      ownReason = kOversizedTable;
      return false;
    }
    left -= kTableHeader;
    stbi__huffman* table = tableClass == 0 ? jpeg->huff_dc + number : jpeg->huff_ac + number;
    if (!stbi__build_huffman(table, sizes)) return false;
    for (int i = 0; i < codes; ++i) table->values[i] = stbi__get8(&context);
    if (tableClass != 0) stbi__build_fast_ac(jpeg->fast_ac[number], table);
    left -= codes;
  }
  return left == 0;
}

// stb_image's marker loop between scans: true with atScan at the next scan's start
// (its header read), or without at the end marker.
bool JpegDecoder::State::NextScan(bool& atScan) {
  for (;;) {
    const int m = stbi__get_marker(jpeg);
    if (stbi__EOI(m)) {
      atScan = false;
      return true;
    }
    if (stbi__SOS(m)) {
      atScan = true;
      return stbi__process_scan_header(jpeg) != 0;
    }
    if (stbi__DNL(m)) {
      const int length = stbi__get16be(&context);
      const stbi__uint32 lines = static_cast<stbi__uint32>(stbi__get16be(&context));
      if (length != kDnlLength) return stbi__err("bad DNL len", "Corrupt JPEG");
      if (lines != context.img_y) return stbi__err("bad DNL height", "Corrupt JPEG");
      continue;
    }
    if (!ProcessMarker(m)) return false;
  }
}

// As stb_image after a scan: zeros some cameras write after the data are passed over.
void JpegDecoder::State::AfterScan() {
  if (jpeg->marker != STBI__MARKER_none) return;
  while (!stbi__at_eof(&context)) {
    if (stbi__get8(&context) == kMarkerByte) {
      jpeg->marker = stbi__get8(&context);
      return;
    }
  }
}

bool JpegDecoder::State::Allocate() {
  const int count = context.img_n;
  for (int k = 0; k < count; ++k) {
    auto& c = jpeg->img_comp[k];
    Plane& p = planes[k];
    const std::size_t width = static_cast<std::size_t>(c.w2);
    if (mode == Mode::kPlanes) {
      p.bandRows = c.h2;
      p.ringRows = c.h2;
    } else {
      p.bandRows = (mode == Mode::kStream && count == 1) ? kBlockSide : c.v * kBlockSide;
      p.ringRows = 2 * p.bandRows;
    }
    p.samples = Zeroed<unsigned char>(static_cast<std::size_t>(p.ringRows) * width + kRowSlack);
    p.line = Zeroed<unsigned char>(context.img_x + kLineSlack);
    if (!p.samples || !p.line) return false;
    c.data = p.samples.get();
    if (mode == Mode::kCoefficients) {
      c.coeff_w = c.w2 / kBlockSide;
      c.coeff_h = c.h2 / kBlockSide;
      p.coefficients = Zeroed<short>(width * static_cast<std::size_t>(c.h2) + kRowSlack);
      if (!p.coefficients) return false;
      c.coeff = p.coefficients.get();
    }
  }
  if (mode == Mode::kPlanes) {
    bands = 1;
  } else if (mode == Mode::kStream && count == 1) {
    bands = (jpeg->img_comp[0].y + kBlockSide - 1) / kBlockSide;
  } else {
    bands = jpeg->img_mcu_y;
  }
  return true;
}

// Decodes one row of blocks of the scan into the planes, as stb_image's
// stbi__parse_entropy_coded_data does for a baseline scan; a restart marker missing
// where one is due ends the scan, the rest of the picture left blank.
bool JpegDecoder::State::DecodeBand(int band) {
  alignas(16) short data[kBlockSamples];
  stbi__jpeg* z = jpeg;
  if (z->scan_n == 1) {
    const int n = z->order[0];
    auto& c = z->img_comp[n];
    const int across = (c.x + kBlockSide - 1) / kBlockSide;
    for (int i = 0; i < across; ++i) {
      if (!stbi__jpeg_decode_block(z, data, z->huff_dc + c.hd, z->huff_ac + c.ha, z->fast_ac[c.ha], n,
                                   z->dequant[c.tq]))
        return false;
      z->idct_block_kernel(RowAt(n, band * kBlockSide) + i * kBlockSide, c.w2, data);
      if (--z->todo <= 0) {
        if (z->code_bits < 24) stbi__grow_buffer_unsafe(z);
        if (!STBI__RESTART(z->marker)) {
          scanActive = false;
          return true;
        }
        stbi__jpeg_reset(z);
      }
    }
    return true;
  }
  for (int i = 0; i < z->img_mcu_x; ++i) {
    for (int k = 0; k < z->scan_n; ++k) {
      const int n = z->order[k];
      auto& c = z->img_comp[n];
      for (int y = 0; y < c.v; ++y) {
        for (int x = 0; x < c.h; ++x) {
          const int x2 = (i * c.h + x) * kBlockSide;
          const int y2 = (band * c.v + y) * kBlockSide;
          if (!stbi__jpeg_decode_block(z, data, z->huff_dc + c.hd, z->huff_ac + c.ha, z->fast_ac[c.ha], n,
                                       z->dequant[c.tq]))
            return false;
          z->idct_block_kernel(RowAt(n, y2) + x2, c.w2, data);
        }
      }
    }
    if (--z->todo <= 0) {
      if (z->code_bits < 24) stbi__grow_buffer_unsafe(z);
      if (!STBI__RESTART(z->marker)) {
        scanActive = false;
        return true;
      }
      stbi__jpeg_reset(z);
    }
  }
  return true;
}

// Makes the plane rows of one row of blocks ready: blank, then decoded from the
// scan (stream) or transformed from the coefficients, as stb_image's
// stbi__jpeg_finish does for the whole picture. Whole planes are ready as they are.
bool JpegDecoder::State::PrepareBand(int band) {
  for (int k = 0; k < context.img_n; ++k) {
    Plane& p = planes[k];
    auto& c = jpeg->img_comp[k];
    const int first = band * p.bandRows;
    p.ready = first + p.bandRows;
    if (mode == Mode::kPlanes) continue;
    std::memset(RowAt(k, first), 0, static_cast<std::size_t>(p.bandRows) * static_cast<std::size_t>(c.w2));
    if (mode != Mode::kCoefficients) continue;
    const int across = (c.x + kBlockSide - 1) / kBlockSide;
    const int down = (c.y + kBlockSide - 1) / kBlockSide;
    for (int j = first / kBlockSide; j < std::min(down, p.ready / kBlockSide); ++j) {
      for (int i = 0; i < across; ++i) {
        short* data = c.coeff + kBlockSamples * (i + j * c.coeff_w);
        stbi__jpeg_dequantize(data, jpeg->dequant[c.tq]);
        jpeg->idct_block_kernel(RowAt(k, j * kBlockSide) + i * kBlockSide, c.w2, data);
      }
    }
  }
  return mode != Mode::kStream || !scanActive || DecodeBand(band);
}

// As stb_image's load_jpeg_image chooses each component's upsampler.
void JpegDecoder::State::SetUpResamplers() {
  for (int k = 0; k < context.img_n; ++k) {
    Plane& r = planes[k];
    r.hs = jpeg->img_h_max / jpeg->img_comp[k].h;
    r.vs = jpeg->img_v_max / jpeg->img_comp[k].v;
    r.ystep = r.vs >> 1;
    r.lowWidth = (static_cast<int>(context.img_x) + r.hs - 1) / r.hs;
    r.ypos = 0;
    r.row0 = 0;
    r.row1 = 0;
    if (r.hs == 1 && r.vs == 1) {
      r.resample = resample_row_1;
    } else if (r.hs == 1 && r.vs == 2) {
      r.resample = stbi__resample_row_v_2;
    } else if (r.hs == 2 && r.vs == 1) {
      r.resample = stbi__resample_row_h_2;
    } else if (r.hs == 2 && r.vs == 2) {
      r.resample = jpeg->resample_row_hv_2_kernel;
    } else {
      r.resample = stbi__resample_row_generic;
    }
  }
  usedColours = ColoursNow();
}

// How the components are coloured, as stb_image chooses it from the markers: for
// three components, whether they are red, green and blue rather than YCbCr; for
// four, the Adobe transform (CMYK, YCCK, or YCbCr with the fourth left unused).
int JpegDecoder::State::ColoursNow() const {
  constexpr int kUnusedFourth = -1;
  const stbi__jpeg* z = jpeg;
  if (context.img_n == kAllComponents)
    return z->rgb == kAllComponents || (z->app14_color_transform == kAdobeCmyk && !z->jfif) ? 1 : 0;
  if (context.img_n == kMaxComponents)
    return z->app14_color_transform == kAdobeCmyk || z->app14_color_transform == kAdobeYcck ? z->app14_color_transform
                                                                                            : kUnusedFourth;
  return 0;
}

// Writes every output row whose plane rows are all ready.
void JpegDecoder::State::EmitReadyRows() {
  while (outRow < static_cast<int>(context.img_y)) {
    for (int k = 0; k < context.img_n; ++k)
      if (planes[k].row1 >= planes[k].ready) return;
    EmitRow();
  }
}

// One output row, upsampled and coloured as stb_image's load_jpeg_image does for
// four channels, written as red, green, blue and alpha bytes into the row's own
// words, which are then made 0x00RRGGBB in place.
void JpegDecoder::State::EmitRow() {
  stbi__jpeg* z = jpeg;
  const int width = static_cast<int>(context.img_x);
  std::uint32_t* row = pixels + static_cast<std::size_t>(outRow) * static_cast<std::size_t>(width);
  unsigned char* out = reinterpret_cast<unsigned char*>(row);
  stbi_uc* coutput[kMaxComponents] = {nullptr, nullptr, nullptr, nullptr};
  for (int k = 0; k < context.img_n; ++k) {
    Plane& r = planes[k];
    const bool bottom = r.ystep >= (r.vs >> 1);
    coutput[k] = r.resample(r.line.get(), RowAt(k, bottom ? r.row1 : r.row0), RowAt(k, bottom ? r.row0 : r.row1),
                            r.lowWidth, r.hs);
    if (++r.ystep >= r.vs) {
      r.ystep = 0;
      r.row0 = r.row1;
      if (++r.ypos < z->img_comp[k].y) ++r.row1;
    }
  }
  const stbi_uc* y = coutput[0];
  if (context.img_n == kAllComponents) {
    if (usedColours == 1) {  // red, green, blue
      for (int i = 0; i < width; ++i, out += kBytesPerPixel) {
        out[0] = y[i];
        out[1] = coutput[1][i];
        out[2] = coutput[2][i];
      }
    } else {
      z->YCbCr_to_RGB_kernel(out, y, coutput[1], coutput[2], width, kBytesPerPixel);
    }
  } else if (context.img_n == kMaxComponents) {
    if (z->app14_color_transform == kAdobeCmyk) {
      for (int i = 0; i < width; ++i, out += kBytesPerPixel) {
        const stbi_uc m = coutput[3][i];
        out[0] = stbi__blinn_8x8(coutput[0][i], m);
        out[1] = stbi__blinn_8x8(coutput[1][i], m);
        out[2] = stbi__blinn_8x8(coutput[2][i], m);
      }
    } else if (z->app14_color_transform == kAdobeYcck) {
      z->YCbCr_to_RGB_kernel(out, y, coutput[1], coutput[2], width, kBytesPerPixel);
      for (int i = 0; i < width; ++i, out += kBytesPerPixel) {
        const stbi_uc m = coutput[3][i];
        out[0] = stbi__blinn_8x8(static_cast<stbi_uc>(kOpaque - out[0]), m);
        out[1] = stbi__blinn_8x8(static_cast<stbi_uc>(kOpaque - out[1]), m);
        out[2] = stbi__blinn_8x8(static_cast<stbi_uc>(kOpaque - out[2]), m);
      }
    } else {  // the fourth component is not used
      z->YCbCr_to_RGB_kernel(out, y, coutput[1], coutput[2], width, kBytesPerPixel);
    }
  } else {
    for (int i = 0; i < width; ++i, out += kBytesPerPixel) out[0] = out[1] = out[2] = y[i];
  }
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(row);
  for (int i = 0; i < width; ++i, bytes += kBytesPerPixel) {
    const std::uint32_t red = bytes[0];
    const std::uint32_t green = bytes[1];
    const std::uint32_t blue = bytes[2];
    row[i] = red << kRedShift | green << kGreenShift | blue;
  }
  ++outRow;
}

bool JpegDecoder::State::ReadPixels() {
  stbi__g_failure_reason = nullptr;
  // The sides were checked against the caller's limits by now; this holds them to
  // what stb_image's size arithmetic takes.
  if (!stbi__mad3sizes_valid(static_cast<int>(context.img_x), static_cast<int>(context.img_y), context.img_n, 0))
    return Fail(kTooLarge);
  bool atScan = false;
  if (jpeg->progressive) {
    mode = Mode::kCoefficients;
    if (!Allocate()) return Fail(kNoMemory);
    if (!NextScan(atScan)) return FailDecoding();
  } else {
    if (!NextScan(atScan)) return FailDecoding();
    // One scan of every component can be coloured a row at a time; the end marker
    // before any scan leaves the picture blank, as it did under stb_image.
    mode = (!atScan || jpeg->scan_n == context.img_n) ? Mode::kStream : Mode::kPlanes;
    if (!Allocate()) return Fail(kNoMemory);
  }
  if (mode == Mode::kStream) {
    SetUpResamplers();
    scanActive = atScan;
    if (scanActive) stbi__jpeg_reset(jpeg);
    for (int band = 0; band < bands; ++band) {
      if (!PrepareBand(band)) return FailDecoding();
      EmitReadyRows();
    }
    if (atScan) {
      AfterScan();
      bool again = false;
      if (!NextScan(again)) return FailDecoding();
      if (again) return Fail(kSecondScan);
    }
    if (ColoursNow() != usedColours) return Fail(kLateColourMarker);
    return true;
  }
  while (atScan) {
    if (!stbi__parse_entropy_coded_data(jpeg)) return FailDecoding();
    AfterScan();
    if (!NextScan(atScan)) return FailDecoding();
  }
  SetUpResamplers();
  for (int band = 0; band < bands; ++band) {
    PrepareBand(band);
    EmitReadyRows();
  }
  return true;
}

JpegDecoder::JpegDecoder(ByteSource& source) : state_(new State(source)) {}

JpegDecoder::~JpegDecoder() { delete state_; }

bool JpegDecoder::ReadHeader() {
  if (state_->header || state_->jpeg != nullptr) return state_->header;
  return state_->ReadHeader();
}

std::int32_t JpegDecoder::Width() const { return static_cast<std::int32_t>(state_->context.img_x); }

std::int32_t JpegDecoder::Height() const { return static_cast<std::int32_t>(state_->context.img_y); }

bool JpegDecoder::ReadPixels(std::uint32_t* pixels) {
  if (!state_->header) return state_->Fail(kNoHeaderRead);
  if (state_->pixelsRead) return state_->Fail(kReadTwice);
  state_->pixelsRead = true;
  state_->pixels = pixels;
  return state_->ReadPixels();
}

const char* JpegDecoder::Failure() const { return state_->failure.c_str(); }

}  // namespace intro
