// The PNG decoder on the public PngSuite (tests/data/pngsuite): every file whose
// name does not start with x decodes to libpng's own pixels (its samples taken to
// 8 bits, transparency as alpha, then premultiplied, c * a / 255 rounded), and
// says it has alpha exactly where some pixel is not opaque; every x file (a
// damaged or invalid one) is refused with a reason. The suite's files damaged
// here as libpng shows them: an ancillary chunk with a wrong CRC dropped, a
// transparency chunk after the image data passed over; a critical chunk with a
// wrong CRC refused, by both.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "pictures/png_decode.h"

namespace intro {
namespace {

using Bytes = std::vector<unsigned char>;

// Bytes a pixel in libpng's output once the transformations below are set; the row stride and the
// premultiplying loop both depend on it.
constexpr int kRgba = 4;
constexpr png_uint_32 kOpaque = 0xFF;

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> SuiteFiles() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(INTRO_PNGSUITE_DIR))
    if (entry.path().extension() == ".png") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Pixels run row by row from the top, each 0xAARRGGBB with colour already multiplied by alpha, so
// both decoders' results compare word for word.
struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> pixels;
  bool hasAlpha = false;
};

// The file's bytes as libpng reads them.
struct Reader {
  const Bytes* file;
  std::size_t at;
};

// libpng takes a plain return as size bytes delivered, so a short file has to leave through
// png_error, which jumps back to the setjmp in DecodeLibpng. Comparing what is left with size
// avoids a sum that could overflow.
void ReadFromMemory(png_structp png, png_bytep into, png_size_t size) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  if (reader->file->size() - reader->at < size) png_error(png, "cut off");
  std::memcpy(into, reader->file->data() + reader->at, size);
  reader->at += size;
}

void Quiet(png_structp, png_const_charp) {}
[[noreturn]] void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// libpng's pixels as premultiplied words, or nothing when it refuses the file.
std::optional<Decoded> DecodeLibpng(const Bytes& file) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, Quiet);
  png_infop info = png_create_info_struct(png);
  Reader reader{&file, 0};
  std::vector<unsigned char> rgba;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  png_set_read_fn(png, &reader, ReadFromMemory);
  png_read_info(png, info);
  png_set_expand(png);  // palette and low depths to 8 bits, transparency to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, kOpaque, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  Decoded d;
  d.width = png_get_image_width(png, info);
  d.height = png_get_image_height(png, info);
  rgba.resize(std::size_t{d.width} * d.height * kRgba);
  rows.resize(d.height);
  for (png_uint_32 y = 0; y < d.height; ++y) rows[y] = rgba.data() + std::size_t{y} * d.width * kRgba;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  for (std::size_t i = 0; i < rgba.size(); i += kRgba) {
    const std::uint32_t a = rgba[i + 3];
    std::uint32_t word = a << 24;
    for (int c = 0; c < 3; ++c) word |= (rgba[i + static_cast<std::size_t>(c)] * a + 127) / 255 << (16 - 8 * c);
    d.pixels.push_back(word);
    d.hasAlpha = d.hasAlpha || a != kOpaque;
  }
  return d;
}

// Gives short reads and then 0 at the end instead of an error, so noticing a cut-off file is left
// to the decoder. It keeps a reference: the bytes must outlive it.
class MemoryBytes : public ByteSource {
 public:
  explicit MemoryBytes(const Bytes& bytes) : bytes_(bytes) {}
  std::size_t Read(unsigned char* into, std::size_t size) override {
    const std::size_t step = std::min(size, bytes_.size() - at_);
    std::memcpy(into, bytes_.data() + at_, step);
    at_ += step;
    return step;
  }

 private:
  const Bytes& bytes_;
  std::size_t at_ = 0;
};

// Ours, or the reason it refused the file.
struct Ours {
  std::optional<Decoded> picture;
  std::string failure;
};

// The header comes first because its sides size the buffer that ReadPixels fills. A picture is set
// only when both steps succeed; the failure text is copied either way.
Ours DecodeOurs(const Bytes& file) {
  MemoryBytes source(file);
  PngDecoder decoder(source);
  Ours ours;
  if (decoder.ReadHeader()) {
    Decoded d;
    d.width = static_cast<std::uint32_t>(decoder.Width());
    d.height = static_cast<std::uint32_t>(decoder.Height());
    d.pixels.assign(std::size_t{d.width} * d.height, 0);
    if (decoder.ReadPixels(d.pixels.data())) {
      d.hasAlpha = decoder.HasAlpha();
      ours.picture = d;
    }
  }
  ours.failure = decoder.Failure();
  return ours;
}

std::string Hex(std::uint32_t word) {
  std::string text;
  for (int shift = 28; shift >= 0; shift -= 4) text += "0123456789ABCDEF"[(word >> shift) & 0xF];
  return text;
}

