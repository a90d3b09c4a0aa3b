// The GIF decoder against stb_image and against the picture each test file was
// made from: the files are written here, with an LZW encoder of the test's own.
#include "pictures/gif_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pictures/decode.h"
#include "platform/errors.h"

#define STBI_ONLY_GIF
#include "stb_image_private.h"
#include "support/gif_codes.h"
#include "support/memory_files.h"

namespace intro {
namespace {

constexpr std::size_t kWholeReads = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kSignatureBytes = 6;
constexpr std::size_t kHeaderBytes = 13;  // signature, screen sides, flags, background index, aspect ratio
constexpr int kHasTable = 0x80;
constexpr int kInterlaced = 0x40;
constexpr int kComment = 0xFE;
constexpr int kApplication = 0xFF;
constexpr int kMaxSubBlock = 255;
constexpr int kGrowingCodeLimit = test::GifCodeWriter::kGrowingCodeLimit;
constexpr int kWidestTable = test::GifCodeWriter::kWidestTable;
constexpr const char* kCutOff = "the file is cut off";
constexpr const char* kEndsEarly = "the image data ends before its last row";
constexpr std::uint32_t kOpaque = 0xFF000000;
constexpr std::uint32_t kColourBits = 0x00FFFFFF;

struct Rgb {
  int r, g, b;
};

// An opaque colour as the picture's word.
std::uint32_t Word(Rgb c) {
  return kOpaque | static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 |
         static_cast<std::uint32_t>(c.b);
}

// A small generator of its own, so every platform makes the same files.
class Draw {
 public:
  explicit Draw(std::uint32_t seed) : state_(seed) {}
  int Below(int bound) {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int>((state_ >> 8) % static_cast<std::uint32_t>(bound));
  }

