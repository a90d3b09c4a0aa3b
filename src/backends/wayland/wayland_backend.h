// The Wayland backend as the Linux program's choice of windowing system sees it.
#pragma once

#include <memory>

#include "platform/backend.h"
#include "posix_runtime/early_picture.h"
#include "posix_runtime/posix_forms.h"

namespace intro::wayland {

// A connection to a compositor with the globals it offers read.
class Session;

// The compositor WAYLAND_DISPLAY (or WAYLAND_SOCKET) names, connected to and its
// globals read within a bounded wait; null when none is named, it cannot be reached
// or it does not answer in time.
std::shared_ptr<Session> Connect();

// Whether the compositor offers the layer shell: the splash is then an overlay
// surface, which the compositor centres, keeps above and never gives the focus.
bool OffersLayerShell(const Session& session);

// The runtime and the Windows functions over session; early is the picture being
// decoded from the start. Without the layer shell the splash is a plain toplevel.
Backend MakeWaylandBackend(std::shared_ptr<Session> session, posix::ProgramFacts facts,
                           std::unique_ptr<posix::EarlyPicture> early);

}  // namespace intro::wayland
