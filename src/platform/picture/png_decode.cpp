// PNG pictures decoded as a stream: the chunks are read front to back, the image
// data is inflated a block at a time into a 32 KB window, and each row is unfiltered
// as its bytes arrive and written straight into the caller's pixel store, as
// premultiplied words. What the format protects is checked on the way: every
// critical chunk's CRC-32, the compressed data's Adler-32, image data in consecutive
// chunks, a whole end chunk; a damaged file is refused, never shown with wrong
// pixels. An ancillary chunk with a wrong CRC is dropped and a transparency chunk
// after the image data passed over, as libpng does: the pixels are whole. What
// is accepted beyond that, and the colours given, follow stb_image 2.27 (the decoder
// the program used before), so every picture it showed looks the same; transparency
// is libpng's. The few files refused on purpose are named where they are refused.
#include "platform/picture/png_decode.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace intro {
namespace {

// Why a call failed, in the words Failure() gives.
constexpr char kNoFailure[] = "no failure";
constexpr char kNotPng[] = "not a PNG file";
constexpr char kCutOff[] = "the file is cut off";
constexpr char kNoHeader[] = "the file does not start with an image header";
constexpr char kBadHeader[] = "bad image header";
// Red-green-blue and alpha pictures of 1, 2 or 4 bits a sample: the PNG format has
// none, and stb_image gave them unscaled samples (0..15 for white), so no encoder
// writes them and the picture would not have looked as meant.
constexpr char kDepthForColour[] = "a bit depth the colour type does not have";
constexpr char kChunkTooLong[] = "a chunk longer than the PNG format allows";
constexpr char kUnknownChunk[] = "an unknown chunk the picture needs";
constexpr char kBadPalette[] = "bad palette";
constexpr char kNoPalette[] = "the palette is missing";
// A second palette after rows were written in the first: stb_image coloured the
// whole picture with the last one; rows already written cannot be coloured again.
constexpr char kPaletteChanged[] = "the palette changes after the image data";
constexpr char kBadTransparency[] = "bad transparency chunk";
// The Apple (CgBI) variant's data has no zlib header; once the data began with one
// the variant cannot be taken back.
constexpr char kLateIphone[] = "an iPhone chunk after the image data";
constexpr char kNoData[] = "no image data";
constexpr char kBadZlib[] = "bad compressed data header";
// RFC 1950 allows windows of at most 32 KB; stb_image did not look.
constexpr char kWideWindow[] = "compressed data with a window over 32 KB";
constexpr char kBadData[] = "bad compressed data";
// A copy from distance 0 (codes 30 and 31) repeats bytes not yet written: stb_image
// gave whatever its memory held.
constexpr char kNoDistance[] = "compressed data copies from no distance";
constexpr char kShortData[] = "not enough image data";
constexpr char kBadFilter[] = "bad row filter";
constexpr char kNoHeaderRead[] = "the image header was not read";
// What the format protects: each critical chunk's CRC-32, the compressed data's
// Adler-32, image data in consecutive chunks, an end chunk that is whole.
constexpr char kBadChecksum[] = "a chunk's checksum is wrong";
constexpr char kBadDataCheck[] = "the image data's checksum is wrong";
constexpr char kNoDataCheck[] = "the image data's checksum is missing";
constexpr char kSplitData[] = "the image data is split by another chunk";
constexpr char kBadEnd[] = "bad end chunk";
// Compressed data that goes on inflating past the picture's rows is inflated to its
// end for its checksum, but no further than the picture's own data again: a small
// file must not keep the program inflating for minutes.
constexpr char kTooMuchData[] = "far more image data than the picture has";
constexpr char kTooWide[] = "the picture is too wide";
constexpr char kReadTwice[] = "the pixels were already read";

constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kChunkHead = 8;  // length, type
constexpr std::size_t kChecksum = 4;
constexpr std::size_t kHeaderLength = 13;
// The image header's fields, after the two sides.
enum HeaderField {
  kWidthAt = 0,
  kHeightAt = 4,
  kDepthAt = 8,
  kColourAt,
  kCompressionAt,
  kFilterMethodAt,
  kInterlaceAt
};
constexpr int kInterlaceAdam7 = 1;
constexpr int kDeepest = 16;
constexpr std::uint32_t kLongestChunk = 0x7FFFFFFF;
constexpr std::uint32_t kAncillary = 1U << 29;  // the first letter's lower-case bit
constexpr std::size_t kPaletteEntries = 256;
constexpr std::size_t kPaletteEntry = 3;
constexpr std::size_t kKeySamples = 3;
constexpr std::size_t kSampleBytes16 = 2;

constexpr std::uint32_t ChunkType(const char (&name)[5]) {
  return std::uint32_t{static_cast<unsigned char>(name[0])} << 24 |
         std::uint32_t{static_cast<unsigned char>(name[1])} << 16 |
         std::uint32_t{static_cast<unsigned char>(name[2])} << 8 | std::uint32_t{static_cast<unsigned char>(name[3])};
}
constexpr std::uint32_t kImageHeader = ChunkType("IHDR");
constexpr std::uint32_t kPalette = ChunkType("PLTE");
constexpr std::uint32_t kTransparency = ChunkType("tRNS");
constexpr std::uint32_t kImageData = ChunkType("IDAT");
constexpr std::uint32_t kImageEnd = ChunkType("IEND");
constexpr std::uint32_t kIphone = ChunkType("CgBI");

// Colour types and the bit depths each has, as a mask of 1 << depth.
enum ColourType { kGrey = 0, kRgb = 2, kPaletteColour = 3, kGreyAlpha = 4 };
constexpr int kColourTypes = 7;
constexpr std::uint32_t kAllDepths = 1U << 1 | 1U << 2 | 1U << 4 | 1U << 8 | 1U << 16;
constexpr std::uint32_t kWholeBytes = 1U << 8 | 1U << 16;
constexpr std::uint32_t kDepthsOf[kColourTypes] = {kAllDepths,  0, kWholeBytes, kAllDepths & ~(1U << 16),
                                                   kWholeBytes, 0, kWholeBytes};
constexpr int kChannelsOf[kColourTypes] = {1, 0, 3, 1, 2, 0, 4};
constexpr int kByteBits = 8;
// Grey samples below 8 bits scaled to 0..255, as stb_image does: 1, 2 and 4 bits.
constexpr std::uint32_t kGreyScale[kByteBits + 1] = {0, 0xFF, 0x55, 0, 0x11, 0, 0, 0, 1};
constexpr std::uint32_t kGreyToRgb = 0x010101;
constexpr int kRedShift = 16;
constexpr int kGreenShift = 8;

// The five row filters.
enum Filter { kNone, kSub, kUp, kAverage, kPaeth, kFilters };
// Bytes kept zero to the left of each row, so the first pixel's left neighbours need
// no test: a pixel is at most 8 bytes.
constexpr std::size_t kRowPad = 8;

// Adam7's passes (origin and spacing); a picture without interlace is one pass.
struct Pass {
  std::size_t x, y, dx, dy;
};
constexpr Pass kWholePicture[] = {{0, 0, 1, 1}};
constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr std::size_t kAdam7Passes = sizeof kAdam7 / sizeof kAdam7[0];

// Inflate (RFC 1951).
constexpr std::size_t kInputBlock = 16384;  // file bytes read at a time
constexpr std::size_t kHistory = 32768;     // the farthest a copy reaches back
constexpr std::size_t kFreshSpan = 32768;   // bytes inflated between moves of the window
constexpr std::size_t kLongestCopy = 258;   // a copy may run past the span by this much
constexpr int kFastBits = 10;               // codes this long or shorter are found by one lookup
constexpr int kLongestCode = 15;
constexpr int kSymbolBits = 9;  // a fast entry: length << 9 | symbol
constexpr std::uint32_t kSymbolMask = (1U << kSymbolBits) - 1;
constexpr int kLengthSymbols = 288;   // as stb_image: codes 286 and 287 copy nothing
constexpr int kDistanceSymbols = 32;  // as stb_image: codes 30 and 31 have distance 0
constexpr int kCodeLengthSymbols = 19;
constexpr int kEndOfBlock = 256;
constexpr int kOutOfData = -2;
constexpr int kFirstLength = 257;
constexpr int kBitsKept = 24;  // the bit buffer is topped up past this
constexpr int kWordBits = 32;
constexpr std::ptrdiff_t kWordBytes = 4;
constexpr std::size_t kCopyStep = 8;   // a copy's step, and the shortest pattern copied a step at a time
constexpr std::size_t kWideStep = 16;  // the step of a copy from 16 bytes back or more
constexpr std::size_t kCopySlack = kWideStep;
constexpr int kDecodeReserve = 16;  // a code is decoded with at least this many bits at hand
// The quick path of a block's codes, on 64-bit machines: a 64-bit bit buffer filled
// 8 bytes at a time, used while this many bytes of the data are at hand, and topped
// up below kQuickRefill bits, which cover a length, a distance and their extra bits.
constexpr bool kQuickCodes = sizeof(void*) >= sizeof(std::uint64_t);
constexpr std::ptrdiff_t kQuickMargin = 16;
constexpr int kQuickRefill = 48;
constexpr int kQuickFull = 56;  // the quick buffer holds at least this many bits after a refill
constexpr int kQuickTopBit = 63;
constexpr unsigned kZlibCheck = 31;
constexpr unsigned kDeflateMethod = 8;
constexpr unsigned kPresetDictionary = 0x20;
constexpr unsigned kLargestWindowCode = 7;  // 2^(7 + 8) = 32 KB
constexpr std::uint32_t kStoredCheck = 0xFFFF;
constexpr int kStoredHead = 4;          // a stored block's length and its complement
constexpr unsigned kMethodMask = 0x0F;  // the zlib header's first byte: method, then window code
constexpr int kWindowCodeShift = 4;
// A block's header: last-block bit and type; its own codes' counts and sizes.
enum BlockType { kStoredBlock, kFixedBlock, kDynamicBlock, kBadBlock };
constexpr int kBlockTypeBits = 2;
constexpr int kCountBits = 5;            // of length codes (less 257) and of distance codes (less 1)
constexpr int kCodeLengthCountBits = 4;  // of code-length codes, less 4
constexpr int kFewestCodeLengths = 4;
constexpr int kCodeLengthBits = 3;
// The code-length symbols past the lengths: repeat the last length, or zeros, a
// number of times given in extra bits above a base.
constexpr int kRepeatPrevious = 16;  // then 17 and 18: zeros
constexpr int kRepeatBits[] = {2, 3, 7};
constexpr int kRepeatBase[] = {3, 3, 11};
constexpr std::uint32_t kReverseBits = 0xFFFF;  // the bits a long code is looked for in

constexpr std::uint16_t kLengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27, 31,
                                           35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
constexpr std::uint8_t kLengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                           3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 0, 0};
constexpr std::uint16_t kDistanceBase[kDistanceSymbols] = {
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129, 193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 0,   0};
constexpr std::uint8_t kDistanceExtra[kDistanceSymbols] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6, 6,
                                                           7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 0, 0};
