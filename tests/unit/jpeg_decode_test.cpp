// The JPEG decoder against libjpeg-turbo's own decoding, pixel for pixel, on
// pictures libjpeg-turbo's encoder makes here and on its own test files
// (tests/data/libjpeg-turbo): every way of sampling the colour, grey,
// red-green-blue, CMYK and YCCK, progressive and arithmetic coding, restart
// markers, components in scans of their own, odd sides, a motion-JPEG frame
// without Huffman tables, progressive photographs of 12 and 24 million pixels;
// files read whole or a few bytes at a time. Damage that loses no pixel (stray
// bytes before a marker, versions libjpeg does not know) shows with
// libjpeg-turbo's pixels; damaged files that lose pixels are refused, each with
// its reason: cut off, without a scan, damaged data, a bad progression; so are
// pictures whose coefficients exceed what the memory cap leaves beside them, and
// files of more scans than their size needs, before a scan is decoded.
#include "pictures/jpeg_decode.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// jpeglib.h uses FILE and size_t without including their headers.
#include <jpeglib.h>

#include "pictures/decode.h"
#include "pictures/picture_file.h"
#include "platform/errors.h"
#include "support/memory_files.h"
#include "test_support.h"

namespace intro {
namespace {

using Bytes = std::string;

enum class Colours { kYcc, kGrey, kRgb, kCmyk, kYcck };

// A picture for libjpeg-turbo's encoder to make.
struct Made {
  int width = 33;
  int height = 31;
  Colours colours = Colours::kYcc;
  int h = 2;  // the first component's sampling; the others' is 1 x 1
  int v = 2;
  bool progressive = false;
  bool arithmetic = false;
  unsigned restartBlocks = 0;  // restart interval in MCUs; 0: none
  bool scanPerComponent = false;
  bool adobe = true;  // the Adobe segment a CMYK picture carries
  int quality = 75;
  const std::vector<jpeg_scan_info>* script = nullptr;  // progressive scans of one's own
};

// A sample of a picture with smooth parts and detail, so that every component
// and every sampling has something to lose.
unsigned char Sample(int x, int y, int channel) {
  const unsigned noise = (static_cast<unsigned>(x) * 73856093U ^ static_cast<unsigned>(y) * 19349663U ^
                          static_cast<unsigned>(channel) * 83492791U) %
                         61U;
  return static_cast<unsigned char>((x * (5 + channel) + y * (3 + 2 * channel) + static_cast<int>(noise)) & 0xFF);
}

Bytes Encode(const Made& m) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&info, &out, &outSize);
  info.image_width = static_cast<JDIMENSION>(m.width);
  info.image_height = static_cast<JDIMENSION>(m.height);
  const bool grey = m.colours == Colours::kGrey;
  const bool four = m.colours == Colours::kCmyk || m.colours == Colours::kYcck;
  info.input_components = grey ? 1 : four ? 4 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : four ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  const J_COLOR_SPACE stored[] = {JCS_YCbCr, JCS_GRAYSCALE, JCS_RGB, JCS_CMYK, JCS_YCCK};
  jpeg_set_colorspace(&info, stored[static_cast<int>(m.colours)]);
  jpeg_set_quality(&info, m.quality, TRUE);
  info.comp_info[0].h_samp_factor = m.h;
  info.comp_info[0].v_samp_factor = m.v;
  for (int i = 1; i < info.num_components; ++i) info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
  if (!m.adobe) info.write_Adobe_marker = FALSE;
  info.arith_code = m.arithmetic ? TRUE : FALSE;
  info.restart_interval = m.restartBlocks;
  jpeg_scan_info scans[4] = {};
  if (m.scanPerComponent) {
    for (int i = 0; i < info.num_components; ++i) {
      scans[i].comps_in_scan = 1;
      scans[i].component_index[0] = i;
      scans[i].Se = 63;
    }
    info.scan_info = scans;
    info.num_scans = info.num_components;
  }
  if (m.progressive) jpeg_simple_progression(&info);
  if (m.script != nullptr) {
    info.scan_info = m.script->data();
    info.num_scans = static_cast<int>(m.script->size());
  }
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(m.width * info.input_components));
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < m.width; ++x) {
      for (int c = 0; c < info.input_components; ++c)
        row[static_cast<std::size_t>(x * info.input_components + c)] = Sample(x, y, c);
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes file(reinterpret_cast<const char*>(out), outSize);
  std::free(out);
  return file;
}

