// GIF pictures (the first image) decoded as their codes come, straight into the
// picture's pixel store: the code table and a small read buffer are all it holds
// beside the picture. A code costs the places on the screen it writes, never the
// pixels off the screen it stands for.
#pragma once

#include <cstdint>

#include "pictures/byte_source.h"
#include "pictures/picture_decoder.h"

namespace intro {

class GifDecoder final : public PictureDecoder {
 public:
  explicit GifDecoder(ByteSource& source);
  ~GifDecoder() override;
  GifDecoder(const GifDecoder&) = delete;
  GifDecoder& operator=(const GifDecoder&) = delete;

  // Reads the signature and the logical screen's header. False, with Failure()
  // saying why, when the bytes are not a GIF picture this decoder reads.
  bool ReadHeader() override;
  // The logical screen's sides, after ReadHeader returned true: the picture's
  // size, as the header gives it (0 to 65535), not yet checked against any limit.
  std::int32_t Width() const override;
  std::int32_t Height() const override;

  // After ReadHeader: decodes the pixels into pixels, Width() x Height() words of
  // premultiplied 0xAARRGGBB, row after row from the top. Places the first image
  // does not cover take the background colour, opaque (the screen's colour table
  // entry; black for background index 0); the image's transparent pixels are
  // 0x00000000, and any part of it beyond the screen is left out. The data is read
  // only as far as the image's last pixel on the screen: what comes after is never
  // shown. False, with Failure(), for a file damaged or cut off before that pixel,
  // image data that ends before it, or a screen without pixels; pixels may then be
  // partly written.
  bool ReadPixels(std::uint32_t* pixels) override;
  // After ReadHeader, in place of ReadPixels: follows the first image's data as
  // far as ReadPixels does, writing no pixel, so a damaged or cut-off file is
  // refused before any store for its pixels is made. False, with Failure(), where
  // ReadPixels would fail. Then the source must be brought back to the file's first
  // byte and ReadHeader called again before ReadPixels.
  bool CheckPixels() override;
  bool ChecksWithoutStore() const override { return true; }
  bool HasAlpha() const override;
  const char* Failure() const override;  // "not a GIF file", "bad compressed data", ...

 private:
  struct State;
  State* state_;
};

}  // namespace intro
