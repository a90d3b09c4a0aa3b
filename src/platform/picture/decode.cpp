// Picture decoding: PNG, GIF and JPEG by decoders that write each row straight
// into the picture's store as they decode, BMP through stb_image, whose pixels
// also go straight into the picture's store. The size is checked from the file's
// header before any pixels are decoded, so a hostile header cannot make us
// allocate. The file is read as the decoder asks for it, never held whole, so a
// picture costs its decoded size plus what the format needs on the way (for a
// progressive JPEG, its coefficients).
#include "platform/picture/decode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/errors.h"
#include "platform/picture/byte_source.h"
#include "platform/picture/gif_decode.h"
#include "platform/picture/jpeg_decode.h"
#include "platform/picture/png_decode.h"
#include "platform/picture/prescan.h"

namespace intro {
namespace {
void* DecoderAllocate(std::size_t size);
void* DecoderReallocate(void* block, std::size_t oldSize, std::size_t newSize);
void DecoderRelease(void* block);
}  // namespace
}  // namespace intro

#define STBI_ONLY_BMP
#define STBI_MAX_DIMENSIONS 16384
#define STBI_MALLOC(size) ::intro::DecoderAllocate(size)
#define STBI_REALLOC_SIZED(block, oldSize, newSize) ::intro::DecoderReallocate(block, oldSize, newSize)
#define STBI_FREE(block) ::intro::DecoderRelease(block)
#include "platform/picture/stb_image_private.h"

namespace intro {

namespace {

constexpr double kHimetricPerInch = 2540.0;
constexpr int kChannels = 4;                // decoded as red, green, blue, alpha; the alpha is dropped
constexpr std::int64_t kBytesPerPixel = 4;  // a decoded pixel: one 32-bit word
constexpr int kRedShift = 16;
constexpr int kGreenShift = 8;
constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoHeaderMin = 40;
constexpr std::size_t kBitmapHeaders = kFileHeader + kInfoHeaderMin;

// The picture's pixel store, lent to the decoder for the one block it asks for
// that holds the whole decoded picture, so the pixels are written where they stay
// and never copied from a second full-size block. The decoder asks for width x
// height x 4 bytes, or at most a word more, so the store has one word of slack.
// Any other block is the decoder's own; a lent store that the decoder lets
// go of, or grows, is simply ours again.
struct Loan {
  std::vector<std::uint32_t>& pixels;
  std::size_t count;  // pixels in the picture
  bool lent = false;
};
thread_local Loan* tLoan = nullptr;

class LoanScope {
 public:
  explicit LoanScope(Loan& loan) { tLoan = &loan; }
  ~LoanScope() { tLoan = nullptr; }
  LoanScope(const LoanScope&) = delete;
  LoanScope& operator=(const LoanScope&) = delete;
};

bool IsLentStore(const void* block) {
  return tLoan != nullptr && tLoan->lent && block != nullptr && block == tLoan->pixels.data();
}

void* DecoderAllocate(std::size_t size) {
  Loan* loan = tLoan;
  const std::size_t wordBytes = sizeof(std::uint32_t);
  if (loan != nullptr && !loan->lent && size >= loan->count * wordBytes && size <= (loan->count + 1) * wordBytes) {
    // Made on first need, when the decoder has let go of what it read the file into.
    try {
      if (loan->pixels.empty()) loan->pixels.resize(loan->count + 1);
    } catch (const std::bad_alloc&) {
      return nullptr;  // the decoder reports it as out of memory
    }
    loan->lent = true;
    return loan->pixels.data();
  }
  // Zeroed: the decoder reads parts of its state that a damaged file never set.
  return std::calloc(1, size);
}

// The decoder's interface asks for it; BMP decoding never grows a block.
[[maybe_unused]] void* DecoderReallocate(void* block, std::size_t oldSize, std::size_t newSize) {
  if (!IsLentStore(block)) return std::realloc(block, newSize);
  void* moved = std::malloc(newSize);
  if (moved == nullptr) return nullptr;  // the decoder keeps, and later lets go of, the store
  std::memcpy(moved, block, std::min(oldSize, newSize));
  tLoan->lent = false;
  return moved;
}

void DecoderRelease(void* block) {
  if (IsLentStore(block)) {
    tLoan->lent = false;
    return;
  }
  std::free(block);
}

// Where the decoder's bytes come from, through stb_image's callbacks: a file read
// as the decoder asks, or bytes already in memory.
class Source {
 public:
  virtual ~Source() = default;
  virtual int Read(char* into, int size) = 0;
  virtual void Skip(int count) = 0;  // a negative count steps back
  virtual bool AtEnd() = 0;
  virtual void Rewind() = 0;
  virtual bool Failed() = 0;  // the system could not read it