 private:
  std::uint32_t state_;
};

std::vector<Rgb> Colours(int count, std::uint32_t seed) {
  Draw draw(seed);
  std::vector<Rgb> table;
  for (int i = 0; i < count; ++i) table.push_back({draw.Below(256), draw.Below(256), draw.Below(256)});
  return table;
}

std::vector<int> Random(int count, int bound, std::uint32_t seed) {
  Draw draw(seed);
  std::vector<int> symbols;
  for (int i = 0; i < count; ++i) symbols.push_back(draw.Below(bound));
  return symbols;
}

// Each row of the image one index: rows out of place show at once.
std::vector<int> Striped(int columns, int rows) {
  std::vector<int> symbols;
  for (int row = 0; row < rows; ++row) symbols.insert(symbols.end(), static_cast<std::size_t>(columns), row % 16);
  return symbols;
}

void Put16(std::string& out, int value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

using CodeWriter = test::GifCodeWriter;

struct Lzw {
  int literalBits = 8;
  bool clearFirst = true;
  bool clearWhenFull = true;
  bool endCode = true;
};

struct Compressed {
  std::string bytes;
  int codesWithFullTable = 0;  // codes written while no new string could be added
};

// Plain LZW over the symbols (literal codes, below 2 ^ literalBits).
Compressed Compress(const std::vector<int>& symbols, const Lzw& lzw) {
  CodeWriter out(lzw.literalBits);
  const int clear = out.Clear();
  const int limit = lzw.literalBits == 12 ? kWidestTable : kGrowingCodeLimit;
  std::map<std::pair<int, int>, int> strings;
  int next = clear + 2;
  int codesWithFullTable = 0;
  if (lzw.clearFirst) out.Put(clear);
  int current = -1;
  for (const int symbol : symbols) {
    if (current < 0) {
      current = symbol;
      continue;
    }
    // A string is only taken on when its code fits the width the decoder reads
    // next: with 0 literal bits the first strings come before the width grows.
    const auto found = strings.find({current, symbol});
    if (found != strings.end() && found->second < (1 << out.Width())) {
      current = found->second;
      continue;
    }
    out.Put(current);
    if (next < limit) {
      strings[{current, symbol}] = next++;
    } else {
      ++codesWithFullTable;
      if (lzw.clearWhenFull) {
        out.Put(clear);
        strings.clear();
        next = clear + 2;
      }
    }
    current = symbol;
  }
  if (current >= 0) out.Put(current);
  // With 0 literal bits the end code (2) only fits once the codes have grown.
  if (lzw.endCode && clear + 1 < (1 << out.Width())) out.Put(clear + 1);
  return {out.Bytes(), codesWithFullTable};
}

// Given codes as they are, each as wide as the decoder reads it.
std::string Codes(int literalBits, std::initializer_list<int> codes) {
  CodeWriter out(literalBits);
  for (const int code : codes) out.Put(code);
  return out.Bytes();
}

// Data of ever longer strings of index 0, each code the string being made, up to
// the longest 12-bit codes reach and then that one again, until the codes stand
// for at least pixels pixels; then an end code.
std::string LongStrings(std::uint64_t pixels) {
  constexpr int kLiteralBits = 2;
  CodeWriter out(kLiteralBits);
  out.Put(out.Clear());
  out.Put(0);
  std::uint64_t given = 1;
  std::uint64_t longest = 1;
  int code = out.Clear() + 2;
  for (; given < pixels; given += longest) {
    if (code < kGrowingCodeLimit - 1 && code < (1 << out.Width())) {
      out.Put(code++);
      ++longest;
    } else {
      out.Put(code - 1);
    }
  }
  out.Put(out.Clear() + 1);
  return out.Bytes();
}

std::string SubBlocks(const std::string& data, int blockSize) {
  std::string out;
  for (std::size_t at = 0; at < data.size(); at += static_cast<std::size_t>(blockSize)) {
    const std::string block = data.substr(at, static_cast<std::size_t>(blockSize));
    out += static_cast<char>(block.size());
    out += block;
  }
  return out + '\0';
}

std::string Extension(int label, const std::string& data, int blockSize = kMaxSubBlock) {
  return std::string{'\x21', static_cast<char>(label)} + SubBlocks(data, blockSize);
}

std::string Table(const std::vector<Rgb>& table) {
  std::string out;
  for (const Rgb& c : table) out += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
  return out;
}

// The table-size bits of a flags byte: a table holds 2 << bits entries.
int TableBits(const std::vector<Rgb>& table) {
  int bits = 0;
  while ((2u << bits) < table.size()) ++bits;
  return bits;
}

std::string GraphicControl(int transparent) {
  std::string out = "\x21\xF9\x04";
  out += static_cast<char>(transparent >= 0 ? 1 : 0);
  Put16(out, 0);
  out += static_cast<char>(transparent >= 0 ? transparent : 0);
  return out + '\0';
}

struct Image {
  int left = 0, top = 0, columns = 0, rows = 0;
  bool interlaced = false;
  std::vector<Rgb> local;    // none when empty
  std::vector<int> symbols;  // the image's indices in the order of the file
  Lzw lzw;
  int blockSize = kMaxSubBlock;
  std::string data;  // compressed data to use instead of the symbols'
};

struct Gif {
  int width = 0, height = 0;
  std::vector<Rgb> global;  // none when empty
  int background = 0;
  std::vector<int> controls;  // a graphic control block each: its transparent index, or -1
  std::string before;         // other blocks before the image
  Image image;
  bool secondFrame = false;  // a whole-screen image after the first
};

std::string ImageBlock(const Image& image) {
  std::string out = "\x2C";
  Put16(out, image.left), Put16(out, image.top), Put16(out, image.columns), Put16(out, image.rows);
  int flags = image.interlaced ? kInterlaced : 0;
  if (!image.local.empty()) flags |= kHasTable | TableBits(image.local);
  out += static_cast<char>(flags);
  out += Table(image.local);
  out += static_cast<char>(image.lzw.literalBits);
  out += SubBlocks(image.data.empty() ? Compress(image.symbols, image.lzw).bytes : image.data, image.blockSize);
  return out;
}

std::string Build(const Gif& gif) {
  std::string out = "GIF89a";
  Put16(out, gif.width), Put16(out, gif.height);
  out += static_cast<char>(gif.global.empty() ? 0 : kHasTable | TableBits(gif.global));
  out += static_cast<char>(gif.background);
  out += '\0';
  out += Table(gif.global);
  out += Extension(kComment, "hello");
  for (const int transparent : gif.controls) out += GraphicControl(transparent);
  out += gif.before;
  out += ImageBlock(gif.image);
  if (gif.secondFrame) {
    Image second;
    second.columns = gif.width, second.rows = gif.height;
    second.local = Colours(2, 99);
    second.symbols.assign(static_cast<std::size_t>(gif.width * gif.height), 1);
    second.lzw.literalBits = 2;
    out += GraphicControl(-1) + ImageBlock(second);
  }
  return out + '\x3B';
}

std::vector<int> RowOrder(int rows, bool interlaced) {
  std::vector<int> order;
  const std::pair<int, int> passes[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
  for (const auto& [start, step] : passes) {
    for (int row = interlaced ? start : 0; row < rows; row += interlaced ? step : 1) order.push_back(row);
    if (!interlaced) break;
  }
  return order;
}

// What the file shows, worked out from how it was made: the screen in its
// background colour (the screen table's entry, black for index 0), then the
// image's indices in their places; transparent indices give 0 (no colour, no
// alpha), indices beyond the table opaque black.
std::vector<std::uint32_t> Drawn(const Gif& gif) {
  std::uint32_t background = kOpaque;
  if (gif.background > 0 && static_cast<std::size_t>(gif.background) < gif.global.size()) {
    const Rgb c = gif.global[static_cast<std::size_t>(gif.background)];
    background = Word({c.r, c.g, c.b});
  }
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(gif.width * gif.height), background);
  const Image& image = gif.image;
  const std::vector<Rgb>& table = image.local.empty() ? gif.global : image.local;
  const int transparent = gif.controls.empty() ? -1 : gif.controls.back();
  const std::vector<int> order = RowOrder(image.rows, image.interlaced);
  const std::size_t count = std::min(image.symbols.size(), static_cast<std::size_t>(image.columns * image.rows));
  for (std::size_t k = 0; k < count; ++k) {
    const int x = image.left + static_cast<int>(k) % image.columns;
    const int y = image.top + order[k / static_cast<std::size_t>(image.columns)];
    if (x >= gif.width || y >= gif.height) continue;
    const int index = image.symbols[k] & 0xFF;
    const bool beyond = static_cast<std::size_t>(index) >= table.size();
    pixels[static_cast<std::size_t>(y * gif.width + x)] = index == transparent ? 0
                                                          : beyond             ? kOpaque
                                                                   : Word(table[static_cast<std::size_t>(index)]);
  }
  return pixels;
}

// The file's bytes, at most most of them a read; back to the first with Rewind.
class StringSource : public ByteSource {
 public:
  StringSource(const std::string& bytes, std::size_t most) : bytes_(bytes), most_(most) {}
  std::size_t Read(unsigned char* into, std::size_t size) override {
    const std::size_t count = std::min({size, most_, bytes_.size() - at_});
    std::memcpy(into, bytes_.data() + at_, count);
    at_ += count;
    return count;
  }
  void Rewind() { at_ = 0; }
  // How far the decoder has read.
  std::size_t At() const { return at_; }

 private:
  const std::string& bytes_;
  std::size_t most_;
  std::size_t at_ = 0;
};

struct Decoded {
  bool ok = false;
  std::string failure;
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  bool hasAlpha = false;
};

// How the file is read: at once, or followed once without a store and then read
// again as far as the screen shows (CheckPixels), as the program reads it.
enum class Reading { kOnce, kChecked };

Decoded Ours(const std::string& file, std::size_t most = kWholeReads, Reading reading = Reading::kOnce,
             std::size_t* readAgain = nullptr) {
  StringSource source(file, most);
  GifDecoder decoder(source);
  Decoded d;
  d.ok = decoder.ReadHeader();
  if (d.ok && reading == Reading::kChecked) {
    d.ok = decoder.CheckPixels();
    source.Rewind();
    if (d.ok) d.ok = decoder.ReadHeader();
  }
  if (d.ok) {
    d.width = decoder.Width(), d.height = decoder.Height();
    d.pixels.resize(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height));
    d.ok = decoder.ReadPixels(d.pixels.data());
    if (d.ok) d.hasAlpha = decoder.HasAlpha();
  }
  if (readAgain != nullptr) *readAgain = source.At();
  d.failure = decoder.Failure();
  return d;
}

// The colours alone: stb_image leaves a screen without a background colour
// transparent where this decoder makes it opaque black.
std::vector<std::uint32_t> ColoursOf(std::vector<std::uint32_t> pixels) {
  for (std::uint32_t& p : pixels) p &= kColourBits;
  return pixels;
}

std::optional<Decoded> Stb(const std::string& file) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* rgba = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), static_cast<int>(file.size()),
                                        &width, &height, &channels, 4);
  if (rgba == nullptr) return std::nullopt;
  Decoded d;
  d.ok = true, d.width = width, d.height = height;
  for (int i = 0; i < width * height; ++i)
    d.pixels.push_back(Word({rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]}) & kColourBits);
  stbi_image_free(rgba);
  return d;
}

