// Picture decoding: BMP, PNG, GIF and JPEG, each by a decoder that writes its rows
// straight into the picture's store as it decodes. The size is checked from the
// file's header before any pixels are made, so a hostile header cannot make us
// allocate past the limits. The file is read as the decoder asks for it, never
// held whole, so a picture costs its decoded size plus what the format needs on
// the way (for a progressive JPEG, its coefficients).
#include "platform/picture/decode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/errors.h"
#include "platform/picture/bmp_decode.h"
#include "platform/picture/gif_decode.h"
#if defined(INTRO_JPEG_DECODER)
#include "platform/picture/jpeg_decode.h"
#endif
#include "platform/picture/picture_file.h"
#include "platform/picture/png_decode.h"

namespace intro {

namespace {

constexpr double kHimetricPerInch = 2540.0;
constexpr std::int64_t kBytesPerPixel = 4;  // a decoded pixel: one 32-bit word
// Enough of the file's start to tell its format.
constexpr std::size_t kSignatureBytes = 8;
// A file holds at most the largest picture's pixels and its headers (a BMP's
// palette and colour profile): anything longer is refused unread.
constexpr std::uint64_t kHeaderAllowance = std::uint64_t{1} << 20;
constexpr std::uint64_t kLargestFile = static_cast<std::uint64_t>(kMaxPictureBytes) + kHeaderAllowance;
// A picture's store more than this many times its file's length is made only once
// the data is known whole (where the decoder can tell before it has the store).
constexpr std::uint64_t kStorePerFileByte = 4;

// Bytes already in memory, read as a file.
class MemoryFile : public PictureFile {
 public:
  MemoryFile(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t Read(unsigned char* into, std::size_t size) override {
    const std::size_t count = std::min(size, size_ - at_);
    if (count > 0) std::memcpy(into, data_ + at_, count);
    at_ += count;
    return count;
  }
  std::uint64_t Length() const override { return size_; }
  void Rewind() override { at_ = 0; }
  void Skip(std::uint64_t count) override {
    at_ += static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - at_));
  }
  bool Failed() const override { return false; }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

std::int32_t PixelsToHimetric(std::int32_t pixels, double dpi) {
  return static_cast<std::int32_t>(std::lround(pixels * kHimetricPerInch / dpi));
}

// Every refusal is built here, so each reason costs a call rather than its own copy
// of the error's construction.
[[noreturn]] void Refuse(ErrorKind kind, const std::string& name, const char* why) {
  throw RuntimeError(kind, name, "", why);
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

// A decoder with a memory budget tells a picture beyond it from a damaged one.
template <class Decoder>
ErrorKind RefusalKind(const Decoder& decoder) {
  if constexpr (requires { decoder.TooLarge(); }) {
    if (decoder.TooLarge()) return ErrorKind::PictureTooLarge;
  }
  return ErrorKind::BadPicture;
}

// The picture through one of our decoders, which writes the pixels straight into
// the picture's store, made once the header's sides are known to fit.
template <class Decoder>
Picture DecodeStreamed(PictureFile& file, const std::string& name, double dpiX, double dpiY) {
  file.Rewind();
  Decoder decoder(file);
  const bool headerRead = decoder.ReadHeader();
  if (file.Failed()) Refuse(ErrorKind::BadPicture, name, "the file cannot be read");
  if (!headerRead) Refuse(RefusalKind(decoder), name, decoder.Failure());
  CheckSides(decoder.Width(), decoder.Height(), name);
  // A decoder that can follow its data without the store (GIF: a few bytes may
  // claim a screen of the largest size, and codes that end early refuse it)
  // follows it once first when the store is large beside the file, so a damaged
  // file is refused before the store is made; then from the start again. Any
  // other file is decoded at once: a store made in vain is then at most 4 times
  // the file, and the data is not followed twice.
  if constexpr (requires { decoder.CheckPixels(); }) {
    const std::uint64_t storeBytes = static_cast<std::uint64_t>(decoder.Width()) *
                                     static_cast<std::uint64_t>(decoder.Height()) * sizeof(std::uint32_t);
    if (storeBytes > file.Length() * kStorePerFileByte) {
      const bool whole = decoder.CheckPixels();
      if (file.Failed()) Refuse(ErrorKind::BadPicture, name, "the file cannot be read");
      if (!whole) Refuse(RefusalKind(decoder), name, decoder.Failure());
      file.Rewind();
      const bool again = decoder.ReadHeader();
      if (file.Failed()) Refuse(ErrorKind::BadPicture, name, "the file cannot be read");
      if (!again) Refuse(RefusalKind(decoder), name, decoder.Failure());
      CheckSides(decoder.Width(), decoder.Height(), name);
    }
  }
  // A decoder that knows how long its picture's file must be (BMP rows, PNG data
  // inflated as far as deflate can) has a shorter file refused before the store is
  // made.
  if constexpr (requires { decoder.LeastFileLength(); }) {
    if (file.Length() < decoder.LeastFileLength()) Refuse(ErrorKind::BadPicture, name, "the file is cut off");
  }
  const std::int32_t width = decoder.Width();
  const std::int32_t height = decoder.Height();
  Picture picture;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // The store is allocated, its pages made present in one step, then zeroed.
  picture.pixels.reserve(count);
  picture.pixels.resize(1);
  PreparePixelStore(picture.pixels.data(), count * sizeof(std::uint32_t));
  picture.pixels.resize(count);
  const bool pixelsRead = decoder.ReadPixels(picture.pixels.data());
  // A read that failed part way is not a damaged picture but an unreadable file.
  if (file.Failed()) Refuse(ErrorKind::BadPicture, name, "the file cannot be read");
  if (!pixelsRead) Refuse(RefusalKind(decoder), name, decoder.Failure());
  if constexpr (requires { decoder.HasAlpha(); }) picture.hasAlpha = decoder.HasAlpha();  // JPEG, BMP: always opaque
  SetSize(picture, width, height, dpiX, dpiY);
  return picture;
}

bool StartsWith(const unsigned char* head, std::size_t size, const char* signature, std::size_t length) {
  return size >= length && std::memcmp(head, signature, length) == 0;
}

Picture Decode(PictureFile& file, const std::string& name, double dpiX, double dpiY) {
  const std::uint64_t size = file.Length();
  if (size == 0) Refuse(ErrorKind::BadPicture, name, "the file is empty");
  if (size > kLargestFile) Refuse(ErrorKind::PictureTooLarge, name, "the file is larger than 257 MB");
  unsigned char header[kSignatureBytes] = {};
  const std::size_t headBytes = file.Read(header, sizeof header);
  if (file.Failed()) Refuse(ErrorKind::BadPicture, name, "the file cannot be read");
  static constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
  static constexpr char kGifSignature[] = "GIF8";
  static constexpr char kBmpSignature[] = "BM";
  if (StartsWith(header, headBytes, kPngSignature, sizeof kPngSignature - 1))
    return DecodeStreamed<PngDecoder>(file, name, dpiX, dpiY);
  if (StartsWith(header, headBytes, kGifSignature, sizeof kGifSignature - 1))
    return DecodeStreamed<GifDecoder>(file, name, dpiX, dpiY);
  if (StartsWith(header, headBytes, kBmpSignature, sizeof kBmpSignature - 1))
    return DecodeStreamed<BmpDecoder>(file, name, dpiX, dpiY);
#if defined(INTRO_JPEG_DECODER)
  // JPEG is decoded by libjpeg-turbo, which only the Linux program carries.
  static constexpr char kJpegSignature[] = "\xFF\xD8";  // the start-of-image marker
  if (StartsWith(header, headBytes, kJpegSignature, sizeof kJpegSignature - 1))
    return DecodeStreamed<JpegDecoder>(file, name, dpiX, dpiY);
#endif
  Refuse(ErrorKind::BadPicture, name, "not a BMP, PNG, JPEG or GIF picture");
}

}  // namespace

Picture DecodePictureBytes(const unsigned char* data, std::size_t size, const std::string& name, double dpiX,
                           double dpiY) {
  MemoryFile file(data, size);
  return Decode(file, name, dpiX, dpiY);
}

Picture DecodePicture(const std::string& path, double dpiX, double dpiY) {
  const std::unique_ptr<PictureFile> file = OpenPictureFile(path);
  return Decode(*file, path, dpiX, dpiY);
}

}  // namespace intro
