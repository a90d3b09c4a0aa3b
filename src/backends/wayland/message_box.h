// The program's message box on Wayland: a dialog of its own with the prompt, the
// title and one OK button, drawn with Pango and Cairo, which are loaded only when
// a box is shown.
#pragma once

#include <string>

struct wl_display;

namespace intro::wayland {

// Shows the box on display and returns when it is dismissed: OK clicked, Enter,
// keypad Enter, Escape or Space, or the compositor's close. Its objects live on an
// event queue of their own, so the splash's are not dispatched meanwhile. False, at
// once, when no box can be shown (no dialog or shared-memory support, no text
// library, a compositor that does not answer within a few seconds), and when the
// connection breaks before the user dismissed it: the caller writes the report on
// standard error then.
bool ShowMessageBox(wl_display* display, const std::string& prompt, const std::string& title);

}  // namespace intro::wayland