constexpr std::uint8_t kCodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                               11, 4,  12, 3, 13, 2, 14, 1, 15};
// The fixed codes' lengths: literals 0-143 8 bits, 144-255 9, 256-279 7, 280-287 8.
constexpr int kFixedNine = 144;
constexpr int kFixedSeven = 256;
constexpr int kFixedEightAgain = 280;
constexpr std::uint8_t kFixedDistanceLength = 5;

std::uint32_t Big32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// CRC-32 as PNG computes it (the polynomial reflected, 0xEDB88320), eight bytes
// a step: table k is the CRC of a byte followed by k zero bytes. Made once, at
// first use, rather than stored in the program.
constexpr std::uint32_t kCrcPolynomial = 0xEDB88320;
constexpr int kCrcSlices = 8;
constexpr std::uint32_t kCrcStart = 0xFFFFFFFF;

struct CrcTables {
  std::uint32_t slice[kCrcSlices][1 << kByteBits];
  CrcTables() : slice() {
    for (std::uint32_t byte = 0; byte < (1U << kByteBits); ++byte) {
      std::uint32_t crc = byte;
      for (int bit = 0; bit < kByteBits; ++bit) crc = (crc >> 1) ^ (kCrcPolynomial & (0U - (crc & 1)));
      slice[0][byte] = crc;
    }
    for (int k = 1; k < kCrcSlices; ++k)
      for (std::uint32_t byte = 0; byte < (1U << kByteBits); ++byte)
        slice[k][byte] = (slice[k - 1][byte] >> kByteBits) ^ slice[0][slice[k - 1][byte] & 0xFF];
  }
};

const CrcTables& Crc() {
  static const CrcTables tables;
  return tables;
}

