// The memory cap: no picture file drives the program's peak above 1.25 x the
// largest picture it accepts (256 MB decoded) + 16 MB. Each worst input is decoded
// in a child process of its own, whose peak resident size the system reports when
// it ends; nothing is timed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "pictures/decode.h"
#include "platform/errors.h"
#include "test_support.h"

namespace intro {
namespace {

constexpr long kKb = 1024;
constexpr long kCapKb = (kMaxPictureBytes + kMaxPictureBytes / 4) / kKb + 16 * kKb;  // 336 MB
constexpr std::int32_t kWidest = 16384;
constexpr std::int32_t kLargestRows = 4096;  // 16384 x 4096 x 4 bytes = 256 MB, the largest accepted
enum Outcome { kDecoded = 0, kRefused = 1, kOther = 2 };

void Put16(std::string& s, std::uint32_t v) { s += static_cast<char>(v & 0xFF), s += static_cast<char>(v >> 8 & 0xFF); }
void Put32(std::string& s, std::uint32_t v) { Put16(s, v & 0xFFFF), Put16(s, v >> 16); }

// A BMP's headers for width x height pixels (no palette), then data.
std::string BmpHead(std::int32_t width, std::int32_t height, std::uint32_t bits, std::uint32_t compression,
                    const std::string& data, std::uint32_t palette = 0) {
  std::string b = "BM";
  Put32(b, 0), Put32(b, 0), Put32(b, 54 + palette * 4);
  Put32(b, 40), Put32(b, static_cast<std::uint32_t>(width)), Put32(b, static_cast<std::uint32_t>(height));
  Put16(b, 1), Put16(b, bits), Put32(b, compression), Put32(b, 0), Put32(b, 0), Put32(b, 0), Put32(b, palette),
      Put32(b, 0);
  return b + std::string(palette * 4, '\x7f') + data;
}

// A GIF of 33 bytes whose screen and image claim width x height pixels, a local
// table of two colours, and data of one pixel and an end code.
std::string GifClaiming(std::int32_t width, std::int32_t height) {
  std::string g = "GIF89a";
  Put16(g, static_cast<std::uint32_t>(width)), Put16(g, static_cast<std::uint32_t>(height));
  g += std::string("\0\0\0", 3);  // no screen table, background, aspect ratio
  g += '\x2C';
  Put16(g, 0), Put16(g, 0), Put16(g, static_cast<std::uint32_t>(width)), Put16(g, static_cast<std::uint32_t>(height));
  g += std::string("\x80\xFF\0\0\0\0\xFF", 7);  // a local table: red, blue
  // 1 literal bit; one sub-block: clear (2), the index 0, the end (3 in 3 bits).
  return g + std::string("\x01\x01\x32\0", 4);
}

void PutBig32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(v >> shift & 0xFF);
}

// A PNG chunk: its length, type, data and CRC-32.
std::string PngChunk(const std::string& type, const std::string& data) {
  std::string c;
  PutBig32(c, static_cast<std::uint32_t>(data.size()));
  std::uint32_t crc = ~0U;
  for (const char byte : type + data) {
    crc ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
  }
  c += type + data;
  PutBig32(c, ~crc);
  return c;
}

// A PNG whose header claims width x height pixels of the given bit depth and colour
// type, with image data of an empty zlib stream.
std::string PngClaiming(std::int32_t width, std::int32_t height, int depth, int colour) {
  std::string header;
  PutBig32(header, static_cast<std::uint32_t>(width)), PutBig32(header, static_cast<std::uint32_t>(height));
  header += static_cast<char>(depth), header += static_cast<char>(colour), header += std::string(3, '\0');
  return std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header) +
         PngChunk("IDAT", std::string("\x78\x9C\x03\x00\x00\x00\x00\x01", 8)) + PngChunk("IEND", "");
}

