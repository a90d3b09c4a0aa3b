// The streaming PNG decoder against stb_image 2.27, whose pixels it must give:
// every colour type at every bit depth, interlaced and not, every row filter, the
// three kinds of compressed block, image data split across chunks and read in
// blocks of any size, and damaged files, each refused with its reason. The files
// are written here by a small PNG and deflate writer, and a few by real encoders
// (png_fixtures.h).
#include "pictures/png_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "deflate_writer.h"
#include "png_fixtures.h"

#define STBI_ONLY_PNG
#include "stb_image_private.h"
#include "stb_image_write_private.h"

namespace intro {
namespace {

using Bytes = std::string;
using namespace deflate_writer;

// ---- Chunks.

std::uint32_t Crc(const Bytes& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

Bytes ChunkOfLength(const char* type, const Bytes& data, std::uint32_t length) {
  Bytes chunk;
  Put32(chunk, length);
  const Bytes body = type + data;
  chunk += body;
  Put32(chunk, Crc(body));
  return chunk;
}

Bytes Chunk(const char* type, const Bytes& data = {}) {
  return ChunkOfLength(type, data, static_cast<std::uint32_t>(data.size()));
}

Bytes File(const std::vector<Bytes>& chunks) {
  Bytes file("\x89PNG\r\n\x1a\n", 8);
  for (const Bytes& chunk : chunks) file += chunk;
  return file;
}

struct Header {
  std::uint32_t width = 3;
  std::uint32_t height = 2;
  int depth = 8;
  int colour = 2;
  int interlace = 0;
  int compression = 0;
  int filterMethod = 0;
};

Bytes Ihdr(const Header& h) {
  Bytes data;
  Put32(data, h.width);
  Put32(data, h.height);
  for (const int field : {h.depth, h.colour, h.compression, h.filterMethod, h.interlace})
    data += static_cast<char>(field);
  return Chunk("IHDR", data);
}

// ---- Pictures and their rows.

constexpr int kChannelsOf[] = {1, 0, 3, 1, 2, 0, 4};
constexpr int kPaletteColour = 3;

struct Pass {
  int x, y, dx, dy;
};
constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr Pass kWhole[] = {{0, 0, 1, 1}};

// A deterministic run of numbers, so every case writes the same picture each run.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed * 2654435761U + 1) {}
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  std::uint32_t state_;
};

// The samples of a picture as the test writes them, before they are packed and
// filtered; palette pictures hold indices into palette (3 bytes an entry).
struct Picture {
  Header header;
  std::vector<std::uint32_t> samples;  // width x height x channels
  Bytes palette;

  int Channels() const { return kChannelsOf[header.colour]; }
  std::uint32_t At(int x, int y, int channel) const {
    return samples[(static_cast<std::size_t>(y) * header.width + static_cast<std::size_t>(x)) * Channels() + channel];
  }
};

// Noise; for an even seed, patches where a pixel repeats the one before, which
// compress to copies that overlap what they write.
Picture MakePicture(const Header& header, std::uint32_t seed, int paletteEntries = 0) {
  Picture p;
  p.header = header;
  Noise noise(seed);
  const std::uint32_t range =
      header.colour == kPaletteColour ? static_cast<std::uint32_t>(paletteEntries) : std::uint32_t{1} << header.depth;
  const auto channels = static_cast<std::size_t>(p.Channels());
  p.samples.resize(static_cast<std::size_t>(header.width) * header.height * channels);
  const bool patches = seed % 2 == 0;
  for (std::size_t i = 0; i < p.samples.size(); i += channels) {
    const bool repeat = patches && i >= channels && noise.Next() % 4 != 0;
    for (std::size_t c = 0; c < channels; ++c)
      p.samples[i + c] = repeat ? p.samples[i + c - channels] : noise.Next() % range;
  }
  for (int i = 0; i < 3 * paletteEntries; ++i) p.palette += static_cast<char>(noise.Next() & 0xFF);
  return p;
}

// The filter each row is written with: row number and pass.
using FilterChoice = std::function<int(int pass, int row)>;
int EveryFilter(int pass, int row) { return (pass * 3 + row) % 5; }

int Paeth(int left, int up, int upLeft) {
  const int estimate = left + up - upLeft;
  const int toLeft = std::abs(estimate - left);
  const int toUp = std::abs(estimate - up);
  const int toUpLeft = std::abs(estimate - upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft) return left;
  return toUp <= toUpLeft ? up : upLeft;
}

// The image data before compression: each pass's rows, each a filter byte and the
// row's packed samples filtered against the row above.
Bytes Scanlines(const Picture& p, const FilterChoice& filterOf = EveryFilter) {
  const int bitsPerPixel = p.Channels() * p.header.depth;
  const int pixelBytes = std::max(1, bitsPerPixel / 8);
  const Pass* passes = p.header.interlace != 0 ? kAdam7 : kWhole;
  const int passCount = p.header.interlace != 0 ? 7 : 1;
  const int width = static_cast<int>(p.header.width);
  const int height = static_cast<int>(p.header.height);
  Bytes out;
  for (int pass = 0; pass < passCount; ++pass) {
    const Pass& s = passes[pass];
    const int across = width > s.x ? (width - s.x + s.dx - 1) / s.dx : 0;
    const int down = height > s.y ? (height - s.y + s.dy - 1) / s.dy : 0;
    if (across == 0 || down == 0) continue;
    const std::size_t rowBytes = (static_cast<std::size_t>(across) * bitsPerPixel + 7) / 8;
    std::vector<int> above(rowBytes, 0);
    for (int row = 0; row < down; ++row) {
      std::vector<int> raw(rowBytes, 0);
      std::size_t bit = 0;
      for (int i = 0; i < across; ++i) {
        for (int c = 0; c < p.Channels(); ++c) {
          const std::uint32_t sample = p.At(s.x + i * s.dx, s.y + row * s.dy, c);
          if (p.header.depth == 16) {
            raw[bit / 8] = static_cast<int>(sample >> 8);
            raw[bit / 8 + 1] = static_cast<int>(sample & 0xFF);
          } else {
            raw[bit / 8] |= static_cast<int>(sample << (8 - p.header.depth - static_cast<int>(bit % 8)));
          }
          bit += static_cast<std::size_t>(p.header.depth);
        }
      }
      const int filter = filterOf(pass, row);
      out += static_cast<char>(filter);
      for (std::size_t i = 0; i < rowBytes; ++i) {
        const bool hasLeft = i >= static_cast<std::size_t>(pixelBytes);
        const int left = hasLeft ? raw[i - pixelBytes] : 0;
        const int upLeft = hasLeft ? above[i - pixelBytes] : 0;
        const int predicted[] = {0, left, above[i], (left + above[i]) / 2, Paeth(left, above[i], upLeft)};
        out += static_cast<char>((raw[i] - predicted[filter]) & 0xFF);
      }
      above = raw;
    }
  }
  return out;
}

// A whole file: header, palette, extra chunks, the stream in one data chunk, end.
Bytes PngOf(const Picture& p, const Bytes& stream, const std::vector<Bytes>& beforeData = {}) {
  std::vector<Bytes> chunks = {Ihdr(p.header)};
  if (!p.palette.empty()) chunks.push_back(Chunk("PLTE", p.palette));
  chunks.insert(chunks.end(), beforeData.begin(), beforeData.end());
  chunks.push_back(Chunk("IDAT", stream));
  chunks.push_back(Chunk("IEND"));
  return File(chunks);
}

// The file with every chunk's checksum wrong.
Bytes WithWrongChecksums(Bytes file) {
  constexpr std::size_t kSignature = 8;
  for (std::size_t at = kSignature; at + 12 <= file.size();) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
      length = length << 8 | static_cast<unsigned char>(file[at + static_cast<std::size_t>(i)]);
    const std::size_t checksum = at + 8 + length;
    file[checksum] = static_cast<char>(file[checksum] ^ 0x5A);
    at = checksum + 4;
  }
  return file;
}

// ---- Decoding.

// The file handed over in blocks of at most block bytes.
class BlockBytes : public ByteSource {
 public:
  BlockBytes(const Bytes& bytes, std::size_t block) : bytes_(bytes), block_(block) {}
  std::size_t Read(unsigned char* into, std::size_t size) override {
    const std::size_t step = std::min({size, block_, bytes_.size() - at_});
    std::memcpy(into, bytes_.data() + at_, step);
    at_ += step;
    return step;
  }

