// The Wayland splash's sizes and scales as plain arithmetic, with no Wayland type:
// which scale its buffer is drawn at, the buffer's sides at that scale, the logical
// size the compositor shows it at, and which of its two buffers a frame goes into.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace intro::wayland {

// wp_fractional_scale_v1 gives a surface's preferred scale in 120ths.
inline constexpr std::uint32_t kFractionalScaleDenominator = 120;

// The scale a preferred_scale event names; nothing for 0, which names none.
std::optional<double> FractionalScale(std::uint32_t numerator);

// What the program knows of the scales that may apply to its surface: the scale the
// compositor prefers for it (fractional-scale-v1), the integer scales of the
// outputs it is on now (wl_surface.enter and leave), and those of every output.
struct ScaleFacts {
  std::optional<double> preferred;
  std::vector<std::int32_t> entered;
  std::vector<std::int32_t> outputs;
};

// The scale the buffer is drawn at: the compositor's preferred scale where it says
// one; else the largest integer scale of the outputs the surface is on, since it is
// then shown crisp on each (the compositor shrinks it for the others); before the
// surface is on any output, the largest of all outputs, so the first frame is not
// drawn too coarse for a scaled output; 1 without any.
double AppliedScale(const ScaleFacts& facts);

// The whole scale a wl_surface.set_buffer_scale takes for scale: at least 1.
std::int32_t WholeScale(double scale);

// A logical side (surface coordinates) from a side in the program's pixels, which
// are the output's pixels at startScale: at least 1.
std::int32_t LogicalSide(std::int32_t pixels, double startScale);

// A buffer side for a logical side at scale: exactly logical x scale at a whole
// scale, as set_buffer_scale requires; at a fractional one the product rounded half
// away from zero, as fractional-scale-v1 says a buffer is sized. At least 1.
std::int32_t BufferSide(std::int32_t logical, double scale);

// The side of the part of a window an output shows, in logical units: all of it where
// it fits, else the output's side (none given, 0 or less: all of it). The compositor
// centres the surface on the output, so a window larger than the output shows its
// middle there, as a centred window larger than the screen does on X11 and Windows;
// the program draws only that part.
std::int32_t VisibleSide(std::int32_t windowSide, std::int32_t outputSide);

// Where that part starts in the window's buffer pixels: its centre on the window's.
std::int32_t CentredStart(std::int32_t windowPixels, std::int32_t visiblePixels);

// An output's side in logical units: its pixels at scale, to the nearest unit.
std::int32_t OutputLogicalSide(std::int32_t pixels, double scale);

// What the splash knows of one of its two buffers.
struct BufferSlot {
  bool exists = false;
  bool busy = false;  // attached and committed, not yet released by the compositor
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool opaque = false;  // its pixel format ignores alpha
};

// Where the next frame goes: a slot the compositor has released (or never had),
// and whether the buffer must be made (anew) first because it is missing or of
// another size or format. A released buffer of the right kind is taken before one
// to be made; no slot when both are busy: the frame waits for a release.
struct BufferChoice {
  std::optional<std::size_t> slot;
  bool make = false;
};
BufferChoice ChooseBuffer(const std::array<BufferSlot, 2>& slots, std::int32_t width, std::int32_t height, bool opaque);

}  // namespace intro::wayland