// The file with its background entry's red and blue bytes made equal, to compare
// with stb_image, which swaps the two in the background colour.
Gif WithGreyBackground(Gif gif) {
  if (gif.background >= 0 && static_cast<std::size_t>(gif.background) < gif.global.size()) {
    Rgb& c = gif.global[static_cast<std::size_t>(gif.background)];
    c.b = c.r;
  }
  return gif;
}

// A screen of width x height with a 256-colour table and one image over all of it.
Gif Whole(int width, int height, std::vector<int> symbols, int literalBits = 8) {
  Gif gif;
  gif.width = width, gif.height = height;
  gif.global = Colours(256, 7);
  gif.image.columns = width, gif.image.rows = height;
  gif.image.symbols = std::move(symbols);
  gif.image.lzw.literalBits = literalBits;
  return gif;
}

struct Case {
  std::string name;
  Gif gif;
  bool stbDecodes = true;  // false where this decoder is more lenient than stb_image
};

template <typename Change>
Case With(std::string name, Gif gif, Change change) {
  change(gif);
  return {std::move(name), std::move(gif)};
}

// 9 x 7 pixels of four colours, the screen's table of 256.
Gif Small() { return Whole(9, 7, Random(63, 4, 11), 2); }

void ExpectDecodesAsDrawn(const Case& c) {
  const std::string file = Build(c.gif);
  const std::vector<std::uint32_t> drawn = Drawn(c.gif);
  for (const Reading reading : {Reading::kOnce, Reading::kChecked}) {
    for (const std::size_t most : {kWholeReads, std::size_t{1}, std::size_t{7}}) {
      const Decoded ours = Ours(file, most, reading);
      const char* how = reading == Reading::kOnce ? ", read once" : ", checked first";
      ASSERT_TRUE(ours.ok) << c.name << how << " (" << most << " bytes a read): " << ours.failure;
      EXPECT_EQ(ours.width, c.gif.width) << c.name;
      EXPECT_EQ(ours.height, c.gif.height) << c.name;
      EXPECT_EQ(ours.pixels, drawn) << c.name << how << " (" << most << " bytes a read)";
      const bool someClear = std::any_of(drawn.begin(), drawn.end(), [](std::uint32_t p) { return p < kOpaque; });
      EXPECT_EQ(ours.hasAlpha, someClear) << c.name << how;
    }
  }
  if (!c.stbDecodes) return;
  const Gif same = WithGreyBackground(c.gif);
  const std::optional<Decoded> stb = Stb(Build(same));
  ASSERT_TRUE(stb.has_value()) << c.name << ": " << stbi_failure_reason();
  EXPECT_EQ(stb->pixels, ColoursOf(Drawn(same))) << c.name << " (stb_image)";
}

