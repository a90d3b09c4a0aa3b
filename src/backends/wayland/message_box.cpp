// Until the Wayland message box is drawn, none is shown: the runtime then puts its
// text on standard error, as where there is no display.
#include "backends/wayland/message_box.h"

namespace intro::wayland {

bool ShowMessageBox(wl_display*, const std::string&, const std::string&) { return false; }

}  // namespace intro::wayland
