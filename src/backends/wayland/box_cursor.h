// The pointer's image over the message box: the desktop's arrow from its cursor
// theme (XCURSOR_THEME and XCURSOR_SIZE, as every Wayland program reads them) at the
// box's scale. A surface that sets none leaves the compositor's last image, a resize
// arrow say, over it. The theme comes through libwayland-cursor, loaded when a box is
// shown like the text library; without it the compositor's image stays.
#pragma once

#include <wayland-client.h>

#include <cstdint>

struct wl_cursor_theme;
struct wl_cursor_image;

namespace intro::wayland {

class BoxCursor {
 public:
  // The arrow at scale, its buffers from shm and its surface from compositor.
  BoxCursor(wl_compositor* compositor, wl_shm* shm, int scale);
  ~BoxCursor();
  BoxCursor(const BoxCursor&) = delete;
  BoxCursor& operator=(const BoxCursor&) = delete;

  // Shows the arrow for pointer, which entered the box with serial.
  void Show(wl_pointer* pointer, std::uint32_t serial);

 private:
  wl_cursor_theme* theme_ = nullptr;
  wl_cursor_image* image_ = nullptr;
  wl_surface* surface_ = nullptr;
  int scale_;
};

}  // namespace intro::wayland