TEST(GifDecode, EveryLiteralSizeDecodesAsStbDoes) {
  // Literals from all of the range (9 to 12 bits: those above 255 stand for
  // their low byte), and a few literals, so that most codes are strings.
  for (int bits = 0; bits <= 12; ++bits) {
    for (const int bound : {1 << bits, std::min(3, 1 << bits)}) {
      const std::string name = "literal bits " + std::to_string(bits) + ", literals below " + std::to_string(bound);
      ExpectDecodesAsDrawn({name, Whole(13, 11, Random(13 * 11, bound, 3 + bits), bits)});
    }
  }
}

TEST(GifDecode, PicturesDecodeAsStbDoes) {
  const Gif small = Small();
  const Gif offset = With("", small, [](Gif& g) {
                       g.width = 15, g.height = 12;
                       g.image.left = 4, g.image.top = 3;
                     }).gif;
  const Case cases[] = {
      {"four colours", small},
      {"one colour: long strings, each code the string being made", Whole(64, 64, std::vector<int>(4096, 1), 2)},
      {"bigger than the read buffer", Whole(200, 200, Random(40000, 256, 5))},
      With("no end code", small, [](Gif& g) { g.image.lzw.endCode = false; }),
      With("sub-blocks of 1 byte", small, [](Gif& g) { g.image.blockSize = 1; }),
      With("sub-blocks of 7 bytes", small, [](Gif& g) { g.image.blockSize = 7; }),
      With("interlaced", Whole(6, 21, Striped(6, 21), 4), [](Gif& g) { g.image.interlaced = true; }),
      With("interlaced, 3 rows", Whole(6, 3, Striped(6, 3), 4), [](Gif& g) { g.image.interlaced = true; }),
      With("interlaced, 1 row", Whole(6, 1, Striped(6, 1), 4), [](Gif& g) { g.image.interlaced = true; }),
      With("interlaced, offset", Whole(5, 9, Striped(5, 9), 4),
           [](Gif& g) {
             g.width = 11, g.height = 14, g.image.left = 2, g.image.top = 5, g.background = 3;
             g.image.interlaced = true;
           }),
      With("local table beside the screen's", small, [](Gif& g) { g.image.local = Colours(4, 21); }),
      With("local table only", small,
           [](Gif& g) {
             g.global.clear();
             g.image.local = Colours(4, 22);
           }),
      With("offset image, background index 0", offset, [](Gif& g) { g.background = 0; }),
      With("offset image, background index above 0", offset, [](Gif& g) { g.background = 200; }),
      With("background index beyond the screen's table", offset,
           [](Gif& g) {
             g.global = Colours(4, 23);
             g.background = 9;
           }),
      With("background index without a screen table", offset,
           [](Gif& g) {
             g.global.clear();
             g.image.local = Colours(4, 24);
             g.background = 2;
           }),
      With("transparent index, background around", offset,
           [](Gif& g) {
             g.background = 2;
             g.controls = {1};
           }),
      With("transparent index in a local table", offset,
           [](Gif& g) {
             g.image.local = Colours(4, 25);
             g.controls = {3};
           }),
      With("transparent index no pixel has: opaque", offset, [](Gif& g) { g.controls = {200}; }),
      With("two control blocks: the last one counts", offset,
           [](Gif& g) {
             g.controls = {1, -1};
           }),
      With("two control blocks, the last transparent", offset,
           [](Gif& g) {
             g.controls = {-1, 2};
           }),
      With("control block of length 0: the image tag follows at once", small,
           [](Gif& g) { g.before = std::string("\x21\xF9\x00", 3); }),
      With("application block in two sub-blocks", small,
           [](Gif& g) { g.before = Extension(kApplication, "abcxy", 3); }),
      With("indices beyond a 4-entry table", Whole(8, 8, Random(64, 8, 12), 3),
           [](Gif& g) { g.global = Colours(4, 26); }),
      With("animated: the second frame is not shown", small, [](Gif& g) { g.secondFrame = true; }),
      With("codes after the image's last pixel", small,
           [](Gif& g) {
             const std::vector<int> more = Random(40, 4, 13);
             g.image.symbols.insert(g.image.symbols.end(), more.begin(), more.end());
           }),
      With("image without area", small, [](Gif& g) { g.image.columns = 0; }),
  };
  for (const Case& c : cases) ExpectDecodesAsDrawn(c);
}

