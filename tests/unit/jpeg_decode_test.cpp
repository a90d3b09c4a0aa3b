// The row-at-a-time JPEG decoder against stb_image 2.27, whose pixels it must give:
// every way of sampling the colour, grey, red-green-blue, CMYK and YCCK pictures,
// restart markers, components in scans of their own, progressive pictures, files
// read whole or a few bytes at a time, damaged files that stb_image still decodes,
// and the files refused, each with its reason. The files come from real encoders
// (jpeg_fixtures.h), some of them altered here.
#include "platform/picture/jpeg_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "jpeg_fixtures.h"

#define STBI_ONLY_JPEG
// Zeroed, as the decoder's own: a damaged file leaves parts of the planes unwritten.
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(block, size) std::realloc(block, size)
#define STBI_FREE(block) std::free(block)
#include "platform/picture/stb_image_private.h"

namespace intro {
namespace {

using Bytes = std::string;

template <std::size_t N>
Bytes Of(const unsigned char (&fixture)[N]) {
  return Bytes(reinterpret_cast<const char*>(fixture), N);
}

// kYcck with its Adobe colour transform byte (after the marker, length, "Adobe",
// version and two flag words) made 0: the components read as CMYK.
Bytes Cmyk() {
  constexpr std::size_t kAdobeTransformAt = 17;
  Bytes bytes = Of(test::kYcck);
  bytes[kAdobeTransformAt] = 0;
  return bytes;
}

constexpr std::size_t kWhole = 0;
constexpr std::uint32_t kUnwritten = 0xFF000000;  // no pixel word has these bits

// The file handed over at most step bytes a call, or whole.
class StepBytes : public ByteSource {
 public:
  StepBytes(const Bytes& bytes, std::size_t step) : bytes_(bytes), step_(step) {}
  std::size_t Read(unsigned char* into, std::size_t size) override {
    std::size_t count = std::min(size, bytes_.size() - at_);
    if (step_ != kWhole) count = std::min(count, step_);
    std::memcpy(into, bytes_.data() + at_, count);
    at_ += count;
    return count;
  }

 private:
  const Bytes& bytes_;
  std::size_t step_;
  std::size_t at_ = 0;
};

struct Decoded {
  bool ok = false;
  std::string failure;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> words;
};

Decoded DecodeOurs(const Bytes& file, std::size_t step = kWhole) {
  StepBytes bytes(file, step);
  JpegDecoder decoder(bytes);
  Decoded d;
  if (!decoder.ReadHeader()) {
    d.failure = decoder.Failure();
    return d;
  }
  d.width = decoder.Width();
  d.height = decoder.Height();
  d.words.assign(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height), kUnwritten);
  d.ok = decoder.ReadPixels(d.words.data());
  d.failure = decoder.Failure();
  return d;
}

Decoded DecodeStb(const Bytes& file) {
  Decoded d;
  int channels = 0;
  unsigned char* rgba = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()),
                                              static_cast<int>(file.size()), &d.width, &d.height, &channels, 4);
  if (rgba == nullptr) return d;
  d.ok = true;
  const std::size_t count = static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height);
  for (std::size_t i = 0; i < count; ++i)
    d.words.push_back(std::uint32_t{rgba[4 * i]} << 16 | std::uint32_t{rgba[4 * i + 1]} << 8 | rgba[4 * i + 2]);
  stbi_image_free(rgba);
  return d;
}

// Empty when ours gives what stb_image gives: the same verdict, and when it decodes,
// the same sides and pixels.
std::string Difference(const Decoded& ours, const Decoded& stb) {
  if (ours.ok != stb.ok)
    return ours.ok ? "decoded a file stb_image refuses" : "refused a file stb_image decodes: " + ours.failure;
  if (!ours.ok) return ours.failure.empty() ? "refused without a reason" : "";
  if (ours.width != stb.width || ours.height != stb.height) return "other sides than stb_image";
  for (std::size_t i = 0; i < ours.words.size(); ++i) {
    if (ours.words[i] != stb.words[i]) {
      char text[96];
      std::snprintf(text, sizeof text, "pixel %zu is %08x, stb_image gives %08x", i,
                    static_cast<unsigned>(ours.words[i]), static_cast<unsigned>(stb.words[i]));
      return text;
    }
  }
  return "";
}

// The file decoded whole and in 1- and 7-byte reads, each compared with stb_image.
void ExpectAsStb(const Bytes& file, bool stbDecodes = true) {
  const Decoded stb = DecodeStb(file);
  ASSERT_EQ(stb.ok, stbDecodes) << stbi_failure_reason();
  for (const std::size_t step : {kWhole, std::size_t{1}, std::size_t{7}}) {
    SCOPED_TRACE(step == kWhole ? "read whole" : "read " + std::to_string(step) + " bytes at a time");
    EXPECT_EQ(Difference(DecodeOurs(file, step), stb), "");
  }
}

