// What the splash window shows of a picture on a screen of some resolution: the
// picture at its HIMETRIC size in the screen's pixels (s times its pixel size on a
// desktop scaled by s, exactly its pixels at 96 dpi), with the see-through colour
// made transparent first where alpha or scaling decide what is seen; and the
// loading of the picture for that screen, from its crisp @2x variant where there is one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace intro::pixels {

// A side of HIMETRIC length in whole pixels at dpi, found as the window's own size
// is (HIMETRIC to twips to pixels), so the picture fills the window it sizes.
std::int32_t ShownSide(std::int32_t himetric, double dpi);

// How the window shows a picture at dpi with the see-through colour key (if any),
// found without touching a pixel: the sides it is shown at, whether it is scaled to
// them and whether the key is made transparent in it. A picture that would grow past
// the largest decoded picture the program holds (decode.h) is not scaled; the key
// is made transparent only where alpha or scaling decide what is seen (else it is
// the window's shape alone).
struct ShownForm {
  std::int32_t widthPx = 0;
  std::int32_t heightPx = 0;
  bool scaled = false;
  bool keyed = false;
  // Whether the window shows other pixels than the picture's own.
  bool Changed() const { return scaled || keyed; }
  // Whether it shows the picture grown (or kept) along both sides.
  bool Grows(const Picture& picture) const { return widthPx >= picture.widthPx && heightPx >= picture.heightPx; }
};
ShownForm ShownFormOf(const Picture& picture, std::optional<std::uint32_t> keyRgb, double dpi);

// The picture as the window shows it at dpi with the key, or nothing when that is
// the picture exactly as it is (ShownFormOf says which). The key is decided on the
// picture's own pixels and made transparent before scaling, so no key colour bleeds
// into the pixels beside it.
std::optional<Picture> ShownPicture(const Picture& picture, std::optional<std::uint32_t> keyRgb, double dpi);

// The picture at path with its HIMETRIC size at 96 pixels per inch, the resolution
// pictures are made for. On a screen scaled by more than 1 (dpi above 96) the crisp
// variant beside it (name@2x.ext) is decoded instead when it exists and decodes, and
// keeps the HIMETRIC size of the picture at path, so the window's size is the same
// either way; the picture at path is then decoded only when its header (PNG, GIF,
// BMP) does not give its sides. Errors are those of the picture at path; a variant
// that does not decode is passed over.
// A picture that would grow past the largest decoded picture the program holds is
// shown at its own pixels (SizedForScreen).
Picture LoadPictureForScreen(const std::string& path, double dpi);

// picture as a screen at dpi shows it: a picture that would grow past the largest
// decoded picture the program holds keeps its own pixels, and its HIMETRIC size
// becomes those pixels at dpi, so the window sized to it is the picture's size and
// not a larger one the picture fills a corner of. Any other picture is kept as it is.
Picture SizedForScreen(Picture picture, double dpi);

// Whether a screen at dpi shows the crisp variant beside path (LoadPictureForScreen)
// rather than the picture at path itself.
bool ShowsCrispVariant(const std::string& path, double dpi);

}  // namespace intro::pixels
