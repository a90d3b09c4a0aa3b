// GIF decoding of the first image: the header and colour tables, the extensions
// passed over, and the LZW codes turned into pixels as they come, each string of
// colour indices written straight to its place in the picture.
//
// The pixels are what stb_image 2.27 gives for the files it decodes, as
// premultiplied words (the transparent index 0x00000000, every other colour
// opaque). Where this decoder parts from it, on purpose:
// - the background colour is the screen table's entry as it stands, where
//   stb_image swaps its red and blue bytes;
// - a file that ends before the first image does is refused as cut off, where
//   stb_image reads zeros past the end (the same file padded with zeros decodes
//   as it does there);
// - image data that ends (an end code, or no more sub-blocks) before the image's
//   last pixel on the screen is refused, where stb_image leaves the rest as
//   background;
// - the compressed data is read only as far as the image's last pixel on the
//   screen (of the last pass that lands there, when interlaced): data cut off or
//   damaged after it loses no pixel the picture shows, and is not seen;
// - an image reaching beyond the logical screen is clipped to it, where
//   stb_image refuses the file;
// - data without a clear code in front, or going on with a full code table, is
//   decoded, where stb_image refuses it;
// - a screen with no pixels is refused.
#include "pictures/gif_decode.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace intro {

namespace {

constexpr std::size_t kReadBlock = 16 * 1024;
constexpr std::size_t kSignatureBytes = 6;
constexpr int kBitsPerByte = 8;
constexpr int kHeldBits = 56;  // the code bits held at most before another byte is taken in
constexpr int kWordBytes = 8;  // the bytes taken in at once where a sub-block has them
constexpr int kWordBits = 64;
constexpr int kColours = 256;
constexpr int kRedShift = 16;
constexpr int kGreenShift = 8;
constexpr int kDelayBytes = 2;
constexpr int kHasTable = 0x80;  // in the screen's and the image's flags
constexpr int kTableSizeBits = 0x07;
constexpr int kInterlaced = 0x40;
constexpr int kImageTag = 0x2C;
constexpr int kExtensionTag = 0x21;
constexpr int kTrailerTag = 0x3B;
constexpr int kGraphicControl = 0xF9;
constexpr int kGraphicControlBytes = 4;  // flags, delay (2), transparent index
constexpr int kHasTransparency = 0x01;
// Code sizes as stb_image takes them: 0 to 12 bits of literals. Its table holds
// 8192 strings, which 12-bit literals (13-bit codes) can all reach; codes grow by
// a bit each time the next free code reaches a power of two, up to 12 bits.
constexpr int kMaxLiteralBits = 12;
constexpr int kTableSize = 8192;
constexpr int kGrowingCodes = 4096;
// Interlaced rows come in four passes: each pass's first row and step.
constexpr int kPasses = 4;
constexpr int kPassStart[kPasses] = {0, 4, 2, 1};
constexpr int kPassStep[kPasses] = {8, 8, 4, 2};

constexpr const char* kCutOff = "the file is cut off";
// The data must give every pixel of the image the screen shows: data that ends
// before is damaged, and filling the rest with the background would show a picture
// its maker never made.
constexpr const char* kEndsEarly = "the image data ends before its last row";
constexpr std::uint32_t kOpaque = 0xFF000000;  // alpha 0xFF; the transparent index gives 0

}  // namespace

struct GifDecoder::State {
  explicit State(ByteSource& from) : source(from) {}

  ByteSource& source;
  unsigned char buffer[kReadBlock];
  std::size_t at = 0;
  std::size_t end = 0;
  bool ended = false;  // a byte was asked for past the end: it read as 0
  const char* failure = "";
  std::int32_t width = 0;
  std::int32_t height = 0;
  int flags = 0;
  int backgroundIndex = 0;
  bool hasAlpha = false;

  std::uint32_t colours[kColours];  // 0xFFRRGGBB; entries the file does not give are opaque black
  std::int16_t prefix[kTableSize];  // each string is its prefix's string and one index more
  unsigned char suffix[kTableSize];
  unsigned char firstOf[kTableSize];  // each string's first index
  std::uint16_t length[kTableSize];
  unsigned char string[kTableSize];  // a string that is partly on the screen, filled from its end

  // The image's place: its rectangle on the screen, the part of its row that is
  // on it, and where the next index goes.
  std::uint32_t* pixels = nullptr;  // null while the data is only followed (CheckPixels)
  int left = 0, top = 0, columns = 0, rows = 0, shown = 0;
  int x = 0, row = 0, step = 1, pass = kPasses;  // row reaches rows once every row has its pixels
  std::uint32_t* line = nullptr;                 // the current row's first place, null when the row is off the screen
  bool restOffScreen = false;                    // no place the data has still to give is on the screen
  bool lastLine = false;                         // the current row is the last one on the screen
  int rowEnd = 0;  // where the current row is over: its end, or the screen's edge on the last row