struct Decoded {
  bool ok = false;
  long warnings = 0;  // libjpeg-turbo's, in the reference
  std::string failure;
  bool tooLarge = false;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> words;
};

// libjpeg-turbo's own decoding, as its djpeg gives it: red, green, blue, or for
// four components the CMYK it gives turned into colours here (inverted inks in a
// file with an Adobe segment); warnings counted, not printed. Only for files it
// decodes without an error.
Decoded DecodeReference(const Bytes& file) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  errors.emit_message = [](j_common_ptr common, int level) {
    if (level < 0) ++common->err->num_warnings;
  };
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.data()), file.size());
  jpeg_read_header(&info, TRUE);
  const bool cmyk = info.num_components == 4;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&info);
  Decoded d;
  d.width = static_cast<int>(info.output_width);
  d.height = static_cast<int>(info.output_height);
  std::vector<unsigned char> row(info.output_width * static_cast<unsigned>(info.output_components));
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    for (int x = 0; x < d.width; ++x) {
      const unsigned char* p = row.data() + x * info.output_components;
      std::uint32_t word = 0xFF000000U;
      if (cmyk) {
        for (int c = 0; c < 3; ++c) {
          const double ink = info.saw_Adobe_marker ? p[c] : 255 - p[c];
          const double black = info.saw_Adobe_marker ? p[3] : 255 - p[3];
          word |= static_cast<std::uint32_t>(std::lround(ink * black / 255.0)) << (16 - 8 * c);
        }
      } else {
        word |= std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
      }
      d.words.push_back(word);
    }
  }
  jpeg_finish_decompress(&info);
  d.ok = true;
  d.warnings = errors.num_warnings;
  jpeg_destroy_decompress(&info);
  return d;
}

constexpr std::size_t kWhole = 0;
constexpr std::uint32_t kUnwritten = 0x00123456;  // no opaque word

// The file handed over at most step bytes a call, or whole. It tells how far
// into the file the reads have gone since its last rewind: how much of the file
// libjpeg has read.
class StepBytes : public PictureFile {
 public:
  StepBytes(const Bytes& bytes, std::size_t step) : bytes_(bytes), step_(step) {}
  std::size_t Read(unsigned char* into, std::size_t size) override {
    std::size_t count = std::min(size, bytes_.size() - at_);
    if (step_ != kWhole) count = std::min(count, step_);
    std::memcpy(into, bytes_.data() + at_, count);
    at_ += count;
    farthest_ = std::max(farthest_, at_);
    return count;
  }
  std::uint64_t Length() const override { return bytes_.size(); }
  void Rewind() override {
    at_ = 0;
    farthest_ = 0;
    ++rewinds_;
  }
  void Skip(std::uint64_t count) override {
    at_ += static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_.size() - at_));
  }
  bool Failed() const override { return false; }
  std::size_t FarthestSinceRewind() const { return farthest_; }
  int Rewinds() const { return rewinds_; }

 private:
  const Bytes& bytes_;
  std::size_t step_;
  std::size_t at_ = 0;
  std::size_t farthest_ = 0;
  int rewinds_ = 0;
};

Decoded DecodeOurs(const Bytes& file, std::size_t step = kWhole) {
  StepBytes bytes(file, step);
  JpegDecoder decoder(bytes);
  Decoded d;
  if (!decoder.ReadHeader()) {
    d.failure = decoder.Failure();
    d.tooLarge = decoder.TooLarge();
    return d;
  }
  d.width = decoder.Width();
  d.height = decoder.Height();
  d.words.assign(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height), kUnwritten);
  d.ok = decoder.ReadPixels(d.words.data());
  d.failure = decoder.Failure();
  d.tooLarge = decoder.TooLarge();
  return d;
}

// Empty when ours decodes the file to the reference's sides and pixels.
std::string Difference(const Decoded& ours, const Decoded& reference) {
  if (!ours.ok) return "refused: " + ours.failure;
  if (ours.width != reference.width || ours.height != reference.height) return "other sides than libjpeg-turbo";
  for (std::size_t i = 0; i < ours.words.size(); ++i) {
    if (ours.words[i] != reference.words[i]) {
      char text[96];
      std::snprintf(text, sizeof text, "pixel %zu is %08x, libjpeg-turbo gives %08x", i,
                    static_cast<unsigned>(ours.words[i]), static_cast<unsigned>(reference.words[i]));
      return text;
    }
  }
  return "";
}

