// Fuzzes the BMP decoder. The input is a BMP file's bytes; its last byte also
// picks the sizes of the blocks the file is handed over in. What must hold: no
// fault and a reason for every refusal; the same verdict and pixels whether the
// file comes whole or in blocks; and a decoded picture has every pixel written,
// opaque (BMP alpha is not shown).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pictures/bmp_decode.h"
#include "stream_decode_support.h"

namespace {

using intro::fuzz::Require;

constexpr std::uint32_t kUnwritten = 0x00000000;  // not opaque: no decoded pixel is this
constexpr std::uint32_t kAlpha = 0xFF000000;

struct Decoded {
  bool header = false;
  bool pixels = false;
  bool tooLarge = false;  // beyond kLargestPixels: only the header is read
  std::string failure;
  std::vector<std::uint32_t> words;
};

Decoded Decode(const std::uint8_t* data, std::size_t size, std::size_t seed) {
  intro::fuzz::FuzzBytes bytes(data, size, seed);
  intro::BmpDecoder decoder(bytes);
  Decoded d;
  d.header = decoder.ReadHeader();
  d.failure = decoder.Failure();
  Require(!d.failure.empty(), "Failure() says something");
  if (!d.header) return d;
  const std::int32_t width = decoder.Width();
  const std::int32_t height = decoder.Height();
  Require(width >= 0 && height >= 0, "a header's sides are not negative");
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > intro::fuzz::kLargestPixels) {
    d.tooLarge = true;
    return d;
  }
  d.words.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), kUnwritten);
  d.pixels = decoder.ReadPixels(d.words.data());
  d.failure = decoder.Failure();
  Require(!d.failure.empty(), "Failure() says something");
  if (d.pixels) {
    for (const std::uint32_t word : d.words) Require((word & kAlpha) == kAlpha, "every pixel is written, opaque");
  }
  Require(!decoder.ReadPixels(d.words.data()), "the pixels are read once");
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Decoded inBlocks = Decode(data, size, intro::fuzz::FirstBlock(data, size));
  const Decoded whole = Decode(data, size, intro::fuzz::kWhole);
  Require(inBlocks.header == whole.header && inBlocks.pixels == whole.pixels && inBlocks.tooLarge == whole.tooLarge,
          "the same verdict whatever the blocks the file comes in");
  Require(inBlocks.pixels || inBlocks.failure == whole.failure, "the same reason whatever the blocks");
  Require(inBlocks.words == whole.words, "the same pixels whatever the blocks the file comes in");
  return 0;
}
