// A whole picture read through the Windows Imaging Component at its own size, its
// HIMETRIC size at 96 pixels per inch: how the Windows test fake and the tests of
// the imaging reader hold a picture in memory.
#pragma once

#include <cstddef>
#include <string>

#include "backends/win32/picture_file.h"
#include "rules/hidpi.h"
#include "rules/units.h"

namespace intro::test {

inline Picture ReadPictureFile(const std::string& path) {
  win32::Imaging imaging;
  win32::PictureFile file(imaging, path);
  const win32::PixelSize size = file.Size();
  win32::CheckPictureSides(size, path);
  Picture picture;
  picture.pixels.resize(static_cast<std::size_t>(size.cx) * static_cast<std::size_t>(size.cy));
  picture.hasAlpha = file.Render(picture.pixels.data(), size);
  picture.widthPx = size.cx;
  picture.heightPx = size.cy;
  picture.Width = PictureHimetric(size.cx, kDesignDpi);
  picture.Height = PictureHimetric(size.cy, kDesignDpi);
  return picture;
}

}  // namespace intro::test
