// The shown picture's rows: straight from the picture, or resized band by band.
#include "pixels/shown_rows.h"

#include <algorithm>

namespace intro::pixels {

ShownRows::ShownRows(const Picture& picture, const ShownForm& form) : picture_(picture), form_(form) {
  if (form_.scaled) scaler_ = std::make_unique<BandScaler>(picture_, form_.widthPx, form_.heightPx);
}

const std::uint32_t* ShownRows::Rows(std::int32_t top, std::int32_t count, std::vector<std::uint32_t>& buffer) {
  const auto width = static_cast<std::size_t>(std::max(form_.widthPx, 0));
  if (!scaler_) return picture_.pixels.data() + static_cast<std::size_t>(top) * width;
  const std::size_t pixels = width * static_cast<std::size_t>(std::max(count, 0));
  if (buffer.size() < pixels) buffer.resize(pixels);
  scaler_->Rows(top, count, buffer.data());
  return buffer.data();
}

std::int32_t ShownRows::BandRows(std::size_t bytes) const {
  const std::size_t rowBytes = static_cast<std::size_t>(std::max(form_.widthPx, 1)) * sizeof(std::uint32_t);
  const std::size_t rows =
      std::clamp<std::size_t>(bytes / rowBytes, 1, static_cast<std::size_t>(std::max(form_.heightPx, 1)));
  return static_cast<std::int32_t>(rows);
}

}  // namespace intro::pixels