void ExpectAsReference(const Bytes& file) {
  const Decoded reference = DecodeReference(file);
  ASSERT_EQ(reference.warnings, 0) << "libjpeg-turbo warns about the test's own file";
  for (const std::size_t step : {kWhole, std::size_t{1}, std::size_t{7}}) {
    SCOPED_TRACE(step == kWhole ? "read whole" : "read " + std::to_string(step) + " bytes at a time");
    EXPECT_EQ(Difference(DecodeOurs(file, step), reference), "");
  }
}

// Where the marker (FF and its code) first appears from from, or the file's size.
std::size_t Find(const Bytes& file, unsigned char code, std::size_t from = 0) {
  const std::size_t at = file.find(Bytes{'\xFF', static_cast<char>(code)}, from);
  return at == Bytes::npos ? file.size() : at;
}

std::size_t SegmentLength(const Bytes& file, std::size_t marker) {
  return 2 + (static_cast<std::size_t>(static_cast<unsigned char>(file[marker + 2])) << 8 |
              static_cast<unsigned char>(file[marker + 3]));
}

constexpr unsigned char kFrame = 0xC0;
constexpr unsigned char kProgressiveFrame = 0xC2;
constexpr unsigned char kHuffmanTables = 0xC4;
constexpr unsigned char kStartOfScan = 0xDA;
constexpr unsigned char kFirstRestart = 0xD0;
const Bytes kEnd("\xFF\xD9", 2);

// The file without its Huffman table segments, as a motion-JPEG frame comes.
Bytes WithoutHuffmanTables(Bytes file) {
  for (std::size_t at = Find(file, kHuffmanTables); at < file.size(); at = Find(file, kHuffmanTables, at))
    file.erase(at, SegmentLength(file, at));
  return file;
}

// The file with the sides in its frame header (marker frame) set to these.
Bytes WithSides(Bytes file, unsigned char frame, unsigned width, unsigned height) {
  const std::size_t at = Find(file, frame);
  file[at + 5] = static_cast<char>(height >> 8), file[at + 6] = static_cast<char>(height & 0xFF);
  file[at + 7] = static_cast<char>(width >> 8), file[at + 8] = static_cast<char>(width & 0xFF);
  return file;
}