  int Byte() {
    if (at == end && !ended) {
      // A short read is not taken as the end: only a read that gives nothing is.
      end = source.Read(buffer, kReadBlock);
      at = 0;
      ended = end == 0;
    }
    return at < end ? buffer[at++] : 0;
  }
  int Word() {
    const int low = Byte();
    return low | Byte() << 8;
  }
  void Skip(int count) {
    while (count-- > 0) Byte();
  }
  bool Fail(const char* why) {
    failure = ended ? kCutOff : why;
    return false;
  }

  // A table of 2, 4, ... 256 entries, as the flags' lowest bits say.
  void ReadColours(int tableFlags) {
    const int count = 2 << (tableFlags & kTableSizeBits);
    for (std::uint32_t& colour : colours) colour = kOpaque;
    for (int i = 0; i < count; ++i) {
      const std::uint32_t red = static_cast<std::uint32_t>(Byte());
      const std::uint32_t green = static_cast<std::uint32_t>(Byte());
      colours[i] = kOpaque | red << kRedShift | green << kGreenShift | static_cast<std::uint32_t>(Byte());
    }
  }

  bool RowShown(int r) const { return r < rows && top + r < height; }

  void FindLine() {
    const bool onScreen = shown > 0 && RowShown(row);
    line = pixels != nullptr && onScreen
               ? pixels + static_cast<std::size_t>(top + row) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(left)
               : nullptr;
    // Rows only go down within a pass: past the screen's last row, only a pass
    // still to come may come back onto it. The row on the screen that no row still
    // to come follows there is the last: the decoding is over at its last place
    // on the screen.
    bool laterOnScreen = shown > 0 && RowShown(row + step);
    for (int p = pass; p < kPasses && !laterOnScreen; ++p) laterOnScreen = shown > 0 && RowShown(kPassStart[p]);
    restOffScreen = !onScreen && !laterOnScreen;
    lastLine = onScreen && !laterOnScreen;
    rowEnd = lastLine ? shown : columns;
  }

  // Moves to the image's next row, pass after pass when it is interlaced; false
  // once there is none.
  bool NextRow() {
    x = 0;
    row += step;
    while (row >= rows && pass < kPasses) {
      row = kPassStart[pass];
      step = kPassStep[pass++];
    }
    FindLine();
    return row < rows;
  }

  // Whether the decoding is over: every place of the image on the screen has its
  // pixel. What the data gives beyond is never shown, so it is not read.
  bool Over() const { return row >= rows || restOffScreen || (lastLine && x >= shown); }

  // At the current row's end (rowEnd): false once the decoding is over.
  bool EndRow() { return !lastLine && NextRow() && !Over(); }

  // Gives the string code, count indices, to the image's next places, across rows.
  // Only the places on the screen are written: the string is spelled out only
  // when some of it lands there, and a stretch off the screen is passed over in
  // one step, so a code costs the places it writes and the rows it crosses, not
  // the pixels it stands for. False once the decoding is over.
  bool Put(int code, int count) {
    const unsigned char* indices = nullptr;  // the string, spelled out on first need
    for (int done = 0; done < count;) {
      const int take = std::min(count - done, columns - x);
      if (line != nullptr && x < shown) {
        if (indices == nullptr) {
          int start = kTableSize;
          for (int c = code; c >= 0; c = prefix[c]) string[--start] = suffix[c];
          indices = string + start;
        }
        for (int i = x, last = std::min(x + take, shown); i < last; ++i) line[i] = colours[indices[done + i - x]];
      }
      done += take;
      x += take;
      if (x >= rowEnd && !EndRow()) return false;
    }
    return true;
  }

