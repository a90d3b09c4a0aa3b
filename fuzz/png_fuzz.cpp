// Fuzzes the streaming PNG decoder, alone and against stb_image 2.27, the decoder
// it replaces. The input is a file's bytes. Random bytes almost never keep a
// chunk's CRC right, so the input is decoded as it is and with every chunk's CRC
// made right: a file that decodes as it is decodes the same either way, and one
// that decodes only with its CRCs made right was refused for a CRC. The one with
// CRCs made right is decoded twice, handed over in blocks of 1 to 64 bytes (the
// sizes drawn from the last byte, which a PNG never reads: nothing after its end
// chunk is) and whole: both must agree. A refusal gives a reason; a decoded
// picture has every pixel written, premultiplied, and says it has alpha exactly
// when some pixel is not opaque. stb_image checks no CRC and no Adler-32: when it
// decodes the file, the pixels must be its own, premultiplied, also where this
// decoder refused the file only for its Adler-32 (found after the last row); when
// it decodes a file this decoder refuses otherwise, the reason must be one of the
// refusals made on purpose, listed below.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "known_picture_faults.h"
#include "pictures/png_decode.h"
#include "stream_decode_support.h"

#define STBI_ONLY_PNG
#include "../tests/unit/stb_image_private.h"

namespace {

using intro::fuzz::Decoded;
using intro::fuzz::Require;

// The refusals made on purpose, of files stb_image decodes (the decoder names each
// where it refuses it):
const char* const kRefusedOnPurpose[] = {
    // 1, 2 and 4-bit samples in colour types the PNG format gives only 8 and 16
    // bits; stb_image shows them unscaled, nearly black.
    "a bit depth the colour type does not have",
    // a palette that recolours rows already written; stb_image colours the whole
    // picture with the last palette, which a decoder that writes each row as it
    // comes cannot.
    "the palette changes after the image data",
    // Apple's chunk after the data began with a zlib header, which stb_image then
    // reads as compressed data.
    "an iPhone chunk after the image data",
    // a zlib header claiming a window over 32 KB, which zlib refuses too.
    "compressed data with a window over 32 KB",
    // a copy from distance 0, for which stb_image gives whatever its memory held.
    "compressed data copies from no distance",
    // image data chunks with another chunk between them, which the format forbids
    // and stb_image joins.
    "the image data is split by another chunk",
    // an end chunk with data, which stb_image never reads.
    "bad end chunk",
    // compressed data going on far past the rows, which stb_image never inflates.
    "far more image data than the picture has",
};
// Refused only for the Adler-32 of the compressed data, after every row was written.
const char* const kRowsWritten[] = {"the image data's checksum is wrong", "the image data's checksum is missing"};
constexpr char kBadChecksum[] = "a chunk's checksum is wrong";
constexpr char kCutOff[] = "the file is cut off";
constexpr int kAlphaShift = 24;
constexpr std::uint32_t kByte = 0xFF;

std::uint32_t Big32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

constexpr std::size_t kSignature = 8;
constexpr std::size_t kChunkFrame = 12;  // length, type, checksum
constexpr std::size_t kPaletteBytes = 768;
constexpr std::uint8_t kPaletteColour = 3;

// The file's chunks as stb_image walks them, up to the end chunk: calls seen(at,
// length, type) for each and stops at the end chunk or where a chunk runs past the
// file's end.
template <class Seen>
void WalkChunks(const std::uint8_t* data, std::size_t size, Seen seen) {
  for (std::size_t at = kSignature; at + kChunkFrame <= size;) {
    const std::uint32_t length = Big32(data + at);
    const std::string type(reinterpret_cast<const char*>(data + at + 4), 4);
    if (type == "IEND" || length > size - at - kChunkFrame) return;
    seen(at, length, type);
    at += kChunkFrame + length;
  }
}

// The sides and colour type of the file's first image header, as stb_image reads
// them; zero sides when there is none.
struct HeaderFacts {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint8_t colour = 0;
  std::uint8_t depth = 0;
};

HeaderFacts FactsOf(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint32_t kHeaderLength = 13;
  constexpr std::size_t kColourAt = 9;
  constexpr std::size_t kDepthAt = 8;
  HeaderFacts facts;
  bool found = false;
  WalkChunks(data, size, [&](std::size_t at, std::uint32_t length, const std::string& type) {
    if (found || type != "IHDR" || length < kHeaderLength) return;
    found = true;
    facts.width = Big32(data + at + 8);
    facts.height = Big32(data + at + 12);
    facts.colour = data[at + 8 + kColourAt];
    facts.depth = data[at + 8 + kDepthAt];
  });
  return facts;
}

// stb_image reads memory it never wrote for an index beyond every palette the file
// gives, where this decoder gives black. So a palette picture is given to stb_image
// with one whole palette in place of its palette chunks: each entry as the last
// chunk to set it left it, black where none did. Empty when the file is no palette
// picture.
std::string WithWholePalette(const std::uint8_t* data, std::size_t size) {
  if (FactsOf(data, size).colour != kPaletteColour) return {};
  std::string palette(kPaletteBytes, '\0');
  std::size_t firstAt = 0;
  std::string rest(reinterpret_cast<const char*>(data), kSignature);
  WalkChunks(data, size, [&](std::size_t at, std::uint32_t length, const std::string& type) {
    if (type == "PLTE") {
      if (firstAt == 0) firstAt = rest.size();
      palette.replace(0, length, reinterpret_cast<const char*>(data + at + 8), length);
      return;
    }
    rest.append(reinterpret_cast<const char*>(data + at), kChunkFrame + length);
  });
  if (firstAt == 0) return {};
  std::string chunk = std::string("\0\0\x03\0PLTE", 8) + palette + std::string(4, '\0');  // stb_image skips checksums
  std::size_t end = kSignature;
  WalkChunks(data, size,
             [&](std::size_t at, std::uint32_t length, const std::string&) { end = at + kChunkFrame + length; });
  rest.append(reinterpret_cast<const char*>(data + end), size - end);
  return rest.insert(firstAt, chunk);
}

// stb_image makes room for a data chunk's whole length before it reads the chunk,
// so a chunk claiming gigabytes past the file's end has it ask for them; it then
// refuses the file, which is cut off, so it is not asked.
bool ClaimsDataPastTheEnd(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kChunkHead = 8;
  for (std::size_t at = kSignature; at + kChunkHead <= size;) {
    const std::uint32_t length = Big32(data + at);
    const std::string type(reinterpret_cast<const char*>(data + at + 4), 4);
    if (type == "IEND") return false;
    if (type == "IDAT" && length > size - at - kChunkHead) return true;
    if (length > size - at - kChunkHead) return false;
    at += kChunkFrame + length;
  }
  return false;
}

// CRC-32 as PNG computes it.
std::uint32_t Crc(const std::uint8_t* p, std::size_t count) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0U - (crc & 1)));
  }
  return ~crc;
}

