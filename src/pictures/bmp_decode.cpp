// BMP pictures decoded as a stream: the file header, the bitmap header (OS/2 1.x
// and 2.x, Windows' from the 40-byte one to the 124-byte fifth version), the bit
// fields and the palette are read first; then each row, bottom-up or top-down, is
// turned into pixels as its bytes arrive, or the run-length codes are followed
// through the picture. What is shown follows Windows: a palette shorter than its
// bit depth leaves the missing entries black, 16 and 32-bit pixels without bit
// fields are 5-5-5 and 8-8-8, and alpha is not shown.
#include "pictures/bmp_decode.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace intro {
namespace {

// Why a call failed, in the words Failure() gives.
constexpr char kNoFailure[] = "no failure";
constexpr char kNotBmp[] = "not a BMP file";
constexpr char kCutOff[] = "the file is cut off";
constexpr char kUnknownHeader[] = "a bitmap header of a size BMP does not have";
constexpr char kBadDepth[] = "a bit depth BMP does not have";
constexpr char kBadCompression[] = "a compression BMP does not have";
// OS/2 2.x's own compressions: Windows does not show them either.
constexpr char kOs2Compression[] = "OS/2 Huffman or 24-bit run-length data, which Windows does not show";
// A bitmap header around a JPEG or PNG is meant for printers; Windows does not
// show such a file as a picture.
constexpr char kEmbedded[] = "a JPEG or PNG inside a bitmap header, which Windows does not show";
constexpr char kCompressionForDepth[] = "a compression the bit depth does not have";
constexpr char kTopDownRuns[] = "run-length data in a top-down picture";
constexpr char kBadBitFields[] = "bad bit fields";
constexpr char kNegativeWidth[] = "a negative width";
constexpr char kBadHeight[] = "a height out of range";
constexpr char kDataInHeaders[] = "the pixel data starts inside the headers";
constexpr char kNoHeaderRead[] = "the bitmap header was not read";
constexpr char kReadTwice[] = "the pixels were already read";

constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kPixelOffsetAt = 10;
// The bitmap header's sizes: OS/2 1.x (BITMAPCOREHEADER), OS/2 2.x (16 to 64
// bytes, the fields past its size taken as zero), Windows' BITMAPINFOHEADER and
// its versions 2 to 5.
constexpr std::uint32_t kCoreHeader = 12;
constexpr std::uint32_t kOs2Shortest = 16;
constexpr std::uint32_t kOs2Longest = 64;
constexpr std::uint32_t kInfoHeader = 40;
constexpr std::uint32_t kV2Header = 52;
constexpr std::uint32_t kV3Header = 56;
constexpr std::uint32_t kV4Header = 108;
constexpr std::uint32_t kV5Header = 124;
constexpr std::size_t kSizeField = 4;
// The fields of every header but the core one, from the header's start.
enum InfoField : std::size_t {
  kWidthAt = 4,
  kHeightAt = 8,
  kBitsAt = 14,
  kCompressionAt = 16,
  kColoursUsedAt = 32,
  kRedMaskAt = 40,
  kGreenMaskAt = 44,
  kBlueMaskAt = 48,
};
// The core header's: 16-bit sides, then planes and bits.
enum CoreField : std::size_t { kCoreWidthAt = 4, kCoreHeightAt = 6, kCoreBitsAt = 10 };

enum Compression : std::uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,  // OS/2 2.x: Huffman 1D
  kJpeg = 4,       // OS/2 2.x: 24-bit run lengths
  kPng = 5,
  kAlphaBitFields = 6,
};
constexpr std::size_t kMaskBytes = 4;
constexpr std::size_t kColourMasks = 3;
constexpr std::size_t kColourAndAlphaMasks = 4;

constexpr int kMostBits = 32;
constexpr std::size_t kPaletteEntries = 256;
constexpr std::size_t kCoreEntry = 3;  // blue, green, red
constexpr std::size_t kInfoEntry = 4;  // blue, green, red, unused

constexpr std::uint32_t kOpaque = 0xFF000000;  // also the black of places nothing paints
constexpr int kRedShift = 16;
constexpr int kGreenShift = 8;
constexpr int kByteBits = 8;
// 16-bit pixels without bit fields are 5-5-5; 32-bit ones 8-8-8.
constexpr std::uint32_t kDefault16[kColourMasks] = {0x7C00, 0x03E0, 0x001F};
constexpr std::uint32_t kDefault32[kColourMasks] = {0xFF0000, 0x00FF00, 0x0000FF};

