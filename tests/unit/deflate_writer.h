// A deflate writer for the tests: zlib streams written bit by bit, with stored
// blocks, fixed codes and a block's own codes, copies found in what came before, and
// stb_image_write's compressor for the streams real encoders write.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "stb_image_write_private.h"

namespace intro::deflate_writer {

using Bytes = std::string;

inline void Put32(Bytes& to, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) to += static_cast<char>((value >> shift) & 0xFF);
}

class BitWriter {
 public:
  void Put(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) PutBit((value >> i) & 1);
  }
  // Huffman codes go most significant bit first.
  void PutCode(std::uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) PutBit((code >> i) & 1);
  }
  void Align() {
    while (used_ % 8 != 0) PutBit(0);
  }
  void PutByte(unsigned char byte) { Put(byte, 8); }
  Bytes Finish() {
    Align();
    return bytes_;
  }

 private:
  void PutBit(std::uint32_t bit) {
    if (used_ % 8 == 0) bytes_ += '\0';
    bytes_.back() = static_cast<char>(static_cast<unsigned char>(bytes_.back()) | (bit << (used_ % 8)));
    ++used_;
  }
  Bytes bytes_;
  std::size_t used_ = 0;
};

constexpr int kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kDistanceBase[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                 33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kDistanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                  6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr int kEndOfBlock = 256;
constexpr int kLengthSymbols = 288;
constexpr int kDistanceSymbols = 32;
constexpr int kLongestCode = 15;
constexpr int kLongestCodeLengthCode = 7;
constexpr int kFarthest = 32768;
constexpr int kLongestCopy = 258;
constexpr int kCodeLengthOrder[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// One literal, copy or end of block, as symbols and their extra bits. A copy's
// distance symbol is -1 for a literal.
struct Token {
  int symbol;
  std::uint32_t extra = 0;
  int extraBits = 0;
  int distanceSymbol = -1;
  std::uint32_t distanceExtra = 0;
  int distanceExtraBits = 0;
};

inline Token Literal(int byte) { return {byte}; }

inline Token Copy(int length, int distance) {
  int l = 28;
  while (kLengthBase[l] > length) --l;
  int d = 29;
  while (kDistanceBase[d] > distance) --d;
  return {257 + l, static_cast<std::uint32_t>(length - kLengthBase[l]),     kLengthExtra[l],
          d,       static_cast<std::uint32_t>(distance - kDistanceBase[d]), kDistanceExtra[d]};
}

// Canonical codes for the lengths, as deflate assigns them.
inline std::vector<std::uint32_t> CodesFor(const std::vector<int>& lengths) {
  std::vector<std::uint32_t> perLength(kLongestCode + 1, 0);
  for (const int length : lengths) ++perLength[length];
  perLength[0] = 0;
  std::vector<std::uint32_t> next(kLongestCode + 2, 0);
  for (int length = 1; length <= kLongestCode; ++length) next[length + 1] = (next[length] + perLength[length]) << 1;
  std::vector<std::uint32_t> codes(lengths.size(), 0);
  for (std::size_t i = 0; i < lengths.size(); ++i)
    if (lengths[i] != 0) codes[i] = next[lengths[i]]++;
  return codes;
}

// Code lengths for the symbols used (count > 0): the most used first, each as short
// as leaves room for the rest, so a block of many symbols has codes of every length
// up to longest, and the code may have unused room, which decoders accept.
inline std::vector<int> LengthsFor(const std::vector<int>& counts, int longest) {
  std::vector<int> used;
  for (int s = 0; s < static_cast<int>(counts.size()); ++s)
    if (counts[s] > 0) used.push_back(s);
  std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return counts[a] > counts[b]; });
  std::vector<int> lengths(counts.size(), 0);
  long room = 1L << longest;
  for (std::size_t k = 0; k < used.size(); ++k) {
    const long others = static_cast<long>(used.size() - k - 1);
    for (int length = 1; length <= longest; ++length) {
      if ((1L << (longest - length)) + others <= room) {
        lengths[used[k]] = length;
        room -= 1L << (longest - length);
        break;
      }
    }
  }
  return lengths;
}

