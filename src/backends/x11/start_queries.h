// What the program asks the X server once it is connected: its atoms, whether it
// can shape windows, who owns the desktop's settings, and its monitors. Asked through
// the connection's XCB side, which sends a request and waits for its answer later:
// every question goes out before the first answer is waited for, so the whole start
// costs two round trips to the server, where one question at a time cost eight. The
// first flight is sent by whoever opened the connection, the moment it is open; its
// answers are waited for where the waits on the display have their limit.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <string>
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

// The first flight, sent and not yet answered: the atoms and the Shape extension,
// with RandR's opcode asked beside them.
struct FirstFlight {
  std::vector<unsigned> atoms;  // the request of each name, in their order
  unsigned shape = 0;
};

// Sends the first flight: interns names (creating those the server does not know
// yet) and asks for Shape and RandR. Waits for no answer.
FirstFlight SendFirstFlight(::Display* display, const std::vector<std::string>& names);

// The second flight, sent and not yet answered, beside what the first one's answers said.
struct SecondFlight {
  std::vector<Atom> atoms;  // one for each name asked for, in their order
  bool hasShape = false;
  unsigned owner = 0;    // the settings selection's owner
  unsigned version = 0;  // RandR's version and monitors; 0 where the server has no RandR
  unsigned monitors = 0;
};

// Reads the first flight's answers and sends the second: the owner of the selection
// the name at settingsSelection names, RandR's version and monitors. Waits for no
// answer of the second.
SecondFlight SendSecondFlight(::Display* display, Window root, const FirstFlight& sent, std::size_t settingsSelection);

// Reads the second flight's answers: the start's facts.
StartFacts ReadSecondFlight(::Display* display, SecondFlight sent);

}  // namespace intro::x11
