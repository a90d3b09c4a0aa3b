// GIF image data written code by code, for the tests and the benchmarks that make
// GIF files: LZW codes packed from the lowest bit up, each as wide as a decoder
// then reads it (the width grows when the next free code reaches a power of two, up
// to 12 bits), and the packed bytes in the sub-blocks a file carries them in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace intro::test {

class GifCodeWriter {
 public:
  static constexpr int kGrowingCodeLimit = 4096;  // a table of up to 12-bit codes
  static constexpr int kWidestTable = 8192;       // 12-bit literals take 13-bit codes

  explicit GifCodeWriter(int literalBits) : literalBits_(literalBits), clear_(1 << literalBits) { Reset(); }

  int Clear() const { return clear_; }
  int Width() const { return width_; }
  int Next() const { return next_; }  // the code the next string will take

  void Put(int code) {
    bits_ |= static_cast<std::uint64_t>(code) << count_;
    count_ += width_;
    for (; count_ >= 8; count_ -= 8, bits_ >>= 8) bytes_ += static_cast<char>(bits_ & 0xFF);
    if (code == clear_) {
      Reset();
      return;
    }
    if (!first_ && next_ < kWidestTable) ++next_;
    first_ = false;
    if ((next_ & ((1 << width_) - 1)) == 0 && next_ < kGrowingCodeLimit) ++width_;
  }

  // The codes' bytes, the last one's bits in a byte of their own.
  std::string Bytes() const {
    std::string out = bytes_;
    if (count_ > 0) out += static_cast<char>(bits_ & 0xFF);
    return out;
  }

  // The bytes in sub-blocks of up to 255 and the empty one that ends them.
  std::string SubBlocks() const {
    constexpr std::size_t kSubBlock = 255;
    const std::string bytes = Bytes();
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += kSubBlock) {
      const std::string block = bytes.substr(at, kSubBlock);
      out += static_cast<char>(block.size());
      out += block;
    }
    return out + '\0';
  }

 private:
  void Reset() {
    width_ = literalBits_ + 1;
    next_ = clear_ + 2;
    first_ = true;
  }

  int literalBits_;
  int clear_;
  int width_ = 0;
  int next_ = 0;
  bool first_ = true;
  std::uint64_t bits_ = 0;
  int count_ = 0;
  std::string bytes_;
};

}  // namespace intro::test
