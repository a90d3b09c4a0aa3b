// JPEG pictures decoded a row of blocks at a time, straight into the picture's
// pixel store: a baseline picture holds only two rows of blocks per colour
// component beside the picture; a progressive one holds its coefficients.
#pragma once

#include <cstdint>

#include "platform/picture/byte_source.h"

namespace intro {

class JpegDecoder {
 public:
  explicit JpegDecoder(ByteSource& source);
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // Reads the markers up to and with the frame header. False, with Failure()
  // saying why, when the bytes are not a JPEG picture this decoder reads.
  bool ReadHeader();
  // The sides from the frame header, after ReadHeader returned true (1 to 65535),
  // not yet checked against any limit.
  std::int32_t Width() const;
  std::int32_t Height() const;

  // After ReadHeader: decodes the pixels into pixels, Width() x Height() words of
  // 0x00RRGGBB, row after row from the top. False, with Failure(), for a damaged
  // or cut-off file; pixels may then be partly written. Called once: the file is
  // read on to its end marker.
  bool ReadPixels(std::uint32_t* pixels);

  // Why the last call failed, in a few plain words; never null.
  const char* Failure() const;

 private:
  struct State;
  State* state_;
};

}  // namespace intro
