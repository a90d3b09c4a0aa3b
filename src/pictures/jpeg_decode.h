// JPEG pictures decoded by libjpeg-turbo a row at a time, straight into the
// picture's pixel store: a single-scan picture holds only a few rows of blocks
// beside the picture; a progressive one holds its coefficients, within what the
// program's memory cap leaves beside the picture.
#pragma once

#include <cstdint>

#include "pictures/picture_decoder.h"
#include "pictures/picture_file.h"

namespace intro {

class JpegDecoder final : public PictureDecoder {
 public:
  // The file is read twice from its start: once over its markers, to count its
  // scans, then by libjpeg.
  explicit JpegDecoder(PictureFile& file);
  ~JpegDecoder() override;
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // Counts the file's scans, then reads the markers up to the first scan. True
  // once the frame header's sides are known, even when what follows is damaged
  // (ReadPixels then says so), so the sides can be checked first; false, with
  // Failure() saying why, otherwise: for more scans than a picture of its size
  // needs, and with TooLarge() for a picture whose coefficients alone exceed the
  // memory the cap leaves beside its pixels.
  bool ReadHeader() override;
  // The sides from the frame header, after ReadHeader returned true (1 to 65535),
  // not yet checked against any limit.
  std::int32_t Width() const override;
  std::int32_t Height() const override;

  // After ReadHeader: decodes the pixels into pixels, Width() x Height() opaque
  // words of 0xFFRRGGBB, row after row from the top. False, with Failure(), for a
  // damaged or cut-off file (a warning of pixels lost included) or one that
  // needs more memory than the decoder may use (TooLarge()); pixels may then be
  // partly written. Called once: the file is read on to its end marker.
  bool ReadPixels(std::uint32_t* pixels) override;

  const char* Failure() const override;
  bool TooLarge() const override;

 private:
  struct State;
  State* state_;
};

}  // namespace intro
