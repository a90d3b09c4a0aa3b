// The program's message box on Wayland: a dialog window of its own with the prompt,
// the title and an OK button, on its own event queue beside the splash's.
#pragma once

#include <string>

struct wl_display;

namespace intro::wayland {

// Shows the box on display and returns once it is dismissed; false, at once, where
// it cannot be shown, for the caller to say its text elsewhere.
bool ShowMessageBox(wl_display* display, const std::string& prompt, const std::string& title);

}  // namespace intro::wayland
