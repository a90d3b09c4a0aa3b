// What every picture decoder offers decode.cpp: the header first, so the sides can
// be checked before any store is made, then the pixels straight into that store.
// Each decoder says below only what its format adds; what a format does not have
// (alpha, a check of its data without a store, a least file length, a memory
// budget of its own) answers as a format without it would.
#pragma once

#include <cstdint>

namespace intro {

class PictureDecoder {
 public:
  virtual ~PictureDecoder() = default;

  // Reads the header. False, with Failure() saying why, when the bytes are not a
  // picture of the format this decoder reads.
  virtual bool ReadHeader() = 0;
  // The sides, after ReadHeader returned true: as the header gives them, not yet
  // checked against any limit.
  virtual std::int32_t Width() const = 0;
  virtual std::int32_t Height() const = 0;

  // After ReadHeader: decodes the pixels into pixels, Width() x Height() words of
  // premultiplied 0xAARRGGBB, row after row from the top. False, with Failure(),
  // for a damaged or cut-off file; pixels may then be partly written. Called once.
  virtual bool ReadPixels(std::uint32_t* pixels) = 0;
  // After ReadPixels returned true: whether some pixel is not opaque.
  virtual bool HasAlpha() const { return false; }

  // Whether CheckPixels follows the data without a store (a format whose few bytes
  // may claim a picture of the largest size).
  virtual bool ChecksWithoutStore() const { return false; }
  // After ReadHeader, in place of ReadPixels, where ChecksWithoutStore: follows the
  // data to its end, writing no pixel; false, with Failure(), where ReadPixels
  // would fail. Then the file is rewound and ReadHeader called again.
  virtual bool CheckPixels() { return true; }
  // After ReadHeader: the fewest bytes a whole file of this picture has; a shorter
  // file is cut off.
  virtual std::uint64_t LeastFileLength() const { return 0; }

  // Why the last call failed, in a few plain words ("the file is cut off", "bad
  // compressed data", ...); never null.
  virtual const char* Failure() const = 0;
  // True when the last failure was a picture needing more memory than the cap
  // leaves beside its pixels, not damage.
  virtual bool TooLarge() const { return false; }
};

}  // namespace intro
