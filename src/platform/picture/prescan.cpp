// Structure checks of JPEG and PNG files ahead of decoding.
#include "platform/picture/prescan.h"

#include <cstdint>
#include <cstring>

namespace intro {

namespace {

constexpr unsigned char kMarker = 0xFF;
constexpr unsigned char kStartOfImage = 0xD8;
constexpr unsigned char kDefineHuffman = 0xC4;
constexpr std::size_t kCountsPerTable = 16;
constexpr unsigned kCodesPerTable = 256;  // a table has room for this many codes
constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kPngChunkOverhead = 12;  // length, type and checksum around the data

bool IsJpeg(const unsigned char* d, std::size_t n) { return n >= 2 && d[0] == kMarker && d[1] == kStartOfImage; }
bool IsPng(const unsigned char* d, std::size_t n) {
  return n >= sizeof kPngSignature && std::memcmp(d, kPngSignature, sizeof kPngSignature) == 0;
}

// Markers that stand alone, without a length: stuffing, restarts, start and end of image.
bool StandsAlone(unsigned char marker) { return marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9); }

// Walks the JPEG's segments (and, between them, the entropy-coded data byte by
// byte, since tables may follow a scan in a progressive file) and reads each
// Huffman table the way the decoder will: the segment's length bounds how many
// tables it holds, each table being its 16 code counts and that many symbols.
std::optional<std::string> JpegFault(const unsigned char* d, std::size_t n) {
  std::size_t i = 2;
  while (i + 4 <= n) {
    if (d[i] != kMarker || d[i + 1] == kMarker || StandsAlone(d[i + 1])) {
      i += d[i] == kMarker && d[i + 1] != kMarker ? 2 : 1;
      continue;
    }
    const std::size_t length = (std::size_t{d[i + 2]} << 8) | d[i + 3];
    if (d[i + 1] == kDefineHuffman) {
      std::int64_t left = static_cast<std::int64_t>(length) - 2;
      std::size_t table = i + 4;
      while (left > 0 && table < n) {
        // Past the file's end the decoder reads zeros, so a cut table counts what it has.
        unsigned codes = 0;
        for (std::size_t k = 1; k <= kCountsPerTable && table + k < n; ++k) codes += d[table + k];
        if (codes > kCodesPerTable) return "a Huffman table declares more than 256 codes";
        table += 1 + kCountsPerTable + codes;
        left -= static_cast<std::int64_t>(1 + kCountsPerTable + codes);
      }
    }
    i += 2 + length;
  }
  return std::nullopt;
}

std::uint32_t Big32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The decoder copies each image-data chunk into a buffer it makes for the first
// non-empty one, so an empty chunk ahead of all others would be copied into no
// buffer at all. Encoders never write one; such a file is refused.
std::optional<std::string> PngFault(const unsigned char* d, std::size_t n) {
  std::size_t at = sizeof kPngSignature;
  constexpr std::size_t kLengthAndType = 8;
  while (at + kLengthAndType <= n) {
    const std::uint32_t length = Big32(d + at);
    if (std::memcmp(d + at + 4, "IDAT", 4) == 0) {
      if (length == 0) return "its first image-data chunk is empty";
      return std::nullopt;
    }
    if (at + kPngChunkOverhead > n || length > n - at - kPngChunkOverhead) return std::nullopt;  // cut off: reported
    at += kPngChunkOverhead + length;
  }
  return std::nullopt;
}

}  // namespace

bool NeedsPrescan(const unsigned char* head, std::size_t size) { return IsJpeg(head, size) || IsPng(head, size); }

std::optional<std::string> PrescanFault(const unsigned char* data, std::size_t size) {
  if (IsJpeg(data, size)) return JpegFault(data, size);
  if (IsPng(data, size)) return PngFault(data, size);
  return std::nullopt;
}

}  // namespace intro