// Run-length codes: a count of 0 is followed by one of these, or by the length of
// a stretch of plain pixels.
constexpr int kEndOfLine = 0;
constexpr int kEndOfBitmap = 1;
constexpr int kMove = 2;
constexpr int kNibbleBits = 4;
constexpr unsigned kNibbleMask = 0x0F;

constexpr std::size_t kInputBlock = 16384;

std::uint32_t Little16(const unsigned char* p) { return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8; }
std::uint32_t Little32(const unsigned char* p) { return Little16(p) | Little16(p + 2) << 16; }

// The file's bytes through a block buffer, counted from the file's start.
class Input {
 public:
  explicit Input(ByteSource& source) : source_(source), buffer_(kInputBlock) {}

  // Copies exactly size bytes; false when the file ends first.
  bool Take(unsigned char* into, std::size_t size) {
    std::size_t got = FromBuffer(into, size);
    while (got < size) {
      if (size - got >= kInputBlock) {
        const std::size_t read = source_.Read(into + got, size - got);
        if (read == 0) return false;
        got += read;
        offset_ += read;
        continue;
      }
      if (!Fill()) return false;
      got += FromBuffer(into + got, size - got);
    }
    return true;
  }

  // The next byte, or -1 at the end of the file.
  int Next() {
    if (at_ == held_ && !Fill()) return -1;
    ++offset_;
    return buffer_[at_++];
  }

  // Passes over count bytes; false when the file ends first.
  bool Skip(std::uint64_t count) {
    while (count > 0) {
      if (at_ == held_ && !Fill()) return false;
      const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, held_ - at_));
      at_ += step;
      offset_ += step;
      count -= step;
    }
    return true;
  }

  std::uint64_t Offset() const { return offset_; }

 private:
  std::size_t FromBuffer(unsigned char* into, std::size_t size) {
    const std::size_t step = std::min(size, held_ - at_);
    if (step > 0) std::memcpy(into, buffer_.data() + at_, step);
    at_ += step;
    offset_ += step;
    return step;
  }

  bool Fill() {
    held_ = source_.Read(buffer_.data(), buffer_.size());
    at_ = 0;
    return held_ > 0;
  }

  ByteSource& source_;
  std::vector<unsigned char> buffer_;
  std::size_t held_ = 0;
  std::size_t at_ = 0;
  std::uint64_t offset_ = 0;
};

// One colour's bit field widened or narrowed to 8 bits: a narrow field's bits
// repeated below themselves (5 bits abcde give abcdeabc, so 0 stays 0 and the
// largest value is 255, with even steps between), a wide field's top 8 bits.
class Channel {
 public:
  // False for a field whose bits are not side by side.
  bool Set(std::uint32_t mask) {
    mask_ = mask;
    shift_ = 0;
    table_.clear();
    if (mask == 0) return true;  // no bits: the colour is 0 throughout
    while ((mask >> shift_ & 1U) == 0) ++shift_;
    const std::uint64_t field = std::uint64_t{mask} >> shift_;
    if ((field & (field + 1)) != 0) return false;
    int bits = 0;
    while (bits < kMostBits && (field >> bits & 1U) != 0) ++bits;
    if (bits > kByteBits) {  // a wide field's low bits are not looked at
      shift_ += bits - kByteBits;
      bits = kByteBits;
    }
    table_.resize(std::size_t{1} << bits);
    for (std::uint32_t v = 0; v < table_.size(); ++v) {
      std::uint32_t repeated = 0;
      int held = 0;
      for (; held < kByteBits; held += bits) repeated = repeated << bits | v;
      table_[v] = static_cast<std::uint8_t>(repeated >> (held - kByteBits));
    }
    return true;
  }

  std::uint32_t Of(std::uint32_t word) const { return table_.empty() ? 0 : table_[(word & mask_) >> shift_]; }

 private:
  std::uint32_t mask_ = 0;
  int shift_ = 0;
  std::vector<std::uint8_t> table_;
};

}  // namespace

struct BmpDecoder::State {
  explicit State(ByteSource& source) : input(source) {}

  bool Fail(const char* why) {
    failure = why;
    return false;
  }

