// The Linux program's windowing system, chosen at each start: Wayland where the
// compositor offers the layer shell (the splash is then an overlay surface it
// centres, keeps above and never focuses); else the X display, which on a Wayland
// desktop without the layer shell is its X server, where the window manager centres
// the splash and keeps it above; else a plain Wayland toplevel, the last resort;
// with neither, the X11 backend, which reports that there is no display.
#include "backends/wayland/wayland_backend.h"
#include "backends/x11/x11_backend.h"
#include "platform/backend.h"

namespace intro {

Backend MakeBackend(int argc, char** argv) {
  posix::ProgramFacts facts = posix::StartProgram(argc, argv);
  // The picture is decoded from the very start, while the display is connected to.
  std::unique_ptr<posix::EarlyPicture> early = posix::StartEarlyPicture(facts);
  std::shared_ptr<wayland::Session> compositor = wayland::Connect();
  if (compositor && wayland::OffersLayerShell(*compositor)) {
    return wayland::MakeWaylandBackend(std::move(compositor), std::move(facts), std::move(early));
  }
  x11::X11Start x = x11::MakeX11Backend(facts, std::move(early));
  if (x.hasDisplay || !compositor) return std::move(x.backend);
  // No X display beside a compositor without the layer shell: its toplevel, with the
  // picture decoded anew (the X11 runtime's early decode ends with it).
  x.backend = {};
  return wayland::MakeWaylandBackend(std::move(compositor), std::move(facts), posix::StartEarlyPicture(facts));
}

}  // namespace intro