std::uint32_t Little32(const unsigned char* p) {
  return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::uint64_t Little64(const unsigned char* p) { return Little32(p) | std::uint64_t{Little32(p + 4)} << 32; }

// The running CRC (not yet inverted) carried over count more bytes.
std::uint32_t CrcOf(std::uint32_t crc, const unsigned char* p, std::size_t count) {
  const auto& t = Crc().slice;
  for (; count >= kCrcSlices; count -= kCrcSlices, p += kCrcSlices) {
    const std::uint32_t low = Little32(p) ^ crc;
    const std::uint32_t high = Little32(p + 4);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^ t[3][high & 0xFF] ^
          t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
  }
  for (; count > 0; --count, ++p) crc = (crc >> kByteBits) ^ t[0][(crc ^ *p) & 0xFF];
  return crc;
}

// Adler-32 (RFC 1950), 32 bytes a step in columns the compiler keeps in vector
// registers: each column's sum of bytes, and the sum of those sums before each
// step; they give both Adler sums at the end of a run of steps. A run is at most
// 5552 bytes, the most whose sums cannot overflow before they are reduced.
constexpr std::uint32_t kAdlerBase = 65521;
constexpr std::size_t kAdlerRun = 5552;
constexpr std::size_t kAdlerStep = 32;
constexpr int kAdlerShift = 16;

void AdlerOf(std::uint32_t& a, std::uint32_t& b, const unsigned char* p, std::size_t count) {
  while (count >= kAdlerStep) {
    const std::size_t steps = std::min(count, kAdlerRun) / kAdlerStep;
    std::uint32_t column[kAdlerStep] = {};
    std::uint32_t before[kAdlerStep] = {};
    for (std::size_t step = 0; step < steps; ++step, p += kAdlerStep) {
      for (std::size_t k = 0; k < kAdlerStep; ++k) {
        before[k] += column[k];
        column[k] += p[k];
      }
    }
    // Byte k of step s is in the sums of b that follow it: kAdlerStep - k in its
    // own step, kAdlerStep in each later one.
    std::uint64_t sum = 0;
    std::uint64_t weighted = 0;
    std::uint64_t earlier = 0;
    for (std::size_t k = 0; k < kAdlerStep; ++k) {
      sum += column[k];
      weighted += (kAdlerStep - k) * std::uint64_t{column[k]};
      earlier += before[k];
    }
    const std::size_t length = steps * kAdlerStep;
    b = static_cast<std::uint32_t>((b + std::uint64_t{length} * a + weighted + kAdlerStep * earlier) % kAdlerBase);
    a = static_cast<std::uint32_t>((a + sum) % kAdlerBase);
    count -= length;
  }
  for (; count > 0; --count) {
    a += *p++;
    b += a;
  }
  a %= kAdlerBase;
  b %= kAdlerBase;
}

// A colour and its alpha as a premultiplied word: each channel c * a / 255,
// rounded to the nearest (the same as (c * a + 127) / 255, in shifts).
constexpr std::uint32_t kOpaque = 0xFF;
constexpr int kAlphaShift = 24;
constexpr std::uint32_t kOpaqueBits = kOpaque << kAlphaShift;
constexpr std::uint32_t kRoundHalf = 128;

std::uint32_t Scaled(std::uint32_t c, std::uint32_t a) {
  const std::uint32_t t = c * a + kRoundHalf;
  return (t + (t >> kByteBits)) >> kByteBits;
}

std::uint32_t Premultiplied(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  if (a == kOpaque) return kOpaqueBits | r << kRedShift | g << kGreenShift | b;
  return a << kAlphaShift | Scaled(r, a) << kRedShift | Scaled(g, a) << kGreenShift | Scaled(b, a);
}

int Paeth(int left, int up, int upLeft) {
  const int toLeft = std::abs(up - upLeft);
  const int toUp = std::abs(left - upLeft);
  const int toUpLeft = std::abs(left + up - 2 * upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft) return left;
  return toUp <= toUpLeft ? up : upLeft;
}

// One canonical Huffman code: a table for short codes, and per length the range of
// codes (left-aligned to 16 bits, as read bit-reversed) for the longer ones.
struct Huffman {
  std::uint16_t fast[1 << kFastBits];
  std::int32_t limit[kLongestCode + 2];   // the first left-aligned code past this length's
  std::uint16_t first[kLongestCode + 1];  // this length's first code
  std::uint16_t index[kLongestCode + 1];  // where its symbols start in symbols
  std::uint16_t symbols[kLengthSymbols];

  // False for lengths that give more codes than there are (RFC 1951's codes must
  // fit); fewer is accepted, as stb_image does, and the unused codes fail when read.
  bool Build(const std::uint8_t* lengths, int count) {
    int perLength[kLongestCode + 1] = {};
    for (int i = 0; i < count; ++i) ++perLength[lengths[i]];
    perLength[0] = 0;
    int next[kLongestCode + 1] = {};
    int code = 0;
    int symbol = 0;
    for (int length = 1; length <= kLongestCode; ++length) {
      next[length] = code;
      first[length] = static_cast<std::uint16_t>(code);
      index[length] = static_cast<std::uint16_t>(symbol);
      code += perLength[length];
      if (perLength[length] != 0 && code - 1 >= (1 << length)) return false;
      limit[length] = code << (kLongestCode + 1 - length);
      code <<= 1;
      symbol += perLength[length];
    }
    limit[kLongestCode + 1] = 1 << (kLongestCode + 1);
    std::fill(std::begin(fast), std::end(fast), std::uint16_t{0});
    for (int i = 0; i < count; ++i) {
      const int length = lengths[i];
      if (length == 0) continue;
      symbols[next[length] - first[length] + index[length]] = static_cast<std::uint16_t>(i);
      if (length <= kFastBits) {
        int reversed = 0;
        for (int bit = 0; bit < length; ++bit) reversed |= ((next[length] >> bit) & 1) << (length - 1 - bit);
        for (int j = reversed; j < (1 << kFastBits); j += 1 << length)
          fast[j] = static_cast<std::uint16_t>(length << kSymbolBits | i);
      }
      ++next[length];
    }
    return true;
  }

  // A code longer than kFastBits: the next 16 bits reversed, compared with each
  // length's range. Its symbol, with its length; -1 for a code the table does not have.
  int LongCode(std::uint32_t next, int& length) const {
    std::uint32_t leftAligned = 0;
    for (int bit = 0; bit <= kLongestCode; ++bit, next >>= 1) leftAligned = leftAligned << 1 | (next & 1);
    for (length = kFastBits + 1; length <= kLongestCode; ++length) {
      if (static_cast<std::int32_t>(leftAligned) < limit[length]) {
        const int offset = static_cast<int>(leftAligned >> (kLongestCode + 1 - length)) - first[length];
        return symbols[index[length] + offset];
      }
    }
    return -1;
  }
};

enum class Block { kHeader, kStored, kCodes, kDone };

}  // namespace

struct PngDecoder::State {
  explicit State(ByteSource& from) : source(from) {
    std::fill(std::begin(paletteAlpha), std::end(paletteAlpha), kOpaque);
  }

  ByteSource& source;
  const char* failure = kNoFailure;
  bool failed = false;

  bool headerTried = false;
  bool pixelsTried = false;

  // From the image header.
  bool headerRead = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
  int depth = 0;
  int colour = 0;
  int channels = 0;
  bool interlaced = false;

  // From the chunks read so far.
  bool iphone = false;     // Apple's variant: the data has no zlib header
  bool seenData = false;   // an image data chunk that was not empty
  bool dataBegun = false;  // an image data chunk, even an empty one
  bool dataEnded = false;  // another chunk after the image data: no more may come
  bool rowsWritten = false;
  bool ended = false;                           // the end chunk was read
  std::uint32_t palette[kPaletteEntries] = {};  // 0x00RRGGBB; black where no palette gives a colour
  std::uint32_t paletteSize = 0;
  std::uint8_t paletteAlpha[kPaletteEntries];        // from the transparency chunk; opaque where it gives none
  std::uint32_t paletteWords[kPaletteEntries] = {};  // the palette as premultiplied pixels, made before the rows
  bool keyed = false;                                // grey or colour pixels of one value are transparent
  std::uint32_t key[kKeySamples] = {};               // that value: grey, or red, green, blue
  std::uint32_t opaqueAll = ~0U;                     // every pixel written, and-ed: alpha 0xFF while all are opaque
  std::uint32_t dataLeft = 0;                        // bytes of the current data chunk not yet taken into [at, stop)
  std::uint32_t crc = 0;                             // the running CRC of the chunk being read
  unsigned char* crcDone = nullptr;                  // how far the image data in the buffer is in the CRC
  bool inDataChunk = false;                          // between a data chunk's head and its CRC

  // The file's bytes: [at, end) read and not yet used, of which [at, stop) are image data.
  unsigned char input[kInputBlock];
  unsigned char* at = input;
  unsigned char* end = input;
  unsigned char* stop = input;