  bool Decompress() {
    const int literalBits = Byte();
    if (literalBits > kMaxLiteralBits) return Fail("bad compressed data");
    const int clear = 1 << literalBits;
    for (int code = 0; code < clear; ++code) {
      prefix[code] = -1;
      suffix[code] = static_cast<unsigned char>(code);
      firstOf[code] = static_cast<unsigned char>(code);
      length[code] = 1;
    }
    int codeBits = literalBits + 1;
    // The width of the first code after a clear, and of the next one: the codes
    // may grow right after the first.
    const bool firstGrows = ((clear + 2) & ((1 << codeBits) - 1)) == 0 && clear + 2 < kGrowingCodes;
    const int widthAfter = firstGrows ? codeBits + 1 : codeBits;
    const std::uint64_t firstMask = (std::uint64_t{1} << codeBits) - 1;
    const std::uint64_t afterMask = (std::uint64_t{1} << widthAfter) - 1;
    const std::uint64_t clearBits = static_cast<std::uint64_t>(clear);
    // The clear code over and over, as wide as it is read right after a clear.
    std::uint64_t clearRun = 0;
    for (int shift = 0; shift < kWordBits; shift += codeBits) clearRun |= static_cast<std::uint64_t>(clear) << shift;
    int next = clear + 2;  // the next string's code
    int previous = -1;     // the last code, or -1 after a clear
    std::uint64_t bits = 0;
    int bitCount = 0;
    int blockLeft = 0;
    // The current row's place, held here through the loop and given back to the
    // members around Put and EndRow: a pixel's store could otherwise be taken to
    // change an int member, to be read again after every pixel.
    int column = x;
    std::uint32_t* here = line;
    int stop = rowEnd;
    const int edge = shown;
    for (;;) {
      if (bitCount < codeBits) {
        if (std::endian::native == std::endian::little && blockLeft >= kWordBytes && end - at >= kWordBytes) {
          // Within this sub-block, a word of its bytes at once: as many whole bytes
          // of it as the bits hold.
          std::uint64_t word = 0;
          std::memcpy(&word, buffer + at, kWordBytes);
          const int bytes = (kHeldBits + kBitsPerByte - 1 - bitCount) / kBitsPerByte;
          bits |= (word & ((std::uint64_t{1} << (bytes * kBitsPerByte)) - 1)) << bitCount;
          at += static_cast<std::size_t>(bytes);
          blockLeft -= bytes;
          bitCount += bytes * kBitsPerByte;
        } else {
          // The bytes of this sub-block already read in, as many as the bits hold;
          // then, if still short, one byte the slow way, across a sub-block's end.
          for (; bitCount <= kHeldBits && blockLeft > 0 && at < end; bitCount += kBitsPerByte, --blockLeft)
            bits |= std::uint64_t{buffer[at++]} << bitCount;
          if (bitCount >= codeBits) continue;
          if (blockLeft == 0 && (blockLeft = Byte()) == 0) {
            x = column;
            return true;  // the data ends without an end code
          }
          --blockLeft;
          bits |= static_cast<std::uint64_t>(Byte()) << bitCount;
          bitCount += kBitsPerByte;
          continue;
        }
      }
      const int code = static_cast<int>(bits & ((1u << codeBits) - 1));
      bits >>= codeBits;
      bitCount -= codeBits;
      if (code == clear) {
        // A clear code and then, as a rule, a literal: the shortest codes that give
        // a pixel are these two over and over, taken here in a loop of their own
        // while the literals land within the current row.
        for (;;) {
          codeBits = literalBits + 1;
          next = clear + 2;
          previous = -1;
          // The clear codes that follow at once, as many as the bits hold, passed
          // over in one step: a clear code gives no pixel, so a run of them would
          // otherwise cost a step each.
          if (bitCount >= 2 * codeBits && (bits & firstMask) == clearBits) {
            const int same = std::min(std::countr_zero(bits ^ clearRun), bitCount) / codeBits * codeBits;
            bits >>= same;  // at most the bits held: less than a word
            bitCount -= same;
          }
          // The literal: a string of one index, which adds no string to the table.
          if (bitCount < codeBits || column + 1 >= stop) break;
          const int literal = static_cast<int>(bits & firstMask);
          if (literal >= clear) break;
          bits >>= codeBits;
          bitCount -= codeBits;
          if (here != nullptr && column < edge) here[column] = colours[suffix[literal]];
          ++column;
          previous = literal;
          codeBits = widthAfter;
          // A clear code again.
          if (bitCount < codeBits || (bits & afterMask) != clearBits) break;
          bits >>= codeBits;
          bitCount -= codeBits;
        }
        continue;
      }
      if (code == clear + 1) {
        x = column;
        return true;
      }
      if (code > next || (code == next && previous < 0)) return Fail("bad compressed data");
      // The new string is the previous one and the first index of this one; when
      // this code is that new string, its first index is the previous string's,
      // which the new entry has taken on before its last index is asked for.
      if (previous >= 0 && next < kTableSize) {
        prefix[next] = static_cast<std::int16_t>(previous);
        firstOf[next] = firstOf[previous];
        length[next] = static_cast<std::uint16_t>(length[previous] + 1);
        suffix[next] = firstOf[code];
        ++next;
      }
      const int count = length[code];
      bool more = true;
      if ((here == nullptr || column >= edge) && column + count < stop) {
        column += count;  // off the screen and within this row: passed over
      } else if (here != nullptr && column + count <= edge) {
        // The whole string on this row and on the screen: written from its end,
        // straight to its places.
        std::uint32_t* place = here + column + count;
        for (int c = code; c >= 0; c = prefix[c]) *--place = colours[suffix[c]];
        column += count;
        if (column >= stop) {
          x = column;
          more = EndRow();
          column = x, here = line, stop = rowEnd;
        }
      } else {
        x = column;
        more = Put(code, count);
        column = x, here = line, stop = rowEnd;
      }
      if ((next & ((1 << codeBits) - 1)) == 0 && next < kGrowingCodes) ++codeBits;
      previous = code;
      if (!more) return true;
    }
  }
};