// The input with the CRC of every whole chunk up to the end chunk (that one too)
// made right.
std::string WithCrcsMadeRight(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = kSignature; at + kChunkFrame <= size;) {
    const std::uint32_t length = Big32(data + at);
    if (length > size - at - kChunkFrame) break;
    const std::uint32_t crc = Crc(data + at + 4, 4 + std::size_t{length});
    for (int i = 0; i < 4; ++i)
      bytes[at + 8 + length + static_cast<std::size_t>(i)] = static_cast<char>(crc >> (24 - 8 * i));
    if (std::memcmp(data + at + 4, "IEND", 4) == 0) break;
    at += kChunkFrame + length;
  }
  return bytes;
}

// Whether a transparency chunk's CRC is wrong in the file as given: the decoder
// drops that chunk, as libpng does, so the pixels are not those of the file with
// its CRCs made right.
bool TransparencyCrcWrong(const std::uint8_t* data, std::size_t size) {
  bool wrong = false;
  WalkChunks(data, size, [&](std::size_t at, std::uint32_t length, const std::string& type) {
    wrong = wrong || (type == "tRNS" && Big32(data + at + 8 + length) != Crc(data + at + 4, 4 + std::size_t{length}));
  });
  return wrong;
}

// A grey picture of 1, 2 or 4 bits whose transparency value is beyond its samples:
// this decoder takes the value to the sample's bits, as libpng does, where stb_image
// takes its low byte, scaled, which no sample then has.
bool GreyKeyBeyondItsBits(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint8_t kGrey = 0;
  constexpr std::uint8_t kByteBits = 8;
  const HeaderFacts facts = FactsOf(data, size);
  if (facts.colour != kGrey || facts.depth >= kByteBits) return false;
  bool beyond = false;
  WalkChunks(data, size, [&](std::size_t at, std::uint32_t length, const std::string& type) {
    const std::uint32_t value = std::uint32_t{data[at + 8]} << 8 | data[at + 9];
    if (type == "tRNS" && length == 2) beyond = beyond || value >= (1U << facts.depth);
  });
  return beyond;
}