// Files stb_image refuses that this decoder reads as they were made.
TEST(GifDecode, DecodesFilesStbRefuses) {
  const Case cases[] = {
      With("no clear code in front", Small(), [](Gif& g) { g.image.lzw.clearFirst = false; }),
      With("image beyond the screen: clipped", Small(),
           [](Gif& g) {
             g.image.left = 4, g.image.top = 3;
             g.background = 1;
           }),
      With("image wholly beyond the screen", Small(), [](Gif& g) { g.image.left = 9; }),
  };
  for (Case c : cases) {
    c.stbDecodes = false;
    ExpectDecodesAsDrawn(c);
  }
}

// Rows of runs of one index, 37 long, so that strings grow long and cross the
// screen's edge and the rows' ends.
std::vector<int> Runs(int columns, int rows) {
  std::vector<int> symbols;
  for (int k = 0; k < columns * rows; ++k) symbols.push_back(k / 37 % 3 + (k % 5 == 0 ? 1 : 0));
  return symbols;
}

// Images mostly off the screen: only the places on it are written, each with the
// index the data gives it, however a string lies across the screen's edge.
TEST(GifDecode, ImagesMostlyOffTheScreenShowWhatLandsOnIt) {
  auto offScreen = [](int width, int height, int left, int top, int columns, int rows, bool interlaced) {
    Gif gif = Whole(columns, rows, Runs(columns, rows), 2);
    gif.width = width, gif.height = height, gif.background = 3;
    gif.image.left = left, gif.image.top = top, gif.image.interlaced = interlaced;
    return gif;
  };
  const Case cases[] = {
      {"far wider than the screen", offScreen(5, 4, 0, 1, 300, 3, false)},
      {"far wider, from the screen's middle", offScreen(7, 3, 4, 0, 260, 3, false)},
      {"a screen of one pixel", offScreen(1, 1, 0, 0, 200, 50, false)},
      {"far taller than the screen", offScreen(6, 5, 0, 0, 6, 90, false)},
      {"interlaced, far taller: the later passes come back onto the screen", offScreen(6, 5, 0, 0, 9, 90, true)},
      {"interlaced, from the screen's last rows: only the last pass comes back", offScreen(8, 5, 2, 3, 9, 40, true)},
      {"wholly below the screen", offScreen(6, 5, 0, 5, 6, 9, false)},
      {"wholly right of the screen", offScreen(6, 5, 6, 0, 6, 9, true)},
      {"one long string across rows of one pixel", Whole(1, 300, std::vector<int>(300, 2), 2)},
  };
  for (Case c : cases) {
    c.stbDecodes = c.name.rfind("one long", 0) == 0;  // stb_image refuses images beyond the screen
    ExpectDecodesAsDrawn(c);
  }
}

// A 1 x 1 screen and a 65535 x 2000 image of index 0, in the longest codes: read
// at once or checked first, the data is read only as far as the screen's one
// pixel, so the file cut off, or its data ending a pixel early, far off the screen,
// shows that pixel all the same.
TEST(GifDecode, DataIsReadOnlyAsFarAsTheScreenShows) {
  Gif gif;
  gif.width = 1, gif.height = 1;
  gif.global = Colours(4, 41);
  gif.image.columns = 65535, gif.image.rows = 2000;
  gif.image.lzw.literalBits = 2;
  gif.image.data = LongStrings(std::uint64_t{65535} * 2000);
  const std::string file = Build(gif);
  constexpr std::size_t kReadBlock = 16 * 1024;  // what the decoder reads ahead
  ASSERT_GT(file.size(), 3 * kReadBlock);
  const std::vector<std::uint32_t> shown = {Word(gif.global[0])};
  Gif early = gif;
  early.image.data = LongStrings(std::uint64_t{65535} * 2000 - 4096);
  const std::pair<const char*, std::string> files[] = {
      {"whole", file},
      {"cut off half way", file.substr(0, file.size() / 2)},
      {"its data a pixel short", Build(early)},
  };
  for (const auto& [name, bytes] : files) {
    for (const Reading reading : {Reading::kOnce, Reading::kChecked}) {
      std::size_t read = 0;
      const Decoded d = Ours(bytes, kWholeReads, reading, &read);
      ASSERT_TRUE(d.ok) << name << ": " << d.failure;
      EXPECT_EQ(d.pixels, shown) << name;
      EXPECT_LE(read, kReadBlock) << name;
    }
  }
}