// Where the marker (FF and its code) first appears from from, or the file's size.
std::size_t Find(const Bytes& file, unsigned char code, std::size_t from = 0) {
  const std::size_t at = file.find(Bytes{'\xFF', static_cast<char>(code)}, from);
  return at == Bytes::npos ? file.size() : at;
}

constexpr unsigned char kStartOfScan = 0xDA;
constexpr unsigned char kHuffmanTables = 0xC4;
constexpr unsigned char kFirstRestart = 0xD0;
const Bytes kEnd("\xFF\xD9", 2);

// Where the file's scan number n (from 1) starts, or the file's size.
std::size_t ScanAt(const Bytes& file, int n) {
  std::size_t at = Find(file, kStartOfScan);
  for (int i = 1; i < n && at < file.size(); ++i) at = Find(file, kStartOfScan, at + 2);
  return at;
}

struct Fixture {
  const char* name;
  Bytes file;
};

TEST(JpegDecoder, GivesStbImagePixelsForEveryKindOfPicture) {
  const Fixture fixtures[] = {
      {"4:4:4", Of(test::kYcc444)},
      {"4:2:2", Of(test::kYcc422)},
      {"4:2:0", Of(test::kYcc420)},
      {"4:4:0", Of(test::kYcc440)},
      {"4:1:1", Of(test::kYcc411)},
      {"grey", Of(test::kGrey)},
      {"1 x 1", Of(test::kOnePixel)},
      {"restart markers", Of(test::kRestarts)},
      {"red, green, blue", Of(test::kRgb)},
      {"a scan for each component", Of(test::kSeparateScans)},
      {"CMYK", Cmyk()},
      {"YCCK", Of(test::kYcck)},
      {"progressive", Of(test::kProgressive)},
      {"progressive grey", Of(test::kProgressiveGrey)},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    ExpectAsStb(f.file);
  }
}

