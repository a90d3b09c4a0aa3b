// Fuzzes the JPEG decoder, alone and against libjpeg-turbo called directly. The
// input is a file's bytes. It is decoded twice, handed over in blocks of 1 to 64
// bytes (the sizes drawn from the last byte) and whole: both must agree on the
// verdict, its reason and the pixels. A refusal gives a reason; a decoded picture
// has every pixel written, opaque. When libjpeg-turbo decodes the file without an
// error or a warning of pixels lost, the decoder gives the same pixels; when it
// does not, the decoder refuses the file too.
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// jpeglib.h uses FILE and size_t without including their headers.
#include <jpeglib.h>
// After jpeglib.h: its configuration says which of the messages there are.
#include <jerror.h>

#include "fuzz_support.h"
#include "pictures/jpeg_decode.h"
#include "stream_decode_support.h"

namespace {

using intro::fuzz::Require;

constexpr std::uint32_t kUnwritten = 0x00123456;  // no opaque word
constexpr std::uint32_t kOpaque = 0xFF000000;
// The decoder's own refusals of files libjpeg-turbo decodes, by design.
constexpr char kTooManyScans[] = "more than 500 scans";
constexpr char kTooMuchWork[] = " scans cover its blocks ";

struct Decoded {
  bool header = false;
  bool pixels = false;
  bool tooLarge = false;
  bool skipped = false;  // beyond kLargestPixels: not decoded
  std::string failure;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> words;
};

// The input as a picture file, which the decoder reads twice from its start: each
// time in the same blocks.
class FuzzFile : public intro::PictureFile {
 public:
  FuzzFile(const std::uint8_t* data, std::size_t size, std::size_t seed)
      : data_(data), size_(size), seed_(seed), bytes_(data, size, seed) {}
  std::size_t Read(unsigned char* into, std::size_t size) override { return bytes_.Read(into, size); }
  std::uint64_t Length() const override { return size_; }
  void Rewind() override { bytes_ = intro::fuzz::FuzzBytes(data_, size_, seed_); }
  void Skip(std::uint64_t count) override {
    unsigned char scratch[intro::fuzz::kLargestBlock];
    while (count > 0) {
      const std::size_t got =
          bytes_.Read(scratch, static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof scratch)));
      if (got == 0) break;
      count -= got;
    }
  }
  bool Failed() const override { return false; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t seed_;
  intro::fuzz::FuzzBytes bytes_;
};

Decoded DecodeOurs(const std::uint8_t* data, std::size_t size, std::size_t seed) {
  FuzzFile bytes(data, size, seed);
  intro::JpegDecoder decoder(bytes);
  Decoded d;
  d.header = decoder.ReadHeader();
  d.failure = decoder.Failure();
  Require(!d.failure.empty(), "Failure() says something");
  if (!d.header) return d;
  d.width = decoder.Width();
  d.height = decoder.Height();
  Require(d.width > 0 && d.height > 0, "a header's sides are positive");
  if (static_cast<std::uint64_t>(d.width) * static_cast<std::uint64_t>(d.height) > intro::fuzz::kLargestPixels) {
    d.skipped = true;
    return d;
  }
  d.words.assign(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height), kUnwritten);
  d.pixels = decoder.ReadPixels(d.words.data());
  d.failure = decoder.Failure();
  d.tooLarge = decoder.TooLarge();
  Require(!d.failure.empty(), "Failure() says something");
  if (d.pixels) {
    for (const std::uint32_t word : d.words) Require((word & kOpaque) == kOpaque, "every pixel is written, opaque");
  }
  return d;
}

// libjpeg-turbo reading the bytes from memory, red, green, blue out (CMYK for
// four components, turned into colours here as inks), no memory budget; damaged
// when it reports an error or a warning of pixels lost. It is handed at most kReferenceBlock bytes at a time: with
// more, its Huffman decoder's fast path takes codes no table has without a warning.
constexpr std::size_t kReferenceBlock = 256;

struct Reference {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  jpeg_source_mgr source{};
  const std::uint8_t* data = nullptr;
  std::size_t left = 0;
  std::jmp_buf jump{};
  bool damaged = false;
  std::vector<unsigned char> row;
  std::vector<std::uint32_t> words;
};

void ReferenceError(j_common_ptr common) {
  Reference& r = *static_cast<Reference*>(common->client_data);
  r.damaged = true;
  std::longjmp(r.jump, 1);
}

