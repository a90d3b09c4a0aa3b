// The pixels the splash window shows of its picture, a band of rows at a time: the
// picture's own rows where it is shown as it is, else resized on the way, so the
// window never holds a second, resized picture beside the one it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pixels/scale.h"
#include "pixels/shown_picture.h"
#include "platform/platform.h"

namespace intro::pixels {

class ShownRows {
 public:
  // picture is shown in form (ShownFormOf), with its key already made transparent
  // where form says so; it must outlive this and keep its pixels.
  ShownRows(const Picture& picture, const ShownForm& form);

  // Rows top .. top + count - 1 of the picture as shown, form.widthPx pixels a row,
  // rows without padding: the picture's own where it is not scaled, else made into
  // buffer (grown to count rows as needed).
  const std::uint32_t* Rows(std::int32_t top, std::int32_t count, std::vector<std::uint32_t>& buffer);

  // How many rows make a band of about bytes: at least one, at most all of them.
  std::int32_t BandRows(std::size_t bytes) const;

  std::int32_t Width() const { return form_.widthPx; }
  std::int32_t Height() const { return form_.heightPx; }

 private:
  const Picture& picture_;
  ShownForm form_;
  std::unique_ptr<BandScaler> scaler_;
};

}  // namespace intro::pixels
