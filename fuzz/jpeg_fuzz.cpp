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
#include "stream_decode_support.h"

// As the decoder's own: no side limit of its own (a frame gives at most 65535), and
// zeroed memory, since a damaged file leaves parts of the planes unwritten.
#define STBI_ONLY_JPEG
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(block, size) std::realloc(block, size)
#define STBI_FREE(block) std::free(block)
#include "platform/picture/stb_image_private.h"

namespace {

using intro::fuzz::Decoded;
using intro::fuzz::Require;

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
  const Decoded whole = intro::fuzz::DecodeBothWays<intro::JpegDecoder>(data, size);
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
    Require(intro::fuzz::RefusedOnPurpose(kRefusedOnPurpose, whole.failure),
            "a file stb_image decodes is refused only on purpose");
    return 0;
  }
  Require(stb.width == whole.width && stb.height == whole.height, "the same sides as stb_image");
  Require(stb.words == whole.words, "the same pixels as stb_image");
  return 0;
}
