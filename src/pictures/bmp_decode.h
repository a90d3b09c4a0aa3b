// BMP pictures decoded as a stream, each row written straight into the picture's
// pixel store as its bytes arrive: OS/2 and Windows headers, palettes of 1 to 8
// bits, 16 to 32 bits with bit fields, and run-length data of 4 and 8 bits. Only a
// row and the palette are held beside the picture.
#pragma once

#include <cstdint>

#include "pictures/byte_source.h"
#include "pictures/picture_decoder.h"

namespace intro {

class BmpDecoder final : public PictureDecoder {
 public:
  explicit BmpDecoder(ByteSource& source);
  ~BmpDecoder() override;
  BmpDecoder(const BmpDecoder&) = delete;
  BmpDecoder& operator=(const BmpDecoder&) = delete;

  // Reads the file header, the bitmap header, its bit fields and its palette.
  // False, with Failure() saying why, when the bytes are not a BMP picture this
  // decoder reads.
  bool ReadHeader() override;
  // The sides, after ReadHeader returned true: as the header gives them (0 to
  // 2^31 - 1; a top-down picture's height made positive), not yet checked against
  // any limit.
  std::int32_t Width() const override;
  std::int32_t Height() const override;

  // After ReadHeader: the fewest bytes a whole file of this picture has (rows
  // without run lengths: up to the last row's last pixel; run lengths: a code
  // after the headers). A shorter file is cut off: ReadPixels would refuse it.
  std::uint64_t LeastFileLength() const override;

  // After ReadHeader: decodes the pixels into pixels, Width() x Height() words of
  // 0xFFRRGGBB (every BMP pixel is opaque: an alpha channel is not shown), row
  // after row from the top. Places a run-length picture skips (with a move or an
  // early end of a line or of the picture) are black. False, with Failure(), for
  // a damaged or cut-off file; pixels may then be partly written. Called once.
  bool ReadPixels(std::uint32_t* pixels) override;

  const char* Failure() const override;  // "not a BMP file", "bad bit fields", ...

 private:
  struct State;
  State* state_;
};

}  // namespace intro