TEST(PngSuite, EveryValidFileDecodesToLibpngsPixels) {
  int compared = 0;
  for (const std::filesystem::path& path : SuiteFiles()) {
    const std::string name = path.filename().string();
    if (name[0] == 'x') continue;
    SCOPED_TRACE(name);
    const Bytes file = ReadFile(path);
    const std::optional<Decoded> libpng = DecodeLibpng(file);
    ASSERT_TRUE(libpng.has_value()) << "libpng refuses a valid file of the suite";
    const Ours ours = DecodeOurs(file);
    ASSERT_TRUE(ours.picture.has_value()) << ours.failure;
    ASSERT_EQ(ours.picture->width, libpng->width);
    ASSERT_EQ(ours.picture->height, libpng->height);
    // The sides were asserted equal and each vector holds width * height words, so the second
    // range is long enough. Only the first differing pixel is reported; in a picture 32 wide,
    // index 70 is pixel 6, 2.
    const auto differs =
        std::mismatch(ours.picture->pixels.begin(), ours.picture->pixels.end(), libpng->pixels.begin());
    if (differs.first != ours.picture->pixels.end()) {
      const auto at = static_cast<std::size_t>(differs.first - ours.picture->pixels.begin());
      ADD_FAILURE() << "pixel " << at % libpng->width << ", " << at / libpng->width << ": " << Hex(*differs.first)
                    << " against libpng's " << Hex(*differs.second);
    }
    EXPECT_EQ(ours.picture->hasAlpha, libpng->hasAlpha);
    ++compared;
  }
  // Without this an empty folder would pass, as the loop would check nothing.
  EXPECT_GT(compared, 0) << "no valid file found in " << INTRO_PNGSUITE_DIR;
}

TEST(PngSuite, EveryDamagedFileIsRefused) {
  int refused = 0;
  for (const std::filesystem::path& path : SuiteFiles()) {
    const std::string name = path.filename().string();
    if (name[0] != 'x') continue;
    const Ours ours = DecodeOurs(ReadFile(path));
    // Expectations, not assertions, so one file that decodes does not hide the results of those
    // after it.
    EXPECT_FALSE(ours.picture.has_value()) << name << " decoded";
    EXPECT_FALSE(ours.failure.empty()) << name;
    ++refused;
  }
  EXPECT_GT(refused, 0) << "no damaged file found in " << INTRO_PNGSUITE_DIR;
}

// A chunk of a PNG file: where it starts (its length field), its type and the
// length of its data.
struct ChunkAt {
  std::size_t at;
  std::string type;
  std::size_t length;
};

constexpr std::size_t kSignatureBytes = 8;
constexpr std::size_t kChunkHead = 8;
constexpr std::size_t kChunkCrc = 4;

std::vector<ChunkAt> Chunks(const Bytes& file) {
  std::vector<ChunkAt> chunks;
  for (std::size_t at = kSignatureBytes; at + kChunkHead + kChunkCrc <= file.size();) {
    const std::size_t length =
        std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 | std::size_t{file[at + 2]} << 8 | file[at + 3];
    chunks.push_back({at,
                      std::string(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                  file.begin() + static_cast<std::ptrdiff_t>(at + kChunkHead)),
                      length});
    at += kChunkHead + length + kChunkCrc;
  }
  return chunks;
}

std::size_t Size(const ChunkAt& c) { return kChunkHead + c.length + kChunkCrc; }

// The file with a byte of the chunk's CRC changed.
Bytes WithWrongCrc(Bytes file, const ChunkAt& chunk) {
  file[chunk.at + kChunkHead + chunk.length] ^= 0x5A;
  return file;
}

// Empty when ours decodes the file to libpng's pixels; what differs otherwise.
std::string Difference(const Bytes& file) {
  const std::optional<Decoded> libpng = DecodeLibpng(file);
  const Ours ours = DecodeOurs(file);
  if (!libpng.has_value()) return "libpng refuses it";
  if (!ours.picture.has_value()) return "refused: " + ours.failure;
  if (ours.picture->width != libpng->width || ours.picture->height != libpng->height) return "other sides";
  if (ours.picture->pixels != libpng->pixels) return "other pixels than libpng's";
  if (ours.picture->hasAlpha != libpng->hasAlpha) return "alpha said otherwise than libpng's pixels";
  return "";
}