  // Inflate: the bit buffer as stb_image keeps it, so the data ends where it did there.
  std::uint32_t bits = 0;
  int bitCount = 0;
  Block block = Block::kHeader;
  bool lastBlock = false;
  std::uint32_t padding = 0;  // zero bytes given past the end of the data
  // The data ran out after some bytes were inflated: those are handed on first, and
  // the next call fails for want of data, so the rows are complete before it does.
  bool starved = false;
  std::uint32_t adlerA = 1;  // the Adler-32 of what was inflated so far
  std::uint32_t adlerB = 0;
  bool fixedCodes = false;  // lengths and distances hold the fixed codes
  std::uint32_t storedLeft = 0;
  Huffman lengths;
  Huffman distances;  // also the code-length code while a block's codes are read

  // The window, then the two rows, in one block: [read, out) inflated and not yet
  // taken by the rows; at least kHistory bytes before out are kept for copies.
  std::vector<unsigned char> work;
  unsigned char* window = nullptr;
  unsigned char* out = nullptr;
  unsigned char* read = nullptr;
  unsigned char* full = nullptr;  // where the window is moved back

  bool Fail(const char* why) {
    if (!failed) failure = why;
    failed = true;
    stop = at;
    return false;
  }

  // ---- The file's bytes.

  bool Refill() {
    const std::size_t got = std::min(source.Read(input, kInputBlock), kInputBlock);
    at = input;
    end = input + got;
    return got > 0;
  }

  bool ReadBytes(unsigned char* into, std::size_t count) {
    while (count > 0) {
      if (at == end && !Refill()) return false;
      const std::size_t step = std::min(count, static_cast<std::size_t>(end - at));
      std::memcpy(into, at, step);
      into += step;
      at += step;
      count -= step;
    }
    return true;
  }

  // ---- Chunks, each one's bytes carried into its CRC as they are read.

  // A chunk's length and type; its CRC starts with the type.
  bool ReadChunkHead(std::uint32_t& length, std::uint32_t& type) {
    unsigned char head[kChunkHead];
    if (!ReadBytes(head, kChunkHead)) return false;
    length = Big32(head);
    type = Big32(head + kChunkHead / 2);
    crc = CrcOf(kCrcStart, head + kChunkHead / 2, kChunkHead / 2);
    return true;
  }

  bool ReadData(unsigned char* into, std::size_t count) {
    if (!ReadBytes(into, count)) return false;
    crc = CrcOf(crc, into, count);
    return true;
  }