// Damaged files stb_image still decodes, or refuses: the same verdict, the same
// pixels, whichever way the planes are filled.
TEST(JpegDecoder, TreatsDamagedFilesAsStbImageDoes) {
  const Bytes ycc = Of(test::kYcc420);
  const Bytes restarts = Of(test::kRestarts);
  const Bytes progressive = Of(test::kProgressive);
  const Bytes separate = Of(test::kSeparateScans);
  const std::size_t scan = Find(ycc, kStartOfScan);
  const std::size_t scanData = scan + 2 + 12;  // the scan header of three components
  Bytes zeroedData = ycc;
  std::fill(zeroedData.begin() + static_cast<std::ptrdiff_t>((scanData + ycc.size()) / 2), zeroedData.end() - 2, '\0');
  Bytes noFirstRestart = restarts;
  noFirstRestart.erase(Find(restarts, kFirstRestart), 2);
  const std::size_t thirdScan = ScanAt(progressive, 3);
  const std::size_t lastSeparateScan = ScanAt(separate, 3);
  ASSERT_LT(thirdScan, progressive.size());
  ASSERT_LT(lastSeparateScan, separate.size());
  Bytes padded = ycc;
  padded.insert(padded.size() - 2, Bytes(5, '\0'));  // zeros some cameras write after the data
  const struct {
    const char* name;
    Bytes file;
    bool stbDecodes;
  } cases[] = {
      {"the end marker before any scan", ycc.substr(0, scan) + kEnd, true},
      {"scan data zeroed from its middle on", zeroedData, true},
      // the scan ends where the restart is due, the rest of the picture blank
      {"the end marker where the first restart is due", restarts.substr(0, Find(restarts, kFirstRestart)) + kEnd, true},
      // the scan ends there too, and the next restart marker is no marker stb_image reads
      {"a restart marker left out", noFirstRestart, false},
      {"progressive, its later scans left out", progressive.substr(0, thirdScan) + kEnd, true},
      {"a scan for each component, the last left out", separate.substr(0, lastSeparateScan) + kEnd, true},
      {"zeros after the scan data", padded, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded stb = DecodeStb(c.file);
    ASSERT_EQ(stb.ok, c.stbDecodes);
    for (const std::size_t step : {kWhole, std::size_t{3}}) EXPECT_EQ(Difference(DecodeOurs(c.file, step), stb), "");
  }
}

// The file with its first Huffman table declaring 255 codes of 16 bits and
// fifteenBit codes of 15 (the segment's length no longer matching).
Bytes WithHuffmanCounts(Bytes file, unsigned char fifteenBit) {
  constexpr std::size_t kLengths = 16;
  const std::size_t table = Find(file, kHuffmanTables) + 5;  // marker, length, class and number
  for (std::size_t i = 0; i < kLengths; ++i) file[table + i] = '\0';
  file[table + kLengths - 2] = static_cast<char>(fifteenBit);
  file[table + kLengths - 1] = '\xFF';
  return file;
}

// An Adobe segment with the given colour transform.
Bytes Adobe(unsigned char transform) {
  return Bytes(
             "\xFF\xEE\x00\x0E"
             "Adobe\x00\x64\x00\x00\x00\x00",
             15) +
         static_cast<char>(transform);
}

TEST(JpegDecoder, RefusesFilesWithTheirReason) {
  const Bytes ycc = Of(test::kYcc444);
  const Bytes ycck = Of(test::kYcck);
  const std::size_t scan = Find(ycc, kStartOfScan);
  const Bytes wholeScan = ycc.substr(scan, ycc.size() - 2 - scan);
  const std::size_t frame = Find(ycc, 0xC0);
  Bytes oneComponentScan = ycc;
  oneComponentScan[scan + 4] = '\0';  // a scan of no components
  Bytes thinFrame = ycc;
  thinFrame[frame + 11] = '\x21';  // the first component 2 x 1, the second 3 x 1
  thinFrame[frame + 14] = '\x31';
  const struct {
    const char* name;
    Bytes file;
    bool header;  // the header is read
    const char* failure;
    bool stbDecodes;  // a refusal made on purpose
  } cases[] = {
      {"no bytes", "", false, "not a JPEG file", false},
      {"a PNG file", Bytes("\x89PNG\r\n\x1a\n", 8), false, "not a JPEG file", false},
      {"a scan of no components", oneComponentScan, true, "damaged JPEG data: bad SOS component count", false},
      {"sampling that is no whole ratio", thinFrame, false, "damaged JPEG data: bad H", false},
      {"a second scan over the whole picture", ycc.substr(0, ycc.size() - 2) + wholeScan + kEnd, true,
       "a second scan after the whole picture", true},
      {"an Adobe marker after the data that makes YCCK CMYK", ycck.substr(0, ycck.size() - 2) + Adobe(0) + kEnd, true,
       "a colour marker after the image data", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeStb(c.file).ok, c.stbDecodes);
    for (const std::size_t step : {kWhole, std::size_t{1}}) {
      StepBytes bytes(c.file, step);
      JpegDecoder decoder(bytes);
      ASSERT_EQ(decoder.ReadHeader(), c.header) << decoder.Failure();
      if (c.header) {
        std::vector<std::uint32_t> words(static_cast<std::size_t>(decoder.Width()) *
                                         static_cast<std::size_t>(decoder.Height()));
        EXPECT_FALSE(decoder.ReadPixels(words.data()));
      }
      EXPECT_STREQ(decoder.Failure(), c.failure);
    }
  }
}

// stb_image writes past its arrays for a table of more codes than they hold, so it
// is not asked; a table of exactly as many is read.
TEST(JpegDecoder, RefusesAHuffmanTableOfMoreCodesThanATableHolds) {
  const Decoded over = DecodeOurs(WithHuffmanCounts(Of(test::kYcc444), 2));
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.failure, "a Huffman table with more than 256 codes");
  const Decoded full = DecodeOurs(WithHuffmanCounts(Of(test::kYcc444), 1));
  EXPECT_NE(full.failure, "a Huffman table with more than 256 codes");
}

TEST(JpegDecoder, ReadsPixelsOnlyOnceAndOnlyAfterTheHeader) {
  const Bytes file = Of(test::kGrey);
  StepBytes bytes(file, kWhole);
  JpegDecoder decoder(bytes);
  std::vector<std::uint32_t> words(1, kUnwritten);
  EXPECT_FALSE(decoder.ReadPixels(words.data()));
  EXPECT_STREQ(decoder.Failure(), "the frame header was not read");
  EXPECT_EQ(words[0], kUnwritten);
  ASSERT_TRUE(decoder.ReadHeader());
  words.assign(static_cast<std::size_t>(decoder.Width()) * static_cast<std::size_t>(decoder.Height()), kUnwritten);
  EXPECT_TRUE(decoder.ReadPixels(words.data()));
  EXPECT_FALSE(decoder.ReadPixels(words.data()));
  EXPECT_STREQ(decoder.Failure(), "the pixels were already read");
}

// A file cut anywhere before its end marker is complete is refused, as stb_image
// refuses it: from the first marker on, as cut off.
TEST(JpegDecoder, RefusesAFileCutAnywhereBeforeItsEnd) {
  for (const Bytes& file : {Of(test::kYcc420), Of(test::kProgressive), Of(test::kSeparateScans)}) {
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
      const Bytes part = file.substr(0, cut);
      const Decoded ours = DecodeOurs(part, 5);
      EXPECT_FALSE(DecodeStb(part).ok) << "cut to " << cut << " bytes";
      EXPECT_FALSE(ours.ok) << "cut to " << cut << " of " << file.size() << " bytes";
      EXPECT_EQ(ours.failure, cut < 2 ? "not a JPEG file" : "the file is cut off") << "cut to " << cut << " bytes";
    }
  }
}

}  // namespace
}  // namespace intro