// An ancillary chunk (gAMA, iCCP, zTXt, sRGB, tRNS, ...) with a wrong CRC only
// loses what it says about the pixels: libpng drops it and shows the picture,
// and so do we, with libpng's pixels (for tRNS: without the transparency). A
// critical chunk's wrong CRC (IHDR, PLTE, IDAT, IEND) is refused, by both.
TEST(PngSuite, DropsAnAncillaryChunkWithAWrongCrcAndRefusesACriticalOne) {
  int ancillary = 0;
  int transparency = 0;
  for (const std::filesystem::path& path : SuiteFiles()) {
    const std::string name = path.filename().string();
    if (name[0] == 'x') continue;
    const Bytes file = ReadFile(path);
    for (const ChunkAt& chunk : Chunks(file)) {
      SCOPED_TRACE(name + ", " + chunk.type);
      const Bytes damaged = WithWrongCrc(file, chunk);
      if (chunk.type[0] >= 'a' && chunk.type[0] <= 'z') {
        EXPECT_EQ(Difference(damaged), "");
        ++ancillary;
        if (chunk.type == "tRNS") {
          EXPECT_NE(DecodeLibpng(damaged)->pixels, DecodeLibpng(file)->pixels) << "the transparency was not dropped";
          ++transparency;
        }
      } else {
        EXPECT_FALSE(DecodeLibpng(damaged).has_value()) << "libpng shows it";
        const Ours ours = DecodeOurs(damaged);
        EXPECT_FALSE(ours.picture.has_value());
        EXPECT_EQ(ours.failure, "a chunk's checksum is wrong");
      }
    }
  }
  EXPECT_GT(ancillary, 0);
  EXPECT_GT(transparency, 0);
}

// A chunk of the given type and data whose CRC is wrong.
Bytes ChunkWithWrongCrc(const std::string& type, const Bytes& data) {
  Bytes chunk;
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<unsigned char>(data.size() >> shift));
  chunk.insert(chunk.end(), type.begin(), type.end());
  chunk.insert(chunk.end(), data.begin(), data.end());
  const auto right = static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4)));
  const std::uint32_t wrong = right ^ 0x00010000;
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<unsigned char>(wrong >> shift));
  return chunk;
}

// Chunks the suite has none of, each with a wrong CRC, put after the header of
// pictures of every colour type: a colour profile, the standard colour space,
// light levels, camera data and a private chunk. libpng drops each and shows the
// picture; so do we, with its pixels.
TEST(PngSuite, DropsOtherAncillaryChunksWithAWrongCrc) {
  const std::pair<std::string, Bytes> chunks[] = {
      {"iCCP", Bytes{'s', 'R', 'G', 'B', 0, 0, 0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}},
      {"sRGB", Bytes{0}},
      {"cLLI", Bytes{0, 0, 0x27, 0x10, 0, 0, 0x13, 0x88}},
      {"eXIf", Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0}},
      {"prVt", Bytes{1, 2, 3}},
  };
  for (const char* name : {"basn0g08.png", "basn2c08.png", "basn3p08.png", "basn6a08.png", "tbrn2c08.png"}) {
    const Bytes file = ReadFile(std::filesystem::path(INTRO_PNGSUITE_DIR) / name);
    const ChunkAt header = Chunks(file).at(0);
    ASSERT_EQ(header.type, "IHDR");
    for (const auto& [type, data] : chunks) {
      SCOPED_TRACE(std::string(name) + ", " + type);
      Bytes damaged = file;
      const Bytes chunk = ChunkWithWrongCrc(type, data);
      damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(header.at + Size(header)), chunk.begin(),
                     chunk.end());
      EXPECT_EQ(Difference(damaged), "");
      EXPECT_EQ(DecodeLibpng(damaged)->pixels, DecodeLibpng(file)->pixels);
    }
  }
}

// A transparency chunk after the image data comes too late for the rows: libpng
// and libspng pass over it, and so do we, showing the picture opaque.
TEST(PngSuite, PassesOverATransparencyChunkAfterTheImageData) {
  int moved = 0;
  for (const std::filesystem::path& path : SuiteFiles()) {
    const std::string name = path.filename().string();
    if (name[0] == 'x') continue;
    const Bytes file = ReadFile(path);
    const std::vector<ChunkAt> chunks = Chunks(file);
    const auto trns = std::find_if(chunks.begin(), chunks.end(), [](const ChunkAt& c) { return c.type == "tRNS"; });
    if (trns == chunks.end()) continue;
    SCOPED_TRACE(name);
    // The chunk taken out and put back before the end chunk.
    Bytes late(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(trns->at));
    late.insert(late.end(), file.begin() + static_cast<std::ptrdiff_t>(trns->at + Size(*trns)),
                file.begin() + static_cast<std::ptrdiff_t>(chunks.back().at));
    late.insert(late.end(), file.begin() + static_cast<std::ptrdiff_t>(trns->at),
                file.begin() + static_cast<std::ptrdiff_t>(trns->at + Size(*trns)));
    late.insert(late.end(), file.begin() + static_cast<std::ptrdiff_t>(chunks.back().at), file.end());
    ASSERT_EQ(late.size(), file.size());
    EXPECT_EQ(Difference(late), "");
    const Ours ours = DecodeOurs(late);
    if (ours.picture.has_value()) {
      EXPECT_FALSE(ours.picture->hasAlpha) << "the transparency was taken";
    }
    ++moved;
  }
  EXPECT_GT(moved, 0);
}

}  // namespace
}  // namespace intro