// A 9 x 8 image on a 6 x 5 screen: its data cut off, ended or damaged after the
// last pixel on the screen loses no pixel shown, and the picture is shown; before
// that pixel, it is refused. Read in order, that pixel is the image's 42nd (row 4,
// column 5); interlaced, the 51st: rows 0, 4, 2, 6 (off the screen, yet before
// rows on it), 1, then row 3's sixth pixel, as row 5 is off the screen.
TEST(GifDecode, DataCutOrDamagedAfterTheLastPixelOnTheScreenIsShown) {
  constexpr int kLiteralBits = 2;
  auto image = [](bool interlaced) {
    Gif gif = Whole(9, 8, Runs(9, 8), kLiteralBits);
    gif.width = 6, gif.height = 5, gif.background = 3;
    gif.image.interlaced = interlaced;
    return gif;
  };
  // The file with its data the first count indices, as literals, and no end code.
  auto shortened = [](Gif gif, int count) {
    gif.image.symbols.resize(static_cast<std::size_t>(count));
    gif.image.lzw.endCode = false;
    return gif;
  };
  // The file cut off right after the last byte of its codes (no sub-block end, no
  // trailer), or more bytes before: the last code's last bits are in that byte.
  auto cutAfterCodes = [](const Gif& gif, std::size_t more = 0) {
    const std::string file = Build(gif);
    return file.substr(0, file.size() - 2 - more);
  };
  // The first count indices as literal codes, then a code beyond the table.
  auto damagedAfter = [](Gif gif, int count) {
    CodeWriter out(kLiteralBits);
    out.Put(out.Clear());
    for (int k = 0; k < count; ++k) out.Put(gif.image.symbols[static_cast<std::size_t>(k)]);
    out.Put((1 << out.Width()) - 1);
    out.Put(out.Clear() + 1);
    gif.image.data = out.Bytes();
    return Build(gif);
  };
  constexpr const char* kShown = "";
  for (const bool interlaced : {false, true}) {
    const Gif gif = image(interlaced);
    const int last = interlaced ? 51 : 42;
    const std::vector<std::uint32_t> drawn = Drawn(gif);
    Gif ended = shortened(gif, last - 1);
    ended.image.lzw.endCode = true;
    const std::pair<const char*, std::string> expected[] = {
        {kShown, Build(gif)},
        {kShown, cutAfterCodes(shortened(gif, last))},
        {kShown, Build(With("", gif, [last](Gif& g) { g.image.symbols.resize(static_cast<std::size_t>(last)); }).gif)},
        {kShown, damagedAfter(gif, last)},
        {kCutOff, cutAfterCodes(shortened(gif, last), 1)},
        {kEndsEarly, Build(ended)},
        {"bad compressed data", damagedAfter(gif, last - 1)},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
      const auto& [failure, file] = expected[i];
      for (const Reading reading : {Reading::kOnce, Reading::kChecked}) {
        SCOPED_TRACE("case " + std::to_string(i) + (interlaced ? ", interlaced" : "") +
                     (reading == Reading::kOnce ? ", read once" : ", checked first"));
        const Decoded d = Ours(file, kWholeReads, reading);
        if (failure == kShown) {
          ASSERT_TRUE(d.ok) << d.failure;
          EXPECT_EQ(d.pixels, drawn);
        } else {
          EXPECT_FALSE(d.ok);
          EXPECT_EQ(d.failure, failure);
        }
      }
    }
  }
}

