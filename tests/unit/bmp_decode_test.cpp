// The BMP reader through the picture decoder: every header kind, both row orders,
// each depth, bit fields, run lengths and short palettes decode to the pixels the
// file describes; damaged and unshown files are refused with a reason naming the
// damage. The files are written here, field by field, from the values each case
// expects; and BMPs ImageMagick wrote decode to its own reading of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pictures/decode.h"
#include "platform/errors.h"
#include "support/memory_files.h"

// The cases name only the fields of a file that differ from the plain one.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace intro {
namespace {

// The alpha byte put over each expected 0xRRGGBB value before comparing, since the decoder's words
// carry alpha and the cases leave it out.
constexpr std::uint32_t kOpaque = 0xFF000000;
constexpr std::uint32_t kBlack = 0x000000;
// Six colours of a 3 x 2 picture, top row A B C, bottom row D E F.
constexpr std::uint32_t kA = 0x102030, kB = 0x405060, kC = 0x708090, kD = 0xA0B0C0, kE = 0xD0E0F0, kF = 0xFF0080;
// Serves as the expected picture and as a palette: index i is the i-th pixel, so indices 0 to 5 in
// reading order draw the picture itself.
const std::vector<std::uint32_t> kSix = {kA, kB, kC, kD, kE, kF};

// Compressions as the header names them.
constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kPng = 5, kAlphaBitFields = 6;

// Low byte first, as BMP stores its numbers: 0x1234 becomes 34 12. Bits above the low 16 are
// dropped.
void Put16(std::string& s, std::uint32_t v) { s += static_cast<char>(v & 0xFF), s += static_cast<char>(v >> 8 & 0xFF); }
void Put32(std::string& s, std::uint32_t v) { Put16(s, v & 0xFFFF), Put16(s, v >> 16); }

// A BMP as the test writes it: the header of the given size with these fields, the
// bit fields (after a 40-byte header, else in it), the palette (0xRRGGBB), a gap,
// then the pixel data as it lies in the file.
struct Bmp {
  // The defaults make a 3 x 2 picture of 24 bits without compression, so such a case needs only
  // its data. Designated initialisers must name the fields in the order declared here.
  std::uint32_t header = 40;
  std::int32_t width = 3;
  // A negative height marks rows stored top first; a positive one means bottom first.
  std::int32_t height = 2;
  std::uint32_t bits = 24;
  std::uint32_t compression = kRgb;
  // In the order red, green, blue, alpha. After a 40-byte header just the masks given are written;
  // a longer header has four places, and those not given are 0.
  std::vector<std::uint32_t> masks;
  std::vector<std::uint32_t> palette;
  // Written as given, not derived from the palette, so a case can declare 256 colours and supply
  // 2. The 12-byte header has no place for it.
  std::uint32_t coloursUsed = 0;
  std::string gap;
  std::string data;
};

// Builds the header, masks, palette and gap first, because the 14-byte file header in front must
// state where the pixels begin. The plain picture has its pixels at 14 + 40 = 54 and, with two
// rows of 12 bytes, a length of 78.
std::string Write(const Bmp& b) {
  constexpr std::uint32_t kInfo = 40;
  constexpr std::uint32_t kCore = 12;
  std::string h;
  Put32(h, b.header);
  if (b.header == kCore) {
    // The 12-byte header holds its sides in 16 bits, so a larger or negative side would lose its
    // upper half here.
    Put16(h, static_cast<std::uint32_t>(b.width)), Put16(h, static_cast<std::uint32_t>(b.height));
    Put16(h, 1), Put16(h, b.bits);
  } else {
    // The cast keeps the two's complement bits, so a height of -2 is stored as 0xFFFFFFFE.
    Put32(h, static_cast<std::uint32_t>(b.width)), Put32(h, static_cast<std::uint32_t>(b.height));
    Put16(h, 1), Put16(h, b.bits), Put32(h, b.compression), Put32(h, static_cast<std::uint32_t>(b.data.size()));
    Put32(h, 2835), Put32(h, 2835), Put32(h, b.coloursUsed), Put32(h, 0);
    if (b.header > kInfo) {
      for (std::size_t i = 0; i < 4; ++i) Put32(h, i < b.masks.size() ? b.masks[i] : 0);
    }
    // Cuts or pads to the stated size. With the four masks h is 56 bytes long: a 52-byte header
    // loses the alpha mask, a 56-byte one is left whole, and 108 or 124 bytes are filled up with
    // zeros.
    h.resize(b.header, '\0');  // OS/2 2.x of 16 bytes: just the sides, planes and bits
    // Here the masks lie behind the header and push the rest back: three of them move the start of
    // the pixels from 54 to 66.
    if (b.header == kInfo)
      for (const std::uint32_t m : b.masks) Put32(h, m);
  }
  // Entries are stored blue, green, red, with a fourth zero byte except after the 12-byte header.
  // 0x102030 becomes 30 20 10 00.
  for (const std::uint32_t c : b.palette) {
    h += static_cast<char>(c & 0xFF), h += static_cast<char>(c >> 8 & 0xFF), h += static_cast<char>(c >> 16 & 0xFF);
    if (b.header != kCore) h += '\0';
  }
  h += b.gap;
  std::string file = "BM";
  Put32(file, static_cast<std::uint32_t>(14 + h.size() + b.data.size())), Put32(file, 0);
  // The pixel offset lands at byte 10, after the two letters, the file size and a zero word. The
  // refusal test overwrites it there.
  Put32(file, static_cast<std::uint32_t>(14 + h.size()));
  return file + h + b.data;
}

// Rows as they lie in the file, first given first: each value bits wide (palette
// indices packed from the high bits; 24-bit values 0xRRGGBB), each row padded to
// whole 32-bit words.
std::string Rows(std::uint32_t bits, const std::vector<std::vector<std::uint32_t>>& rows) {
  std::string out;
  for (const auto& row : rows) {
    std::string r;
    if (bits < 8) {
      std::uint32_t acc = 0;
      std::uint32_t held = 0;
      for (const std::uint32_t v : row) {
        // Earlier indices move up as later ones arrive, so the first pixel ends in the highest
        // bits. At 1, 2 or 4 bits the count meets 8 exactly, and the byte is written and both
        // counters cleared.
        acc = acc << bits | v, held += bits;
        if (held == 8) r += static_cast<char>(acc), acc = held = 0;
      }
      // A last byte that is not full keeps its pixels at the high end: indices 3, 4, 5 at 4 bits
      // give 0x34 and 0x50. Nine 1-bit pixels ending in 1 give a second byte of 0x80.
      if (held > 0) r += static_cast<char>(acc << (8 - held));
    } else {
      // Low byte first, which puts blue ahead of green and red for 24-bit values: 0x102030 is
      // written 30 20 10.
      for (const std::uint32_t v : row)
        for (std::uint32_t i = 0; i < bits / 8; ++i) r += static_cast<char>(v >> (8 * i) & 0xFF);
    }
    // Rounds up to a multiple of 4: three 24-bit pixels take 9 bytes and become 12, while a row of
    // 8 stays 8.
    r.resize((r.size() + 3) / 4 * 4, '\0');
    out += r;
  }
  return out;
}

// Run-length data goes in byte for byte, without the row padding Rows adds; a case writes any
// padding codes itself.
std::string Codes(std::initializer_list<int> bytes) {
  std::string s;
  for (const int b : bytes) s += static_cast<char>(b);
  return s;
}

Picture Decode(const std::string& bytes) {
  return test::DecodePictureBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), "pic.bmp", 96,
                                  96);
}

