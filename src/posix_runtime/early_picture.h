// The picture decoded early: on a thread of its own from the moment the program
// starts, while the program connects to the display, reads its settings and makes
// its window. The program asks for the picture at its usual step of start-up, and
// gets the early one only when that was decoded from the very file it names,
// unchanged since; else the picture is decoded then. A failed decode is kept and
// raised where the program asks, so a report comes after the same steps and in the
// same words as without the thread. Once the picture is taken the thread is gone:
// the program runs on one thread from then on.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace intro::posix {

class EarlyPicture {
 public:
  // Starts the thread, which reads the picture's name from the settings file and
  // decodes it. Neither file is opened unless it is a regular file.
  EarlyPicture(std::string appPath, std::string exeName, std::string command);
  ~EarlyPicture();
  EarlyPicture(const EarlyPicture&) = delete;
  EarlyPicture& operator=(const EarlyPicture&) = delete;

  // The picture at path with its HIMETRIC size at dpi, as DecodePicture gives it;
  // throws what DecodePicture throws for it.
  Picture Take(const std::string& path, double dpi);

 private:
  struct Work;
  std::unique_ptr<Work> work_;
};

// The picture at path as a screen at dpi shows it (pixels/shown_picture.h): early's,
// which is the picture at path at 96 pixels per inch, unless the screen shows the
// crisp variant beside it instead. early (which may be null) is used up either way,
// its thread ended and its picture gone before any other is decoded.
Picture TakePictureForScreen(std::unique_ptr<EarlyPicture> early, const std::string& path, double dpi);

}  // namespace intro::posix
