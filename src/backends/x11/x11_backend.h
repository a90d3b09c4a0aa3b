// The X11 backend as the Linux program's choice of windowing system sees it.
#pragma once

#include <memory>

#include "platform/backend.h"
#include "posix_runtime/early_picture.h"
#include "posix_runtime/posix_forms.h"

namespace intro::x11 {

struct X11Start {
  Backend backend;
  // Whether the display opened within the bounded wait. Without one the backend
  // still runs the program, which then reports that there is no display.
  bool hasDisplay = false;
};

// Opens the display DISPLAY names and puts the X11 runtime and the Windows functions
// together; early is the picture being decoded from the start.
X11Start MakeX11Backend(posix::ProgramFacts facts, std::unique_ptr<posix::EarlyPicture> early);

}  // namespace intro::x11