// A file of head and then zeros to length bytes, the zeros left as a hole.
void WriteSparse(const std::string& path, const std::string& head, std::uint64_t length) {
  test::WriteFile(path, head);
  std::filesystem::resize_file(path, length);
}

// The peak resident size, in KB, of a child that decodes path; and how it ended.
std::pair<long, int> PeakOfDecoding(const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    int outcome = kOther;
    try {
      DecodePicture(path, 96, 96);
      outcome = kDecoded;
    } catch (const RuntimeError&) {
      outcome = kRefused;
    } catch (...) {
    }
    _exit(outcome);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return {-1, -1};
  return {usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(PictureMemory, NoInputDrivesThePeakPastTheCap) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory is not the program's";
#endif
  test::TempDir dir;
  const std::uint64_t rowBytes32 = std::uint64_t{kWidest} * 4;
  const std::uint64_t rowBytes24 = std::uint64_t{kWidest} * 3;
  const std::uint64_t rowBytes1 = std::uint64_t{kWidest} / 8;
  WriteSparse(dir / "largest-32.bmp", BmpHead(kWidest, kLargestRows, 32, 0, ""), 54 + rowBytes32 * kLargestRows);
  WriteSparse(dir / "largest-24.bmp", BmpHead(kWidest, -kLargestRows, 24, 0, ""), 54 + rowBytes24 * kLargestRows);
  WriteSparse(dir / "largest-1.bmp", BmpHead(kWidest, kLargestRows, 1, 0, "", 2), 62 + rowBytes1 * kLargestRows);
  // Run lengths that end at once: the whole picture black from a few bytes.
  test::WriteFile(dir / "rle-claims-largest.bmp", BmpHead(kWidest, kLargestRows, 8, 1, std::string("\0\1", 2), 1));
  test::WriteFile(dir / "cut-off-claims-largest.bmp", BmpHead(kWidest, kLargestRows, 32, 0, std::string(64, 'x')));
  test::WriteFile(dir / "claims-past-largest.bmp", BmpHead(kWidest, kLargestRows + 1, 32, 0, ""));
  test::WriteFile(dir / "claims-largest.gif", GifClaiming(kWidest, kLargestRows));
  ASSERT_EQ(GifClaiming(kWidest, kLargestRows).size(), 33U);
  // The fewest bits a pixel (one-bit grey) and the most (16-bit grey and alpha).
  test::WriteFile(dir / "claims-largest-1.png", PngClaiming(kWidest, kLargestRows, 1, 0));
  test::WriteFile(dir / "claims-largest-64.png", PngClaiming(kWidest, kLargestRows, 16, 4));
  struct Input {
    const char* name;
    int outcome;
    long mostKb;  // the peak it may reach
  };
  // A file whose data cannot give the picture is refused before its store is made:
  // the peak stays near the program's own, far below the picture's 256 MB.
  constexpr long kWithoutStoreKb = 32 * kKb;
  const Input cases[] = {
      {"largest-32.bmp", kDecoded, kCapKb},
      {"largest-24.bmp", kDecoded, kCapKb},
      {"largest-1.bmp", kDecoded, kCapKb},
      {"rle-claims-largest.bmp", kDecoded, kCapKb},
      {"cut-off-claims-largest.bmp", kRefused, kWithoutStoreKb},
      {"claims-past-largest.bmp", kRefused, kCapKb},
      {"claims-largest.gif", kRefused, kWithoutStoreKb},
      {"claims-largest-1.png", kRefused, kWithoutStoreKb},
      {"claims-largest-64.png", kRefused, kWithoutStoreKb},
  };
  for (const Input& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [peakKb, ended] = PeakOfDecoding(dir / c.name);
    EXPECT_EQ(ended, c.outcome);
    EXPECT_GT(peakKb, 0);
    EXPECT_LE(peakKb, c.mostKb) << "peak " << peakKb / kKb << " MB, at most " << c.mostKb / kKb << " MB";
  }
}

}  // namespace
}  // namespace intro
