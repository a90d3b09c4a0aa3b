// Picture files decoded for the window: BMP, PNG, JPEG and GIF (first frame).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pictures/picture_file.h"
#include "platform/platform.h"
#include "rules/picture_limits.h"

namespace intro {

// Decodes the picture at path, opened once (OpenPictureFile: a FIFO, device or
// folder is refused at once, never waited on). Its HIMETRIC size is its pixel size
// at the screen's resolution (dots per inch), so it is drawn at its natural size. Throws
// RuntimeError(BadPicture) for a file that is not a readable picture and
// RuntimeError(PictureTooLarge) for one beyond the limits above.
Picture DecodePicture(const std::string& path, double dpiX, double dpiY);

// The same, from a picture file already open; name is what errors call it.
Picture DecodePictureFile(PictureFile& file, const std::string& name, double dpiX, double dpiY);

// The sides the picture's header gives, read from the picture at path (opened once,
// as DecodePicture opens it) without decoding its pixels; nothing for a file the
// program cannot read, of no format it reads, or whose header gives no sides
// within the limits above (DecodePicture then says what is wrong with it).
struct PictureSides {
  std::int32_t width;
  std::int32_t height;
};
std::optional<PictureSides> ReadPictureSides(const std::string& path);

}  // namespace intro
