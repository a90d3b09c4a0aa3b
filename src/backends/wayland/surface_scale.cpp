// The Wayland splash's scale, sides and buffer choice (surface_scale.h).
#include "backends/wayland/surface_scale.h"

#include <algorithm>
#include <cmath>

namespace intro::wayland {

namespace {

constexpr double kNoScale = 1.0;

std::optional<std::int32_t> Largest(const std::vector<std::int32_t>& scales) {
  std::optional<std::int32_t> largest;
  for (const std::int32_t scale : scales) {
    if (scale >= 1 && (!largest || scale > *largest)) largest = scale;
  }
  return largest;
}

}  // namespace

std::optional<double> FractionalScale(std::uint32_t numerator) {
  if (numerator == 0) return std::nullopt;
  return static_cast<double>(numerator) / kFractionalScaleDenominator;
}

double AppliedScale(const ScaleFacts& facts) {
  if (facts.preferred && *facts.preferred > 0) return *facts.preferred;
  if (const std::optional<std::int32_t> entered = Largest(facts.entered)) return *entered;
  if (const std::optional<std::int32_t> any = Largest(facts.outputs)) return *any;
  return kNoScale;
}

std::int32_t WholeScale(double scale) {
  return std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(scale)));
}

std::int32_t LogicalSide(std::int32_t pixels, double startScale) {
  if (startScale <= 0) startScale = kNoScale;
  return std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(pixels / startScale)));
}

std::int32_t BufferSide(std::int32_t logical, double scale) {
  const std::int32_t side = std::max(logical, 1);
  if (scale <= 0) return side;
  // std::lround rounds halves away from zero.
  return std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(side * scale)));
}

std::int32_t VisibleSide(std::int32_t windowSide, std::int32_t outputSide) {
  return outputSide > 0 ? std::min(windowSide, outputSide) : windowSide;
}

std::int32_t CentredStart(std::int32_t windowPixels, std::int32_t visiblePixels) {
  return std::max(windowPixels - visiblePixels, 0) / 2;
}

std::int32_t OutputLogicalSide(std::int32_t pixels, double scale) {
  if (scale <= 0) scale = kNoScale;
  return static_cast<std::int32_t>(std::lround(pixels / scale));
}

BufferChoice ChooseBuffer(const std::array<BufferSlot, 2>& slots, std::int32_t width, std::int32_t height,
                          bool opaque) {
  std::optional<std::size_t> free;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const BufferSlot& slot = slots[i];
    if (slot.busy) continue;
    if (slot.exists && slot.width == width && slot.height == height && slot.opaque == opaque) return {i, false};
    if (!free) free = i;
  }
  if (!free) return {};
  return {free, true};
}

}  // namespace intro::wayland
