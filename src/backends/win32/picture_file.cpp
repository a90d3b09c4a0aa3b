// Picture files through the Windows Imaging Component. The decoder is made from the
// file's name, so WIC reads the file as it needs it; the first frame goes through a
// format converter to premultiplied BGRA, which is the layout of a 32-bit DIB
// section, and through WIC's scaler when the window is not the picture's own size.
// Pixels are copied in bands straight into the caller's store.
#include "backends/win32/win32_headers.h"
// (win32_headers.h first: see there.)
#include <wincodec.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "backends/win32/picture_file.h"
#include "backends/win32/unicode_text.h"
#include "platform/errors.h"
#include "rules/picture_limits.h"

namespace intro::win32 {

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000U;
constexpr std::uint32_t kColourBits = 0x00FFFFFFU;
constexpr int kAlphaShift = 24;
constexpr std::uint32_t kFullAlpha = 0xFF;
constexpr int kBytesPerPixel = 4;
constexpr int kBandRows = 64;  // rows copied at a time: a small buffer for WIC's converter and scaler
// Windows 10's best upscaling; older systems refuse it and get bilinear instead.
constexpr auto kHighQualityCubic = static_cast<WICBitmapInterpolationMode>(4);

template <class T>
void Release(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// An HRESULT as Windows prints one, 0x and eight hexadecimal digits. By hand: the C
// library's formatted printing would be a tenth of the program's size.
std::string HexCode(HRESULT result) {
  constexpr int kDigits = 8;
  constexpr int kBitsPerDigit = 4;
  constexpr unsigned long kDigitMask = 0xF;
  const auto value = static_cast<unsigned long>(result);
  std::string text = "0x";
  for (int i = kDigits - 1; i >= 0; --i) text += "0123456789ABCDEF"[(value >> (i * kBitsPerDigit)) & kDigitMask];
  return text;
}

// The report's words for what WIC answered.
std::string WicFailure(HRESULT result) {
  switch (result) {
    case HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND):
    case HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND):
    case HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED):
    case HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION):
      return "the file cannot be opened";
    case WINCODEC_ERR_COMPONENTNOTFOUND:
    case WINCODEC_ERR_UNKNOWNIMAGEFORMAT:
      return "no decoder of this system reads its format";
    default:
      break;
  }
  return "the imaging component reports error " + HexCode(result);
}

[[noreturn]] void Refuse(const std::string& path, HRESULT result) {
  throw RuntimeError(ErrorKind::BadPicture, path, "", WicFailure(result));
}

// Every path of the program is UTF-8 (unicode_text.h); the imaging component takes
// the full Unicode name.
std::wstring Wide(const std::string& path) { return WideFromUtf8(path); }

// Key-coloured pixels of a row made transparent, on bytes: a band's rows need not
// start at a word boundary.
void KeyOutRow(BYTE* row, UINT count, std::uint32_t keyWord) {
  for (UINT i = 0; i < count; ++i) {
    BYTE* p = row + i * kBytesPerPixel;
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    if (word == keyWord) std::memset(p, 0, sizeof word);
  }
}

// The converted frame with the key colour made transparent as it is read, so WIC's
// scaler only ever sees the picture's own pixels with the key already taken out.
class KeyedSource final : public IWICBitmapSource {
 public:
  KeyedSource(IWICBitmapSource* inner, std::uint32_t key) : inner_(inner), keyWord_(kOpaque | (key & kColourBits)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(IWICBitmapSource))) {
      *object = static_cast<IWICBitmapSource*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // It lives on the stack of the render, which outlasts every user of it.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }

  HRESULT STDMETHODCALLTYPE GetSize(UINT* width, UINT* height) override { return inner_->GetSize(width, height); }
  HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID* format) override {
    return inner_->GetPixelFormat(format);
  }
  HRESULT STDMETHODCALLTYPE GetResolution(double* dpiX, double* dpiY) override {
    return inner_->GetResolution(dpiX, dpiY);
  }
  HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette* palette) override { return inner_->CopyPalette(palette); }
  HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT stride, UINT size, BYTE* buffer) override {
    const HRESULT result = inner_->CopyPixels(rect, stride, size, buffer);
    if (FAILED(result)) return result;
    UINT width = 0;
    UINT height = 0;
    if (rect != nullptr) {
      width = static_cast<UINT>(rect->Width);
      height = static_cast<UINT>(rect->Height);
    } else if (FAILED(inner_->GetSize(&width, &height))) {
      return S_OK;
    }
    for (UINT y = 0; y < height; ++y) KeyOutRow(buffer + static_cast<std::size_t>(y) * stride, width, keyWord_);
    return S_OK;
  }

 private:
  IWICBitmapSource* inner_;
  std::uint32_t keyWord_;
  ULONG references_ = 1;
};

}  // namespace

Imaging::Imaging() {
  // The process's multithreaded apartment: WIC's components are free-threaded, and a
  // single-threaded apartment would have COM make a hidden window for this thread,
  // which waits for the desktop (under Wine, a process started on first need) before
  // the picture could be read. S_FALSE says COM was already started here, which also
  // needs its matching end.
  const HRESULT result = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE);
  comStarted_ = SUCCEEDED(result);
}

Imaging::~Imaging() {
  auto* factory = static_cast<IWICImagingFactory*>(factory_);
  Release(factory);
  if (comStarted_) ::CoUninitialize();
}