// The warnings of pixels lost: data cut short, damaged or out of order. The
// others (stray bytes before a marker, versions and fields libjpeg does not know,
// a colour profile it does not read) lose none.
void ReferenceMessage(j_common_ptr common, int level) {
  const int code = common->err->msg_code;
  const bool losesNone = code == JWRN_EXTRANEOUS_DATA || code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM ||
                         code == JWRN_NOT_SEQUENTIAL || code == JWRN_BOGUS_ICC;
  if (level < 0 && !losesNone) ReferenceError(common);
}

boolean ReferenceFill(j_decompress_ptr decompress) {
  Reference& r = *static_cast<Reference*>(decompress->client_data);
  if (r.left == 0) ReferenceError(reinterpret_cast<j_common_ptr>(decompress));  // cut off
  const std::size_t step = std::min(r.left, kReferenceBlock);
  r.source.next_input_byte = r.data;
  r.source.bytes_in_buffer = step;
  r.data += step;
  r.left -= step;
  return TRUE;
}

void ReferenceSkip(j_decompress_ptr decompress, long count) {
  jpeg_source_mgr& in = *decompress->src;
  while (count > 0 && static_cast<std::size_t>(count) > in.bytes_in_buffer) {
    count -= static_cast<long>(in.bytes_in_buffer);
    in.bytes_in_buffer = 0;
    ReferenceFill(decompress);
  }
  if (count > 0) {
    in.next_input_byte += count;
    in.bytes_in_buffer -= static_cast<std::size_t>(count);
  }
}

// Rows of the picture turned into words; no object with a destructor is made here,
// as an error returns by longjmp.
void ReferenceRows(Reference& r, const std::uint8_t* data, std::size_t size) {
  r.data = data;
  r.left = size;
  r.source.init_source = [](j_decompress_ptr) {};
  r.source.fill_input_buffer = ReferenceFill;
  r.source.skip_input_data = ReferenceSkip;
  r.source.resync_to_restart = jpeg_resync_to_restart;
  r.source.term_source = [](j_decompress_ptr) {};
  r.info.src = &r.source;
  jpeg_read_header(&r.info, TRUE);
  const bool cmyk = r.info.num_components == 4;
  r.info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&r.info);
  const bool inverted = r.info.saw_Adobe_marker != FALSE;
  while (r.info.output_scanline < r.info.output_height) {
    JSAMPROW rows[] = {r.row.data()};
    if (jpeg_read_scanlines(&r.info, rows, 1) != 1) ReferenceError(reinterpret_cast<j_common_ptr>(&r.info));
    for (JDIMENSION x = 0; x < r.info.output_width; ++x) {
      const unsigned char* p = r.row.data() + x * static_cast<unsigned>(r.info.output_components);
      std::uint32_t word = kOpaque;
      for (int c = 0; c < 3; ++c) {
        long value = p[c];
        if (cmyk) {
          const double ink = inverted ? p[c] : 255 - p[c];
          const double black = inverted ? p[3] : 255 - p[3];
          value = std::lround(ink * black / 255.0);
        }
        word |= static_cast<std::uint32_t>(value) << (16 - 8 * c);
      }
      r.words.push_back(word);
    }
  }
  jpeg_finish_decompress(&r.info);
}

bool DecodeReference(Reference& r, const std::uint8_t* data, std::size_t size, std::size_t pixels, int width) {
  r.info.err = jpeg_std_error(&r.errors);
  r.errors.error_exit = ReferenceError;
  r.errors.emit_message = ReferenceMessage;
  r.info.client_data = &r;
  jpeg_create_decompress(&r.info);
  r.row.resize(static_cast<std::size_t>(width) * 4);  // made here: nothing is allocated past the setjmp
  r.words.reserve(pixels);
  if (setjmp(r.jump) == 0) ReferenceRows(r, data, size);
  jpeg_destroy_decompress(&r.info);
  return !r.damaged;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Decoded inBlocks = DecodeOurs(data, size, intro::fuzz::FirstBlock(data, size));
  const Decoded whole = DecodeOurs(data, size, intro::fuzz::kWhole);
  Require(inBlocks.header == whole.header && inBlocks.pixels == whole.pixels && inBlocks.failure == whole.failure,
          "the same verdict whatever the blocks the file comes in");
  Require(!whole.pixels || inBlocks.words == whole.words, "the same pixels whatever the blocks the file comes in");
  if (!whole.header || whole.skipped || whole.tooLarge || whole.failure == kTooManyScans ||
      whole.failure.find(kTooMuchWork) != std::string::npos)
    return 0;

  Reference reference;
  const bool decoded = DecodeReference(reference, data, size, whole.words.size(), whole.width);
  Require(decoded == whole.pixels, "a file is refused exactly when libjpeg-turbo finds it damaged");
  if (decoded) Require(reference.words == whole.words, "the same pixels as libjpeg-turbo");
  return 0;
}
