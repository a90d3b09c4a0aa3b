// Clicks the left button at a point of a wlroots compositor's layout through a
// virtual pointer, for tests on a headless compositor that has no pointer of its own:
//   wayland_pointer_click X Y WIDTH HEIGHT
// X and Y in the layout's logical pixels, WIDTH and HEIGHT the layout's size. Status
// 0 once the click is sent, 1 on a compositor without virtual pointers, 2 without a
// compositor.
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

constexpr int kSent = 0;
constexpr int kNoVirtualPointer = 1;
constexpr int kNoCompositor = 2;
constexpr int kUsage = 3;
constexpr std::uint32_t kManagerVersion = 1;
// Room for the program under test to take the new device's pointer and its
// position before the next event: the compositor tells each step only to pointers
// that exist by then.
constexpr auto kSettle = std::chrono::milliseconds(300);

zwlr_virtual_pointer_manager_v1* manager = nullptr;

void Global(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, kManagerVersion));
  }
}
void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kListener = {.global = &Global, .global_remove = &GlobalRemove};

std::uint32_t NowMs() {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void Settle(wl_display* display) {
  wl_display_roundtrip(display);
  std::this_thread::sleep_for(kSettle);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: wayland_pointer_click X Y WIDTH HEIGHT\n");
    return kUsage;
  }
  const auto number = [](const char* text) { return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)); };
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return kNoCompositor;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kListener, nullptr);
  wl_display_roundtrip(display);
  if (manager == nullptr) {
    std::fprintf(stderr, "wayland_pointer_click: the compositor has no virtual pointers\n");
    return kNoVirtualPointer;
  }
  zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, nullptr);
  Settle(display);
  zwlr_virtual_pointer_v1_motion_absolute(pointer, NowMs(), number(argv[1]), number(argv[2]), number(argv[3]),
                                          number(argv[4]));
  zwlr_virtual_pointer_v1_frame(pointer);
  Settle(display);
  zwlr_virtual_pointer_v1_button(pointer, NowMs(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
  zwlr_virtual_pointer_v1_frame(pointer);
  zwlr_virtual_pointer_v1_button(pointer, NowMs(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(pointer);
  Settle(display);
  zwlr_virtual_pointer_v1_destroy(pointer);
  zwlr_virtual_pointer_manager_v1_destroy(manager);
  wl_registry_destroy(registry);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return kSent;
}
