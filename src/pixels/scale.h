// A picture resized to the size it is shown at on a scaled desktop, in premultiplied
// alpha, so a transparent neighbour never darkens an edge: averaged over the area
// each new pixel covers when it shrinks, interpolated bilinearly when it grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace intro::pixels {

// source (sourceWidth x sourceHeight premultiplied 0xAARRGGBB pixels, rows without
// padding) resized into target (targetWidth x targetHeight). Each side on its own:
// an equal side is kept as it is. Every size must be at least 1.
void ScalePixels(const std::uint32_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
                 std::uint32_t* target, std::int32_t targetWidth, std::int32_t targetHeight);

// ScalePixels with the target's rows split into bands, as even as they divide, each
// resized on a thread of its own (the calling thread takes the first band, and any
// band no thread could be started for). ScalePixels picks the number of bands from
// the sizes and the processor: several for a large picture, one for a small one,
// where a thread would cost more than it saves. Any number gives the same pixels.
void ScalePixelsInBands(const std::uint32_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
                        std::uint32_t* target, std::int32_t targetWidth, std::int32_t targetHeight, std::size_t bands);

// The picture resized to width x height pixels; its HIMETRIC size and whether it has
// alpha stay as they are (an opaque picture stays exactly opaque).
Picture ScalePicture(const Picture& picture, std::int32_t width, std::int32_t height);

// The picture resized to width x height as ScalePicture resizes it, made a band of
// rows at a time, so no whole resized picture need ever be held: the rows come out
// exactly as ScalePicture's. Bands are cheapest asked for top to bottom (a growing
// resize keeps the source rows it resized across for the next band). The picture must
// outlive the scaler and keep its pixels.
class BandScaler {
 public:
  BandScaler(const Picture& picture, std::int32_t width, std::int32_t height);
  ~BandScaler();
  BandScaler(const BandScaler&) = delete;
  BandScaler& operator=(const BandScaler&) = delete;

  // Rows top .. top + count - 1 of the resized picture into out (count x width pixels).
  void Rows(std::int32_t top, std::int32_t count, std::uint32_t* out);

 private:
  struct State;
  std::int32_t width_;
  std::int32_t height_;
  std::unique_ptr<State> state_;
};

}  // namespace intro::pixels