  bool SkipData(std::uint64_t count) {
    while (count > 0) {
      if (at == end && !Refill()) return false;
      const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(count, static_cast<std::uint64_t>(end - at)));
      crc = CrcOf(crc, at, step);
      at += step;
      count -= step;
    }
    return true;
  }

  // The chunk's stored CRC, against the one its bytes give.
  bool EndChunk() {
    bool whole = false;
    if (!EndAncillaryChunk(whole)) return false;
    return whole || Fail(kBadChecksum);
  }

  // The same for an ancillary chunk, which only says something about the
  // picture's pixels: a wrong CRC (whole false) drops the chunk, as libpng drops
  // it, and the picture shows without it.
  bool EndAncillaryChunk(bool& whole) {
    inDataChunk = false;
    unsigned char stored[kChecksum];
    if (!ReadBytes(stored, kChecksum)) return Fail(kCutOff);
    whole = Big32(stored) == ~crc;
    return true;
  }

  bool ReadHeader() {
    unsigned char head[kHeaderLength];
    if (!ReadBytes(head, sizeof kSignature) || std::memcmp(head, kSignature, sizeof kSignature) != 0)
      return Fail(kNotPng);
    std::uint32_t length = 0;
    for (;;) {
      std::uint32_t type = 0;
      if (!ReadChunkHead(length, type)) return Fail(kCutOff);
      if (type == kImageHeader) break;
      // Apple's variant puts its chunk before the header.
      if (type != kIphone) return Fail(kNoHeader);
      if (length > kLongestChunk) return Fail(kChunkTooLong);
      if (!SkipData(length)) return Fail(kCutOff);
      if (!EndChunk()) return false;
      iphone = true;
    }
    if (length != kHeaderLength) return Fail(kBadHeader);
    if (!ReadData(head, kHeaderLength)) return Fail(kCutOff);
    if (!EndChunk()) return false;
    const std::uint32_t across = Big32(head + kWidthAt);
    const std::uint32_t down = Big32(head + kHeightAt);
    depth = head[kDepthAt];
    colour = head[kColourAt];
    const bool depthKnown = depth <= kDeepest && (kAllDepths >> depth & 1) != 0;
    if (across == 0 || down == 0 || across > kLongestChunk || down > kLongestChunk || !depthKnown ||
        colour >= kColourTypes || kDepthsOf[colour] == 0 || (colour == kPaletteColour && depth == kDeepest) ||
        head[kCompressionAt] != 0 || head[kFilterMethodAt] != 0 || head[kInterlaceAt] > kInterlaceAdam7)
      return Fail(kBadHeader);
    if ((kDepthsOf[colour] >> depth & 1) == 0) return Fail(kDepthForColour);
    width = static_cast<std::int32_t>(across);
    height = static_cast<std::int32_t>(down);
    channels = kChannelsOf[colour];
    interlaced = head[kInterlaceAt] == kInterlaceAdam7;
    headerRead = true;
    return true;
  }

  // Reads chunks up to the next image data chunk (true, with dataLeft its length) or
  // the end chunk (false, with ended set), acting on those in between. Beyond the
  // checks of what the format protects, the checks are stb_image's, so what it
  // refused is refused here.
  bool NextChunk() {
    const bool atData = WalkChunks();
    stop = at;
    return atData;
  }

  bool WalkChunks() {
    for (;;) {
      std::uint32_t length = 0;
      std::uint32_t type = 0;
      if (!ReadChunkHead(length, type)) return Fail(kCutOff);
      if (type != kImageData && dataBegun) dataEnded = true;
      if (type == kImageEnd) {
        if (length != 0) return Fail(kBadEnd);
        if (!EndChunk()) return false;
        ended = true;
        return false;
      }
      if (length > kLongestChunk) return Fail(kChunkTooLong);
      if (type == kImageData) {
        if (colour == kPaletteColour && paletteSize == 0) return Fail(kNoPalette);
        if (dataEnded) return Fail(kSplitData);
        dataBegun = true;
        inDataChunk = true;
        crcDone = at;
        dataLeft = length;
        seenData = seenData || length > 0;
        return true;
      }
      if (type == kTransparency) {
        if (!ReadTransparency(length)) return false;
        continue;
      }
      if ((type & kAncillary) != 0) {
        bool whole = false;  // dropped either way: nothing else ancillary changes the pixels
        if (!SkipData(length)) return Fail(kCutOff);
        if (!EndAncillaryChunk(whole)) return false;
        continue;
      }
      if (type == kPalette) {
        if (!ReadPalette(length)) return false;
      } else if (type == kIphone) {
        if (seenData) return Fail(kLateIphone);
        iphone = true;
        if (!SkipData(length)) return Fail(kCutOff);
      } else if (type == kImageHeader) {
        return Fail(kBadHeader);
      } else {
        return Fail(kUnknownChunk);
      }
      if (!EndChunk()) return false;
    }
  }

  bool ReadPalette(std::uint32_t length) {
    if (length > kPaletteEntries * kPaletteEntry || length % kPaletteEntry != 0) return Fail(kBadPalette);
    const auto count = static_cast<std::uint32_t>(length / kPaletteEntry);
    for (std::uint32_t i = 0; i < count; ++i) {
      unsigned char rgb[kPaletteEntry];
      if (!ReadData(rgb, kPaletteEntry)) return Fail(kCutOff);
      const std::uint32_t entry = std::uint32_t{rgb[0]} << kRedShift | std::uint32_t{rgb[1]} << kGreenShift | rgb[2];
      if (colour == kPaletteColour && rowsWritten && entry != palette[i]) return Fail(kPaletteChanged);
      palette[i] = entry;
    }
    paletteSize = count;
    return true;
  }

  // Alpha for the first palette entries, or the one grey or colour value that is
  // transparent; refused where stb_image refused it. The value is taken to the
  // sample's bits, as libpng compares it. Taken only from a whole chunk (its CRC
  // right) before the image data, as libpng takes it: after the image data it is
  // passed over, as libpng and libspng pass over it (rows may already be drawn).
  bool ReadTransparency(std::uint32_t length) {
    bool whole = false;
    if (dataBegun) return (SkipData(length) || Fail(kCutOff)) && EndAncillaryChunk(whole);
    if (colour == kPaletteColour) {
      if (paletteSize == 0 || length > paletteSize) return Fail(kBadTransparency);
      std::uint8_t alpha[kPaletteEntries];
      if (!ReadData(alpha, length)) return Fail(kCutOff);
      if (!EndAncillaryChunk(whole)) return false;
      if (whole) std::memcpy(paletteAlpha, alpha, length);
      return true;
    }
    if (channels % 2 == 0 || length != static_cast<std::uint32_t>(channels) * kSampleBytes16)
      return Fail(kBadTransparency);
    unsigned char values[kKeySamples * kSampleBytes16];
    if (!ReadData(values, length)) return Fail(kCutOff);
    if (!EndAncillaryChunk(whole)) return false;
    if (!whole) return true;
    const std::uint32_t mask = (1U << depth) - 1;
    for (int i = 0; i < channels; ++i)
      key[i] = (std::uint32_t{values[kSampleBytes16 * i]} << kByteBits | values[kSampleBytes16 * i + 1]) & mask;
    keyed = true;
    return true;
  }

  // The next image data bytes into [at, stop), across consecutive data chunks;
  // false at the end of the data or on a failure.
  bool MoreData() {
    while (!failed && !ended && !dataEnded) {
      if (dataLeft > 0) {
        if (at == end && !Refill()) return Fail(kCutOff);
        const auto step =
            static_cast<std::uint32_t>(std::min<std::size_t>(dataLeft, static_cast<std::size_t>(end - at)));
        stop = at + step;
        crc = CrcOf(crc, at, step);
        crcDone = stop;
        dataLeft -= step;
        return true;
      }
      if (!EndChunk()) return false;
      NextChunk();
    }
    stop = at;
    return false;
  }

  // After the last row: the rest of the compressed data is inflated, unseen, for
  // its checksum; the bytes after it are passed over and the chunks are read to
  // the end chunk, so a file damaged or cut off after its rows is still refused.
  bool Finish(std::uint64_t rowBytes) {
    const std::uint64_t spare = std::max<std::uint64_t>(rowBytes, kHistory + kFreshSpan);
    for (std::uint64_t extra = 0; !failed && block != Block::kDone;) {
      extra += static_cast<std::uint64_t>(out - read);
      if (extra > spare) return Fail(kTooMuchData);
      read = out;
      Inflate();
    }
    // Compressed data that runs out after the rows lacks its end and its checksum.
    const bool ranOut = padding > 0 || ((dataEnded || ended) && at == stop);
    if (failed && ranOut && failure != kCutOff) failure = kNoDataCheck;
    if (failed || !CheckStreamEnd()) return false;
    at = stop;  // bytes the stream did not use, already in the chunk's CRC
    while (!failed && !ended) {
      if (!dataEnded) {
        if (!SkipData(dataLeft)) return Fail(kCutOff);
        dataLeft = 0;
        if (!EndChunk()) return false;
      }
      NextChunk();
    }
    return !failed;
  }

  // After the last block: the Adler-32 at the next byte boundary (none in Apple's
  // variant). Bytes the bit buffer holds come first; any of them, or of the check,
  // that lie past the end of the data were never there.
  bool CheckStreamEnd() {
    if (iphone) return true;
    Receive(bitCount % kByteBits);
    const auto held = static_cast<std::uint32_t>(bitCount / kByteBits);
    if (padding > held) return Fail(kNoDataCheck);
    std::uint32_t check = 0;
    for (std::uint32_t i = 0; i < kChecksum; ++i) {
      std::uint32_t byte = 0;
      bool real = false;
      if (i < held) {
        real = i < held - padding;
        byte = Receive(kByteBits);
      } else {
        const std::uint32_t paddedBefore = padding;
        byte = NextByte();
        real = padding == paddedBefore;
      }
      if (!real) return Fail(kNoDataCheck);
      check = check << kByteBits | byte;
    }
    if (check != (adlerB << kAdlerShift | adlerA)) return Fail(kBadDataCheck);
    return true;
  }

  // ---- Inflate.

  // Past the end of the data the bits read as zeros, as in stb_image.
  unsigned char NextByte() {
    if (at == stop && !MoreData()) {
      ++padding;
      return 0;
    }
    return *at++;
  }

  // Tops the bit buffer up past 24 bits. While 4 bytes of the data are at hand they
  // are taken as one word, as many of them as fit; the bits are the same either way.
  void TopUp() {
    if (stop - at >= kWordBytes) {
      const int taken = (kWordBits - bitCount) / kByteBits;
      bits |= Little32(at) << bitCount;
      at += taken;
      bitCount += taken * kByteBits;
      // The bits above those taken stay zero, as the bytes one at a time leave them.
      if (bitCount < kWordBits) bits &= (1U << bitCount) - 1;
      return;
    }
    do {
      bits |= std::uint32_t{NextByte()} << bitCount;
      bitCount += kByteBits;
    } while (bitCount <= kBitsKept);
  }

  std::uint32_t Receive(int count) {
    if (bitCount < count) TopUp();
    const std::uint32_t value = bits & ((1U << count) - 1);
    bits >>= count;
    bitCount -= count;
    return value;
  }

  // The next symbol; -1 for a code the table does not have, kOutOfData for data
  // that ran out with fewer than 16 bits at hand (where stb_image stops too).
  int Decode(const Huffman& code) {
    if (bitCount < kDecodeReserve) {
      if (at == stop && !MoreData()) return kOutOfData;
      TopUp();
    }
    const std::uint32_t entry = code.fast[bits & ((1U << kFastBits) - 1)];
    if (entry != 0) {
      const int length = static_cast<int>(entry >> kSymbolBits);
      bits >>= length;
      bitCount -= length;
      return static_cast<int>(entry & kSymbolMask);
    }
    int length = 0;
    const int symbol = code.LongCode(bits & kReverseBits, length);
    if (symbol >= 0) {
      bits >>= length;
      bitCount -= length;
    }
    return symbol;
  }

  bool ReadZlibHeader() {
    const unsigned method = NextByte();
    const unsigned flags = NextByte();
    if ((method << kByteBits | flags) % kZlibCheck != 0 || (flags & kPresetDictionary) != 0 ||
        (method & kMethodMask) != kDeflateMethod)
      return Fail(kBadZlib);
    if ((method >> kWindowCodeShift) > kLargestWindowCode) return Fail(kWideWindow);
    return true;
  }

  bool FixedCodes() {
    if (fixedCodes) return true;
    std::uint8_t lengthOf[kLengthSymbols];
    for (int i = 0; i < kLengthSymbols; ++i)
      lengthOf[i] = i < kFixedNine ? 8 : i < kFixedSeven ? 9 : i < kFixedEightAgain ? 7 : 8;
    std::uint8_t distanceOf[kDistanceSymbols];
    std::fill(std::begin(distanceOf), std::end(distanceOf), kFixedDistanceLength);
    fixedCodes = lengths.Build(lengthOf, kLengthSymbols) && distances.Build(distanceOf, kDistanceSymbols);
    return fixedCodes;
  }

  // A block's own codes: as stb_image reads them, up to 288 length and 32 distance
  // codes, and repeats that may run from one set into the other.
  bool DynamicCodes() {
    fixedCodes = false;
    const int lengthCount = static_cast<int>(Receive(kCountBits)) + kFirstLength;
    const int distanceCount = static_cast<int>(Receive(kCountBits)) + 1;
    const int codeLengthCount = static_cast<int>(Receive(kCodeLengthCountBits)) + kFewestCodeLengths;
    std::uint8_t codeLengths[kCodeLengthSymbols] = {};
    for (int i = 0; i < codeLengthCount; ++i)
      codeLengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(Receive(kCodeLengthBits));
    Huffman& codeLengthCode = distances;
    if (!codeLengthCode.Build(codeLengths, kCodeLengthSymbols)) return Fail(kBadData);
    std::uint8_t lengthOf[kLengthSymbols + kDistanceSymbols];
    const int total = lengthCount + distanceCount;
    for (int n = 0; n < total;) {
      const int symbol = Decode(codeLengthCode);
      if (symbol < 0) return Fail(kBadData);
      if (symbol < kRepeatPrevious) {
        lengthOf[n++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      const int repeat = symbol - kRepeatPrevious;
      const int times = static_cast<int>(Receive(kRepeatBits[repeat])) + kRepeatBase[repeat];
      if (symbol == kRepeatPrevious && n == 0) return Fail(kBadData);
      const std::uint8_t repeated = symbol == kRepeatPrevious ? lengthOf[n - 1] : 0;
      if (total - n < times) return Fail(kBadData);
      std::memset(lengthOf + n, repeated, static_cast<std::size_t>(times));
      n += times;
    }
    if (!lengths.Build(lengthOf, lengthCount) || !distances.Build(lengthOf + lengthCount, distanceCount))
      return Fail(kBadData);
    return true;
  }

  bool BlockHeader() {
    if (lastBlock) {
      block = Block::kDone;
      return true;
    }
    lastBlock = Receive(1) != 0;
    const std::uint32_t type = Receive(kBlockTypeBits);
    if (type == kStoredBlock) {
      // Stored: to a byte boundary, then the length and its complement, the first
      // bytes from what the bit buffer holds.
      Receive(bitCount & (kByteBits - 1));
      unsigned char head[kStoredHead];
      int held = 0;
      for (; bitCount > 0; bitCount -= kByteBits, bits >>= kByteBits) head[held++] = static_cast<unsigned char>(bits);
      while (held < kStoredHead) head[held++] = NextByte();
      storedLeft = head[0] | std::uint32_t{head[1]} << kByteBits;
      const std::uint32_t check = head[2] | std::uint32_t{head[3]} << kByteBits;
      if (check != (storedLeft ^ kStoredCheck)) return Fail(kBadData);
      block = Block::kStored;
      return true;
    }
    if (type == kBadBlock) return Fail(kBadData);
    if (!(type == kFixedBlock ? FixedCodes() : DynamicCodes())) return Fail(kBadData);
    block = Block::kCodes;
    return true;
  }

  bool Stored() {
    const unsigned char* const from = out;
    while (storedLeft > 0 && out < full) {
      if (at == stop && !MoreData()) {
        starved = out > from;
        return starved || Fail(kShortData);
      }
      const std::size_t step = std::min({static_cast<std::size_t>(storedLeft), static_cast<std::size_t>(stop - at),
                                         static_cast<std::size_t>(full - out)});
      std::memcpy(out, at, step);
      out += step;
      at += step;
      storedLeft -= static_cast<std::uint32_t>(step);
    }
    if (storedLeft == 0) block = Block::kHeader;
    return true;
  }

  // A copy of length bytes from distance back, in wide steps: the steps may write
  // up to kCopySlack bytes past its end, which the window has room for. A copy
  // that overlaps what it writes repeats a pattern of distance bytes: one byte is
  // a fill; a shorter pattern is doubled until it is a step wide.
  static unsigned char* Copy(unsigned char* to, std::size_t distance, std::size_t length) {
    unsigned char* const last = to + length;
    if (distance == 1) {
      std::memset(to, to[-1], length);
      return last;
    }
    std::size_t period = distance;
    for (; period < kCopyStep && to < last; period *= 2) {
      std::memcpy(to, to - period, period);
      to += period;
    }
    if (period >= kWideStep) {
      for (; to < last; to += kWideStep) std::memcpy(to, to - period, kWideStep);
    } else {
      for (; to < last; to += kCopyStep) std::memcpy(to, to - period, kCopyStep);
    }
    return last;
  }

  // The quick path's buffer: the next held bits of the data, and where the bytes
  // not yet in it start. It follows the 32-bit buffer's count too (kept), topped
  // up where Decode and Receive would top that up, so that on leaving, the 32-bit
  // buffer and the input are left as the careful path leaves them.
  struct QuickBits {
    std::uint64_t bits;
    int count;
    int kept;
    unsigned char* next;

    void Keep(int reserve) {
      if (kept < reserve) kept += (kWordBits - kept) & ~(kByteBits - 1);
    }
    void Drop(int length) {
      bits >>= length;
      count -= length;
      kept -= length;
    }
    std::uint32_t Receive(int length) {
      if (length == 0) return 0;
      Keep(length);
      const auto value = static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << length) - 1));
      Drop(length);
      return value;
    }
    // As State::Decode, with the bits at hand.
    int Decode(const Huffman& code) {
      Keep(kDecodeReserve);
      const std::uint32_t entry = code.fast[bits & ((1U << kFastBits) - 1)];
      if (entry != 0) {
        Drop(static_cast<int>(entry >> kSymbolBits));
        return static_cast<int>(entry & kSymbolMask);
      }
      int length = 0;
      const int symbol = code.LongCode(static_cast<std::uint32_t>(bits & kReverseBits), length);
      if (symbol >= 0) Drop(length);
      return symbol;
    }
  };

  // Literals and copies while kQuickMargin bytes of the data are at hand; true when
  // the block ended or its data failed (why), false to go on the careful path.
  bool QuickCodes(unsigned char*& to, const char*& why) {
    QuickBits q{bits, bitCount, bitCount, at};
    bool done = false;
    while (to < full && stop - q.next >= kQuickMargin) {
      if (q.count < kQuickRefill) {
        q.bits |= Little64(q.next) << q.count;
        q.next += (kQuickTopBit - q.count) / kByteBits;
        q.count |= kQuickFull;
      }
      const int symbol = q.Decode(lengths);
      if (symbol < kEndOfBlock) {
        if (symbol < 0) {
          why = kBadData;
          done = true;
          break;
        }
        *to++ = static_cast<unsigned char>(symbol);
        continue;
      }
      if (symbol == kEndOfBlock) {
        block = Block::kHeader;
        done = true;
        break;
      }
      const int lengthCode = symbol - kFirstLength;
      const std::size_t length = kLengthBase[lengthCode] + q.Receive(kLengthExtra[lengthCode]);
      const int distanceCode = q.Decode(distances);
      const std::size_t distance =
          distanceCode < 0 ? 0 : kDistanceBase[distanceCode] + q.Receive(kDistanceExtra[distanceCode]);
      if (distanceCode < 0 || distance > static_cast<std::size_t>(to - window)) {
        why = kBadData;
        done = true;
        break;
      }
      if (length == 0) continue;
      if (distance == 0) {
        why = kNoDistance;
        done = true;
        break;
      }
      to = Copy(to, distance, length);
    }
    // The 32-bit buffer holds the next kept bits; the bytes after them are the input.
    std::uint64_t held = q.bits & ((std::uint64_t{1} << q.count) - 1);
    if (q.kept <= q.count) {
      at = q.next - (q.count - q.kept) / kByteBits;
      held &= (std::uint64_t{1} << q.kept) - 1;
    } else {
      for (int shift = q.count; shift < q.kept; shift += kByteBits) held |= std::uint64_t{*q.next++} << shift;
      at = q.next;
    }
    bits = static_cast<std::uint32_t>(held);
    bitCount = q.kept;
    return done;
  }

  // Literals and copies until the block's end or the window's span is full.
  bool Codes() {
    unsigned char* to = out;
    const char* why = nullptr;
    while (to < full) {
      // The quick path whenever enough of the data is at hand again.
      if (kQuickCodes && stop - at >= kQuickMargin && (QuickCodes(to, why) || to >= full)) break;
      const int symbol = Decode(lengths);
      if (symbol < kEndOfBlock) {
        if (symbol < 0) {
          starved = symbol == kOutOfData && to > out;
          if (!starved) why = kBadData;
          break;
        }
        *to++ = static_cast<unsigned char>(symbol);
        continue;
      }
      if (symbol == kEndOfBlock) {
        block = Block::kHeader;
        break;
      }
      const int lengthCode = symbol - kFirstLength;
      const std::size_t length = kLengthBase[lengthCode] + Receive(kLengthExtra[lengthCode]);
      const int distanceCode = Decode(distances);
      const std::size_t distance =
          distanceCode < 0 ? 0 : kDistanceBase[distanceCode] + Receive(kDistanceExtra[distanceCode]);
      if (distanceCode < 0 || distance > static_cast<std::size_t>(to - window)) {
        why = kBadData;
        break;
      }
      if (length == 0) continue;
      if (distance == 0) {
        why = kNoDistance;
        break;
      }
      to = Copy(to, distance, length);
    }
    out = to;
    return why == nullptr || Fail(why);
  }

  // Inflates until the window's fresh span is full or the data ends.
  bool Inflate() {
    if (out >= full) {
      const std::size_t shift = static_cast<std::size_t>(out - window) - kHistory;
      std::memmove(window, out - kHistory, kHistory);
      out -= shift;
      read -= shift;
    }
    const unsigned char* fresh = out;
    starved = false;
    while (out < full && !failed && block != Block::kDone && !starved) {
      switch (block) {
        case Block::kHeader:
          BlockHeader();
          break;
        case Block::kStored:
          Stored();
          break;
        case Block::kCodes:
          Codes();
          break;
        case Block::kDone:
          break;
      }
    }
    if (!iphone) AdlerOf(adlerA, adlerB, fresh, static_cast<std::size_t>(out - fresh));
    return !failed;
  }

  // Up to want inflated bytes at from; 0 once the data has ended or failed.
  std::size_t Take(const unsigned char*& from, std::size_t want) {
    while (read == out) {
      if (failed || block == Block::kDone || !Inflate()) return 0;
    }
    const std::size_t step = std::min(want, static_cast<std::size_t>(out - read));
    from = read;
    read += step;
    return step;
  }

  // ---- Rows.

  // count bytes of a row from raw, beside the row above; the bytes one pixel to the
  // left are those pixelBytes before, zeros left of the first pixel.
  static void Unfilter(int filter, unsigned char* row, const unsigned char* above, const unsigned char* raw,
                       std::size_t count, std::size_t pixelBytes) {
    const unsigned char* left = row - pixelBytes;
    const unsigned char* upLeft = above - pixelBytes;
    switch (filter) {
      case kNone:
        std::memcpy(row, raw, count);
        break;
      case kSub:
        for (std::size_t i = 0; i < count; ++i) row[i] = static_cast<unsigned char>(raw[i] + left[i]);
        break;
      case kUp:
        for (std::size_t i = 0; i < count; ++i) row[i] = static_cast<unsigned char>(raw[i] + above[i]);
        break;
      case kAverage:
        for (std::size_t i = 0; i < count; ++i)
          row[i] = static_cast<unsigned char>(raw[i] + ((above[i] + left[i]) >> 1));
        break;
      default:
        for (std::size_t i = 0; i < count; ++i)
          row[i] = static_cast<unsigned char>(raw[i] + Paeth(left[i], above[i], upLeft[i]));
        break;
    }
  }

  // A sample of sampleBytes (1 or 2) bytes, whole: what a transparency value is
  // compared with.
  static std::uint32_t Sample(const unsigned char* at, std::size_t sampleBytes) {
    return sampleBytes == 1 ? at[0] : std::uint32_t{at[0]} << kByteBits | at[1];
  }

  // One unfiltered row of count pixels as premultiplied words, every step-th word
  // from to; 16-bit samples give their high byte. Every word is and-ed into
  // opaqueAll, so the picture knows whether all of it is opaque.
  void Emit(const unsigned char* row, std::uint32_t* to, std::size_t count, std::size_t step) {
    std::uint32_t all = opaqueAll;
    if (depth < kByteBits) {
      const unsigned mask = (1U << depth) - 1;
      const std::uint32_t scale = kGreyScale[depth] * kGreyToRgb;
      const bool indexed = colour == kPaletteColour;
      for (std::size_t i = 0, bit = 0; i < count; ++i, bit += static_cast<std::size_t>(depth), to += step) {
        const unsigned sample =
            (row[bit / kByteBits] >> (kByteBits - depth - static_cast<int>(bit % kByteBits))) & mask;
        const std::uint32_t word = indexed                     ? paletteWords[sample]
                                   : keyed && sample == key[0] ? 0
                                                               : kOpaqueBits | sample * scale;
        *to = word;
        all &= word;
      }
      opaqueAll = all;
      return;
    }
    const std::size_t sb = static_cast<std::size_t>(depth) / kByteBits;  // bytes a sample
    const std::size_t pixelBytes = static_cast<std::size_t>(channels) * sb;
    switch (colour) {
      case kPaletteColour:
        for (std::size_t i = 0; i < count; ++i, to += step) {
          const std::uint32_t word = paletteWords[row[i]];
          *to = word;
          all &= word;
        }
        break;
      case kGrey:
        for (std::size_t i = 0; i < count; ++i, row += pixelBytes, to += step) {
          const std::uint32_t word = keyed && Sample(row, sb) == key[0] ? 0 : kOpaqueBits | row[0] * kGreyToRgb;
          *to = word;
          all &= word;
        }
        break;
      case kGreyAlpha:
        for (std::size_t i = 0; i < count; ++i, row += pixelBytes, to += step) {
          const std::uint32_t word = Premultiplied(row[0], row[0], row[0], row[sb]);
          *to = word;
          all &= word;
        }
        break;
      case kRgb:
        if (!keyed) {
          for (std::size_t i = 0; i < count; ++i, row += pixelBytes, to += step)
            *to =
                kOpaqueBits | std::uint32_t{row[0]} << kRedShift | std::uint32_t{row[sb]} << kGreenShift | row[2 * sb];
          break;
        }
        for (std::size_t i = 0; i < count; ++i, row += pixelBytes, to += step) {
          const bool clear =
              Sample(row, sb) == key[0] && Sample(row + sb, sb) == key[1] && Sample(row + 2 * sb, sb) == key[2];
          const std::uint32_t word = clear ? 0
                                           : kOpaqueBits | std::uint32_t{row[0]} << kRedShift |
                                                 std::uint32_t{row[sb]} << kGreenShift | row[2 * sb];
          *to = word;
          all &= word;
        }
        break;
      default:  // red, green, blue and alpha
        for (std::size_t i = 0; i < count; ++i, row += pixelBytes, to += step) {
          const std::uint32_t word = Premultiplied(row[0], row[sb], row[2 * sb], row[3 * sb]);
          *to = word;
          all &= word;
        }
        break;
    }
    opaqueAll = all;
  }

  // The palette as the pixels it gives, with the transparency chunk's alpha;
  // indices beyond it are opaque black.
  void MakePaletteWords() {
    for (std::size_t i = 0; i < kPaletteEntries; ++i) {
      const std::uint32_t rgb = palette[i];
      paletteWords[i] = Premultiplied(rgb >> kRedShift & 0xFF, rgb >> kGreenShift & 0xFF, rgb & 0xFF, paletteAlpha[i]);
    }
  }

  // Damage found in the compressed data is, most often, damage to the file: when
  // the data chunk it was found in has a wrong CRC, that is the reason given.
  bool ReadPixels(std::uint32_t* pixels) {
    if (DecodePixels(pixels)) return true;
    if (inDataChunk && failure != kCutOff) {
      at = crcDone;
      unsigned char stored[kChecksum];
      if (SkipData(dataLeft) && ReadBytes(stored, kChecksum) && Big32(stored) != ~crc) failure = kBadChecksum;
    }
    return false;
  }

  bool DecodePixels(std::uint32_t* pixels) {
    if (!headerRead) return Fail(kNoHeaderRead);
    if (!NextChunk()) return Fail(kNoData);  // keeps the reason of a failure on the way
    const auto bitsPerPixel = static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(depth);
    const std::uint64_t widestRow = (bitsPerPixel * static_cast<std::uint64_t>(width) + kByteBits - 1) / kByteBits;
    // At most 8 bytes a pixel, twice the caller's row of words; checked for a 32-bit
    // system, where that may not be addressable.
    if (widestRow > SIZE_MAX / 4) return Fail(kTooWide);
    const auto rowSpan = static_cast<std::size_t>(widestRow) + kRowPad;
    work.assign(kHistory + kFreshSpan + kLongestCopy + kCopySlack + 2 * rowSpan, 0);
    window = out = read = work.data();
    full = window + kHistory + kFreshSpan;
    unsigned char* row = full + kLongestCopy + kCopySlack + kRowPad;
    unsigned char* above = row + rowSpan;

    if (at == stop && !MoreData()) return Fail(kNoData);
    if (!iphone && !ReadZlibHeader()) return false;
    MakePaletteWords();
    std::uint64_t taken = 0;  // the rows' bytes, filter bytes included
    // Filters work on whole bytes: a pixel's bytes, or 1 for pixels smaller than a byte.
    const std::size_t pixelBytes = std::max<std::size_t>(static_cast<std::size_t>(bitsPerPixel / kByteBits), 1);
    const std::size_t pictureWidth = static_cast<std::size_t>(width);
    const std::size_t pictureHeight = static_cast<std::size_t>(height);
    const Pass* passes = interlaced ? kAdam7 : kWholePicture;
    const std::size_t passCount = interlaced ? kAdam7Passes : 1;
    for (std::size_t p = 0; p < passCount; ++p) {
      const Pass& pass = passes[p];
      if (pictureWidth <= pass.x || pictureHeight <= pass.y) continue;
      const std::size_t across = (pictureWidth - pass.x + pass.dx - 1) / pass.dx;
      const std::size_t down = (pictureHeight - pass.y + pass.dy - 1) / pass.dy;
      const std::size_t rowBytes = static_cast<std::size_t>((bitsPerPixel * across + kByteBits - 1) / kByteBits);
      taken += std::uint64_t{down} * (rowBytes + 1);
      std::memset(above - kRowPad, 0, rowBytes + kRowPad);  // the first row's row above is zeros
      for (std::size_t y = 0; y < down; ++y) {
        const unsigned char* raw = nullptr;
        if (Take(raw, 1) == 0) return Fail(kShortData);
        const int filter = *raw;
        if (filter >= kFilters) return Fail(kBadFilter);
        for (std::size_t done = 0; done < rowBytes;) {
          const std::size_t step = Take(raw, rowBytes - done);
          if (step == 0) return Fail(kShortData);
          Unfilter(filter, row + done, above + done, raw, step, pixelBytes);
          done += step;
        }
        Emit(row, pixels + (pass.y + y * pass.dy) * pictureWidth + pass.x, across, pass.dx);
        rowsWritten = true;
        std::swap(row, above);
      }
    }
    return Finish(taken);
  }
};