  bool ReadHeader();
  bool ReadPalette(std::size_t entries, std::size_t entrySize);
  bool ReadRows(std::uint32_t* pixels);
  bool ReadRuns(std::uint32_t* pixels);
  void Convert(const unsigned char* row, std::uint32_t* out) const;
  std::size_t RowBytes() const;
  std::size_t Stride() const;

  Input input;
  const char* failure = kNoFailure;
  bool headerRead = false;
  bool pixelsRead = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool topDown = false;
  int bits = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t pixelOffset = 0;
  std::uint32_t palette[kPaletteEntries] = {};
  Channel red, green, blue;
  bool plain32 = false;  // 32-bit pixels of the 8-8-8 fields: copied without scaling
};

bool BmpDecoder::State::ReadHeader() {
  unsigned char file[kFileHeader];
  if (!input.Take(file, 2) || file[0] != 'B' || file[1] != 'M') return Fail(kNotBmp);
  unsigned char header[kV5Header] = {};
  if (!input.Take(file + 2, kFileHeader - 2) || !input.Take(header, kSizeField)) return Fail(kCutOff);
  pixelOffset = Little32(file + kPixelOffsetAt);
  const std::uint32_t size = Little32(header);
  const bool core = size == kCoreHeader;
  const bool windows =
      size == kInfoHeader || size == kV2Header || size == kV3Header || size == kV4Header || size == kV5Header;
  const bool os2 = !windows && size >= kOs2Shortest && size <= kOs2Longest;
  if (!core && !windows && !os2) return Fail(kUnknownHeader);
  if (!input.Take(header + kSizeField, size - kSizeField)) return Fail(kCutOff);

  std::int64_t signedHeight = 0;
  std::uint32_t coloursUsed = 0;
  if (core) {
    width = static_cast<std::int32_t>(Little16(header + kCoreWidthAt));
    signedHeight = Little16(header + kCoreHeightAt);
    bits = static_cast<int>(Little16(header + kCoreBitsAt));
  } else {
    width = static_cast<std::int32_t>(Little32(header + kWidthAt));
    signedHeight = static_cast<std::int32_t>(Little32(header + kHeightAt));
    bits = static_cast<int>(Little16(header + kBitsAt));
    compression = Little32(header + kCompressionAt);
    coloursUsed = Little32(header + kColoursUsedAt);
  }
  if (width < 0) return Fail(kNegativeWidth);
  topDown = signedHeight < 0;
  const std::int64_t rows = topDown ? -signedHeight : signedHeight;
  if (rows > INT32_MAX) return Fail(kBadHeight);
  height = static_cast<std::int32_t>(rows);

  if (os2 && (compression == kBitFields || compression == kJpeg)) return Fail(kOs2Compression);
  if (compression == kJpeg || compression == kPng) return Fail(kEmbedded);
  const bool paletted = bits == 1 || bits == 2 || bits == 4 || bits == 8;
  if (!paletted && bits != 16 && bits != 24 && bits != 32) return Fail(kBadDepth);
  const bool fields = compression == kBitFields || compression == kAlphaBitFields;
  switch (compression) {
    case kRgb:
      break;
    case kRle8:
    case kRle4:
      if (bits != (compression == kRle8 ? 8 : 4)) return Fail(kCompressionForDepth);
      if (topDown) return Fail(kTopDownRuns);
      break;
    case kBitFields:
    case kAlphaBitFields:
      if (bits != 16 && bits != 32) return Fail(kCompressionForDepth);
      break;
    default:
      return Fail(kBadCompression);
  }

  // The bit fields: in the header from its second version on, else after it
  // (the alpha field too, where there is one, though alpha is not shown).
  std::uint32_t masks[kColourMasks] = {};
  std::size_t maskBytesAfter = 0;
  if (fields && size >= kV2Header) {
    masks[0] = Little32(header + kRedMaskAt);
    masks[1] = Little32(header + kGreenMaskAt);
    masks[2] = Little32(header + kBlueMaskAt);
  } else if (fields) {
    maskBytesAfter = kMaskBytes * (compression == kAlphaBitFields ? kColourAndAlphaMasks : kColourMasks);
    unsigned char after[kMaskBytes * kColourAndAlphaMasks];
    if (!input.Take(after, maskBytesAfter)) return Fail(kCutOff);
    for (std::size_t i = 0; i < kColourMasks; ++i) masks[i] = Little32(after + kMaskBytes * i);
  } else if (bits == 16 || bits == 32) {
    std::memcpy(masks, bits == 16 ? kDefault16 : kDefault32, sizeof masks);
  }
  if (!red.Set(masks[0]) || !green.Set(masks[1]) || !blue.Set(masks[2])) return Fail(kBadBitFields);
  plain32 = bits == 32 && std::equal(masks, masks + kColourMasks, kDefault32);

  const std::uint64_t headersEnd = kFileHeader + size + maskBytesAfter;
  if (pixelOffset < headersEnd) return Fail(kDataInHeaders);
  if (!paletted) return true;
  // The palette lies between the headers and the pixel data: as many entries as
  // the header says (all the depth has when it says 0) and fit there.
  const std::size_t entrySize = core ? kCoreEntry : kInfoEntry;
  const std::size_t depthEntries = std::size_t{1} << bits;
  const std::uint64_t declared = coloursUsed == 0 ? depthEntries : coloursUsed;
  const std::uint64_t room = (pixelOffset - headersEnd) / entrySize;
  return ReadPalette(static_cast<std::size_t>(std::min<std::uint64_t>({declared, room, depthEntries})), entrySize);
}