  stbi_io_callbacks Callbacks() {
    return {[](void* self, char* into, int size) { return static_cast<Source*>(self)->Read(into, size); },
            [](void* self, int count) { static_cast<Source*>(self)->Skip(count); },
            [](void* self) { return static_cast<Source*>(self)->AtEnd() ? 1 : 0; }};
  }
};

class FileSource : public Source {
 public:
  explicit FileSource(std::FILE* file) : file_(file) {}
  ~FileSource() override { std::fclose(file_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  int Read(char* into, int size) override {
    return static_cast<int>(std::fread(into, 1, static_cast<std::size_t>(std::max(size, 0)), file_));
  }
  void Skip(int count) override {
    // As stb_image's own reader does: a peek after the seek sets the end-of-file mark.
    std::fseek(file_, count, SEEK_CUR);
    const int c = std::fgetc(file_);
    if (c != EOF) std::ungetc(c, file_);
  }
  bool AtEnd() override { return std::feof(file_) != 0 || std::ferror(file_) != 0; }
  void Rewind() override { std::rewind(file_); }
  bool Failed() override { return std::ferror(file_) != 0; }

  // False when not even a first byte can be read: a folder opens as a file on some
  // systems, and its length would mean nothing.
  bool Readable() {
    const int c = std::fgetc(file_);
    if (c == EOF) return std::ferror(file_) == 0;
    std::ungetc(c, file_);
    return true;
  }

  // The file's length in bytes, or -1 when it cannot be told (not a seekable file).
  std::int64_t Length() {
#if defined(_WIN32)
    if (_fseeki64(file_, 0, SEEK_END) != 0) return -1;
    const std::int64_t length = _ftelli64(file_);
#else
    if (fseeko(file_, 0, SEEK_END) != 0) return -1;
    const std::int64_t length = ftello(file_);
#endif
    std::rewind(file_);
    return length;
  }

 private:
  std::FILE* file_;
};

class MemorySource : public Source {
 public:
  MemorySource(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

  int Read(char* into, int size) override {
    const std::size_t count = std::min(static_cast<std::size_t>(std::max(size, 0)), size_ - at_);
    if (count > 0) std::memcpy(into, data_ + at_, count);
    at_ += count;
    return static_cast<int>(count);
  }
  void Skip(int count) override {
    if (count < 0) {
      at_ -= std::min(at_, static_cast<std::size_t>(-static_cast<std::int64_t>(count)));
    } else {
      at_ += std::min(size_ - at_, static_cast<std::size_t>(count));
    }
  }
  bool AtEnd() override { return at_ >= size_; }
  void Rewind() override { at_ = 0; }
  bool Failed() override { return false; }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The source as our own decoders read it: blocks of their size, 0 at the end.
class SourceBytes : public ByteSource {
 public:
  explicit SourceBytes(Source& source) : source_(source) {}
  std::size_t Read(unsigned char* into, std::size_t size) override {
    constexpr std::size_t kLargestRead = 1U << 30;  // what one int-sized call of the source takes
    std::size_t total = 0;
    while (total < size) {
      const int got = source_.Read(reinterpret_cast<char*>(into + total),
                                   static_cast<int>(std::min(size - total, kLargestRead)));
      if (got <= 0) break;
      total += static_cast<std::size_t>(got);
    }
    return total;
  }

 private:
  Source& source_;
};

// The source read front to back for the structure checks, through a small buffer.
class SourceReader : public ByteReader {
 public:
  explicit SourceReader(Source& source) : source_(source) {}
  int Next() override {
    if (at_ == held_) {
      held_ = static_cast<std::size_t>(std::max(source_.Read(buffer_, static_cast<int>(sizeof buffer_)), 0));
      at_ = 0;
      if (held_ == 0) return -1;
    }
    return static_cast<unsigned char>(buffer_[at_++]);
  }
  void Skip(std::uint64_t count) override {
    const std::size_t inBuffer = static_cast<std::size_t>(std::min<std::uint64_t>(count, held_ - at_));
    at_ += inBuffer;
    for (std::uint64_t left = count - inBuffer; left > 0 && !source_.AtEnd();) {
      const int step = static_cast<int>(std::min<std::uint64_t>(left, kLargestSkip));
      source_.Skip(step);
      left -= static_cast<std::uint64_t>(step);
    }
  }

 private:
  static constexpr std::uint64_t kLargestSkip = 1U << 30;
  Source& source_;
  char buffer_[4096];
  std::size_t held_ = 0;
  std::size_t at_ = 0;
};

std::int32_t PixelsToHimetric(std::int32_t pixels, double dpi) {
  return static_cast<std::int32_t>(std::lround(pixels * kHimetricPerInch / dpi));
}

std::uint32_t Little32(const unsigned char* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// The decoder fills the missing rows of a cut-off uncompressed bitmap with black
// instead of failing; a picture that lacks part of its pixels is a damaged file, so
// it is refused here. Compressed bitmaps and other formats report their own damage.
// header holds the file's first bytes (as many as it has, up to kBitmapHeaders).
bool BitmapIsCutOff(const unsigned char* header, std::size_t headerSize, std::uint64_t fileSize) {
  constexpr std::uint32_t kUncompressed = 0;
  constexpr std::uint32_t kBitFields = 3;
  if (headerSize < kBitmapHeaders || header[0] != 'B' || header[1] != 'M') return false;
  const std::uint32_t pixelOffset = Little32(header + 10);
  const auto width = static_cast<std::int32_t>(Little32(header + 18));
  const auto height = static_cast<std::int32_t>(Little32(header + 22));
  const std::uint32_t bitsPerPixel = std::uint32_t{header[28]} | (std::uint32_t{header[29]} << 8);
  const std::uint32_t compression = Little32(header + 30);
  if (compression != kUncompressed && compression != kBitFields) return false;
  // Sides beyond the limits are refused for their size, after this.
  const auto across = static_cast<std::uint64_t>(std::llabs(std::int64_t{width}));
  const auto down = static_cast<std::uint64_t>(std::llabs(std::int64_t{height}));
  if (across > kMaxPictureSide || down > kMaxPictureSide) return false;
  const std::uint64_t rowBytes = (across * bitsPerPixel + 31) / 32 * 4;
  const std::uint64_t needed = pixelOffset + rowBytes * down;
  return needed > fileSize;
}

// Every refusal is built here, so each reason costs a call rather than its own copy
// of the error's construction.
[[noreturn]] void Refuse(ErrorKind kind, const std::string& name, const char* why) {
  throw RuntimeError(kind, name, "", why);
}

const char* Reason() {
  const char* why = stbi_failure_reason();
  return why != nullptr ? why : "unknown format";
}

// The decoder's red, green, blue, alpha bytes as 0x00RRGGBB words. from may be the
// words' own storage: each word is read whole before it is written.
void ToPictureWords(const unsigned char* from, std::uint32_t* words, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* p = from + i * kChannels;
    words[i] = (std::uint32_t{p[0]} << kRedShift) | (std::uint32_t{p[1]} << kGreenShift) | std::uint32_t{p[2]};
  }
}

// The sides are checked before they are multiplied: a header may give any two numbers.
void CheckSides(std::int64_t width, std::int64_t height, const std::string& name) {
  if (width <= 0 || height <= 0) Refuse(ErrorKind::BadPicture, name, "the picture has no pixels");
  const bool sidesFit = width <= kMaxPictureSide && height <= kMaxPictureSide;
  if (!sidesFit || width * height * kBytesPerPixel > kMaxPictureBytes) {
    Refuse(
        ErrorKind::PictureTooLarge, name,
        (std::to_string(width) + " x " + std::to_string(height) + " pixels; at most 16384 on a side and 256 MB decoded")
            .c_str());
  }
}

void SetSize(Picture& picture, std::int32_t width, std::int32_t height, double dpiX, double dpiY) {
  picture.widthPx = width;
  picture.heightPx = height;
  picture.Width = PixelsToHimetric(width, dpiX);
  picture.Height = PixelsToHimetric(height, dpiY);
}

// A PNG or GIF through our own decoder, which writes the pixels straight into the
// picture's store, made once the header's sides are known to fit.
template <class Decoder>
Picture DecodeStreamed(Source& source, const std::string& name, double dpiX, double dpiY) {
  source.Rewind();
  SourceBytes bytes(source);
  Decoder decoder(bytes);
  const bool headerRead = decoder.ReadHeader();
  if (source.Failed()) Refuse(ErrorKind::BadPicture, name, "the file cannot be read");
  if (!headerRead) Refuse(ErrorKind::BadPicture, name, decoder.Failure());
  const std::int32_t width = decoder.Width();
  const std::int32_t height = decoder.Height();
  CheckSides(width, height, name);
  Picture picture;
  picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const bool pixelsRead = decoder.ReadPixels(picture.pixels.data());
  // A read that failed part way is not a damaged picture but an unreadable file.
  if (source.Failed()) Refuse(ErrorKind::BadPicture, name, "the file cannot be read");
  if (!pixelsRead) Refuse(ErrorKind::BadPicture, name, decoder.Failure());
  SetSize(picture, width, height, dpiX, dpiY);
  return picture;
}

bool StartsWith(const unsigned char* head, std::size_t size, const char* signature, std::size_t length) {
  return size >= length && std::memcmp(head, signature, length) == 0;
}

Picture Decode(Source& source, std::uint64_t size, const std::string& name, double dpiX, double dpiY) {
  if (size == 0) Refuse(ErrorKind::BadPicture, name, "the file is empty");
  // No picture format we read needs more than its decoded size plus headers.
  if (size > static_cast<std::uint64_t>(kMaxPictureBytes))
    Refuse(ErrorKind::PictureTooLarge, name, "the file is larger than 256 MB");
  unsigned char header[kBitmapHeaders] = {};
  const int headerSize = source.Read(reinterpret_cast<char*>(header), static_cast<int>(kBitmapHeaders));
  const auto headBytes = static_cast<std::size_t>(std::max(headerSize, 0));
  static constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
  static constexpr char kGifSignature[] = "GIF8";
  if (StartsWith(header, headBytes, kPngSignature, sizeof kPngSignature - 1))
    return DecodeStreamed<PngDecoder>(source, name, dpiX, dpiY);
  if (StartsWith(header, headBytes, kGifSignature, sizeof kGifSignature - 1))
    return DecodeStreamed<GifDecoder>(source, name, dpiX, dpiY);
  if (NeedsPrescan(header, headBytes)) {
    // A JPEG's structure is checked before the decoder reads even the header,
    // since reading the header reads tables too.
    source.Rewind();
    SourceReader reader(source);
    if (const std::optional<std::string> fault = PrescanFault(reader))
      Refuse(ErrorKind::BadPicture, name, fault->c_str());
    return DecodeStreamed<JpegDecoder>(source, name, dpiX, dpiY);
  }

  source.Rewind();
  const stbi_io_callbacks callbacks = source.Callbacks();
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_callbacks(&callbacks, &source, &width, &height, &channels) == 0) {
    if (source.Failed()) Refuse(ErrorKind::BadPicture, name, "the file cannot be read");
    const char* why = Reason();
    if (std::strstr(why, "too large") != nullptr)
      Refuse(ErrorKind::PictureTooLarge, name, "more than 16384 pixels on a side");
    Refuse(ErrorKind::BadPicture, name, why);
  }
  if (BitmapIsCutOff(header, headBytes, size))
    Refuse(ErrorKind::BadPicture, name, "the file is cut off");
  CheckSides(width, height, name);

  Picture picture;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  Loan loan{picture.pixels, count};
  unsigned char* decoded = nullptr;
  {
    const LoanScope scope(loan);
    source.Rewind();
    decoded = stbi_load_from_callbacks(&callbacks, &source, &width, &height, &channels, kChannels);
  }
  const bool inStore = decoded != nullptr && decoded == reinterpret_cast<unsigned char*>(picture.pixels.data());
  const std::size_t decodedCount = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (decoded != nullptr && !inStore) {
    // The decoder kept the picture in a block of its own: copied once, then let go.
    picture.pixels.resize(decodedCount);
    ToPictureWords(decoded, picture.pixels.data(), decodedCount);
    stbi_image_free(decoded);
  }
  // A read that failed part way leaves the decoder zeros to decode: not a picture.
  if (source.Failed()) Refuse(ErrorKind::BadPicture, name, "the file cannot be read");
  if (decoded == nullptr) Refuse(ErrorKind::BadPicture, name, Reason());
  if (inStore) {
    // The store was asked for by its size, so it holds exactly the header's picture.
    if (decodedCount != count) Refuse(ErrorKind::BadPicture, name, "the picture's size is not its header's");
    ToPictureWords(decoded, picture.pixels.data(), count);
  }
  picture.pixels.resize(decodedCount);  // drops the slack word; the store stays where it is
  SetSize(picture, width, height, dpiX, dpiY);
  return picture;
}

}  // namespace

Picture DecodePictureBytes(const unsigned char* data, std::size_t size, const std::string& name, double dpiX,
                           double dpiY) {
  MemorySource source(data, size);
  return Decode(source, size, name, dpiX, dpiY);
}

Picture DecodePicture(const std::string& path, double dpiX, double dpiY) {
  // C stdio rather than C++ streams: the same bytes, and a program linked statically
  // (the Windows one) takes in no stream and locale machinery, which would be most
  // of its size. The path goes to fopen as it is: on Windows, an ANSI path.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) Refuse(ErrorKind::BadPicture, path, "the file cannot be opened");
  FileSource source(file);
  const std::int64_t length = source.Readable() ? source.Length() : -1;
  if (length < 0) Refuse(ErrorKind::BadPicture, path, "the file cannot be read");
  return Decode(source, static_cast<std::uint64_t>(length), path, dpiX, dpiY);
}

}  // namespace intro
