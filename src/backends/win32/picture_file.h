// Picture files read through the Windows Imaging Component: the system's own
// decoders for every format it knows (BMP, PNG, JPEG, GIF, TIFF, ICO and whatever
// codecs are installed), the first frame converted to premultiplied 32-bit BGRA
// (0xAARRGGBB words) and, when asked for another size, scaled by WIC too. No OS
// type crosses this header: the test fake reads pictures through it as well.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace intro::win32 {

struct PixelSize {
  int cx;
  int cy;
  bool operator==(const PixelSize&) const = default;
};

// A part of a picture: its top-left pixel and its size.
struct PixelRect {
  int x;
  int y;
  int cx;
  int cy;
  bool operator==(const PixelRect&) const = default;
};

// COM on this thread and WIC's imaging factory, for as long as it lives. The
// factory is made on first need; a failure is a RuntimeError(NoObject).
class Imaging {
 public:
  Imaging();
  ~Imaging();
  Imaging(const Imaging&) = delete;
  Imaging& operator=(const Imaging&) = delete;

  void* Factory();  // IWICImagingFactory*, kept by this object

 private:
  bool comStarted_ = false;
  void* factory_ = nullptr;
};

// One picture file opened: its first frame's size is known, its pixels are decoded
// only when rendered.
class PictureFile {
 public:
  // Throws RuntimeError(BadPicture) naming path when no decoder of the system reads it.
  PictureFile(Imaging& imaging, const std::string& path);
  ~PictureFile();
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;

  PixelSize Size() const { return size_; }

  // Writes the picture, scaled to size, into pixels: size.cx words a row, rows top to
  // bottom, premultiplied. With key (0x00RRGGBB), opaque pixels of that colour become
  // transparent before any scaling, so no fringe of the key colour is left around
  // them. Answers whether any pixel written is not opaque. Throws
  // RuntimeError(BadPicture) when the data turns out damaged part way.
  // With part, only that part of the scaled picture is written, part.cx words a row:
  // the rest is never converted or scaled.
  bool Render(std::uint32_t* pixels, PixelSize size, std::optional<std::uint32_t> key = std::nullopt,
              std::optional<PixelRect> part = std::nullopt);
  // Whether any pixel of the picture at its own size is not opaque, read a band at a
  // time into a small buffer and stopped at the first such pixel: the answer Render
  // gives, without a store for the whole picture.
  bool AnyTransparent();

 private:
  // The frame's converter to premultiplied BGRA, made on first need.
  void Convert();
  struct Parts;
  std::unique_ptr<Parts> parts_;
  std::string path_;
  PixelSize size_{0, 0};
};

// Throws RuntimeError(PictureTooLarge) naming path for sides beyond what the program
// holds, RuntimeError(BadPicture) for a picture without pixels.
void CheckPictureSides(PixelSize size, const std::string& path);

// Opaque pixels of the key colour (0x00RRGGBB) made fully transparent, in place.
void KeyOut(std::uint32_t* pixels, std::size_t count, std::uint32_t key);

}  // namespace intro::win32
