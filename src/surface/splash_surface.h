// The splash window as a windowing system other than Windows offers it, in the
// program's own words: it can be given a picture and shown, made see-through to a
// level or at one colour, kept above other windows, moved and resized. X11, the
// test fake and any later backend implement it; the Windows functions' meaning
// over it is written once, in windows_meaning.h. Sizes and places are the screen's
// pixels; colours are 0x00RRGGBB.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace intro::surface {

class SplashSurface {
 public:
  virtual ~SplashSurface() = default;

  // True when handle is the splash's and the splash exists now: the Windows
  // functions fail on a window that does not exist, and so does every call below
  // made through them.
  virtual bool IsSplash(WindowHandle handle) = 0;
  // Whether the windowing system can cut a colour out of the splash. Where it cannot,
  // neither effect is offered: the program then shows its picture plainly.
  virtual bool CanSeeThrough() = 0;

  virtual void SetPicture(Picture picture) = 0;
  virtual void Show() = 0;
  // 255 is opaque, 0 invisible.
  virtual void SetOpacityLevel(std::uint8_t level) = 0;
  // The colour shown as a hole; none shows every pixel.
  virtual void SetSeeThroughColour(std::optional<std::uint32_t> rgb) = 0;
  virtual void KeepAbove(bool above) = 0;
  virtual void MoveTo(std::int32_t x, std::int32_t y) = 0;
  virtual void Resize(std::int32_t width, std::int32_t height) = 0;

  // A blocking wait that handles no events (the hold); a backend may watch its
  // connection meanwhile, so that a lost display ends the program at once.
  virtual void Wait(std::uint32_t milliseconds) = 0;
};

}  // namespace intro::surface