struct Shown {
  const char* name;
  std::string file;
  std::int32_t width;
  std::int32_t height;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, top row first
};

std::vector<Shown> ShownCases() {
  const auto up = Rows(24, {{kD, kE, kF}, {kA, kB, kC}});    // bottom row first
  const auto down = Rows(24, {{kA, kB, kC}, {kD, kE, kF}});  // top row first
  const auto indices = Rows(8, {{3, 4, 5}, {0, 1, 2}});      // kSix's bottom row first
  const std::vector<std::uint32_t> fourColours = {kA, kB, kC, kD};
  std::vector<std::uint32_t> sixteen = kSix;
  sixteen.resize(16, 0x010203);
  return {
      // Every header kind.
      {"Windows 40-byte header, 24 bits, bottom-up", Write({.data = up}), 3, 2, kSix},
      {"Windows 40-byte header, 24 bits, top-down", Write({.height = -2, .data = down}), 3, 2, kSix},
      {"OS/2 1.x 12-byte header, 24 bits", Write({.header = 12, .data = up}), 3, 2, kSix},
      {"OS/2 1.x 12-byte header, 8-bit palette of 3-byte entries",
       Write({.header = 12, .bits = 8, .palette = kSix, .data = indices}), 3, 2, kSix},
      {"OS/2 2.x 16-byte header, 24 bits", Write({.header = 16, .data = up}), 3, 2, kSix},
      {"OS/2 2.x 64-byte header, 8-bit palette",
       Write({.header = 64, .bits = 8, .palette = kSix, .coloursUsed = 6, .data = indices}), 3, 2, kSix},
      {"Windows 52-byte header, 16 bits of 4-4-4 fields",
       Write({.header = 52,
              .width = 3,
              .height = 1,
              .bits = 16,
              .compression = kBitFields,
              .masks = {0x0F00, 0x00F0, 0x000F},
              .data = Rows(16, {{0x0F00, 0x0080, 0x000F}})}),
       3,
       1,
       {0xFF0000, 0x008800, 0x0000FF}},
      {"Windows 56-byte header, 16 bits of 5-5-5 fields with an alpha field",
       Write({.header = 56,
              .width = 2,
              .height = 1,
              .bits = 16,
              .compression = kBitFields,
              .masks = {0x7C00, 0x03E0, 0x001F, 0x8000},
              .data = Rows(16, {{0x7C00, 0x001F}})}),
       2,
       1,
       {0xFF0000, 0x0000FF}},
      {"Windows 108-byte header, 32 bits of fields in reversed byte order",
       Write({.header = 108,
              .width = 1,
              .height = 1,
              .bits = 32,
              .compression = kBitFields,
              .masks = {0x0000FF00, 0x00FF0000, 0xFF000000},
              .data = Rows(32, {{0x33221100}})}),
       1,
       1,
       {0x112233}},
      {"Windows 124-byte header, 32 bits without fields: the top byte is not shown",
       Write({.header = 124, .width = 2, .height = 1, .bits = 32, .data = Rows(32, {{0x80A1B2C3, 0x00102030}})}),
       2,
       1,
       {0xA1B2C3, 0x102030}},
      {"Windows 124-byte header, 32 bits, top-down",
       Write({.header = 124, .width = 1, .height = -2, .bits = 32, .data = Rows(32, {{kA}, {kF}})}),
       1,
       2,
       {kA, kF}},
      // Palettes.
      {"1 bit, 9 pixels across two bytes",
       Write({.width = 9, .height = 1, .bits = 1, .palette = {kA, kF}, .data = Rows(1, {{1, 0, 1, 1, 0, 0, 1, 0, 1}})}),
       9,
       1,
       {kF, kA, kF, kF, kA, kA, kF, kA, kF}},
      {"2 bits",
       Write({.width = 5, .height = 1, .bits = 2, .palette = fourColours, .data = Rows(2, {{3, 2, 1, 0, 3}})}),
       5,
       1,
       {kD, kC, kB, kA, kD}},
      {"4 bits", Write({.bits = 4, .palette = sixteen, .data = Rows(4, {{3, 4, 5}, {0, 1, 2}})}), 3, 2, kSix},
      {"8 bits, a palette of 2 entries: indices past it are black",
       Write({.bits = 8, .palette = {kA, kB}, .coloursUsed = 2, .data = Rows(8, {{0, 1, 7}, {255, 1, 0}})}),
       3,
       2,
       {kBlack, kB, kA, kA, kB, kBlack}},
      {"8 bits, 256 colours declared but 2 before the pixel data",
       Write({.width = 2, .height = 1, .bits = 8, .palette = {kA, kB}, .coloursUsed = 256, .data = Rows(8, {{1, 2}})}),
       2,
       1,
       {kB, kBlack}},
      {"8 bits, a gap (a colour profile) between the palette and the pixels",
       Write({.header = 124,
              .width = 2,
              .height = 1,
              .bits = 8,
              .palette = {kA, kB},
              .coloursUsed = 2,
              .gap = std::string(16, '\x55'),
              .data = Rows(8, {{1, 0}})}),
       2,
       1,
       {kB, kA}},
      // Bit fields.
      {"16 bits without fields: 5-5-5, the top bit not shown",
       Write({.bits = 16, .data = Rows(16, {{0x0001, 0x0000, 0x8000}, {0x7FFF, 0x7C00, 0x0200}})}),
       3,
       2,
       {0xFFFFFF, 0xFF0000, 0x008400, 0x000008, kBlack, kBlack}},
      {"16 bits of 5-6-5 fields",
       Write({.bits = 16,
              .compression = kBitFields,
              .masks = {0xF800, 0x07E0, 0x001F},
              .data = Rows(16, {{0x001F, 0x0841, 0xFFFF}, {0xF800, 0x07E0, 0x0020}})}),
       3,
       2,
       {0xFF0000, 0x00FF00, 0x000400, 0x0000FF, 0x080808, 0xFFFFFF}},
      {"32 bits, alpha bit fields after a 40-byte header: alpha not shown",
       Write({.width = 1,
              .height = 1,
              .bits = 32,
              .compression = kAlphaBitFields,
              .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
              .data = Rows(32, {{0x00112233}})}),
       1,
       1,
       {0x112233}},
      {"16 bits: narrow fields widened by repeating their bits",
       Write({.width = 2,
              .height = 1,
              .bits = 16,
              .compression = kBitFields,
              .masks = {0xF800, 0x07E0, 0x001F},
              .data = Rows(16, {{0x0003, 11U << 5}})}),
       2,
       1,
       {0x000018, 0x002C00}},
      {"32 bits of 10-10-10 fields: their top 8 bits",
       Write({.width = 1,
              .height = 1,
              .bits = 32,
              .compression = kBitFields,
              .masks = {0x3FF00000, 0x000FFC00, 0x000003FF},
              .data = Rows(32, {{1023U << 20 | 512U << 10 | 1U}})}),
       1,
       1,
       {0xFF8000}},
      // Run lengths, bottom line first; places skipped are black.
      {"RLE8: runs, plain pixels, a move right, ends of line and picture",
       Write({.width = 4,
              .height = 3,
              .bits = 8,
              .compression = kRle8,
              .palette = fourColours,
              .data = Codes({3, 1, 0, 0,                    // line 0: B B B, then the end of the line
                             0, 3, 0, 2, 3, 0, 1, 1, 0, 0,  // line 1: A C D (padded), then B
                             0, 2, 2, 0, 1, 3, 0, 1})}),    // line 2: two to the right, D, the end
       4,
       3,
       {kBlack, kBlack, kD, kBlack, kA, kC, kD, kB, kB, kB, kB, kBlack}},
      {"RLE8: a move up over a line",
       Write({.width = 2,
              .height = 3,
              .bits = 8,
              .compression = kRle8,
              .palette = fourColours,
              .data = Codes({1, 0, 0, 2, 0, 2, 1, 1, 0, 1})}),
       2,
       3,
       {kBlack, kB, kBlack, kBlack, kA, kBlack}},
      {"RLE8: a run past the line's end is cut at it",
       Write({.width = 2,
              .height = 1,
              .bits = 8,
              .compression = kRle8,
              .palette = fourColours,
              .data = Codes({5, 1, 0, 1})}),
       2,
       1,
       {kB, kB}},
      {"RLE8: runs past the line's end, then its end: the next line goes on as given",
       Write({.width = 3,
              .height = 2,
              .bits = 8,
              .compression = kRle8,
              .palette = fourColours,
              .data = Codes({2, 1, 255, 2, 255, 3, 0, 0,  // line 0: B B C, the rest cut off
                             1, 3, 255, 0, 0, 1})}),      // line 1: D A A, the end
       3,
       2,
       {kD, kA, kA, kB, kB, kC}},
      {"RLE8: a move to the line's end, then a run: nothing painted",
       Write({.width = 3,
              .height = 1,
              .bits = 8,
              .compression = kRle8,
              .palette = fourColours,
              .data = Codes({1, 2, 0, 2, 200, 0, 255, 1, 0, 1})}),
       3,
       1,
       {kC, kBlack, kBlack}},
      {"RLE8: the last line's end without an end of picture",
       Write({.width = 1,
              .height = 1,
              .bits = 8,
              .compression = kRle8,
              .palette = fourColours,
              .data = Codes({1, 1, 0, 0})}),
       1,
       1,
       {kB}},
      {"RLE4: a run of two alternating colours past the line's end is cut at it",
       Write({.width = 3,
              .height = 1,
              .bits = 4,
              .compression = kRle4,
              .palette = fourColours,
              .data = Codes({255, 0x21, 7, 0x33, 0, 1})}),
       3,
       1,
       {kC, kB, kC}},
      {"RLE4: a run of two alternating colours, then 5 plain pixels padded to a word",
       Write({.width = 5,
              .height = 2,
              .bits = 4,
              .compression = kRle4,
              .palette = fourColours,
              .data = Codes({5, 0x12, 0, 0, 0, 5, 0x30, 0x21, 0x30, 0, 0, 1})}),
       5,
       2,
       {kD, kA, kC, kB, kD, kB, kC, kB, kC, kB}},
  };
}

