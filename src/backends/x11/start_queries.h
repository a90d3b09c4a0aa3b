// What the program asks the X server once it is connected: its atoms, whether it
// can shape windows, who owns the desktop's settings, and its monitors. Asked through
// the connection's XCB side, which sends a request and waits for its answer later:
// every question goes out before the first answer is waited for, so the whole start
// costs two round trips to the server, where one question at a time cost eight.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <vector>

#include "pixels/screen.h"

namespace intro::x11 {

struct StartFacts {
  std::vector<Atom> atoms;      // one for each name asked for, in their order
  Window settingsOwner = None;  // the owner of the selection the atom at settingsSelection names
  bool hasShape = false;        // the server has the Shape extension
  // The monitors RandR 1.5 or later reports; none on a server without it.
  std::vector<pixels::MonitorRect> monitors;
};

// Interns names (creating those the server does not know yet) and asks the rest.
StartFacts AskStartFacts(::Display* display, Window root, const std::vector<const char*>& names,
                         std::size_t settingsSelection);

}  // namespace intro::x11