TEST(JpegDecoder, GivesLibjpegTurbosPixelsForEveryKindOfPicture) {
  const struct {
    const char* name;
    Made made;
  } cases[] = {
      {"baseline 4:2:0", {}},
      {"4:4:4", {.width = 17, .height = 9, .h = 1, .v = 1}},
      {"4:2:2", {.h = 2, .v = 1}},
      {"4:4:0", {.width = 17, .height = 15, .h = 1, .v = 2}},
      {"4:1:1", {.width = 35, .height = 9, .h = 4, .v = 1}},
      {"grey", {.width = 17, .height = 9, .colours = Colours::kGrey, .h = 1, .v = 1}},
      {"1 x 1", {.width = 1, .height = 1}},
      {"red, green, blue", {.width = 19, .height = 13, .colours = Colours::kRgb, .h = 1, .v = 1}},
      {"CMYK with an Adobe segment", {.width = 9, .height = 7, .colours = Colours::kCmyk, .h = 1, .v = 1}},
      {"CMYK without one", {.width = 9, .height = 7, .colours = Colours::kCmyk, .h = 1, .v = 1, .adobe = false}},
      {"YCCK", {.width = 9, .height = 7, .colours = Colours::kYcck}},
      {"progressive", {.progressive = true}},
      {"progressive grey", {.width = 17, .height = 9, .colours = Colours::kGrey, .h = 1, .v = 1, .progressive = true}},
      {"progressive 4:4:4", {.width = 17, .height = 9, .h = 1, .v = 1, .progressive = true}},
      {"arithmetic coding", {.arithmetic = true}},
      {"arithmetic progressive", {.progressive = true, .arithmetic = true}},
      {"restart markers", {.restartBlocks = 2}},
      {"restart markers, arithmetic", {.arithmetic = true, .restartBlocks = 1}},
      {"a scan for each component", {.width = 19, .height = 13, .scanPerComponent = true}},
      {"odd sides, 4:2:0", {.width = 45, .height = 3, .quality = 95}},
      {"wider than one restart row", {.width = 301, .height = 17, .restartBlocks = 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectAsReference(Encode(c.made));
  }
}

// A motion-JPEG frame leaves the standard Huffman tables out; they are the
// tables the encoder used, so the frame decodes to the full file's pixels.
TEST(JpegDecoder, DecodesAFrameWithoutHuffmanTablesWithTheStandardOnes) {
  const Bytes full = Encode({});
  const Bytes frame = WithoutHuffmanTables(full);
  ASSERT_EQ(Find(frame, kHuffmanTables), frame.size());
  ASSERT_LT(frame.size(), full.size());
  EXPECT_EQ(Difference(DecodeOurs(frame, 3), DecodeReference(full)), "");
}

// Four components are inks: a flat colour comes out as the colour it was made
// from, whether the inks are stored inverted (with an Adobe segment) or not.
TEST(JpegDecoder, TurnsInksIntoTheirColours) {
  const Made made = {.width = 16, .height = 8, .colours = Colours::kCmyk, .h = 1, .v = 1, .quality = 100};
  for (const bool adobe : {true, false}) {
    Made m = made;
    m.adobe = adobe;
    const Decoded ours = DecodeOurs(Encode(m));
    ASSERT_TRUE(ours.ok) << ours.failure;
    // Sample(0, 0, c) gives each ink's value at the top left corner
    const double c = Sample(0, 0, 0), mag = Sample(0, 0, 1), y = Sample(0, 0, 2), k = Sample(0, 0, 3);
    const auto expected = [&](double ink) { return adobe ? ink * k / 255 : (255 - ink) * (255 - k) / 255; };
    const std::uint32_t word = ours.words[0];
    EXPECT_EQ(word >> 24, 0xFFU);
    EXPECT_NEAR(static_cast<double>(word >> 16 & 0xFF), expected(c), 3.0) << adobe;
    EXPECT_NEAR(static_cast<double>(word >> 8 & 0xFF), expected(mag), 3.0) << adobe;
    EXPECT_NEAR(static_cast<double>(word & 0xFF), expected(y), 3.0) << adobe;
  }
}

// A file of libjpeg-turbo's own tests (tests/data/libjpeg-turbo).
Bytes TestFile(const char* name) {
  const std::filesystem::path path =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "libjpeg-turbo" / name;
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Inserted(Bytes file, std::size_t at, const Bytes& bytes) { return file.insert(at, bytes); }

// libjpeg-turbo's test pictures, Huffman and arithmetic-coded, decode to its
// pixels.
TEST(JpegDecoder, GivesLibjpegTurbosPixelsForItsTestFiles) {
  for (const char* name : {"testorig.jpg", "testimgint.jpg", "testimgari.jpg"}) {
    SCOPED_TRACE(name);
    const Bytes file = TestFile(name);
    ASSERT_GT(file.size(), 0U);
    ExpectAsReference(file);
  }
}

// What loses no pixel shows, with the pixels libjpeg-turbo gives, though it warns:
// stray bytes before a marker (between segments, after a scan's data, before a
// restart marker), a JFIF or Adobe version it does not know, a sequential scan's
// unused fields set. Where nothing but such bytes or fields changed, the pixels
// are the undamaged file's too.
TEST(JpegDecoder, ShowsWhatLosesNoPixelsWithLibjpegTurbosPixels) {
  const Bytes plain = TestFile("testorig.jpg");
  const Bytes restarts = Encode({.restartBlocks = 2});
  ASSERT_LT(Find(restarts, kFirstRestart), restarts.size());
  const Bytes stray(16, '\x5A');  // more than libjpeg-turbo's Huffman decoder reads ahead
  Bytes jfix3 = plain;            // the JFIF segment's major version
  ASSERT_EQ(jfix3.substr(6, 5), Bytes("JFIF\0", 5));
  jfix3[11] = 3;
  // The JFIF segment replaced by an Adobe one whose colour transform is 7, which
  // no version defines: libjpeg takes YCbCr, as JFIF does.
  Bytes adobe = plain;
  adobe.replace(2, SegmentLength(plain, 2),
                Bytes("\xFF\xEE\x00\x0E"
                      "Adobe\x00\x64\x00\x00\x00\x00\x07",
                      16));
  Bytes spectral = plain;  // the sequential scan's last coefficient said to be 0
  spectral[Find(plain, kStartOfScan) + 12] = 0;
  ASSERT_EQ(plain[Find(plain, kStartOfScan) + 12], '\x3F');
  const struct {
    const char* name;
    Bytes file;
    const Bytes* undamaged;
  } cases[] = {
      {"stray bytes before the frame header", Inserted(plain, Find(plain, kFrame), stray), &plain},
      {"stray bytes before the end marker", Inserted(plain, plain.size() - 2, stray), &plain},
      {"stray bytes before a restart marker", Inserted(restarts, Find(restarts, kFirstRestart), stray), &restarts},
      {"JFIF version 3", jfix3, &plain},
      {"an Adobe colour transform of 7", adobe, &plain},
      {"a sequential scan of coefficients 0 to 0", spectral, &plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded reference = DecodeReference(c.file);
    EXPECT_GT(reference.warnings, 0) << "libjpeg-turbo does not warn: the case shows nothing";
    for (const std::size_t step : {kWhole, std::size_t{1}}) {
      const Decoded ours = DecodeOurs(c.file, step);
      EXPECT_EQ(Difference(ours, reference), "");
      EXPECT_EQ(Difference(ours, DecodeReference(*c.undamaged)), "");
    }
  }
}

// Damaged files that lose pixels are refused, never shown with made-up or blank
// pixels: each with the reason libjpeg-turbo gives, or ours.
TEST(JpegDecoder, RefusesDamagedFilesWithTheirReason) {
  const Bytes plain = Encode({});
  const Bytes restarts = Encode({.restartBlocks = 1});
  const Bytes progressive = Encode({.progressive = true});
  const std::size_t scan = Find(plain, kStartOfScan);
  const std::size_t firstRestart = Find(restarts, kFirstRestart);
  ASSERT_LT(firstRestart, restarts.size());
  Bytes noFirstRestart = restarts;
  noFirstRestart.erase(firstRestart, 2);
  // The second scan (the first of AC coefficients, to bit 2) made a refinement
  // of bit 2, whose higher bits were never sent.
  Bytes refinementFirst = progressive;
  const std::size_t secondScan = Find(progressive, kStartOfScan, Find(progressive, kStartOfScan) + 2);
  refinementFirst[secondScan + SegmentLength(progressive, secondScan) - 1] = 0x32;
  Bytes twelveBits = plain;
  twelveBits[Find(plain, kFrame) + 4] = 12;
  Bytes manyCodes = plain;  // the first table's 16 counts made 255 codes of 16 bits and 2 of 15
  const std::size_t counts = Find(plain, kHuffmanTables) + 5;
  std::fill(manyCodes.begin() + static_cast<std::ptrdiff_t>(counts),
            manyCodes.begin() + static_cast<std::ptrdiff_t>(counts + 16), '\0');
  manyCodes[counts + 14] = 2, manyCodes[counts + 15] = '\xFF';
  const Bytes wholeScan = plain.substr(scan, plain.size() - 2 - scan);
  // No Huffman code is all one bits: 24 of them in the data (each FF byte stuffed
  // with a 00) are a code no table has, in a file large enough for the decoder's
  // fast path.
  const Bytes large = Encode({.width = 256, .height = 256});
  Bytes ones = large;
  ones.replace(Find(large, kStartOfScan) + 2000, 6, Bytes("\xFF\x00\xFF\x00\xFF\x00", 6));
  const struct {
    const char* name;
    Bytes file;
    bool header;  // the frame header's sides are known
    const char* failure;
  } cases[] = {
      {"no bytes", "", false, "the file is cut off"},
      {"a PNG file", Bytes("\x89PNG\r\n\x1a\n", 8), false, "not a JPEG file"},
      {"no frame, only the end marker", Bytes("\xFF\xD8", 2) + kEnd, false, "JPEG datastream contains no image"},
      {"the end marker before any scan", plain.substr(0, scan) + kEnd, true,
       "Invalid JPEG file structure: missing SOS marker"},
      {"the end marker where the first restart is due", restarts.substr(0, firstRestart) + kEnd, true,
       "Corrupt JPEG data: found marker 0xd9 instead of RST0"},
      {"a restart marker left out", noFirstRestart, true, "Corrupt JPEG data: found marker 0xd1 instead of RST0"},
      {"the scan's data cut short by the end marker", plain.substr(0, scan + 200) + kEnd, true,
       "Corrupt JPEG data: premature end of data segment"},
      {"a refinement before the first scan of its bits", refinementFirst, true,
       "Inconsistent progression sequence for component 0 coefficient 1"},
      {"a second scan over the whole picture", plain.substr(0, plain.size() - 2) + wholeScan + kEnd, true,
       "Didn't expect more than one scan"},
      {"a code no Huffman table has", ones, true, "Corrupt JPEG data: bad Huffman code"},
      {"12-bit samples", twelveBits, true, "Unsupported JPEG data precision 12"},
      {"a Huffman table of 257 codes", manyCodes, true, "Bogus Huffman table definition"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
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
      EXPECT_FALSE(decoder.TooLarge());
    }
  }
}

// A file cut anywhere before its end marker is complete is refused as cut off,
// never filled with grey.
TEST(JpegDecoder, RefusesAFileCutAnywhereBeforeItsEnd) {
  for (const Bytes& file : {Encode({}), Encode({.progressive = true}), Encode({.scanPerComponent = true})}) {
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
      const Decoded ours = DecodeOurs(file.substr(0, cut), 5);
      EXPECT_FALSE(ours.ok) << "cut to " << cut << " of " << file.size() << " bytes";
      EXPECT_EQ(ours.failure, "the file is cut off") << "cut to " << cut << " bytes";
    }
  }
}

// The coefficients a progressive picture (or one whose components come in scans
// of their own) holds while it decodes are two bytes a sample, in whole blocks.
// Beside its pixels (four bytes each) they may take what the memory cap leaves:
// 1.25 x 256 MB for the two. A picture whose coefficients exceed that is refused
// as too large with its header, before room is made for its pixels; one just
// within it has its header read.
TEST(JpegDecoder, RefusesAPictureWhoseCoefficientsExceedWhatTheCapLeaves) {
  const Bytes progressive = Encode({.width = 16, .height = 16, .h = 1, .v = 1, .progressive = true});
  const Bytes separate = Encode({.width = 16, .height = 16, .h = 1, .v = 1, .scanPerComponent = true});
  const Bytes grey =
      Encode({.width = 16, .height = 16, .colours = Colours::kGrey, .h = 1, .v = 1, .progressive = true});
  const struct {
    const char* name;
    Bytes file;
    const char* failure;  // null: within the cap
  } cases[] = {
      // 5800 x 5800: 128.3 MB of pixels, 3 x 725 x 725 blocks of 128 bytes 192.5 MB: 320.8 MB
      {"progressive, 5800 x 5800 in full colour", WithSides(progressive, kProgressiveFrame, 5800, 5800),
       "decoding it needs more than the 191 MB the memory cap leaves beside the picture"},
      {"a scan for each component, 5800 x 5800", WithSides(separate, kFrame, 5800, 5800),
       "decoding it needs more than the 191 MB the memory cap leaves beside the picture"},
      // 5780 x 5780: 127.4 + 191.4 MB: 318.9 MB
      {"progressive, 5780 x 5780 in full colour", WithSides(progressive, kProgressiveFrame, 5780, 5780), nullptr},
      // 7480 x 7480: 213.4 + 106.8 MB: 320.2 MB; 7400 x 7400: 208.9 + 104.4 MB
      {"progressive grey, 7480 x 7480", WithSides(grey, kProgressiveFrame, 7480, 7480),
       "decoding it needs more than the 106 MB the memory cap leaves beside the picture"},
      {"progressive grey, 7400 x 7400", WithSides(grey, kProgressiveFrame, 7400, 7400), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StepBytes bytes(c.file, kWhole);
    JpegDecoder decoder(bytes);
    EXPECT_EQ(decoder.ReadHeader(), c.failure == nullptr) << decoder.Failure();
    EXPECT_EQ(decoder.TooLarge(), c.failure != nullptr);
    if (c.failure != nullptr) {
      EXPECT_STREQ(decoder.Failure(), c.failure);
    }
  }
}

// Photographs of 12 and 24 million pixels saved progressive at quality 90 in full
// colour resolution need 69 and 137 MB of coefficients: they show, with
// libjpeg-turbo's pixels.
TEST(JpegDecoder, DecodesLargeProgressivePhotographs) {
  for (const auto& [width, height] : {std::pair{4000, 3000}, std::pair{6000, 4000}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const Bytes file = Encode({.width = width, .height = height, .h = 1, .v = 1, .progressive = true, .quality = 90});
    EXPECT_EQ(Difference(DecodeOurs(file), DecodeReference(file)), "");
  }
}

// The largest progressive picture the cap takes in full colour, 5780 x 5780
// (127.4 MB of pixels, 191.4 MB of coefficients), decoded in a child process of
// its own: its peak resident size stays within the program's memory cap,
// 1.25 x 256 MB + 16 MB. The file is made by another child, so that neither its
// bytes nor the encoder's memory are in the decoding child's. Nothing is timed.
TEST(JpegDecoder, TheLargestProgressivePictureDecodesWithinTheMemoryCap) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory is not the program's";
#endif
  constexpr long kCapKb = (kMaxPictureBytes + kMaxPictureBytes / 4) / 1024 + 16 * 1024;  // 336 MB
  test::TempDir dir;
  const std::string path = dir / "largest-progressive.jpg";
  const auto inChild = [](const auto& work) {
    const pid_t child = fork();
    if (child == 0) _exit(work() ? 0 : 1);
    int status = 0;
    rusage usage{};
    const bool ended = child > 0 && wait4(child, &status, 0, &usage) == child;
    return std::pair{ended && WIFEXITED(status) && WEXITSTATUS(status) == 0, usage.ru_maxrss};
  };
  const auto made = inChild([&] {
    test::WriteFile(path, Encode({.width = 5780, .height = 5780, .h = 1, .v = 1, .progressive = true, .quality = 50}));
    return true;
  });
  ASSERT_TRUE(made.first);
  const auto [decoded, peakKb] = inChild([&] {
    try {
      const Picture p = DecodePicture(path, 96, 96);
      return p.widthPx == 5780 && p.heightPx == 5780;
    } catch (const RuntimeError&) {
      return false;
    }
  });
  EXPECT_TRUE(decoded);
  EXPECT_GT(peakKb, 0);
  EXPECT_LE(peakKb, kCapKb) << "peak " << peakKb / 1024 << " MB, cap " << kCapKb / 1024 << " MB";
}

// The first count scans of a progressive picture sent a coefficient and a bit at
// a time: each coefficient's first scan at the lowest precision, then its bits
// one by one, down to the last (704 scans in all). The first scan, of the DC
// coefficients, covers every component; the others only the first.
std::vector<jpeg_scan_info> ScansOfOneCoefficient(std::size_t count, int components = 1) {
  constexpr int kFirstBit = 10;  // the largest point transform the encoder takes
  constexpr int kLastCoefficient = 63;
  std::vector<jpeg_scan_info> scans;
  const auto add = [&](int coefficient, int high, int low) {
    jpeg_scan_info scan{};
    scan.comps_in_scan = 1;
    scan.Ss = scan.Se = coefficient;
    scan.Ah = high;
    scan.Al = low;
    scans.push_back(scan);
  };
  for (int k = 0; k <= kLastCoefficient; ++k) add(k, 0, kFirstBit);
  scans[0].comps_in_scan = components;
  for (int i = 0; i < components; ++i) scans[0].component_index[i] = i;
  for (int bit = kFirstBit; bit > 0; --bit) {
    for (int k = 0; k <= kLastCoefficient; ++k) add(k, bit, bit - 1);
  }
  scans.resize(std::min(count, scans.size()));
  return scans;
}

// A progressive file of many scans, each touching every block, costs seconds in
// a large picture: more than 500 scans are refused, and so are scans that cover
// a picture's blocks more than 32 times over, past 32 Mi blocks in all. Both are
// counted before a scan is read: the refusal comes with the header, libjpeg
// having read no further than the first scan's header (and the block it came in).
TEST(JpegDecoder, RefusesMoreScansThanAPictureOfItsSizeNeedsBeforeDecodingAny) {
  const auto withScans = [](std::size_t count, Colours colours = Colours::kGrey) {
    const std::vector<jpeg_scan_info> scans = ScansOfOneCoefficient(count, colours == Colours::kGrey ? 1 : 3);
    return Encode({.width = 16, .height = 8, .colours = colours, .h = 1, .v = 1, .script = &scans});
  };
  // A small picture of 500 scans costs nothing: it shows.
  const Bytes most = withScans(500);
  EXPECT_EQ(Difference(DecodeOurs(most), DecodeReference(most)), "");
  const struct {
    const char* name;
    Bytes file;
    const char* failure;  // null: the header is read
  } cases[] = {
      {"501 scans of 16 x 8", withScans(501), "more than 500 scans"},
      {"501 scans of 5504 x 5504", WithSides(withScans(501), kProgressiveFrame, 5504, 5504), "more than 500 scans"},
      {"500 scans of 5504 x 5504", WithSides(most, kProgressiveFrame, 5504, 5504),
       "its 500 scans cover its blocks 500.0 times over, more than 32"},
      // 473,344 blocks: 32 passes are within the limit, 71 pass 32 Mi blocks
      {"71 scans of 5504 x 5504", WithSides(withScans(71), kProgressiveFrame, 5504, 5504),
       "its 71 scans cover its blocks 71.0 times over, more than 32"},
      {"70 scans of 5504 x 5504", WithSides(withScans(70), kProgressiveFrame, 5504, 5504), nullptr},
      // In full colour, 5780 x 5780 has 3 x 522,729 blocks: one scan of all three,
      // then scans of the first component alone, 94 in all, cover them 32 times.
      {"94 scans of 5780 x 5780 in full colour", WithSides(withScans(94, Colours::kYcc), kProgressiveFrame, 5780, 5780),
       nullptr},
      {"95 scans of 5780 x 5780 in full colour", WithSides(withScans(95, Colours::kYcc), kProgressiveFrame, 5780, 5780),
       "its 95 scans cover its blocks 32.3 times over, more than 32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StepBytes bytes(c.file, kWhole);
    JpegDecoder decoder(bytes);
    EXPECT_EQ(decoder.ReadHeader(), c.failure == nullptr) << decoder.Failure();
    if (c.failure != nullptr) {
      EXPECT_STREQ(decoder.Failure(), c.failure);
    }
    EXPECT_FALSE(decoder.TooLarge());
    EXPECT_EQ(bytes.Rewinds(), 1);  // read once over its markers, then by libjpeg
    EXPECT_LE(bytes.FarthestSinceRewind(), Find(c.file, kStartOfScan) + 256) << "libjpeg read on into the scans";
  }
}

TEST(JpegDecoder, ReadsPixelsOnlyOnceAndOnlyAfterTheHeader) {
  const Bytes file = Encode({.width = 1, .height = 1});
  StepBytes bytes(file, kWhole);
  JpegDecoder decoder(bytes);
  std::vector<std::uint32_t> words(1, kUnwritten);
  EXPECT_FALSE(decoder.ReadPixels(words.data()));
  EXPECT_STREQ(decoder.Failure(), "the frame header was not read");
  EXPECT_EQ(words[0], kUnwritten);
  ASSERT_TRUE(decoder.ReadHeader());
  EXPECT_TRUE(decoder.ReadPixels(words.data()));
  EXPECT_FALSE(decoder.ReadPixels(words.data()));
  EXPECT_STREQ(decoder.Failure(), "the pixels were already read");
}

// A JPEG start and a baseline frame header of three components at the given
// sides (a width of 0 is a damaged file; a height of 0 would be given later).
Bytes JpegFrame(int width, int height) {
  const int b[] = {0xFF, 0xD8, 0xFF, 0xC0, 0, 17,   8, height >> 8, height & 0xFF, width >> 8, width & 0xFF,
                   3,    1,    0x11, 0,    2, 0x11, 1, 3,           0x11,          1};
  Bytes s;
  for (const int v : b) s += static_cast<char>(v);
  return s;
}

// Through the picture loader: the sides are checked before any pixel is made,
// a picture beyond the memory budget is too large, a damaged one bad, and a
// decoded one is opaque.
TEST(JpegDecoder, ThePictureLoaderTellsTooLargeFromDamaged) {
  const struct {
    const char* name;
    Bytes bytes;
    ErrorKind kind;
  } cases[] = {
      {"20000 x 20000", JpegFrame(20000, 20000), ErrorKind::PictureTooLarge},
      {"16384 x 16384 (1 GB decoded)", JpegFrame(16384, 16384), ErrorKind::PictureTooLarge},
      {"a frame of 0 x 8", JpegFrame(0, 8), ErrorKind::BadPicture},
      {"a frame and nothing after it", JpegFrame(8, 8), ErrorKind::BadPicture},
      {"progressive, coefficients beyond what the cap leaves",
       WithSides(Encode({.width = 16, .height = 16, .h = 1, .v = 1, .progressive = true}), kProgressiveFrame, 5800,
                 5800),
       ErrorKind::PictureTooLarge},
      {"cut off", Encode({}).substr(0, 300), ErrorKind::BadPicture},
  };
  for (const auto& c : cases) {
    try {
      test::DecodePictureBytes(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), "pic", 96, 96);
      ADD_FAILURE() << c.name << " decoded";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.kind, c.kind) << c.name << ": " << e.what();
      EXPECT_EQ(e.subject, "pic") << c.name;
    }
  }
  const Bytes file = Encode({.width = 5, .height = 3});
  const Picture p =
      test::DecodePictureBytes(reinterpret_cast<const unsigned char*>(file.data()), file.size(), "pic", 96, 96);
  EXPECT_EQ(p.widthPx, 5);
  EXPECT_EQ(p.heightPx, 3);
  EXPECT_FALSE(p.hasAlpha);
  EXPECT_EQ(p.pixels, DecodeReference(file).words);
}

}  // namespace
}  // namespace intro
