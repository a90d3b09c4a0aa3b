// The largest picture the program holds, in both programs whatever decodes it: each
// side at most kMaxPictureSide pixels, and at most kMaxPictureBytes of decoded
// pixels. Anything larger is refused before it is decoded.
#pragma once

#include <cstdint>
#include <string>

namespace intro {

constexpr std::int32_t kMaxPictureSide = 16384;
constexpr std::int64_t kMaxPictureBytes = std::int64_t{256} * 1024 * 1024;

// Throws RuntimeError(BadPicture) naming name for a picture without pixels, and
// RuntimeError(PictureTooLarge) for sides beyond the limits. The sides are checked
// before they are multiplied: a header may give any two numbers.
void CheckPictureSides(std::int64_t width, std::int64_t height, const std::string& name);

}  // namespace intro