bool BmpDecoder::State::ReadPalette(std::size_t entries, std::size_t entrySize) {
  unsigned char table[kPaletteEntries * kInfoEntry];
  if (!input.Take(table, entries * entrySize)) return Fail(kCutOff);
  // The entries past these stay opaque black, whatever the index.
  std::fill(std::begin(palette), std::end(palette), kOpaque);
  for (std::size_t i = 0; i < entries; ++i) {
    const unsigned char* e = table + i * entrySize;
    palette[i] = kOpaque | std::uint32_t{e[2]} << kRedShift | std::uint32_t{e[1]} << kGreenShift | e[0];
  }
  return true;
}

// One row of the file's pixels as picture words.
void BmpDecoder::State::Convert(const unsigned char* row, std::uint32_t* out) const {
  const auto w = static_cast<std::size_t>(width);
  switch (bits) {
    case 1:
    case 2:
    case 4: {
      const auto perByte = static_cast<std::size_t>(kByteBits / bits);
      const unsigned mask = (1U << bits) - 1;
      for (std::size_t x = 0; x < w; ++x) {
        const auto shift = static_cast<unsigned>(kByteBits - bits * static_cast<int>(x % perByte + 1));
        out[x] = palette[(row[x / perByte] >> shift) & mask];
      }
      break;
    }
    case 8:
      for (std::size_t x = 0; x < w; ++x) out[x] = palette[row[x]];
      break;
    case 24:
      for (std::size_t x = 0; x < w; ++x, row += 3)
        out[x] = kOpaque | std::uint32_t{row[2]} << kRedShift | std::uint32_t{row[1]} << kGreenShift | row[0];
      break;
    case 16:
      for (std::size_t x = 0; x < w; ++x, row += 2) {
        const std::uint32_t word = Little16(row);
        out[x] = kOpaque | red.Of(word) << kRedShift | green.Of(word) << kGreenShift | blue.Of(word);
      }
      break;
    default:  // 32
      if (plain32) {
        for (std::size_t x = 0; x < w; ++x, row += 4) out[x] = kOpaque | (Little32(row) & ~kOpaque);
        break;
      }
      for (std::size_t x = 0; x < w; ++x, row += 4) {
        const std::uint32_t word = Little32(row);
        out[x] = kOpaque | red.Of(word) << kRedShift | green.Of(word) << kGreenShift | blue.Of(word);
      }
      break;
  }
}

// The bytes of a row's pixels, and of a row with its padding to a whole 32-bit word.
std::size_t BmpDecoder::State::RowBytes() const {
  return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + kByteBits - 1) / kByteBits;
}
std::size_t BmpDecoder::State::Stride() const { return (RowBytes() + 3) / 4 * 4; }

bool BmpDecoder::State::ReadRows(std::uint32_t* pixels) {
  const auto w = static_cast<std::size_t>(width);
  const std::size_t used = RowBytes();
  const std::size_t stride = Stride();
  std::vector<unsigned char> row(stride);
  for (std::int32_t r = 0; r < height; ++r) {
    // The last row's padding may be missing: nothing in it is shown.
    const bool last = r + 1 == height;
    if (!input.Take(row.data(), used) || (!last && !input.Skip(stride - used))) return Fail(kCutOff);
    const std::int32_t y = topDown ? r : height - 1 - r;
    Convert(row.data(), pixels + static_cast<std::size_t>(y) * w);
  }
  return true;
}