// The program's decoding: a file small beside its screen is followed once before
// the store is made, then decoded from its start again; a larger one at once.
// Either way the picture is the one drawn, and damage is named.
TEST(GifDecode, TheProgramShowsAFileSmallOrLargeBesideItsScreen) {
  const Gif small = Small();
  Gif wide = Whole(400, 300, std::vector<int>(400 * 300, 2), 2);
  wide.image.columns = 200, wide.image.rows = 150, wide.image.left = 30, wide.image.top = 20;
  wide.image.symbols.resize(200 * 150);
  const Gif cases[] = {small, wide};
  for (const Gif& gif : cases) {
    const std::string file = Build(gif);
    SCOPED_TRACE(std::to_string(file.size()) + " bytes for " + std::to_string(gif.width * gif.height) + " pixels");
    const Picture p =
        test::DecodePictureBytes(reinterpret_cast<const unsigned char*>(file.data()), file.size(), "pic.gif", 96, 96);
    EXPECT_EQ(p.pixels, Drawn(gif));
    Gif early = gif;
    early.image.symbols.resize(early.image.symbols.size() / 2);
    const std::string damaged = Build(early);
    try {
      test::DecodePictureBytes(reinterpret_cast<const unsigned char*>(damaged.data()), damaged.size(), "pic.gif", 96,
                               96);
      ADD_FAILURE() << "the damaged file was shown";
    } catch (const RuntimeError& e) {
      EXPECT_NE(std::string(e.what()).find(kEndsEarly), std::string::npos) << e.what();
    }
  }
  // The two take the two ways.
  EXPECT_GE(Build(small).size() * 4, std::size_t{9 * 7 * 4});
  EXPECT_LT(Build(wide).size() * 4, std::size_t{400 * 300 * 4});
}

// Data of clear codes and literals: each index after none, one, a few or a long
// run of clear codes, so the shortest codes that give a pixel come over and over,
// across the rows' ends and the screen's edge, at every literal width.
TEST(GifDecode, ClearCodesBetweenTheLiterals) {
  for (const int bits : {0, 1, 2, 5, 8, 12}) {
    for (const bool offScreen : {false, true}) {
      Gif gif = Whole(13, 9, Random(13 * 9, std::min(1 << bits, 4), 50 + bits), bits);
      if (offScreen) gif.width = 7, gif.height = 5, gif.background = 2;
      Draw draw(60 + static_cast<std::uint32_t>(bits));
      CodeWriter out(bits);
      out.Put(out.Clear());  // stb_image wants a clear code in front
      for (const int symbol : gif.image.symbols) {
        const int pick = draw.Below(8);
        const int clears = pick < 2 ? 0 : pick < 7 ? pick - 1 : 70;
        for (int k = 0; k < clears; ++k) out.Put(out.Clear());
        out.Put(symbol);
      }
      out.Put(out.Clear());
      if (out.Clear() + 1 < (1 << out.Width())) out.Put(out.Clear() + 1);
      gif.image.data = out.Bytes();
      const std::string name = "literal bits " + std::to_string(bits) + (offScreen ? ", mostly off the screen" : "");
      ExpectDecodesAsDrawn({name, gif, !offScreen});
    }
  }
}

TEST(GifDecode, FullCodeTable) {
  struct FullCase {
    const char* name;
    int side;
    bool clearWhenFull;
    bool stbDecodes;  // stb_image counts strings on beyond a full table and refuses past 8192
  };
  const FullCase cases[] = {
      {"cleared when full", 150, true, true},
      {"going on without a clear", 80, false, true},
      {"going on longer than stb_image's table", 150, false, false},
  };
  for (const FullCase& f : cases) {
    Case c{f.name, Whole(f.side, f.side, Random(f.side * f.side, 256, 17)), f.stbDecodes};
    c.gif.image.lzw.clearWhenFull = f.clearWhenFull;
    const int full = Compress(c.gif.image.symbols, c.gif.image.lzw).codesWithFullTable;
    ASSERT_GT(full, 0) << f.name << ": the table never filled";
    if (f.stbDecodes && !f.clearWhenFull) {
      ASSERT_LT(full, kWidestTable - kGrowingCodeLimit) << f.name;
    }
    ExpectDecodesAsDrawn(c);
  }
}

TEST(GifDecode, HeaderGivesTheScreenSides) {
  const std::pair<int, int> sides[] = {{1, 1}, {0x1234, 0xFEDC}, {65535, 3}, {0, 7}};
  for (const auto& [width, height] : sides) {
    Gif gif;
    gif.width = width, gif.height = height;
    const std::string header = Build(gif).substr(0, kHeaderBytes);
    StringSource source(header, kWholeReads);
    GifDecoder decoder(source);
    ASSERT_TRUE(decoder.ReadHeader()) << width << "x" << height << ": " << decoder.Failure();
    EXPECT_EQ(decoder.Width(), width);
    EXPECT_EQ(decoder.Height(), height);
  }
}