// A block's code lengths: the counts, the code-length code, then the lengths of both
// codes as one run, with the repeat symbols.
inline void PutCodeLengths(BitWriter& w, const std::vector<int>& lengths, const std::vector<int>& distances) {
  std::vector<int> all = lengths;
  all.insert(all.end(), distances.begin(), distances.end());
  std::vector<Token> runs;
  for (std::size_t i = 0; i < all.size();) {
    std::size_t same = 1;
    while (i + same < all.size() && all[i + same] == all[i]) ++same;
    if (all[i] == 0 && same >= 3) {
      const std::size_t take = std::min<std::size_t>(same, 138);
      if (take >= 11) {
        runs.push_back({18, static_cast<std::uint32_t>(take - 11), 7});
      } else {
        runs.push_back({17, static_cast<std::uint32_t>(take - 3), 3});
      }
      i += take;
      continue;
    }
    // The length once, then repeats of it; fewer than 3 left over are written as they are.
    runs.push_back({all[i]});
    ++i;
    for (--same; same >= 3;) {
      const std::size_t take = std::min<std::size_t>(same, 6);
      runs.push_back({16, static_cast<std::uint32_t>(take - 3), 2});
      i += take;
      same -= take;
    }
  }
  std::vector<int> counts(19, 0);
  for (const Token& t : runs) ++counts[t.symbol];
  const std::vector<int> codeLengths = LengthsFor(counts, kLongestCodeLengthCode);
  const std::vector<std::uint32_t> codes = CodesFor(codeLengths);
  int sent = 19;
  while (sent > 4 && codeLengths[kCodeLengthOrder[sent - 1]] == 0) --sent;
  w.Put(static_cast<std::uint32_t>(lengths.size() - 257), 5);
  w.Put(static_cast<std::uint32_t>(distances.size() - 1), 5);
  w.Put(static_cast<std::uint32_t>(sent - 4), 4);
  for (int i = 0; i < sent; ++i) w.Put(static_cast<std::uint32_t>(codeLengths[kCodeLengthOrder[i]]), 3);
  for (const Token& t : runs) {
    w.PutCode(codes[t.symbol], codeLengths[t.symbol]);
    w.Put(t.extra, t.extraBits);
  }
}

inline void PutTokens(BitWriter& w, const std::vector<Token>& tokens, const std::vector<int>& lengths,
                      const std::vector<int>& distances) {
  const std::vector<std::uint32_t> lengthCodes = CodesFor(lengths);
  const std::vector<std::uint32_t> distanceCodes = CodesFor(distances);
  for (const Token& t : tokens) {
    w.PutCode(lengthCodes[t.symbol], lengths[t.symbol]);
    w.Put(t.extra, t.extraBits);
    if (t.distanceSymbol < 0) continue;
    w.PutCode(distanceCodes[t.distanceSymbol], distances[t.distanceSymbol]);
    w.Put(t.distanceExtra, t.distanceExtraBits);
  }
}

inline std::vector<int> FixedLengths() {
  std::vector<int> lengths(kLengthSymbols, 8);
  std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
  std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
  return lengths;
}

inline void PutFixedBlock(BitWriter& w, std::vector<Token> tokens, bool last) {
  w.Put(last ? 1 : 0, 1);
  w.Put(1, 2);
  tokens.push_back({kEndOfBlock});
  PutTokens(w, tokens, FixedLengths(), std::vector<int>(kDistanceSymbols, 5));
}

// A block with its own codes, made for its tokens, or given.
inline void PutDynamicBlock(BitWriter& w, std::vector<Token> tokens, bool last, std::vector<int> lengths = {},
                            std::vector<int> distances = {}) {
  tokens.push_back({kEndOfBlock});
  if (lengths.empty()) {
    std::vector<int> lengthCounts(286, 0);
    std::vector<int> distanceCounts(30, 0);
    for (const Token& t : tokens) {
      ++lengthCounts[t.symbol];
      if (t.distanceSymbol >= 0) ++distanceCounts[t.distanceSymbol];
    }
    lengths = LengthsFor(lengthCounts, kLongestCode);
    distances = LengthsFor(distanceCounts, kLongestCode);
    while (lengths.size() > 257 && lengths.back() == 0) lengths.pop_back();
    while (distances.size() > 1 && distances.back() == 0) distances.pop_back();
  }
  w.Put(last ? 1 : 0, 1);
  w.Put(2, 2);
  PutCodeLengths(w, lengths, distances);
  PutTokens(w, tokens, lengths, distances);
}

inline void PutStoredBlock(BitWriter& w, const Bytes& data, bool last) {
  w.Put(last ? 1 : 0, 1);
  w.Put(0, 2);
  w.Align();
  const auto length = static_cast<std::uint32_t>(data.size());
  w.Put(length, 16);
  w.Put(length ^ 0xFFFF, 16);
  for (const char c : data) w.PutByte(static_cast<unsigned char>(c));
}

