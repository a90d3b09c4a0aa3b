// PNG pictures decoded as a stream: the chunks are read front to back, the image
// data is inflated a block at a time into a 32 KB window, and each row is unfiltered
// as its bytes arrive and written straight into the caller's pixel store, as
// premultiplied words. What the format protects is checked on the way: every
// critical chunk's CRC-32, the compressed data's Adler-32, image data in consecutive
// chunks, a whole end chunk; a damaged file is refused, never shown with wrong
// pixels. An ancillary chunk with a wrong CRC is dropped and a transparency chunk
// after the image data passed over, as libpng does: the pixels are whole. What
// is accepted beyond that, and the colours given, follow stb_image 2.27, which the
// tests compare with; transparency is libpng's. The few files refused on purpose
// are named where they are refused. The inflate is png_inflate.h's.
#include "pictures/png_decode.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "pictures/png_inflate.h"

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
constexpr char kBadFilter[] = "bad row filter";
constexpr char kNoHeaderRead[] = "the image header was not read";
// What the format protects: each critical chunk's CRC-32, the compressed data's
// Adler-32, image data in consecutive chunks, an end chunk that is whole.
constexpr char kBadChecksum[] = "a chunk's checksum is wrong";
constexpr char kSplitData[] = "the image data is split by another chunk";
constexpr char kBadEnd[] = "bad end chunk";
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

constexpr std::size_t kInputBlock = 16384;  // file bytes read at a time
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

}  // namespace

struct PngDecoder::State : CompressedData {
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

  // The image data inflated, from the first data chunk on; then the two rows.
  std::optional<Inflater> inflater;
  std::vector<unsigned char> work;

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

  // ---- The image data, as the inflater asks for it.

  bool More(const unsigned char*& from, const unsigned char*& to) override {
    at = stop;  // the inflater used the whole run
    const bool more = MoreData();
    from = at;
    to = stop;
    return more;
  }
  bool Failed() const override { return failed; }

  // A failure of the inflater is the decoder's, with its reason unless the decoder
  // failed first (the data failing the inflater is the decoder's own failure).
  void AdoptFailure() {
    if (!inflater->Failed()) return;
    if (!failed) failure = inflater->Failure();
    failed = true;
  }
  bool Inflated(bool ok) {
    if (!ok) AdoptFailure();
    return ok;
  }

  // After the last row: the rest of the compressed data is inflated, unseen, for
  // its checksum; the bytes after it are passed over and the chunks are read to
  // the end chunk, so a file damaged or cut off after its rows is still refused.
  bool Finish(std::uint64_t rowBytes) {
    if (!Inflated(inflater->InflateRest(rowBytes)) && failure == kTooMuchData) return false;
    // Compressed data that runs out after the rows lacks its end and its checksum.
    const bool ranOut = inflater->Padded() || ((dataEnded || ended) && inflater->RunUsed());
    if (failed && ranOut && failure != kCutOff) failure = kNoDataCheck;
    if (failed || !Inflated(inflater->CheckStreamEnd())) return false;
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
    work.assign(Inflater::kWindowBytes + 2 * rowSpan, 0);
    unsigned char* row = work.data() + Inflater::kWindowBytes + kRowPad;
    unsigned char* above = row + rowSpan;

    if (at == stop && !MoreData()) return Fail(kNoData);
    inflater.emplace(*this, !iphone);
    inflater->Start(work.data(), at, stop);
    if (!iphone && !Inflated(inflater->ReadZlibHeader())) return false;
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
        if (inflater->Take(raw, 1) == 0) {
          AdoptFailure();
          return Fail(kShortData);
        }
        const int filter = *raw;
        if (filter >= kFilters) return Fail(kBadFilter);
        for (std::size_t done = 0; done < rowBytes;) {
          const std::size_t step = inflater->Take(raw, rowBytes - done);
          if (step == 0) {
            AdoptFailure();
            return Fail(kShortData);
          }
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