 private:
  const Bytes& bytes_;
  std::size_t block_;
  std::size_t at_ = 0;
};

constexpr std::size_t kWholeFile = SIZE_MAX;

struct Decoded {
  bool ok = false;
  std::string failure;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> pixels;
  bool hasAlpha = false;
};

Decoded DecodeOurs(const Bytes& file, std::size_t block = kWholeFile) {
  BlockBytes source(file, block);
  PngDecoder decoder(source);
  Decoded d;
  if (!decoder.ReadHeader()) {
    d.failure = decoder.Failure();
    return d;
  }
  d.width = decoder.Width();
  d.height = decoder.Height();
  d.pixels.assign(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height), 0xDEADBEEF);
  d.ok = decoder.ReadPixels(d.pixels.data());
  d.failure = decoder.Failure();
  if (d.ok) d.hasAlpha = decoder.HasAlpha();
  return d;
}

// A colour and its alpha as the picture's premultiplied word: c * a / 255, rounded.
std::uint32_t Premultiplied(const unsigned char* rgba) {
  const std::uint32_t a = rgba[3];
  std::uint32_t word = a << 24;
  for (int c = 0; c < 3; ++c) word |= (rgba[c] * a + 127) / 255 << (16 - 8 * c);
  return word;
}

// stb_image's pixels as words, or nothing when it refuses the file.
std::optional<Decoded> DecodeStb(const Bytes& file) {
  int width = 0;
  int height = 0;
  int channels = 0;
  unsigned char* rgba = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()),
                                              static_cast<int>(file.size()), &width, &height, &channels, 4);
  if (rgba == nullptr) return std::nullopt;
  Decoded d;
  d.ok = true;
  d.width = width;
  d.height = height;
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * static_cast<std::size_t>(height); ++i) {
    d.pixels.push_back(Premultiplied(rgba + 4 * i));
    d.hasAlpha = d.hasAlpha || rgba[4 * i + 3] != 255;
  }
  stbi_image_free(rgba);
  return d;
}

std::string Hex(std::uint32_t word) {
  std::string text;
  for (int shift = 28; shift >= 0; shift -= 4) text += "0123456789ABCDEF"[(word >> shift) & 0xF];
  return text;
}

// Where two decodings first differ, or "" when they are the same picture.
std::string Difference(const Decoded& ours, const Decoded& expected) {
  if (ours.width != expected.width || ours.height != expected.height)
    return "size " + std::to_string(ours.width) + "x" + std::to_string(ours.height) + " against " +
           std::to_string(expected.width) + "x" + std::to_string(expected.height);
  for (std::size_t i = 0; i < ours.pixels.size(); ++i) {
    if (ours.pixels[i] != expected.pixels[i]) {
      const auto width = static_cast<std::size_t>(ours.width);
      return "pixel " + std::to_string(i) + " (x " + std::to_string(i % width) + ", y " + std::to_string(i / width) +
             "): " + Hex(ours.pixels[i]) + " against " + Hex(expected.pixels[i]);
    }
  }
  return "";
}

