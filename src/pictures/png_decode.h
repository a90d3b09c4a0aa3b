// PNG pictures decoded row by row, straight into the picture's pixel store: the
// compressed data is inflated a little at a time through a 32 KB window, and only
// the row being unfiltered and the one above it are held, so a picture costs its
// decoded size and a few rows.
#pragma once

#include <cstdint>

#include "pictures/byte_source.h"
#include "pictures/picture_decoder.h"

namespace intro {

class PngDecoder final : public PictureDecoder {
 public:
  explicit PngDecoder(ByteSource& source);
  ~PngDecoder() override;
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  // Reads the signature and the image header. False, with Failure() saying why,
  // when the bytes are not a PNG picture this decoder reads.
  bool ReadHeader() override;
  // The sides from the header, after ReadHeader returned true; any numbers the
  // header gives (up to 2^31 - 1), not yet checked against any limit.
  std::int32_t Width() const override;
  std::int32_t Height() const override;
  // After ReadHeader: the shortest file that could hold the whole picture, its data
  // inflated as far as deflate ever inflates; a shorter file is cut off, and is
  // refused before the picture's store is made.
  std::uint64_t LeastFileLength() const override;

  // After ReadHeader: decodes the pixels into pixels, Width() x Height() words of
  // premultiplied 0xAARRGGBB, row after row from the top: alpha from an alpha
  // channel or a transparency chunk, 16-bit samples taken to their high byte.
  // False, with Failure(), for a damaged or cut-off file (a critical chunk's CRC,
  // the compressed data's Adler-32, image data not in consecutive chunks, a
  // missing or damaged end chunk); pixels may then be partly written. An
  // ancillary chunk with a wrong CRC is dropped, a transparency chunk after the
  // image data passed over. Called once: the file is read on to its end chunk.
  bool ReadPixels(std::uint32_t* pixels) override;
  bool HasAlpha() const override;
  const char* Failure() const override;  // "not a PNG file", "bad compressed data", ...

 private:
  struct State;
  State* state_;
};

}  // namespace intro
