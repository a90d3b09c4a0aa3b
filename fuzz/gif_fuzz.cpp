// Fuzzes the GIF decoder against stb_image 2.27. The input is a GIF file's bytes;
// its last byte also picks how many bytes each read gives the decoder. The file is
// decoded as it is and as it would be followed by zeros for ever, which is how
// stb_image reads past the end.
//
// What must hold: no fault and a reason for every refusal; a file that decodes
// decodes the same with the zeros after it; and whatever stb_image decodes, the
// zero-followed file decodes to the same pixels. The only difference allowed there
// is a screen without pixels, which stb_image returns as an empty picture and this
// decoder refuses. stb_image swaps the red and blue bytes of the background colour,
// so both decoders are given the file with those two bytes of the background's
// table entry made equal. Where the decoder is the more lenient (an image beyond the
// screen, data without a leading clear code or going on with a full table, damage
// after the image's last pixel) stb_image refuses, so nothing is compared; a file
// cut off before its image ends is refused, and its zero-followed form is compared,
// unless the zeros end the image's data early, which this decoder refuses and
// stb_image fills with background. Colours are compared; alpha must be opaque or
// the transparent index's 0.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "pictures/gif_decode.h"

#define STBI_ONLY_GIF
#include "../tests/unit/stb_image_private.h"

namespace {

using intro::fuzz::Require;

// Screens beyond this many pixels are passed over: stb_image holds three copies.
constexpr std::int64_t kMostPixels = std::int64_t{1} << 18;
constexpr std::size_t kSidesAt = 6;  // after the signature
constexpr int kReadPatterns = 64;
constexpr int kRedShift = 16;
constexpr int kGreenShift = 8;
constexpr int kChannels = 4;
constexpr const char* kNoPixels = "the picture has no pixels";
constexpr const char* kEndsEarly = "the image data ends before its last row";
constexpr std::uint32_t kOpaque = 0xFF000000;
constexpr std::uint32_t kColourBits = 0x00FFFFFF;

// The input's bytes, each read giving at most a few of them as the pattern says
// (pattern 0: as many as asked), and then either nothing or zeros for ever.
class FuzzSource : public intro::ByteSource {
 public:
  FuzzSource(const std::uint8_t* data, std::size_t size, bool zerosAfter)
      : data_(data), size_(size), zerosAfter_(zerosAfter), pattern_(size > 0 ? data[size - 1] % kReadPatterns : 0) {}

  std::size_t Read(unsigned char* into, std::size_t size) override {
    if (pattern_ != 0) size = std::min(size, static_cast<std::size_t>(1 + (pattern_ * ++reads_) % kReadPatterns));
    if (at_ == size_ && zerosAfter_) {
      std::memset(into, 0, size);
      return size;
    }
    const std::size_t count = std::min(size, size_ - at_);
    if (count > 0) std::memcpy(into, data_ + at_, count);
    at_ += count;
    return count;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  bool zerosAfter_;
  std::size_t pattern_;
  std::size_t reads_ = 0;
  std::size_t at_ = 0;
};

struct Decoded {
  bool ok = false;
  const char* failure = "";
  std::vector<std::uint32_t> pixels;
};

Decoded Ours(const std::uint8_t* data, std::size_t size, bool zerosAfter) {
  FuzzSource source(data, size, zerosAfter);
  intro::GifDecoder decoder(source);
  Decoded d;
  d.ok = decoder.ReadHeader();
  if (d.ok) {
    const std::int64_t pixels = std::int64_t{decoder.Width()} * decoder.Height();
    Require(decoder.Width() >= 0 && decoder.Height() >= 0 && pixels <= kMostPixels, "the sides are the header's");
    d.pixels.assign(static_cast<std::size_t>(pixels), 0);
    d.ok = decoder.ReadPixels(d.pixels.data());
  }
  d.failure = decoder.Failure();
  Require(d.failure != nullptr && (d.ok || *d.failure != '\0'), "a refusal says why");
  return d;
}

// The input with its background entry's blue byte set to its red one.
std::vector<std::uint8_t> WithGreyBackground(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kFlagsAt = 10;
  constexpr std::size_t kBackgroundAt = 11;
  constexpr std::size_t kTableAt = 13;
  constexpr std::uint8_t kHasTable = 0x80;
  constexpr std::uint8_t kTableSizeBits = 0x07;
  constexpr std::size_t kEntryBytes = 3;
  constexpr std::size_t kBlue = 2;
  std::vector<std::uint8_t> bytes(data, data + size);
  if (size <= kBackgroundAt || (data[kFlagsAt] & kHasTable) == 0) return bytes;
  const std::size_t entries = std::size_t{2} << (data[kFlagsAt] & kTableSizeBits);
  const std::size_t background = data[kBackgroundAt];
  const std::size_t at = kTableAt + background * kEntryBytes;
  if (background < entries && at + kBlue < size) bytes[at + kBlue] = bytes[at];
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* original, std::size_t size) {
  const std::vector<std::uint8_t> bytes = WithGreyBackground(original, size);
  const std::uint8_t* data = bytes.data();
  // Bytes past the end read as zeros, as the zero-followed file has them.
  auto byte = [&](std::size_t at) { return at < size ? std::int64_t{data[at]} : 0; };
  auto side = [&](std::size_t at) { return byte(at) | byte(at + 1) << 8; };
  if (side(kSidesAt) * side(kSidesAt + 2) > kMostPixels) return -1;

  const Decoded plain = Ours(data, size, false);
  const Decoded padded = Ours(data, size, true);
  Require(std::strcmp(padded.failure, "the file is cut off") != 0, "zeros after the file never cut it off");
  if (plain.ok) Require(padded.ok && padded.pixels == plain.pixels, "zeros after a whole file change nothing");
  // Premultiplied: every pixel opaque, or the transparent index's 0.
  for (const std::uint32_t pixel : padded.pixels)
    Require(!padded.ok || pixel == 0 || (pixel & kOpaque) == kOpaque, "a pixel is opaque or wholly transparent");

  int width = 0;
  int height = 0;
  int channels = 0;
  stbi_uc* rgba = stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, kChannels);
  if (rgba == nullptr) return 0;
  if (width == 0 || height == 0) {
    Require(!padded.ok && std::strcmp(padded.failure, kNoPixels) == 0, "a screen without pixels is refused");
  } else {
    // stb_image leaves the rest of an image whose data ends early as background.
    if (!padded.ok && std::strcmp(padded.failure, kEndsEarly) == 0) {
      stbi_image_free(rgba);
      return 0;
    }
    Require(padded.ok, "what stb_image decodes decodes");
    Require(padded.pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
            "the sides are stb_image's");
    for (std::size_t i = 0; i < padded.pixels.size(); ++i) {
      const stbi_uc* p = rgba + kChannels * i;
      const std::uint32_t expected = std::uint32_t{p[0]} << kRedShift | std::uint32_t{p[1]} << kGreenShift | p[2];
      // The colours: stb_image leaves a screen without a background colour
      // transparent where this decoder makes it opaque black.
      Require((padded.pixels[i] & kColourBits) == expected, "the pixels are stb_image's");
    }
  }
  stbi_image_free(rgba);
  return 0;
}
