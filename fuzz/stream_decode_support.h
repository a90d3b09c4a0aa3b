// What the fuzz targets of the streaming picture decoders share: the input handed
// over in blocks whose sizes come from its last byte, or whole, and one decoding of
// it with what must hold of any decoder's answer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pictures/byte_source.h"

namespace intro::fuzz {

// Pictures larger than this are only checked up to their header, so that an input
// of a few kilobytes cannot ask either decoder for hundreds of megabytes.
constexpr std::uint64_t kLargestPixels = std::uint64_t{1} << 20;
// No pixel word is this: alpha 1 with full colour is not premultiplied, nor is it
// red, green and blue alone.
constexpr std::uint32_t kUnwritten = 0x01FFFFFF;
constexpr std::size_t kLargestBlock = 64;
constexpr std::size_t kBlockStep = 37;  // a step through the block sizes that visits them all
constexpr std::size_t kWhole = 0;

// The block size the input's last byte picks to start with.
inline std::size_t FirstBlock(const std::uint8_t* data, std::size_t size) {
  return size > 0 ? data[size - 1] % kLargestBlock + 1 : 1;
}

// The input handed over in blocks of varying size starting at seed, or whole
// (kWhole).
class FuzzBytes : public ByteSource {
 public:
  FuzzBytes(const std::uint8_t* data, std::size_t size, std::size_t seed) : data_(data), size_(size), next_(seed) {}
  std::size_t Read(unsigned char* into, std::size_t size) override {
    std::size_t step = std::min(size, size_ - at_);
    if (next_ != kWhole) {
      step = std::min(step, next_);
      next_ = (next_ + kBlockStep) % kLargestBlock + 1;
    }
    if (step > 0) std::memcpy(into, data_ + at_, step);
    at_ += step;
    return step;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_;
  std::size_t at_ = 0;
};

struct Decoded {
  bool header = false;
  bool pixels = false;
  bool hasAlpha = false;  // what a decoder that tells says
  bool tooLarge = false;  // beyond kLargestPixels: not decoded
  std::string failure;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> words;
};

// The input decoded by Decoder: a reason for every refusal, positive sides from a
// header read, every pixel written.
template <class Decoder>
Decoded DecodeOurs(const std::uint8_t* data, std::size_t size, std::size_t seed) {
  FuzzBytes bytes(data, size, seed);
  Decoder decoder(bytes);
  Decoded d;
  d.header = decoder.ReadHeader();
  d.failure = decoder.Failure();
  Require(d.failure.size() > 0, "Failure() says something");
  if (!d.header) return d;
  d.width = decoder.Width();
  d.height = decoder.Height();
  Require(d.width > 0 && d.height > 0, "a header's sides are positive");
  if (static_cast<std::uint64_t>(d.width) * static_cast<std::uint64_t>(d.height) > kLargestPixels) {
    d.tooLarge = true;
    return d;
  }
  d.words.assign(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height), kUnwritten);
  d.pixels = decoder.ReadPixels(d.words.data());
  d.failure = decoder.Failure();
  Require(d.failure.size() > 0, "Failure() says something");
  if (d.pixels) {
    for (const std::uint32_t word : d.words) Require(word != kUnwritten, "every pixel is written");
    if constexpr (requires { decoder.HasAlpha(); }) d.hasAlpha = decoder.HasAlpha();
  }
  return d;
}

// The input decoded whole and in blocks, which must agree; the whole decoding.
template <class Decoder>
Decoded DecodeBothWays(const std::uint8_t* data, std::size_t size) {
  const Decoded inBlocks = DecodeOurs<Decoder>(data, size, FirstBlock(data, size));
  Decoded whole = DecodeOurs<Decoder>(data, size, kWhole);
  Require(inBlocks.header == whole.header && inBlocks.pixels == whole.pixels && inBlocks.failure == whole.failure &&
              inBlocks.hasAlpha == whole.hasAlpha,
          "the same verdict whatever the blocks the file comes in");
  Require(inBlocks.words == whole.words, "the same pixels whatever the blocks the file comes in");
  return whole;
}

// True when reason is one of the refusals listed as made on purpose.
template <std::size_t N>
bool RefusedOnPurpose(const char* const (&listed)[N], const std::string& reason) {
  return std::find(std::begin(listed), std::end(listed), reason) != std::end(listed);
}

}  // namespace intro::fuzz
