// The desktop's XSETTINGS, as its settings manager publishes them in the
// _XSETTINGS_SETTINGS property of the _XSETTINGS_S<screen> selection's owner: the
// few values that say how the desktop is scaled, read from the property's bytes, and
// the resolution the program takes from them and from the Xft.dpi resource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace intro::x11 {

// What a desktop's XSETTINGS say of its scale; each is missing when not announced.
struct DesktopScaleSettings {
  std::optional<std::int32_t> windowScalingFactor;  // Gdk/WindowScalingFactor: whole-number window scale
  std::optional<std::int32_t> xftDpi;               // Xft/DPI, in 1024ths of a dot per inch
  std::optional<std::int32_t> unscaledDpi;          // Gdk/UnscaledDPI: Xft/DPI without the window scale
};

// Reads the property's bytes: the byte order, serial and count, then each setting
// (integer, string or colour). A setting that does not fit in what is left, or of a
// type the format does not have, ends the reading: the bytes after it cannot be
// told apart, and what was read before it is kept.
DesktopScaleSettings ParseXSettings(std::span<const unsigned char> bytes);

// The resolution the picture is scaled for: the window scale times the desktop's
// text resolution. The window scale is Gdk/WindowScalingFactor (1 without it). The
// text resolution is Gdk/UnscaledDPI where the desktop gives it (GNOME, whose Xft/DPI
// already holds the window scale), else Xft/DPI (Xfce, whose Xft/DPI does not), else
// the Xft.dpi resource, else 96. Values out of their sane ranges count as not given.
double DesktopDpi(const DesktopScaleSettings& settings, std::optional<double> resourceDpi);

}  // namespace intro::x11