// Literals and copies for data[from, to), copies reaching back into all of data
// before: the nearest earlier place with the same next three bytes, taken when it
// is no farther than deflate reaches.
inline std::vector<Token> Tokens(const Bytes& data, std::size_t from, std::size_t to) {
  constexpr std::size_t kHashes = 1 << 16;
  std::vector<std::size_t> last(kHashes, SIZE_MAX);
  auto hash = [&](std::size_t i) {
    return (static_cast<unsigned char>(data[i]) * 2654435761U ^ static_cast<unsigned char>(data[i + 1]) * 40503U ^
            static_cast<unsigned char>(data[i + 2])) %
           kHashes;
  };
  auto note = [&](std::size_t i) {
    if (i + 3 <= data.size()) last[hash(i)] = i;
  };
  for (std::size_t i = 0; i < from; ++i) note(i);
  std::vector<Token> tokens;
  for (std::size_t i = from; i < to;) {
    std::size_t length = 0;
    std::size_t distance = 0;
    if (i + 3 <= to) {
      const std::size_t earlier = last[hash(i)];
      if (earlier != SIZE_MAX && i - earlier <= kFarthest) {
        while (i + length < to && length < kLongestCopy && data[earlier + length] == data[i + length]) ++length;
        distance = i - earlier;
      }
    }
    if (length >= 3) {
      tokens.push_back(Copy(static_cast<int>(length), static_cast<int>(distance)));
    } else {
      tokens.push_back(Literal(static_cast<unsigned char>(data[i])));
      length = 1;
    }
    for (std::size_t k = 0; k < length; ++k) note(i + k);
    i += length;
  }
  return tokens;
}

inline Bytes Zlib(const Bytes& deflate, const Bytes& inflated) {
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const char c : inflated) {
    a = (a + static_cast<unsigned char>(c)) % 65521;
    b = (b + a) % 65521;
  }
  Bytes stream("\x78\x01", 2);
  stream += deflate;
  Put32(stream, b << 16 | a);
  return stream;
}

enum class Blocks { kStored, kStbFixed, kMixed };
const char* const kBlocksName[] = {"stored blocks", "stb_image_write's fixed codes", "own codes, stored and fixed"};

// A zlib stream of raw: stored blocks (an empty one first); stb_image_write's
// compressor, which writes fixed codes with copies; or quarters written as a block
// with its own codes, a stored block, a fixed block and a block with its own codes,
// copies reaching back across blocks.
inline Bytes Compress(const Bytes& raw, Blocks how) {
  if (how == Blocks::kStbFixed) {
    int length = 0;
    unsigned char* made = stbi_zlib_compress(reinterpret_cast<unsigned char*>(const_cast<char*>(raw.data())),
                                             static_cast<int>(raw.size()), &length, 8);
    Bytes stream(reinterpret_cast<char*>(made), static_cast<std::size_t>(length));
    std::free(made);
    return stream;
  }
  BitWriter w;
  if (how == Blocks::kStored) {
    constexpr std::size_t kStoredBlock = 50;
    PutStoredBlock(w, {}, raw.empty());
    for (std::size_t at = 0; at < raw.size(); at += kStoredBlock)
      PutStoredBlock(w, raw.substr(at, kStoredBlock), at + kStoredBlock >= raw.size());
    return Zlib(w.Finish(), raw);
  }
  const std::size_t quarter = raw.size() / 4;
  const std::size_t cuts[] = {0, quarter, 2 * quarter, 3 * quarter, raw.size()};
  PutDynamicBlock(w, Tokens(raw, cuts[0], cuts[1]), false);
  PutStoredBlock(w, raw.substr(cuts[1], cuts[2] - cuts[1]), false);
  PutFixedBlock(w, Tokens(raw, cuts[2], cuts[3]), false);
  PutDynamicBlock(w, Tokens(raw, cuts[3], cuts[4]), true);
  return Zlib(w.Finish(), raw);
}

// Every stream cut short at each of its bytes, and every one with a byte changed:
// check(stream, where) for each, where saying which.
inline void ForEachCutOrDamaged(const Bytes& stream,
                                const std::function<void(const Bytes&, const std::string&)>& check) {
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    check(stream.substr(0, cut), "cut to " + std::to_string(cut));
    if (cut == stream.size()) continue;
    Bytes damaged = stream;
    damaged[cut] = static_cast<char>(damaged[cut] ^ 0x5A);
    check(damaged, "byte changed at " + std::to_string(cut));
  }
}

}  // namespace intro::deflate_writer