TEST(BmpDecode, EveryKindDecodesToThePixelsItDescribes) {
  for (const Shown& c : ShownCases()) {
    SCOPED_TRACE(c.name);
    // Caught for each case, so a refused file is reported under its name and the remaining cases
    // still run.
    try {
      const Picture p = Decode(c.file);
      EXPECT_EQ(p.widthPx, c.width);
      EXPECT_EQ(p.heightPx, c.height);
      std::vector<std::uint32_t> opaque;
      for (const std::uint32_t rgb : c.pixels) opaque.push_back(kOpaque | rgb);
      EXPECT_EQ(p.pixels, opaque);
      // Holds even for the files with an alpha field or a filled top byte: the picture is to come
      // out opaque.
      EXPECT_FALSE(p.hasAlpha);
    } catch (const RuntimeError& e) {
      ADD_FAILURE() << "refused: " << e.what();
    }
  }
}

// Index 200 lies far past the one palette entry. It has to be black, and equal in a second decode,
// which a colour read from memory nobody set could not promise.
TEST(BmpDecode, TheSamePixelsEveryTimeForAShortPalette) {
  const std::string file =
      Write({.width = 2, .height = 1, .bits = 8, .palette = {kA}, .coloursUsed = 1, .data = Rows(8, {{200, 0}})});
  const Picture first = Decode(file);
  EXPECT_EQ(first.pixels, (std::vector<std::uint32_t>{kOpaque | kBlack, kOpaque | kA}));
  EXPECT_EQ(Decode(file).pixels, first.pixels);
}

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BmpDecode, ImageMagicksBmpsDecodeToItsOwnReadingOfThem) {
  // Found from this source file's own path: up from unit to tests, then down to data/bmp. The path
  // the compiler recorded must therefore still lead there when the test runs.
  const std::filesystem::path folder = std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "bmp";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".bmp") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    // The partner file holds bare red, green, blue bytes, top row first. replace_extension changes
    // the path it is called on, hence the copy. A missing partner reads as empty, and the
    // comparison with the decoded pixels then fails.
    const std::string rgb = Contents(std::filesystem::path(entry.path()).replace_extension(".rgb"));
    std::vector<std::uint32_t> expected;
    // Written as i + 2 < size because size - 2 would wrap to a huge number for an empty file. One
    // or two bytes left over at the end are ignored.
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
      // Each byte passes through unsigned char first: where char is signed, 0xFF would otherwise
      // widen to 0xFFFFFFFF and flood the other channels.
      expected.push_back(kOpaque | std::uint32_t{static_cast<unsigned char>(rgb[i])} << 16 |
                         std::uint32_t{static_cast<unsigned char>(rgb[i + 1])} << 8 |
                         static_cast<unsigned char>(rgb[i + 2]));
    }
    try {
      const Picture p = Decode(Contents(entry.path()));
      // The partner file has no sides in it, so the number of pixels is what can be compared.
      EXPECT_EQ(p.widthPx * p.heightPx, static_cast<std::int32_t>(expected.size()));
      EXPECT_EQ(p.pixels, expected);
    } catch (const RuntimeError& e) {
      ADD_FAILURE() << "refused: " << e.what();
    }
  }
  EXPECT_GT(files, 0) << "no BMP files in " << folder;
}

