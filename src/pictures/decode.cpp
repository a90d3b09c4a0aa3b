// Picture decoding: BMP, PNG, GIF and JPEG, each by a decoder that writes its rows
// straight into the picture's store as it decodes. The size is checked from the
// file's header before any pixels are made, so a hostile header cannot make us
// allocate past the limits. The file is read as the decoder asks for it, never
// held whole, so a picture costs its decoded size plus what the format needs on
// the way (for a progressive JPEG, its coefficients).
#include "pictures/decode.h"

#include <memory>
#include <string_view>

#include "pictures/bmp_decode.h"
#include "pictures/gif_decode.h"
#include "pictures/jpeg_decode.h"
#include "pictures/picture_file.h"
#include "pictures/png_decode.h"
#include "platform/errors.h"
#include "rules/units.h"

namespace intro {

namespace {

// A file holds at most the largest picture's pixels and its headers (a BMP's
// palette and colour profile): anything longer is refused unread.
constexpr std::uint64_t kHeaderAllowance = std::uint64_t{1} << 20;
constexpr std::uint64_t kLargestFile = static_cast<std::uint64_t>(kMaxPictureBytes) + kHeaderAllowance;
// A picture's store more than this many times its file's length is made only once
// the data is known whole (where the decoder can tell before it has the store).
constexpr std::uint64_t kStorePerFileByte = 4;

// Every refusal is built here, so each reason costs a call rather than its own copy
// of the error's construction.
[[noreturn]] void Refuse(ErrorKind kind, const std::string& name, const char* why) {
  throw RuntimeError(kind, name, "", why);
}

void SetSize(Picture& picture, std::int32_t width, std::int32_t height, double dpiX, double dpiY) {
  picture.widthPx = width;
  picture.heightPx = height;
  picture.Width = PictureHimetric(width, dpiX);
  picture.Height = PictureHimetric(height, dpiY);
}

// A decoder with a memory budget tells a picture beyond it from a damaged one.
ErrorKind RefusalKind(const PictureDecoder& decoder) {
  return decoder.TooLarge() ? ErrorKind::PictureTooLarge : ErrorKind::BadPicture;
}

// The formats, each known by the first bytes of its file, and its decoder.
struct Format {
  std::string_view signature;
  std::unique_ptr<PictureDecoder> (*make)(PictureFile& file);
};

template <class Decoder>
std::unique_ptr<PictureDecoder> Make(PictureFile& file) {
  return std::make_unique<Decoder>(file);
}

using namespace std::string_view_literals;
const Format kFormats[] = {
    {"\x89PNG\r\n\x1a\n"sv, &Make<PngDecoder>},
    {"GIF8"sv, &Make<GifDecoder>},
    {"BM"sv, &Make<BmpDecoder>},
    {"\xFF\xD8"sv, &Make<JpegDecoder>},  // the start-of-image marker; libjpeg-turbo decodes it
};
// Enough of the file's start to tell its format.
constexpr std::size_t kSignatureBytes = 8;

// The decoder for the file's format, the file rewound for it; null for a file of
// no format the program reads.
std::unique_ptr<PictureDecoder> DecoderFor(PictureFile& file) {
  unsigned char head[kSignatureBytes] = {};
  const std::size_t headBytes = file.Read(head, sizeof head);
  if (file.Failed()) return nullptr;
  const std::string_view start(reinterpret_cast<const char*>(head), headBytes);
  for (const Format& format : kFormats) {
    if (start.starts_with(format.signature)) {
      file.Rewind();
      return format.make(file);
    }
  }
  return nullptr;
}

// The picture through one of our decoders, which writes the pixels straight into
// the picture's store, made once the header's sides are known to fit.
Picture DecodeStreamed(PictureFile& file, PictureDecoder& decoder, const std::string& name, double dpiX, double dpiY) {
  const bool headerRead = decoder.ReadHeader();
  if (file.Failed()) Refuse(ErrorKind::BadPicture, name, "the file cannot be read");
  if (!headerRead) Refuse(RefusalKind(decoder), name, decoder.Failure());
  CheckPictureSides(decoder.Width(), decoder.Height(), name);
  // A decoder that can follow its data without the store (GIF: a few bytes may
  // claim a screen of the largest size, and codes that end early refuse it)
  // follows it once first when the store is large beside the file, so a damaged
  // file is refused before the store is made; then from the start again. Any
  // other file is decoded at once: a store made in vain is then at most 4 times
  // the file, and the data is not followed twice.
  if (decoder.ChecksWithoutStore()) {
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
      CheckPictureSides(decoder.Width(), decoder.Height(), name);
    }
  }
  // A decoder that knows how long its picture's file must be (BMP rows, PNG data
  // inflated as far as deflate can) has a shorter file refused before the store is
  // made.
  if (file.Length() < decoder.LeastFileLength()) Refuse(ErrorKind::BadPicture, name, "the file is cut off");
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
  picture.hasAlpha = decoder.HasAlpha();  // JPEG, BMP: always opaque
  SetSize(picture, width, height, dpiX, dpiY);
  return picture;
}

Picture Decode(PictureFile& file, const std::string& name, double dpiX, double dpiY) {
  const std::uint64_t size = file.Length();
  if (size == 0) Refuse(ErrorKind::BadPicture, name, "the file is empty");
  if (size > kLargestFile) Refuse(ErrorKind::PictureTooLarge, name, "the file is larger than 257 MB");
  const std::unique_ptr<PictureDecoder> decoder = DecoderFor(file);
  if (file.Failed()) Refuse(ErrorKind::BadPicture, name, "the file cannot be read");
  if (decoder == nullptr) Refuse(ErrorKind::BadPicture, name, "not a BMP, PNG, JPEG or GIF picture");
  return DecodeStreamed(file, *decoder, name, dpiX, dpiY);
}

}  // namespace

Picture DecodePictureFile(PictureFile& file, const std::string& name, double dpiX, double dpiY) {
  return Decode(file, name, dpiX, dpiY);
}

std::optional<PictureSides> ReadPictureSides(const std::string& path) {
  std::unique_ptr<PictureFile> file;
  try {
    file = OpenPictureFile(path);
  } catch (const RuntimeError&) {
    return std::nullopt;
  }
  const std::unique_ptr<PictureDecoder> decoder = DecoderFor(*file);
  if (decoder == nullptr || !decoder->ReadHeader() || file->Failed()) return std::nullopt;
  const std::int32_t width = decoder->Width();
  const std::int32_t height = decoder->Height();
  if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) return std::nullopt;
  return PictureSides{width, height};
}

Picture DecodePicture(const std::string& path, double dpiX, double dpiY) {
  const std::unique_ptr<PictureFile> file = OpenPictureFile(path);
  return Decode(*file, path, dpiX, dpiY);
}

}  // namespace intro