// Decodes the file with stb_image and with ours, whole and read in blocks of
// 1 and 7 bytes, and expects the same picture every time, stb_image's colours and
// alpha premultiplied, and a picture said to have alpha only where some pixel
// is not opaque.
void ExpectAsStb(const Bytes& file) {
  const std::optional<Decoded> stb = DecodeStb(file);
  ASSERT_TRUE(stb.has_value()) << "stb_image refuses the test's file: " << stbi_failure_reason();
  for (const std::size_t block : {kWholeFile, std::size_t{1}, std::size_t{7}}) {
    const Decoded ours = DecodeOurs(file, block);
    ASSERT_TRUE(ours.ok) << ours.failure << " (read in blocks of " << block << ")";
    EXPECT_EQ(Difference(ours, *stb), "") << "read in blocks of " << block;
    EXPECT_EQ(ours.hasAlpha, stb->hasAlpha) << "read in blocks of " << block;
  }
}

// ---- The pictures stb_image reads.

struct Format {
  int colour;
  int depth;
};
constexpr Format kFormats[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                               {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
struct Size {
  std::uint32_t width, height;
};
// Widths that leave part of the last byte of a row unused at 1, 2 and 4 bits, and
// heights that leave some of Adam7's passes empty.
constexpr Size kSizes[] = {{1, 1}, {3, 2}, {7, 9}, {9, 11}, {33, 5}};

// A transparency chunk the colour type allows, with a colour the picture may use.
std::vector<Bytes> TransparencyFor(const Picture& p) {
  if (p.header.colour == kPaletteColour) return {Chunk("tRNS", Bytes("\x00\x80", 2))};
  if (p.header.colour == 0) return {Chunk("tRNS", Bytes("\x00\x01", 2))};
  if (p.header.colour == 2) return {Chunk("tRNS", Bytes("\x00\x01\x00\x02\x00\x03", 6))};
  return {};
}

TEST(PngDecoder, GivesStbImagePixelsForEveryFormat) {
  std::uint32_t seed = 0;
  for (const Format& format : kFormats) {
    for (const int interlace : {0, 1}) {
      for (std::size_t s = 0; s < std::size(kSizes); ++s) {
        for (const Blocks how : {Blocks::kStored, Blocks::kStbFixed, Blocks::kMixed}) {
          Header header;
          header.width = kSizes[s].width;
          header.height = kSizes[s].height;
          header.colour = format.colour;
          header.depth = format.depth;
          header.interlace = interlace;
          const int entries = format.colour == kPaletteColour ? 1 << format.depth : 0;
          const Picture picture = MakePicture(header, ++seed, entries);
          // Every other size also has a transparency chunk, which changes nothing shown.
          const std::vector<Bytes> extra = s % 2 == 1 ? TransparencyFor(picture) : std::vector<Bytes>{};
          SCOPED_TRACE("colour type " + std::to_string(format.colour) + ", " + std::to_string(format.depth) +
                       " bits, " + std::to_string(header.width) + "x" + std::to_string(header.height) +
                       (interlace != 0 ? ", interlaced, " : ", ") + kBlocksName[static_cast<int>(how)]);
          ExpectAsStb(PngOf(picture, Compress(Scanlines(picture), how), extra));
        }
      }
    }
  }
}

TEST(PngDecoder, GivesStbImagePixelsForRealEncodersFiles) {
  const Bytes files[] = {
      Bytes(reinterpret_cast<const char*>(test::kGreyAlpha16Interlaced), sizeof test::kGreyAlpha16Interlaced),
      Bytes(reinterpret_cast<const char*>(test::kRgbSubRows), sizeof test::kRgbSubRows),
      Bytes(reinterpret_cast<const char*>(test::kPalette2BitSmallWindow), sizeof test::kPalette2BitSmallWindow),
  };
  for (const Bytes& file : files) ExpectAsStb(file);
}

// 520 rows of 256 bytes whose content repeats every 128 rows: copies from exactly
// 32 KB back, over more data than the decoder's window holds between moves.
// One picture's stream cut into data chunks in different ways, with other chunks
// among them and bytes the picture does not need.
TEST(PngDecoder, ReadsImageDataSplitAnywhere) {
  Header header;
  header.width = 9;
  header.height = 7;
  for (const int interlace : {0, 1}) {
    header.interlace = interlace;
    const Picture picture = MakePicture(header, 5);
    const Bytes rows = Scanlines(picture);
    const Bytes stream = Compress(rows, Blocks::kStbFixed);
    auto split = [&](const Bytes& data, std::size_t piece, bool emptyBetween) {
      std::vector<Bytes> chunks = {Ihdr(header)};
      for (std::size_t at = 0; at < data.size(); at += piece) {
        chunks.push_back(Chunk("IDAT", data.substr(at, piece)));
        if (emptyBetween) chunks.push_back(Chunk("IDAT"));
      }
      chunks.push_back(Chunk("IEND"));
      return File(chunks);
    };
    struct Case {
      const char* name;
      Bytes file;
    };
    const Case cases[] = {
        {"one data chunk", split(stream, stream.size(), false)},
        {"one-byte data chunks", split(stream, 1, false)},
        {"one-byte data chunks with empty ones between", split(stream, 1, true)},
        {"other chunks before and after the data",
         File({Ihdr(header), Chunk("gAMA", Bytes("\0\0\xB1\x8F", 4)), Chunk("IDAT", stream), Chunk("tIME", "1234567"),
               Chunk("IEND")})},
        {"bytes after the end chunk", split(stream, stream.size(), false) + "trailing bytes"},
        {"more rows of data than the picture has", PngOf(picture, Compress(rows + rows, Blocks::kStbFixed))},
        {"bytes after the stream's checksum", PngOf(picture, stream + "more")},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (interlace != 0 ? ", interlaced" : ""));
      ExpectAsStb(c.file);
    }
  }
}

// stb_image copies an empty first data chunk to a null pointer, so this one is
// checked against the same picture in one chunk.
TEST(PngDecoder, ReadsAnEmptyFirstDataChunk) {
  const Picture picture = MakePicture(Header{}, 8);
  const Bytes stream = Compress(Scanlines(picture), Blocks::kStbFixed);
  const Decoded whole = DecodeOurs(PngOf(picture, stream));
  const Decoded split = DecodeOurs(File({Ihdr(picture.header), Chunk("IDAT"), Chunk("IDAT", stream), Chunk("IEND")}));
  ASSERT_TRUE(whole.ok) << whole.failure;
  ASSERT_TRUE(split.ok) << split.failure;
  EXPECT_EQ(Difference(split, whole), "");
}

// Streams and chunks that are odd but that stb_image decodes, so the pictures it
// showed still show.
TEST(PngDecoder, AcceptsWhatStbImageAccepts) {
  Header header;
  header.width = 4;
  header.height = 3;
  const Picture picture = MakePicture(header, 21);
  const Bytes rows = Scanlines(picture);

  // Codes 286 and 287 copy nothing, distance codes 30 and 31 go nowhere, there are
  // 288 and 32 code lengths, and their repeats run on from one set into the other.
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    tokens.push_back(Literal(static_cast<unsigned char>(rows[i])));
    if (i % 5 == 0) tokens.push_back({286, 0, 0, 30});
    if (i % 7 == 0) tokens.push_back({287, 0, 0, 31});
  }
  BitWriter odd;
  PutDynamicBlock(odd, tokens, true, std::vector<int>(kLengthSymbols, 9), std::vector<int>(kDistanceSymbols, 9));

  // The Apple variant: a chunk before the header, and data without a zlib header.
  BitWriter raw;
  PutDynamicBlock(raw, Tokens(rows, 0, rows.size()), true);
  const Bytes iphone =
      File({Chunk("CgBI", Bytes("\x50\x00\x20\x06", 4)), Ihdr(header), Chunk("IDAT", raw.Finish()), Chunk("IEND")});

  Header paletted = header;
  paletted.colour = kPaletteColour;
  paletted.depth = 2;
  const Picture indexed = MakePicture(paletted, 22, 4);
  const Bytes indexedStream = Compress(Scanlines(indexed), Blocks::kStbFixed);
  const Bytes firstTwo = indexed.palette.substr(0, 6);
  const Bytes moreColours = "\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0";

  // The last row's last code is a 9-bit literal, and the checksum follows the end
  // of the block at once: read partly from the bits already taken in.
  BitWriter ending;
  Bytes endingRows = rows;
  endingRows.back() = '\xF0';
  {
    std::vector<Token> literals;
    for (const char c : endingRows) literals.push_back(Literal(static_cast<unsigned char>(c)));
    PutFixedBlock(ending, literals, true);
  }

  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"copies of nothing and code counts stb_image allows", PngOf(picture, Zlib(odd.Finish(), rows))},
      {"the Apple variant", iphone},
      {"a second palette that keeps the first's later colours",
       File({Ihdr(paletted), Chunk("PLTE", moreColours), Chunk("PLTE", firstTwo), Chunk("IDAT", indexedStream),
             Chunk("IEND")})},
      {"the same palette again after the data",
       File({Ihdr(paletted), Chunk("PLTE", indexed.palette), Chunk("IDAT", indexedStream),
             Chunk("PLTE", indexed.palette), Chunk("IEND")})},
      {"a palette in a picture of red, green and blue",
       File({Ihdr(header), Chunk("PLTE", moreColours), Chunk("IDAT", Compress(rows, Blocks::kStbFixed)),
             Chunk("IEND")})},
      {"transparency for fewer entries than the palette has",
       PngOf(indexed, indexedStream, {Chunk("tRNS", Bytes("\x00", 1))})},
      {"a stream whose checksum follows its last code", PngOf(picture, Zlib(ending.Finish(), endingRows))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectAsStb(c.file);
  }
}