TEST(GifDecode, RefusesDamagedFiles) {
  const Gif small = Small();
  auto withData = [&small](int literalBits, const std::string& data) {
    Gif g = small;
    g.image.lzw.literalBits = literalBits;
    g.image.data = data;
    return Build(g);
  };
  const std::string good = Build(small);
  // The header and the screen's 256 colours: what follows is read as blocks.
  const std::string tagged = good.substr(0, kHeaderBytes + small.global.size() * 3);
  struct Damage {
    const char* name;
    std::string file;
    const char* failure;
  };
  const Damage cases[] = {
      {"empty", "", "not a GIF file"},
      {"another signature", "GIF88a" + good.substr(6), "not a GIF file"},
      {"a bitmap", "BM" + good.substr(2), "not a GIF file"},
      {"no image before the trailer", tagged + "\x3B", "the file has no image"},
      {"an unknown block", tagged + "\x99" + good.substr(tagged.size()), "bad block in the file"},
      {"a control block of 5 bytes: its end is read as a tag",
       tagged + std::string("\x21\xF9\x05\x01\x00\x00\x01\x00\x00", 9) + good.substr(tagged.size()),
       "bad block in the file"},
      {"code size 13", withData(13, Codes(8, {256, 1, 257})), "bad compressed data"},
      {"code size 255", withData(255, Codes(8, {256, 1, 257})), "bad compressed data"},
      {"a code beyond the table", withData(8, Codes(8, {256, 1, 2, 300})), "bad compressed data"},
      {"the next code right after a clear", withData(8, Codes(8, {256, 258})), "bad compressed data"},
      {"no colour table", Build(With("", small, [](Gif& g) { g.global.clear(); }).gif), "the file has no colour table"},
      {"no width", Build(With("", small, [](Gif& g) { g.width = 0, g.image.columns = 0; }).gif),
       "the picture has no pixels"},
      {"no height", Build(With("", small, [](Gif& g) { g.height = 0, g.image.rows = 0; }).gif),
       "the picture has no pixels"},
      {"an end code a third of the way", Build(With("", small, [](Gif& g) { g.image.symbols.resize(20); }).gif),
       kEndsEarly},
      {"an end code one pixel before the last", Build(With("", small, [](Gif& g) { g.image.symbols.resize(62); }).gif),
       kEndsEarly},
      {"the sub-blocks end before the last row, no end code",
       Build(With("", small,
                  [](Gif& g) {
                    g.image.symbols.resize(40);
                    g.image.lzw.endCode = false;
                  })
                 .gif),
       kEndsEarly},
      {"interlaced, an end code before the last pass",
       Build(With("", small,
                  [](Gif& g) {
                    g.image.interlaced = true;
                    g.image.symbols.resize(30);
                  })
                 .gif),
       kEndsEarly},
  };
  for (const Damage& d : cases) {
    for (const Reading reading : {Reading::kOnce, Reading::kChecked}) {
      const Decoded ours = Ours(d.file, kWholeReads, reading);
      EXPECT_FALSE(ours.ok) << d.name;
      EXPECT_EQ(ours.failure, d.failure) << d.name;
    }
  }
}

// Every cut of a few files either leaves the whole image (the rest is not read)
// or is refused as cut off; and the cut file padded with zeros, which is what
// stb_image reads past the end, decodes as stb_image decodes the cut file, or,
// where the zeros end the image's data early, is refused for that.
TEST(GifDecode, CutOffFiles) {
  const Gif small = Small();
  const Gif files[] = {
      small,
      WithGreyBackground(With("", small,
                              [](Gif& g) {
                                g.width = 12, g.height = 10, g.image.left = 1, g.image.top = 2, g.background = 3;
                                g.image.interlaced = true;
                                g.image.local = Colours(8, 31);
                                g.image.blockSize = 5;
                                g.controls = {2};
                              })
                             .gif),
  };
  const std::string padding(1024, '\0');
  for (const Gif& gif : files) {
    const std::string file = Build(gif);
    const Decoded whole = Ours(file);
    ASSERT_TRUE(whole.ok) << whole.failure;
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
      const std::string part = file.substr(0, cut);
      const Decoded ours = Ours(part);
      if (ours.ok) {
        EXPECT_EQ(ours.pixels, whole.pixels) << "cut at " << cut;
      } else {
        EXPECT_EQ(ours.failure, cut < kSignatureBytes ? "not a GIF file" : kCutOff) << "cut at " << cut;
      }
      const Decoded checked = Ours(part, kWholeReads, Reading::kChecked);
      EXPECT_EQ(checked.ok, ours.ok) << "cut at " << cut;
      EXPECT_EQ(checked.failure, ours.failure) << "cut at " << cut;
      if (checked.ok) {
        EXPECT_EQ(checked.pixels, whole.pixels) << "cut at " << cut;
      }
      const std::optional<Decoded> stb = Stb(part);
      if (!stb.has_value()) continue;
      const Decoded padded = Ours(part + padding);
      if (stb->width == 0 || stb->height == 0) {
        EXPECT_EQ(padded.failure, "the picture has no pixels") << "cut at " << cut;
        continue;
      }
      if (!padded.ok) {
        EXPECT_EQ(padded.failure, kEndsEarly) << "cut at " << cut;
        continue;
      }
      EXPECT_EQ(ColoursOf(padded.pixels), stb->pixels) << "cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace intro
