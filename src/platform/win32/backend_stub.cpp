// Placeholder until the X11 runtime lands.
#include "platform/backend.h"
#include "platform/errors.h"

namespace intro {
Backend MakeBackend(int, char**) { throw RuntimeError(ErrorKind::NoDisplay, "X11", "", "not built yet"); }
}  // namespace intro