PngDecoder::PngDecoder(ByteSource& source) : state_(new State(source)) {}
PngDecoder::~PngDecoder() { delete state_; }

bool PngDecoder::ReadHeader() {
  if (state_->headerTried) return state_->headerRead;
  state_->headerTried = true;
  return state_->ReadHeader();
}
std::int32_t PngDecoder::Width() const { return state_->width; }
std::int32_t PngDecoder::Height() const { return state_->height; }
std::uint64_t PngDecoder::LeastFileLength() const {
  const State& s = *state_;
  // Deflate makes at most 1032 bytes of one: a 258-byte copy in two bits.
  constexpr std::uint64_t kMostInflatedPerByte = 1032;
  constexpr std::uint64_t kChunkFrame = 12;  // length, type and CRC
  constexpr std::uint64_t kBits = kByteBits;
  const auto width = static_cast<std::uint64_t>(s.width);
  const auto height = static_cast<std::uint64_t>(s.height);
  const auto bitsPerPixel = static_cast<std::uint64_t>(s.depth) * static_cast<std::uint64_t>(s.channels);
  // Every row with its filter byte; an interlaced picture has at least every pixel's bits.
  const std::uint64_t filtered = s.interlaced ? (width * height * bitsPerPixel + kBits - 1) / kBits
                                              : height * (1 + (width * bitsPerPixel + kBits - 1) / kBits);
  return sizeof kSignature + kChunkFrame + kHeaderLength + kChunkFrame +
         (filtered + kMostInflatedPerByte - 1) / kMostInflatedPerByte;
}
bool PngDecoder::ReadPixels(std::uint32_t* pixels) {
  if (state_->pixelsTried) return state_->Fail(kReadTwice);
  state_->pixelsTried = true;
  return state_->ReadPixels(pixels);
}
bool PngDecoder::HasAlpha() const { return (state_->opaqueAll >> kAlphaShift) != kOpaque; }
const char* PngDecoder::Failure() const { return state_->failure; }

}  // namespace intro