// Whether a picture has alpha follows its pixels, not its colour type: alpha
// channels all at 255, or transparency no pixel has, leave it opaque; a single
// pixel short of opaque does not.
TEST(PngDecoder, SaysItHasAlphaOnlyWhenAPixelIsNotOpaque) {
  Header rgba;
  rgba.width = 5;
  rgba.height = 3;
  rgba.colour = 6;
  Picture opaque = MakePicture(rgba, 61);
  for (std::size_t i = 3; i < opaque.samples.size(); i += 4) opaque.samples[i] = 255;
  Picture oneClear = opaque;
  oneClear.samples[4 * 7 + 3] = 254;
  Header grey = rgba;
  grey.colour = 0;
  Picture greys = MakePicture(grey, 62);
  for (std::uint32_t& sample : greys.samples) sample = sample % 100 + 1;  // never 0 nor above 100
  Header paletted = rgba;
  paletted.colour = kPaletteColour;
  const Picture indexed = MakePicture(paletted, 63, 4);
  auto file = [](const Picture& p, const std::vector<Bytes>& extra = {}) {
    return PngOf(p, Compress(Scanlines(p), Blocks::kStbFixed), extra);
  };
  struct Case {
    const char* name;
    Bytes file;
    bool hasAlpha;
  };
  const Case cases[] = {
      {"alpha channel all 255", file(opaque), false},
      {"alpha channel with one pixel at 254", file(oneClear), true},
      {"a grey transparency value no pixel has", file(greys, {Chunk("tRNS", Bytes("\x00\x00", 2))}), false},
      {"a grey transparency value a pixel has",
       file(greys, {Chunk("tRNS", Bytes("\x00", 1) + static_cast<char>(greys.samples[3]))}), true},
      {"palette transparency all 255", file(indexed, {Chunk("tRNS", "\xFF\xFF\xFF\xFF")}), false},
      {"palette transparency for entries in use", file(indexed, {Chunk("tRNS", Bytes("\x00\x80\xFF\x10", 4))}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectAsStb(c.file);
    EXPECT_EQ(DecodeOurs(c.file).hasAlpha, c.hasAlpha);
  }
}

// stb_image reads memory it never wrote for an index beyond the palette; here that
// pixel is opaque black.
TEST(PngDecoder, GivesBlackForIndicesBeyondThePalette) {
  Header header;
  header.width = 5;
  header.height = 4;
  header.colour = kPaletteColour;
  header.depth = 4;
  const Picture picture = MakePicture(header, 31, 16);
  const Bytes threeColours = picture.palette.substr(0, 9);
  const Decoded ours = DecodeOurs(File({Ihdr(header), Chunk("PLTE", threeColours),
                                        Chunk("IDAT", Compress(Scanlines(picture), Blocks::kStored)), Chunk("IEND")}));
  ASSERT_TRUE(ours.ok) << ours.failure;
  int beyond = 0;
  for (std::size_t i = 0; i < ours.pixels.size(); ++i) {
    const std::uint32_t index = picture.samples[i];
    std::uint32_t expected = 0xFF000000;  // opaque
    if (index < 3) {
      for (int c = 0; c < 3; ++c)
        expected |= std::uint32_t{static_cast<unsigned char>(threeColours[3 * index + c])} << (16 - 8 * c);
    } else {
      ++beyond;
    }
    EXPECT_EQ(ours.pixels[i], expected) << "pixel " << i << ", index " << index;
  }
  EXPECT_GT(beyond, 0) << "the test's picture uses no index beyond the palette";
}

// ---- Damaged files.

// A deflate stream of a block with its own codes whose code-length code is given,
// then the code-length symbols, so the lengths themselves can be wrong.
Bytes CodeLengthsStream(const std::vector<int>& codeLengthCode, const std::vector<int>& symbols, int lengthCount = 257,
                        int distanceCount = 1) {
  BitWriter w;
  w.Put(1, 1);
  w.Put(2, 2);
  w.Put(static_cast<std::uint32_t>(lengthCount - 257), 5);
  w.Put(static_cast<std::uint32_t>(distanceCount - 1), 5);
  w.Put(15, 4);
  for (const int symbol : kCodeLengthOrder) w.Put(static_cast<std::uint32_t>(codeLengthCode[symbol]), 3);
  const std::vector<std::uint32_t> codes = CodesFor(codeLengthCode);
  for (const int symbol : symbols) {
    w.PutCode(codes[symbol], codeLengthCode[symbol]);
    if (symbol == 16) w.Put(0, 2);
    if (symbol == 17) w.Put(0, 3);
    if (symbol == 18) w.Put(127, 7);
  }
  return w.Finish();
}

enum class Stb { kRefuses, kDecodes, kNotAsked };

TEST(PngDecoder, RefusesDamagedFilesWithTheirReason) {
  const Header rgb;  // 3 x 2, 8 bits a sample
  const Picture picture = MakePicture(rgb, 41);
  const Bytes rows = Scanlines(picture);
  const Bytes stream = Compress(rows, Blocks::kStbFixed);
  const Bytes ihdr = Ihdr(rgb);
  const Bytes idat = Chunk("IDAT", stream);
  const Bytes iend = Chunk("IEND");
  auto withHeader = [&](auto change) {
    Header h = rgb;
    change(h);
    const Picture p = MakePicture(h, 42, h.colour == kPaletteColour ? 2 : 0);
    return PngOf(p, Compress(Scanlines(p), Blocks::kStbFixed));
  };
  auto withStream = [&](const Bytes& deflate) { return File({ihdr, Chunk("IDAT", Zlib(deflate, rows)), iend}); };
  auto withZlibHeader = [&](unsigned char method, unsigned char flags) {
    Bytes s = stream;
    s[0] = static_cast<char>(method);
    s[1] = static_cast<char>(flags);
    return File({ihdr, Chunk("IDAT", s), iend});
  };
  Header paletted = rgb;
  paletted.colour = kPaletteColour;
  const Picture indexed = MakePicture(paletted, 43, 2);
  const Bytes indexedData = Chunk("IDAT", Compress(Scanlines(indexed), Blocks::kStbFixed));
  const Bytes twoColours = Chunk("PLTE", indexed.palette);
  const Bytes grey = Ihdr({3, 2, 8, 0});
  const Bytes greyData = Chunk("IDAT", Compress(Scanlines(MakePicture({3, 2, 8, 0}, 44)), Blocks::kStbFixed));

  BitWriter unknownCode;  // a literal code with room to spare, and a code in that room
  unknownCode.Put(1, 1);
  unknownCode.Put(2, 2);
  {
    std::vector<int> lengths(257, 0);
    lengths['a'] = 2;
    lengths[kEndOfBlock] = 2;
    PutCodeLengths(unknownCode, lengths, {1});
    unknownCode.PutCode(3, 2);
  }
  BitWriter copyFirst;
  PutFixedBlock(copyFirst, {Copy(3, 1)}, true);
  BitWriter farCopy;
  PutFixedBlock(farCopy, {Literal('a'), Literal('b'), Copy(3, 3)}, true);
  BitWriter noDistance;  // the rows' bytes, 3 of them from a copy from distance 0
  {
    std::vector<Token> tokens = {
        Literal(static_cast<unsigned char>(rows[0])), Literal(static_cast<unsigned char>(rows[1])), {257, 0, 0, 30}};
    for (std::size_t i = 5; i < rows.size(); ++i) tokens.push_back(Literal(static_cast<unsigned char>(rows[i])));
    PutFixedBlock(noDistance, tokens, true);
  }
  BitWriter typeThree;
  typeThree.Put(7, 3);  // the last block, of type 3
  BitWriter storedMismatch;
  storedMismatch.Put(1, 3);  // the last block, stored
  storedMismatch.Align();
  storedMismatch.Put(5, 16);
  storedMismatch.Put(5, 16);
  BitWriter storedPastData;
  storedPastData.Put(1, 3);  // the last block, stored
  storedPastData.Align();
  storedPastData.Put(1000, 16);
  storedPastData.Put(1000 ^ 0xFFFF, 16);
  for (const char c : rows.substr(0, rows.size() - 5)) storedPastData.PutByte(static_cast<unsigned char>(c));
  BitWriter oversubscribed;
  {
    std::vector<int> lengths(257, 0);
    lengths['a'] = lengths['b'] = lengths[kEndOfBlock] = 1;
    oversubscribed.Put(1, 1);
    oversubscribed.Put(2, 2);
    PutCodeLengths(oversubscribed, lengths, {1});
  }
  std::vector<int> evenCodeLengths(19, 0);  // 0 and the three repeats, 2 bits each
  evenCodeLengths[0] = evenCodeLengths[16] = evenCodeLengths[17] = evenCodeLengths[18] = 2;
  BitWriter badFilter;
  {
    Bytes filtered = rows;
    filtered[0] = 5;
    PutStoredBlock(badFilter, filtered, true);
  }
  // What the format protects: a chunk with its CRC's last bit flipped; the rows in
  // one stored block (zlib header, block header, then the rows' bytes) with a bit
  // of a row flipped, so the stream still inflates, to wrong bytes.
  auto wrongCrc = [](Bytes chunk) {
    chunk.back() = static_cast<char>(chunk.back() ^ 1);
    return chunk;
  };
  constexpr std::size_t kFirstStoredByte = 2 + 5;
  BitWriter storedRows;
  PutStoredBlock(storedRows, rows, true);
  Bytes flipped = Zlib(storedRows.Finish(), rows);
  flipped[kFirstStoredByte + 3] = static_cast<char>(flipped[kFirstStoredByte + 3] ^ 0x10);
  Bytes flippedIdat = idat;
  flippedIdat[8 + 10] = static_cast<char>(flippedIdat[8 + 10] ^ 0x04);
  Bytes wrongAdler = stream;
  wrongAdler.back() = static_cast<char>(wrongAdler.back() ^ 1);
  const Bytes third = stream.substr(0, stream.size() / 3);
  const Bytes rest = stream.substr(stream.size() / 3);
  const Bytes manyZeros(100000, '\0');
  BitWriter storedLonger;  // the rows and 30 bytes more, in one stored block
  PutStoredBlock(storedLonger, rows + manyZeros.substr(0, 30), true);

  struct Case {
    const char* name;
    Bytes file;
    const char* reason;  // part of what Failure() says
    Stb stb;             // whether stb_image decodes it: where it does, the refusal is on purpose
  };
  const Case cases[] = {
      {"an empty file", "", "not a PNG", Stb::kRefuses},
      {"another format", "GIF89a\x01\x00\x01\x00", "not a PNG", Stb::kRefuses},
      {"a chunk before the header", File({Chunk("tEXt", "a"), ihdr, idat, iend}), "image header", Stb::kRefuses},
      {"a header of 12 bytes", File({Chunk("IHDR", Bytes(12, '\1')), idat, iend}), "bad image header", Stb::kRefuses},
      {"width 0", withHeader([](Header& h) { h.width = 0; }), "bad image header", Stb::kRefuses},
      {"height 0", withHeader([](Header& h) { h.height = 0; }), "bad image header", Stb::kRefuses},
      {"width 2^31", File({Ihdr({0x80000000, 1}), idat, iend}), "bad image header", Stb::kRefuses},
      {"bit depth 3", File({Ihdr({3, 2, 3}), idat, iend}), "bad image header", Stb::kRefuses},
      {"colour type 1", File({Ihdr({3, 2, 8, 1}), idat, iend}), "bad image header", Stb::kRefuses},
      {"colour type 7", File({Ihdr({3, 2, 8, 7}), idat, iend}), "bad image header", Stb::kRefuses},
      {"a 16-bit palette", File({Ihdr({3, 2, 16, 3}), twoColours, idat, iend}), "bad image header", Stb::kRefuses},
      {"compression method 1", withHeader([](Header& h) { h.compression = 1; }), "bad image header", Stb::kRefuses},
      {"filter method 1", withHeader([](Header& h) { h.filterMethod = 1; }), "bad image header", Stb::kRefuses},
      {"interlace method 2", withHeader([](Header& h) { h.interlace = 2; }), "bad image header", Stb::kRefuses},
      {"red, green and blue at 2 bits", withHeader([](Header& h) { h.depth = 2; }), "bit depth", Stb::kDecodes},
      {"grey and alpha at 4 bits", withHeader([](Header& h) {
         h.depth = 4;
         h.colour = 4;
       }),
       "bit depth", Stb::kDecodes},
      {"a second header", File({ihdr, ihdr, idat, iend}), "bad image header", Stb::kRefuses},
      {"no data chunk", File({ihdr, iend}), "no image data", Stb::kRefuses},
      {"only empty data chunks", File({ihdr, Chunk("IDAT"), Chunk("IDAT"), iend}), "no image data", Stb::kNotAsked},
      {"a palette picture without a palette", File({Ihdr(paletted), indexedData, iend}), "palette is missing",
       Stb::kRefuses},
      {"a palette after the data starts", File({Ihdr(paletted), Chunk("IDAT"), twoColours, indexedData, iend}),
       "palette is missing", Stb::kRefuses},
      {"a palette of 257 entries", File({Ihdr(paletted), Chunk("PLTE", Bytes(771, '\1')), indexedData, iend}),
       "bad palette", Stb::kRefuses},
      {"a palette of 4 bytes", File({Ihdr(paletted), Chunk("PLTE", "\1\2\3\4"), indexedData, iend}), "bad palette",
       Stb::kRefuses},
      {"another palette after the rows",
       File({Ihdr(paletted), twoColours, indexedData, Chunk("PLTE", "\1\2\3\4\5\6"), iend}), "palette changes",
       Stb::kDecodes},
      {"transparency before the palette", File({Ihdr(paletted), Chunk("tRNS", "\1"), twoColours, indexedData, iend}),
       "transparency", Stb::kRefuses},
      {"transparency for more entries than the palette",
       File({Ihdr(paletted), twoColours, Chunk("tRNS", "\1\2\3"), indexedData, iend}), "transparency", Stb::kRefuses},
      {"grey transparency of 4 bytes", File({grey, Chunk("tRNS", Bytes(4, '\0')), greyData, iend}), "transparency",
       Stb::kRefuses},
      {"transparency with alpha", File({Ihdr({3, 2, 8, 6}), Chunk("tRNS", Bytes(8, '\0')), idat, iend}), "transparency",
       Stb::kRefuses},
      {"an unknown chunk the picture needs", File({ihdr, Chunk("ABCD", "x"), idat, iend}), "unknown chunk",
       Stb::kRefuses},
      {"an other chunk of over 2^31 - 1 bytes", File({ihdr, ChunkOfLength("abCD", "", 0x80000000), idat, iend}),
       "longer than", Stb::kRefuses},
      {"a data chunk of over 2^31 - 1 bytes", File({ihdr, ChunkOfLength("IDAT", stream, 0xFFFFFFF0), iend}),
       "longer than", Stb::kRefuses},
      {"cut off in the data", File({ihdr, idat}).substr(0, 50), "cut off", Stb::kRefuses},
      {"cut off after the data", File({ihdr, idat}), "cut off", Stb::kRefuses},
      {"an iPhone chunk after the data", File({ihdr, idat, Chunk("CgBI", Bytes(4, '\0')), iend}), "iPhone",
       Stb::kNotAsked},
      {"zlib check bits wrong", withZlibHeader(0x78, 0x02), "compressed data header", Stb::kRefuses},
      {"a preset dictionary", withZlibHeader(0x78, 0x20), "compressed data header", Stb::kRefuses},
      {"compression method 7", withZlibHeader(0x77, 0x09), "compressed data header", Stb::kRefuses},
      {"a 64 KB window", withZlibHeader(0x88, 0x1C), "window", Stb::kDecodes},
      {"block type 3", withStream(typeThree.Finish()), "bad compressed data", Stb::kRefuses},
      {"a stored length and complement that disagree", withStream(storedMismatch.Finish()), "bad compressed data",
       Stb::kRefuses},
      {"a stored block longer than the data", withStream(storedPastData.Finish()), "not enough image data",
       Stb::kRefuses},
      {"a code-length code with too many codes", withStream(CodeLengthsStream(std::vector<int>(19, 1), {})),
       "bad compressed data", Stb::kRefuses},
      {"a repeat before any length", withStream(CodeLengthsStream(evenCodeLengths, {16})), "bad compressed data",
       Stb::kRefuses},
      {"repeats past the last length", withStream(CodeLengthsStream(evenCodeLengths, {18, 18})), "bad compressed data",
       Stb::kRefuses},
      {"a literal code with too many codes", withStream(oversubscribed.Finish()), "bad compressed data", Stb::kRefuses},
      {"a code the block's table does not have", withStream(unknownCode.Finish()), "bad compressed data",
       Stb::kRefuses},
      {"a copy before any byte", withStream(copyFirst.Finish()), "bad compressed data", Stb::kRefuses},
      {"a copy from farther back than the data", withStream(farCopy.Finish()), "bad compressed data", Stb::kRefuses},
      {"a copy from distance code 30", withStream(noDistance.Finish()), "no distance", Stb::kDecodes},
      {"a row fewer than the picture has",
       PngOf(picture, Compress(rows.substr(0, rows.size() - 10), Blocks::kStbFixed)), "not enough image data",
       Stb::kRefuses},
      {"row filter 5", withStream(badFilter.Finish()), "row filter", Stb::kRefuses},
      {"every chunk's checksum wrong", WithWrongChecksums(File({ihdr, idat, iend})), "a chunk's checksum is wrong",
       Stb::kDecodes},
      {"the header's checksum wrong", File({wrongCrc(ihdr), idat, iend}), "a chunk's checksum is wrong", Stb::kDecodes},
      {"the palette's checksum wrong", File({Ihdr(paletted), wrongCrc(twoColours), indexedData, iend}),
       "a chunk's checksum is wrong", Stb::kDecodes},
      {"the data chunk's checksum wrong", File({ihdr, wrongCrc(idat), iend}), "a chunk's checksum is wrong",
       Stb::kNotAsked},
      {"the end chunk's checksum wrong", File({ihdr, idat, wrongCrc(iend)}), "a chunk's checksum is wrong",
       Stb::kDecodes},
      {"a bit flipped in the image data", File({ihdr, flippedIdat, iend}), "a chunk's checksum is wrong",
       Stb::kNotAsked},
      {"a bit flipped in the image data, the chunk's checksum made anew", File({ihdr, Chunk("IDAT", flipped), iend}),
       "the image data's checksum is wrong", Stb::kDecodes},
      {"the compressed data's checksum wrong", File({ihdr, Chunk("IDAT", wrongAdler), iend}),
       "the image data's checksum is wrong", Stb::kDecodes},
      {"the compressed data's checksum missing", File({ihdr, Chunk("IDAT", stream.substr(0, stream.size() - 4)), iend}),
       "the image data's checksum is missing", Stb::kDecodes},
      {"half the compressed data's checksum missing",
       File({ihdr, Chunk("IDAT", stream.substr(0, stream.size() - 2)), iend}), "the image data's checksum is missing",
       Stb::kDecodes},
      {"the compressed data cut off after the last row",
       File({ihdr,
             Chunk("IDAT", Zlib(storedLonger.Finish(), rows + manyZeros).substr(0, kFirstStoredByte + rows.size() + 9)),
             iend}),
       "the image data's checksum is missing", Stb::kNotAsked},
      {"the image data split by another chunk",
       File({ihdr, Chunk("IDAT", third), Chunk("tEXt", Bytes("Comment\0x", 9)), Chunk("IDAT", rest), iend}),
       "split by another chunk", Stb::kDecodes},
      {"the image data split by a palette",
       File({Ihdr(paletted), twoColours, Chunk("IDAT"), twoColours, indexedData, iend}), "split by another chunk",
       Stb::kNotAsked},
      {"the end chunk cut off in its checksum", File({ihdr, idat}) + iend.substr(0, 10), "cut off", Stb::kDecodes},
      {"an end chunk of 2^32 - 1 bytes", File({ihdr, idat}) + ChunkOfLength("IEND", {}, 0xFFFFFFFF), "bad end chunk",
       Stb::kDecodes},
      {"an end chunk with data", File({ihdr, idat, Chunk("IEND", "x")}), "bad end chunk", Stb::kDecodes},
      {"100000 bytes of data past the picture's rows", PngOf(picture, Compress(rows + manyZeros, Blocks::kStbFixed)),
       "far more image data", Stb::kDecodes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t block : {kWholeFile, std::size_t{1}}) {
      const Decoded ours = DecodeOurs(c.file, block);
      EXPECT_FALSE(ours.ok) << "read in blocks of " << block;
      EXPECT_NE(ours.failure.find(c.reason), std::string::npos)
          << "the reason given: " << ours.failure << " (read in blocks of " << block << ")";
    }
    if (c.stb != Stb::kNotAsked) {
      EXPECT_EQ(DecodeStb(c.file).has_value(), c.stb == Stb::kDecodes) << "stb_image's verdict";
    }
  }
}

// Every prefix of a file is refused, whatever was cut, down to the end chunk's
// last checksum byte; the whole file gives the picture.
TEST(PngDecoder, RefusesAFileCutAnywhereBeforeItsEnd) {
  Header header;
  header.width = 6;
  header.height = 5;
  header.colour = kPaletteColour;
  header.depth = 4;
  header.interlace = 1;
  const Picture picture = MakePicture(header, 51, 16);
  const Bytes stream = Compress(Scanlines(picture), Blocks::kMixed);
  const Bytes file = PngOf(picture, stream, {Chunk("tRNS", "\1\2"), Chunk("tEXt", "a\0b")});
  const Decoded whole = DecodeOurs(file);
  ASSERT_TRUE(whole.ok) << whole.failure;
  for (std::size_t cut = 0; cut < file.size(); ++cut) {
    const Decoded ours = DecodeOurs(file.substr(0, cut), 3);
    EXPECT_FALSE(ours.ok) << "cut to " << cut << " of " << file.size() << " bytes";
    EXPECT_FALSE(ours.failure.empty());
  }
}

// A stream cut short, or with one byte changed, at every place in its codes. Read
// whole, the decoder takes its quick path while 16 bytes of the data are at hand and
// leaves it at every cut; read a byte at a time, it never takes it. Both must stop
// at the same place with the same reason and the same rows.
TEST(PngDecoder, ReadsACutOrDamagedStreamAsItDoesAByteAtATime) {
  Header header;
  header.width = 40;
  header.height = 12;
  header.colour = 2;
  Picture picture = MakePicture(header, 61);
  // Rows that repeat parts of earlier ones, for copies among the literals.
  const std::size_t rowSamples = picture.samples.size() / header.height;
  for (std::size_t i = 3 * rowSamples; i < picture.samples.size(); i += 2)
    picture.samples[i] = picture.samples[i - 2 * rowSamples - 3];
  ForEachCutOrDamaged(Compress(Scanlines(picture), Blocks::kMixed), [&](const Bytes& data, const std::string& where) {
    const Bytes file = PngOf(picture, data);
    const Decoded whole = DecodeOurs(file);
    const Decoded bytewise = DecodeOurs(file, 1);
    EXPECT_EQ(whole.ok, bytewise.ok) << where;
    EXPECT_EQ(whole.failure, bytewise.failure) << where;
    EXPECT_EQ(Difference(whole, bytewise), "") << where;
  });
}

}  // namespace
}  // namespace intro