// The run-length codes followed from the bottom row up, each in steps of the
// pixels it paints. A run or a stretch of plain pixels past the row's end is cut
// at it; a move or an end past the last row ends the picture, which is then
// complete.
bool BmpDecoder::State::ReadRuns(std::uint32_t* pixels) {
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  std::fill(pixels, pixels + w * h, kOpaque);
  const bool nibbles = compression == kRle4;
  std::size_t x = 0;
  std::size_t line = 0;  // from the bottom
  const auto put = [&](unsigned index) {
    if (x < w) pixels[(h - 1 - line) * w + x] = palette[index];
    x = std::min(x + 1, w);
  };
  unsigned char plain[kPaletteEntries];
  while (line < h) {
    const int count = input.Next();
    const int code = input.Next();
    if (code < 0) return Fail(kCutOff);
    if (count > 0) {
      // Only the part of the run before the row's end is written: the rest is
      // passed over in one step, so a run costs the pixels it paints.
      const auto value = static_cast<unsigned>(code);
      const int painted = static_cast<int>(std::min(static_cast<std::size_t>(count), w - x));
      std::uint32_t* row = pixels + (h - 1 - line) * w + x;
      for (int i = 0; i < painted; ++i)
        row[i] = palette[!nibbles ? value : (i % 2 == 0 ? value >> kNibbleBits : value & kNibbleMask)];
      x += static_cast<std::size_t>(painted);
      continue;
    }
    switch (code) {
      case kEndOfLine:
        x = 0;
        ++line;
        break;
      case kEndOfBitmap:
        return true;
      case kMove: {
        const int right = input.Next();
        const int up = input.Next();
        if (up < 0) return Fail(kCutOff);
        x = std::min(x + static_cast<std::size_t>(right), w);
        line += static_cast<std::size_t>(up);
        break;
      }
      default: {
        // code plain pixels, in bytes padded to a 16-bit word.
        const auto n = static_cast<std::size_t>(code);
        const std::size_t bytes = nibbles ? (n + 1) / 2 : n;
        if (!input.Take(plain, bytes + bytes % 2)) return Fail(kCutOff);
        for (std::size_t i = 0; i < n; ++i)
          put(!nibbles ? plain[i] : (i % 2 == 0 ? plain[i / 2] >> kNibbleBits : plain[i / 2] & kNibbleMask));
        break;
      }
    }
  }
  return true;
}

BmpDecoder::BmpDecoder(ByteSource& source) : state_(new State(source)) {}

BmpDecoder::~BmpDecoder() { delete state_; }

bool BmpDecoder::ReadHeader() {
  State& s = *state_;
  if (s.headerRead) return true;
  s.headerRead = s.ReadHeader();
  return s.headerRead;
}

std::int32_t BmpDecoder::Width() const { return state_->width; }

std::int32_t BmpDecoder::Height() const { return state_->height; }

bool BmpDecoder::ReadPixels(std::uint32_t* pixels) {
  State& s = *state_;
  if (!s.headerRead) return s.Fail(kNoHeaderRead);
  if (s.pixelsRead) return s.Fail(kReadTwice);
  s.pixelsRead = true;
  if (s.width == 0 || s.height == 0) return true;
  if (!s.input.Skip(s.pixelOffset - s.input.Offset())) return s.Fail(kCutOff);
  return s.compression == kRle8 || s.compression == kRle4 ? s.ReadRuns(pixels) : s.ReadRows(pixels);
}

std::uint64_t BmpDecoder::LeastFileLength() const {
  const State& s = *state_;
  constexpr std::uint64_t kRunCode = 2;
  if (s.compression == kRle8 || s.compression == kRle4) return std::uint64_t{s.pixelOffset} + kRunCode;
  if (s.width == 0 || s.height == 0) return s.pixelOffset;
  // The last row's padding may be missing: nothing in it is shown.
  return std::uint64_t{s.pixelOffset} + std::uint64_t{s.Stride()} * static_cast<std::uint64_t>(s.height - 1) +
         s.RowBytes();
}

const char* BmpDecoder::Failure() const { return state_->failure; }

}  // namespace intro