// Overwrites four bytes in a copy, low byte first, so the length and all other fields stay as they
// were and the file passed in can be used again.
std::string WithField(std::string file, std::size_t at, std::uint32_t value) {
  std::string field;
  Put32(field, value);
  return file.replace(at, 4, field);
}

TEST(BmpDecode, DamagedAndUnshownFilesAreRefusedWithTheDamageNamed) {
  // 78 bytes long. Cutting 8 leaves the last row incomplete, and keeping 30 stops 16 bytes into
  // the 40-byte header. The size fields still state the full lengths.
  const std::string plain = Write({.data = Rows(24, {{kD, kE, kF}, {kA, kB, kC}})});
  // Without its last 4 bytes the data stops after the first of two lines. That is refused, while
  // the shown case that ends with its last line is accepted.
  const std::string rle = Write({.width = 2,
                                 .height = 2,
                                 .bits = 8,
                                 .compression = kRle8,
                                 .palette = {kA, kB},
                                 .data = Codes({2, 1, 0, 0, 2, 0, 0, 1})});
  // Cut at 14 + 40 + 8 bytes it keeps two of its six 4-byte palette entries.
  const std::string paletted =
      Write({.bits = 8, .palette = kSix, .coloursUsed = 6, .data = Rows(8, {{0, 1, 2}, {3, 4, 5}})});
  // The 14-byte file header and the 4-byte header size come before the width, which puts it at 18
  // and the height at 22.
  constexpr std::size_t kWidthAt = 18, kHeightAt = 22, kPixelOffsetAt = 10;
  // The reason is a part of the message, not the whole, so the wording around it may change.
  struct Refused {
    const char* name;
    std::string file;
    const char* reason;
    ErrorKind kind = ErrorKind::BadPicture;
  };
  // The values sit at the edges of the checks. 0xFFFFFFFD is a width of -3, and 0x80000000 has no
  // positive counterpart in 32 signed bits. At 4 bytes a pixel, 16384 x 8192 makes 512 MB though
  // neither side exceeds 16384. Both oversized files carry just 24 bytes of pixels, so the size
  // has to be judged before the data is found short. Compression 3 in a 64-byte header with 1 bit
  // means Huffman data, not bit fields.
  const Refused cases[] = {
      {"rows cut off", plain.substr(0, plain.size() - 8), "cut off"},
      {"cut off inside the bitmap header", plain.substr(0, 30), "cut off"},
      {"cut off inside the palette", paletted.substr(0, 14 + 40 + 8), "cut off"},
      {"bit fields cut off",
       Write({.bits = 16, .compression = kBitFields, .masks = {0xF800, 0x7E0, 0x1F}}).substr(0, 60), "cut off"},
      {"run lengths without an end", rle.substr(0, rle.size() - 4), "cut off"},
      {"a move cut off", Write({.bits = 8, .compression = kRle8, .palette = {kA}, .data = Codes({0, 2, 1})}),
       "cut off"},
      {"a header of 100 bytes", Write({.header = 100, .data = "xxxx"}), "header of a size"},
      {"3 bits a pixel", Write({.bits = 3, .data = "xxxxxxxx"}), "bit depth BMP does not have"},
      {"8-bit run lengths in a 4-bit picture", Write({.bits = 4, .compression = kRle8, .palette = {kA}, .data = "xx"}),
       "compression the bit depth does not have"},
      {"bit fields in a 24-bit picture", Write({.compression = kBitFields, .masks = {1, 2, 4}, .data = "x"}),
       "compression the bit depth does not have"},
      {"run lengths in a top-down picture",
       Write({.height = -2, .bits = 8, .compression = kRle8, .palette = {kA}, .data = Codes({0, 1})}), "top-down"},
      {"a bit field with a hole",
       Write({.bits = 16, .compression = kBitFields, .masks = {0xF00F, 0x07E0, 0x001F}, .data = "xxxxxxxxxxxxxxxx"}),
       "bad bit fields"},
      {"compression 7", Write({.compression = 7, .data = "x"}), "a compression BMP does not have"},
      {"OS/2 2.x Huffman data",
       Write({.header = 64, .bits = 1, .compression = kBitFields, .palette = {kA, kB}, .data = "x"}), "OS/2"},
      {"a PNG inside a bitmap header", Write({.bits = 0, .compression = kPng, .data = "x"}), "JPEG or PNG"},
      {"pixel data inside the headers", WithField(plain, kPixelOffsetAt, 30), "inside the headers"},
      {"a negative width", WithField(plain, kWidthAt, 0xFFFFFFFD), "negative width"},
      {"the most negative height", WithField(plain, kHeightAt, 0x80000000), "out of range"},
      {"no rows", WithField(plain, kHeightAt, 0), "no pixels"},
      {"an OS/2 bitmap array", "BA" + plain.substr(2), "not a BMP, PNG, JPEG or GIF"},
      {"100000 x 100000 pixels", WithField(WithField(plain, kWidthAt, 100000), kHeightAt, 100000), "16384",
       ErrorKind::PictureTooLarge},
      {"16384 x 8192 pixels (512 MB)", WithField(WithField(plain, kWidthAt, 16384), kHeightAt, 8192), "256 MB",
       ErrorKind::PictureTooLarge},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Decode(c.file);
      // Reached only when Decode returns, which for these files is the failure.
      ADD_FAILURE() << "decoded";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.kind, c.kind);
      EXPECT_EQ(e.subject, "pic.bmp");
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace intro
