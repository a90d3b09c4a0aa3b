// Until the Wayland backend is built: no compositor is ever connected to.
#include "backends/wayland/wayland_backend.h"
#include "platform/errors.h"

namespace intro::wayland {

class Session {};

std::shared_ptr<Session> Connect() { return nullptr; }

bool OffersLayerShell(const Session&) { return false; }

Backend MakeWaylandBackend(std::shared_ptr<Session>, posix::ProgramFacts, std::unique_ptr<posix::EarlyPicture>) {
  throw RuntimeError(ErrorKind::NoDisplay, "", "", "no Wayland backend");
}

}  // namespace intro::wayland