void* Imaging::Factory() {
  if (factory_ != nullptr) return factory_;
  // The version 1 factory: the one every system since XP SP3 has.
  IWICImagingFactory* factory = nullptr;
  const HRESULT result = ::CoCreateInstance(CLSID_WICImagingFactory1, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(result) || factory == nullptr) {
    throw RuntimeError(ErrorKind::NoObject, "The Windows Imaging Component", "",
                       "its imaging factory cannot be made, error " + HexCode(result));
  }
  factory_ = factory;
  return factory_;
}

struct PictureFile::Parts {
  IWICImagingFactory* factory = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;

  ~Parts() {
    Release(converter);
    Release(frame);
    Release(decoder);
  }
};

PictureFile::PictureFile(Imaging& imaging, const std::string& path) : parts_(std::make_unique<Parts>()), path_(path) {
  Parts& p = *parts_;
  p.factory = static_cast<IWICImagingFactory*>(imaging.Factory());
  const std::wstring wide = Wide(path);
  HRESULT result = p.factory->CreateDecoderFromFilename(wide.c_str(), nullptr, GENERIC_READ,
                                                        WICDecodeMetadataCacheOnDemand, &p.decoder);
  if (SUCCEEDED(result)) result = p.decoder->GetFrame(0, &p.frame);
  UINT width = 0;
  UINT height = 0;
  if (SUCCEEDED(result)) result = p.frame->GetSize(&width, &height);
  if (FAILED(result)) Refuse(path, result);
  constexpr UINT kLargestSide = 0x7FFFFFFF;
  size_ = {static_cast<int>(std::min(width, kLargestSide)), static_cast<int>(std::min(height, kLargestSide))};
}

PictureFile::~PictureFile() = default;

void PictureFile::Convert() {
  Parts& p = *parts_;
  if (p.converter != nullptr) return;
  HRESULT result = p.factory->CreateFormatConverter(&p.converter);
  if (SUCCEEDED(result)) {
    result = p.converter->Initialize(p.frame, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom);
  }
  if (FAILED(result)) {
    Release(p.converter);
    Refuse(path_, result);
  }
}

bool PictureFile::Render(std::uint32_t* pixels, PixelSize size, std::optional<std::uint32_t> key,
                         std::optional<PixelRect> part) {
  Parts& p = *parts_;
  Convert();
  HRESULT result = S_OK;
  KeyedSource keyed(p.converter, key.value_or(0));
  IWICBitmapSource* source = p.converter;
  if (key) source = &keyed;

  IWICBitmapScaler* scaler = nullptr;
  if (!(size == size_)) {
    result = p.factory->CreateBitmapScaler(&scaler);
    if (SUCCEEDED(result)) {
      // Area averaging to shrink; to enlarge, the best the system has.
      const bool shrinks = size.cx <= size_.cx && size.cy <= size_.cy;
      const auto cx = static_cast<UINT>(size.cx);
      const auto cy = static_cast<UINT>(size.cy);
      if (shrinks) {
        result = scaler->Initialize(source, cx, cy, WICBitmapInterpolationModeFant);
      } else {
        result = scaler->Initialize(source, cx, cy, kHighQualityCubic);
        if (FAILED(result)) result = scaler->Initialize(source, cx, cy, WICBitmapInterpolationModeLinear);
      }
    }
    if (FAILED(result)) {
      Release(scaler);
      Refuse(path_, result);
    }
    source = scaler;
  }

  const PixelRect area = part.value_or(PixelRect{0, 0, size.cx, size.cy});
  const UINT stride = static_cast<UINT>(area.cx) * kBytesPerPixel;
  bool anyTransparent = false;
  for (int top = 0; top < area.cy && SUCCEEDED(result); top += kBandRows) {
    const int rows = std::min(kBandRows, area.cy - top);
    const WICRect band{area.x, area.y + top, area.cx, rows};
    std::uint32_t* into = pixels + static_cast<std::size_t>(top) * static_cast<std::size_t>(area.cx);
    result = source->CopyPixels(&band, stride, stride * static_cast<UINT>(rows), reinterpret_cast<BYTE*>(into));
    const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(area.cx);
    for (std::size_t i = 0; i < count && !anyTransparent; ++i) anyTransparent = (into[i] >> kAlphaShift) != kFullAlpha;
  }
  Release(scaler);
  if (FAILED(result)) Refuse(path_, result);
  return anyTransparent;
}

bool PictureFile::AnyTransparent() {
  Convert();
  std::vector<std::uint32_t> band(static_cast<std::size_t>(size_.cx) * kBandRows);
  const UINT stride = static_cast<UINT>(size_.cx) * kBytesPerPixel;
  HRESULT result = S_OK;
  bool anyTransparent = false;
  for (int top = 0; top < size_.cy && !anyTransparent; top += kBandRows) {
    const int rows = std::min(kBandRows, size_.cy - top);
    const WICRect rect{0, top, size_.cx, rows};
    result = parts_->converter->CopyPixels(&rect, stride, stride * static_cast<UINT>(rows),
                                           reinterpret_cast<BYTE*>(band.data()));
    if (FAILED(result)) Refuse(path_, result);
    const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(size_.cx);
    for (std::size_t i = 0; i < count && !anyTransparent; ++i) anyTransparent = (band[i] >> kAlphaShift) != kFullAlpha;
  }
  return anyTransparent;
}

void CheckPictureSides(PixelSize size, const std::string& path) { intro::CheckPictureSides(size.cx, size.cy, path); }

void KeyOut(std::uint32_t* pixels, std::size_t count, std::uint32_t key) {
  const std::uint32_t keyWord = kOpaque | (key & kColourBits);
  for (std::size_t i = 0; i < count; ++i) {
    if (pixels[i] == keyWord) pixels[i] = 0;
  }
}

}  // namespace intro::win32
