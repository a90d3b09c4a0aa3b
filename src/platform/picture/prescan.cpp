// Structure checks of JPEG and PNG files ahead of decoding.
#include "platform/picture/prescan.h"

#include <algorithm>
#include <cstring>

namespace intro {

namespace {

constexpr int kEnd = -1;
constexpr int kMarker = 0xFF;
constexpr int kStartOfImage = 0xD8;
constexpr int kDefineHuffman = 0xC4;
constexpr int kCountsPerTable = 16;
constexpr unsigned kCodesPerTable = 256;  // a table has room for this many codes
constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kChecksumBytes = 4;

bool IsJpeg(const unsigned char* d, std::size_t n) { return n >= 2 && d[0] == kMarker && d[1] == kStartOfImage; }
bool IsPng(const unsigned char* d, std::size_t n) {
  return n >= sizeof kPngSignature && std::memcmp(d, kPngSignature, sizeof kPngSignature) == 0;
}

// Markers that stand alone, without a length: stuffing, restarts, start and end of image.
bool StandsAlone(int marker) { return marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9); }

// Reads up to n bytes into out; returns how many there were.
std::size_t ReadInto(ByteReader& bytes, unsigned char* out, std::size_t n) {
  std::size_t got = 0;
  for (int b; got < n && (b = bytes.Next()) != kEnd; ++got) out[got] = static_cast<unsigned char>(b);
  return got;
}

// Walks the JPEG's segments (and, between them, the entropy-coded data byte by
// byte, since tables may follow a scan in a progressive file) and reads each
// Huffman table the way the decoder will: the segment's length bounds how many
// tables it holds, each being a class byte, 16 code counts and that many symbols.
// Past the file's end the decoder reads zeros, so a cut table counts what it has.
std::optional<std::string> JpegFault(ByteReader& bytes) {
  for (int b = bytes.Next(); b != kEnd; b = bytes.Next()) {
    if (b != kMarker) continue;
    int marker = bytes.Next();
    while (marker == kMarker) marker = bytes.Next();  // fill bytes
    if (marker == kEnd) break;
    if (StandsAlone(marker)) continue;
    const int high = bytes.Next();
    const int low = bytes.Next();
    if (low == kEnd) break;
    const std::int64_t length = (std::int64_t{high} << 8) | low;
    if (marker != kDefineHuffman) {
      bytes.Skip(static_cast<std::uint64_t>(std::max<std::int64_t>(length - 2, 0)));
      continue;
    }
    for (std::int64_t left = length - 2; left > 0;) {
      if (bytes.Next() == kEnd) return std::nullopt;
      unsigned codes = 0;
      for (int k = 0; k < kCountsPerTable; ++k) codes += static_cast<unsigned>(std::max(bytes.Next(), 0));
      if (codes > kCodesPerTable) return "a Huffman table declares more than 256 codes";
      bytes.Skip(codes);
      left -= 1 + kCountsPerTable + static_cast<std::int64_t>(codes);
    }
  }
  return std::nullopt;
}

// The decoder copies each image-data chunk into a buffer it makes for the first
// non-empty one, so an empty chunk ahead of all others would be copied into no
// buffer at all. Encoders never write one; such a file is refused.
std::optional<std::string> PngFault(ByteReader& bytes) {
  unsigned char header[8];
  while (ReadInto(bytes, header, sizeof header) == sizeof header) {
    const std::uint32_t length = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                                 (std::uint32_t{header[2]} << 8) | header[3];
    if (std::memcmp(header + 4, "IDAT", 4) == 0)
      return length == 0 ? std::optional<std::string>("its first image-data chunk is empty") : std::nullopt;
    bytes.Skip(std::uint64_t{length} + kChecksumBytes);
  }
  return std::nullopt;  // cut off before any image data: the decoder reports that itself
}

class MemoryReader : public ByteReader {
 public:
  MemoryReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  int Next() override { return at_ < size_ ? data_[at_++] : kEnd; }
  void Skip(std::uint64_t count) override { at_ += static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - at_)); }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

bool NeedsPrescan(const unsigned char* head, std::size_t size) { return IsJpeg(head, size) || IsPng(head, size); }

std::optional<std::string> PrescanFault(ByteReader& bytes) {
  unsigned char head[sizeof kPngSignature];
  const std::size_t got = ReadInto(bytes, head, 2);
  if (IsJpeg(head, got)) return JpegFault(bytes);
  if (ReadInto(bytes, head + got, sizeof head - got) + got == sizeof head && IsPng(head, sizeof head))
    return PngFault(bytes);
  return std::nullopt;
}

std::optional<std::string> PrescanFault(const unsigned char* data, std::size_t size) {
  MemoryReader reader(data, size);
  return PrescanFault(reader);
}

}  // namespace intro
