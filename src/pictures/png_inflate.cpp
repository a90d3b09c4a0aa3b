// Inflate for the PNG decoder: the bit buffer as stb_image keeps it, so the data
// ends where it did there; the window moved back by its history once its fresh
// span is full; the Adler-32 carried over every span as it is inflated.
#include "pictures/png_inflate.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace intro {

namespace {

constexpr int kByteBits = 8;
constexpr std::size_t kHistory = 32768;    // the farthest a copy reaches back
constexpr std::size_t kFreshSpan = 32768;  // bytes inflated between moves of the window
constexpr std::size_t kLongestCopy = 258;  // a copy may run past the span by this much
constexpr int kFastBits = 10;              // codes this long or shorter are found by one lookup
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

std::uint32_t Little32(const unsigned char* p) {
  return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::uint64_t Little64(const unsigned char* p) { return Little32(p) | std::uint64_t{Little32(p + 4)} << 32; }

// Adler-32 (RFC 1950), 32 bytes a step in columns the compiler keeps in vector
// registers: each column's sum of bytes, and the sum of those sums before each
// step; they give both Adler sums at the end of a run of steps. A run is at most
// 5552 bytes, the most whose sums cannot overflow before they are reduced.
constexpr std::uint32_t kAdlerBase = 65521;
constexpr std::size_t kAdlerRun = 5552;
constexpr std::size_t kAdlerStep = 32;
constexpr int kAdlerShift = 16;
constexpr std::uint32_t kAdlerBytes = 4;  // the check after the last block, most significant byte first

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

const std::size_t Inflater::kWindowBytes = kHistory + kFreshSpan + kLongestCopy + kCopySlack;

struct Inflater::State {
  State(CompressedData& from, bool zlibStream) : data(from), zlib(zlibStream) {}

  CompressedData& data;
  const bool zlib;
  bool failed = false;
  const char* failure = nullptr;

  // The data's current run: [at, stop) not yet used.
  const unsigned char* at = nullptr;
  const unsigned char* stop = nullptr;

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

  // The window: [read, out) inflated and not yet taken; at least kHistory bytes
  // before out are kept for copies.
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

  // The next run of the data; a failure of the data is the inflater's too.
  bool MoreData() {
    if (failed) return false;
    if (data.More(at, stop)) return true;
    if (data.Failed()) Fail(nullptr);
    stop = at;
    return false;
  }

  bool InflateRest(std::uint64_t wanted) {
    const std::uint64_t spare = std::max<std::uint64_t>(wanted, kHistory + kFreshSpan);
    for (std::uint64_t extra = 0; !failed && block != Block::kDone;) {
      extra += static_cast<std::uint64_t>(out - read);
      if (extra > spare) return Fail(kTooMuchData);
      read = out;
      Inflate();
    }
    return !failed;
  }

  // Bytes the bit buffer holds come first; any of them, or of the check, that lie
  // past the end of the data were never there.
  bool CheckStreamEnd() {
    if (!zlib) return true;
    Receive(bitCount % kByteBits);
    const auto held = static_cast<std::uint32_t>(bitCount / kByteBits);
    if (padding > held) return Fail(kNoDataCheck);
    std::uint32_t check = 0;
    for (std::uint32_t i = 0; i < kAdlerBytes; ++i) {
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
    const unsigned char* next;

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
    if (zlib) AdlerOf(adlerA, adlerB, fresh, static_cast<std::size_t>(out - fresh));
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
};

Inflater::Inflater(CompressedData& data, bool zlib) : state_(std::make_unique<State>(data, zlib)) {}
Inflater::~Inflater() = default;

void Inflater::Start(unsigned char* window, const unsigned char* at, const unsigned char* stop) {
  State& s = *state_;
  s.window = s.out = s.read = window;
  s.full = window + kHistory + kFreshSpan;
  s.at = at;
  s.stop = stop;
}
bool Inflater::ReadZlibHeader() { return state_->ReadZlibHeader(); }
std::size_t Inflater::Take(const unsigned char*& from, std::size_t want) { return state_->Take(from, want); }
bool Inflater::InflateRest(std::uint64_t wanted) { return state_->InflateRest(wanted); }
bool Inflater::CheckStreamEnd() { return state_->CheckStreamEnd(); }
bool Inflater::Padded() const { return state_->padding > 0; }
bool Inflater::RunUsed() const { return state_->at == state_->stop; }
bool Inflater::Failed() const { return state_->failed; }
const char* Inflater::Failure() const { return state_->failure; }

}  // namespace intro
