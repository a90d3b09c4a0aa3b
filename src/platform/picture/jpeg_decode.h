// JPEG pictures decoded by libjpeg-turbo a row at a time, straight into the
// picture's pixel store: a single-scan picture holds only a few rows of blocks
// beside the picture; a progressive one holds its coefficients, within a budget.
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

  // Reads the markers up to the first scan. True once the frame header's sides
  // are known, even when what follows is damaged (ReadPixels then says so), so the
  // sides can be checked first; false, with Failure() saying why, otherwise, and
  // with TooLarge() for a picture whose coefficients alone exceed the budget.
  bool ReadHeader();
  // The sides from the frame header, after ReadHeader returned true (1 to 65535),
  // not yet checked against any limit.
  std::int32_t Width() const;
  std::int32_t Height() const;

  // After ReadHeader: decodes the pixels into pixels, Width() x Height() opaque
  // words of 0xFFRRGGBB, row after row from the top. False, with Failure(), for a
  // damaged or cut-off file (any warning of damaged data included) or one that
  // needs more memory than the decoder may use (TooLarge()); pixels may then be
  // partly written. Called once: the file is read on to its end marker.
  bool ReadPixels(std::uint32_t* pixels);

  // Why the last call failed, in a few plain words; never null.
  const char* Failure() const;
  // True when the last failure was a picture needing more memory than the
  // decoder's budget, not damage.
  bool TooLarge() const;

 private:
  struct State;
  State* state_;
};

}  // namespace intro
