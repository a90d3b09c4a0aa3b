// The program's message box on X11: a modal dialog of its own with the prompt, one
// OK button and the title, centred on the monitor the splash uses.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>

#include "backends/x11/display.h"

namespace intro::x11 {

// Shows the box and returns when it is dismissed: Return, Enter, Escape or Space,
// a click on OK, or the manager's close button. Events for other windows go to
// others meanwhile, so the splash still repaints; no timer runs. False, at once,
// when the server refused to make or show the box.
bool ShowMessageBox(Connection& connection, const std::string& prompt, const std::string& title,
                    const std::function<void(const XEvent&)>& others);

}  // namespace intro::x11