// Whether the file's end chunk is within its last bytes, cut off in its CRC,
// which stb_image never reads.
bool EndsInItsEndChunk(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kEndChunk = 12;
  const std::size_t from = size > kEndChunk ? size - kEndChunk : 0;
  for (std::size_t at = from; at + 4 <= size; ++at)
    if (std::memcmp(data + at, "IEND", 4) == 0) return true;
  return false;
}

bool Premultiplied(std::uint32_t word) {
  const std::uint32_t alpha = word >> kAlphaShift;
  return (word >> 16 & kByte) <= alpha && (word >> 8 & kByte) <= alpha && (word & kByte) <= alpha;
}

int PaletteChunks(const std::uint8_t* data, std::size_t size) {
  int count = 0;
  WalkChunks(data, size, [&](std::size_t, std::uint32_t, const std::string& type) { count += type == "PLTE"; });
  return count;
}

struct StbPicture {
  bool decoded = false;
  std::vector<std::uint32_t> words;
  int width = 0;
  int height = 0;
};

StbPicture DecodeStb(const std::uint8_t* data, std::size_t size) {
  StbPicture p;
  int channels = 0;
  unsigned char* rgba = stbi_load_from_memory(data, static_cast<int>(size), &p.width, &p.height, &channels, 4);
  if (rgba == nullptr) return p;
  p.decoded = true;
  const std::size_t count = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
  p.words.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t a = rgba[4 * i + 3];
    std::uint32_t word = a << kAlphaShift;
    for (std::size_t c = 0; c < 3; ++c) word |= (rgba[4 * i + c] * a + 127) / 255 << (16 - 8 * c);
    p.words[i] = word;
  }
  stbi_image_free(rgba);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* original, std::size_t size) {
  const Decoded asGiven = intro::fuzz::DecodeOurs<intro::PngDecoder>(original, size, intro::fuzz::kWhole);
  const std::string madeRight = WithCrcsMadeRight(original, size);
  const auto* data = reinterpret_cast<const std::uint8_t*>(madeRight.data());
  const Decoded whole = intro::fuzz::DecodeBothWays<intro::PngDecoder>(data, size);
  if (asGiven.pixels) {
    Require(whole.pixels && (whole.words == asGiven.words || TransparencyCrcWrong(original, size)),
            "a file decodes the same with its CRCs made right");
  } else if (whole.pixels && !asGiven.tooLarge) {
    Require(asGiven.failure == kBadChecksum, "a file that decodes with its CRCs made right was refused for a CRC");
  }
  if (whole.pixels) {
    bool clear = false;
    for (const std::uint32_t word : whole.words) {
      Require(Premultiplied(word), "every pixel is premultiplied");
      clear = clear || word >> kAlphaShift != kByte;
    }
    Require(whole.hasAlpha == clear, "the picture has alpha exactly when some pixel is not opaque");
  }
  // Only pictures of a size both decoders are given.
  const HeaderFacts facts = FactsOf(data, size);
  if (whole.header ? whole.words.empty() : facts.width * facts.height > intro::fuzz::kLargestPixels) return 0;

  // stb_image faults on some files, which it is not given.
  if (intro::fuzz::HasEmptyFirstPngData(intro::fuzz::Bytes(data, size)) || ClaimsDataPastTheEnd(data, size)) return 0;
  if (GreyKeyBeyondItsBits(data, size)) return 0;
  const StbPicture stb = DecodeStb(data, size);
  if (!stb.decoded) return 0;
  // A file refused for its Adler-32 was not read on to a later palette that
  // recolours the rows, which stb_image would show and this decoder refuse.
  const bool rowsWritten =
      whole.pixels || (intro::fuzz::RefusedOnPurpose(kRowsWritten, whole.failure) && PaletteChunks(data, size) <= 1);
  if (!rowsWritten) {
    if (!whole.pixels && intro::fuzz::RefusedOnPurpose(kRowsWritten, whole.failure)) return 0;
    Require(intro::fuzz::RefusedOnPurpose(kRefusedOnPurpose, whole.failure) ||
                (whole.failure == kCutOff && EndsInItsEndChunk(data, size)),
            "a file stb_image decodes is refused only on purpose");
    return 0;
  }
  Require(stb.width == whole.width && stb.height == whole.height, "the same sides as stb_image");
  const std::string wholePalette = WithWholePalette(data, size);
  if (wholePalette.empty()) {
    Require(stb.words == whole.words, "the same pixels as stb_image");
    return 0;
  }
  const StbPicture defined = DecodeStb(reinterpret_cast<const std::uint8_t*>(wholePalette.data()), wholePalette.size());
  Require(defined.decoded, "stb_image decodes the file with its palette made whole");
  Require(defined.words == whole.words, "the same pixels as stb_image, with the palette made whole");
  return 0;
}
