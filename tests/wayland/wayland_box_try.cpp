// Shows the Linux program's Wayland message box on the compositor WAYLAND_DISPLAY
// names, for a person or an outside test to look at and dismiss:
//   wayland_box_try PROMPT [TITLE]
// Prints "dismissed" (status 0) once it is, "not shown" (status 1) when the box
// could not be shown, and status 2 without a compositor. It also holds a registry on
// the default queue, as the splash holds its objects there: the box must leave its
// events queued and undispatched (status 3 if it did not), and they must still come.
#include <wayland-client.h>

#include <cstdio>
#include <string>

#include "backends/wayland/message_box.h"

namespace {

constexpr int kDismissed = 0;
constexpr int kNotShown = 1;
constexpr int kNoCompositor = 2;
constexpr int kDefaultQueueTouched = 3;

void CountGlobal(void* data, wl_registry*, std::uint32_t, const char*, std::uint32_t) { ++*static_cast<int*>(data); }
void IgnoreRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kCounter = {.global = &CountGlobal, .global_remove = &IgnoreRemove};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: wayland_box_try PROMPT [TITLE]\n");
    return kNotShown;
  }
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "wayland_box_try: no compositor\n");
    return kNoCompositor;
  }
  int defaultQueueGlobals = 0;
  wl_registry* splashLike = wl_display_get_registry(display);
  wl_registry_add_listener(splashLike, &kCounter, &defaultQueueGlobals);
  const bool shown = intro::wayland::ShowMessageBox(display, argv[1], argc > 2 ? argv[2] : "intro");
  int status = shown ? kDismissed : kNotShown;
  std::printf("%s\n", shown ? "dismissed" : "not shown");
  std::printf("default queue dispatched during the box: %d\n", defaultQueueGlobals);
  if (defaultQueueGlobals != 0) status = kDefaultQueueTouched;
  // Only from a compositor that answers: one that stalls would hold this round trip.
  std::fflush(stdout);
  if (shown && wl_display_roundtrip(display) >= 0) {
    std::printf("default queue dispatched after the box: %d\n", defaultQueueGlobals);
  }
  wl_registry_destroy(splashLike);
  wl_display_disconnect(display);
  return status;
}