GifDecoder::GifDecoder(ByteSource& source) : state_(new State(source)) {}

GifDecoder::~GifDecoder() { delete state_; }

bool GifDecoder::ReadHeader() {
  State& s = *state_;
  char signature[kSignatureBytes];
  for (char& c : signature) c = static_cast<char>(s.Byte());
  if (std::memcmp(signature, "GIF87a", kSignatureBytes) != 0 &&
      std::memcmp(signature, "GIF89a", kSignatureBytes) != 0) {
    s.failure = "not a GIF file";
    return false;
  }
  const int width = s.Word();
  const int height = s.Word();
  s.flags = s.Byte();
  s.backgroundIndex = s.Byte();
  s.Byte();  // the aspect ratio
  if (s.ended) return s.Fail(kCutOff);
  s.width = width;
  s.height = height;
  return true;
}

std::int32_t GifDecoder::Width() const { return state_->width; }

std::int32_t GifDecoder::Height() const { return state_->height; }

bool GifDecoder::ReadPixels(std::uint32_t* pixels) {
  State& s = *state_;
  if (s.width == 0 || s.height == 0) return s.Fail("the picture has no pixels");
  std::uint32_t background = kOpaque;
  if (s.flags & kHasTable) {
    s.ReadColours(s.flags);
    // The screen's colour table entry; opaque black for index 0, which encoders
    // write when they give no background.
    if (s.backgroundIndex > 0) background = s.colours[s.backgroundIndex];
  }
  int transparent = -1;
  for (;;) {
    const int tag = s.Byte();
    if (tag == kImageTag) break;
    if (tag != kExtensionTag) return s.Fail(tag == kTrailerTag ? "the file has no image" : "bad block in the file");
    int length = 0;
    if (s.Byte() == kGraphicControl) {
      // Only this block's own length is passed over when it is not the usual one,
      // as stb_image does; the next byte is then read as a block's tag.
      if ((length = s.Byte()) != kGraphicControlBytes) {
        s.Skip(length);
        continue;
      }
      const int control = s.Byte();
      s.Skip(kDelayBytes);
      const int index = s.Byte();
      transparent = control & kHasTransparency ? index : -1;
    }
    while ((length = s.Byte()) != 0) s.Skip(length);
  }
  s.left = s.Word();
  s.top = s.Word();
  s.columns = s.Word();
  s.rows = s.Word();
  const int imageFlags = s.Byte();
  if (imageFlags & kHasTable) {
    s.ReadColours(imageFlags);
  } else if (!(s.flags & kHasTable)) {
    return s.Fail("the file has no colour table");
  }
  if (transparent >= 0) s.colours[transparent] = 0;  // transparent pixels: alpha 0, premultiplied
  if (imageFlags & kInterlaced) {
    s.step = kPassStep[0];
    s.pass = 1;
  }
  s.shown = std::max(0, std::min(s.columns, s.width - s.left));
  s.pixels = pixels;
  s.FindLine();
  const std::size_t count = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height);
  if (pixels != nullptr) std::fill(pixels, pixels + count, background);
  if (s.columns > 0 && s.rows > 0 && !s.Over()) {
    if (!s.Decompress()) return false;
    if (!s.Over()) return s.Fail(kEndsEarly);
  }
  // Zeros read past the end may have completed the image: it is still cut off.
  if (s.ended) return s.Fail(kCutOff);
  // Only the transparent index gives a word of 0: opaque words have alpha 0xFF.
  s.hasAlpha = pixels != nullptr && transparent >= 0 && std::find(pixels, pixels + count, 0U) != pixels + count;
  return true;
}

bool GifDecoder::CheckPixels() {
  const bool whole = ReadPixels(nullptr);
  const char* failure = state_->failure;
  // A fresh start for the next ReadHeader, which reads the file again from its first byte.
  ByteSource& source = state_->source;
  delete state_;
  state_ = new State(source);
  state_->failure = failure;
  return whole;
}

bool GifDecoder::HasAlpha() const { return state_->hasAlpha; }

const char* GifDecoder::Failure() const { return state_->failure; }

}  // namespace intro
