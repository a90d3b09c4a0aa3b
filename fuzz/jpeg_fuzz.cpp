// Fuzzes the row-at-a-time JPEG decoder, alone and against stb_image 2.27, whose
// parts it drives. The input is a file's bytes. It is decoded twice, handed over in
// blocks of 1 to 64 bytes (the sizes drawn from the last byte) and whole: both must
// agree. A refusal gives a reason; a decoded picture has every pixel written, as
// red, green, blue. When stb_image decodes the file too, the pixels must be the
// same; when it decodes a file this decoder refuses, the reason must be one of the
// refusals made on purpose, listed below; a file it refuses is refused.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "known_picture_faults.h"
#include "platform/picture/jpeg_decode.h"
#include "platform/picture/prescan.h"

// As the decoder's own: the same largest side, and zeroed memory, since a damaged
// file leaves parts of the planes unwritten.
#define STBI_MAX_DIMENSIONS 16384
#define STBI_ONLY_JPEG
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(block, size) std::realloc(block, size)
#define STBI_FREE(block) std::free(block)
#include "platform/picture/stb_image_private.h"

namespace {

using intro::fuzz::Require;

// Pictures larger than this are only checked up to their header, so that an input
// of a few kilobytes cannot ask either decoder for hundreds of megabytes.
constexpr std::uint64_t kLargestPixels = std::uint64_t{1} << 20;
constexpr std::uint32_t kUnwritten = 0xFF000000;  // no pixel word has these bits
constexpr std::uint32_t kLargestPixel = 0xFFFFFF;
constexpr std::size_t kLargestBlock = 64;
constexpr std::size_t kBlockStep = 37;  // a step through the block sizes that visits them all
constexpr std::size_t kWhole = 0;

// The refusals made on purpose, of files stb_image decodes (the decoder names each
// where it refuses it):
const char* const kRefusedOnPurpose[] = {
    // a second scan after one that held every component: stb_image decodes it
    // over the first, into rows already written.
    "a second scan after the whole picture",
    // a JFIF or Adobe marker after the data that changes how stb_image colours the
    // picture, after rows were coloured by the markers before the data.
    "a colour marker after the image data",
};

// A table stb_image writes past its arrays for.
constexpr char kOversizedTable[] = "a Huffman table with more than 256 codes";

bool RefusedOnPurpose(const std::string& reason) {
  for (const char* listed : kRefusedOnPurpose)
    if (reason == listed) return true;
  return false;
}

// The input handed over in blocks whose sizes come from the last byte, or whole.
class FuzzBytes : public intro::ByteSource {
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
  bool tooLarge = false;
  std::string failure;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> words;
};

Decoded DecodeOurs(const std::uint8_t* data, std::size_t size, std::size_t seed) {
  FuzzBytes bytes(data, size, seed);
  intro::JpegDecoder decoder(bytes);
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
    for (const std::uint32_t word : d.words)
      Require(word <= kLargestPixel, "every pixel is written, as red, green, blue");
  }
  return d;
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
  for (std::size_t i = 0; i < count; ++i)
    p.words[i] = std::uint32_t{rgba[4 * i]} << 16 | std::uint32_t{rgba[4 * i + 1]} << 8 | rgba[4 * i + 2];
  stbi_image_free(rgba);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t seed = size > 0 ? data[size - 1] % kLargestBlock + 1 : 1;
  const Decoded inBlocks = DecodeOurs(data, size, seed);
  const Decoded whole = DecodeOurs(data, size, kWhole);
  Require(inBlocks.header == whole.header && inBlocks.pixels == whole.pixels && inBlocks.failure == whole.failure,
          "the same verdict whatever the blocks the file comes in");
  Require(inBlocks.words == whole.words, "the same pixels whatever the blocks the file comes in");
  if (whole.tooLarge) return 0;

  // stb_image faults on some files; those are checked by the program before it, and
  // refused by this decoder. A table this decoder never reached (after a refusal)
  // or one after fill bytes before the start marker (which stb_image skips and the
  // program's check does not) is found by looking at every table marker.
  if (intro::PrescanFault(data, size).has_value() || whole.failure == kOversizedTable ||
      intro::fuzz::HasOversizedHuffmanTable(intro::fuzz::Bytes(data, size)))
    return 0;
  const StbPicture stb = DecodeStb(data, size);
  if (!stb.decoded) {
    Require(!whole.pixels, "a file stb_image refuses is refused");
    return 0;
  }
  if (!whole.pixels) {
    Require(RefusedOnPurpose(whole.failure), "a file stb_image decodes is refused only on purpose");
    return 0;
  }
  Require(stb.width == whole.width && stb.height == whole.height, "the same sides as stb_image");
  Require(stb.words == whole.words, "the same pixels as stb_image");
  return 0;
}
