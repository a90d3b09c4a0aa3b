// The message box's seat: its pointer and keyboard, made as the seat gains them, and
// what of their events dismisses the box: a click on its OK button, or Enter, keypad
// Enter, Escape or Space while it has the keyboard. Events for the program's other
// surfaces (the splash's) come to the same pointer and keyboard and are passed over.
#pragma once

#include <wayland-client.h>

#include <cstdint>

#include "backends/wayland/box_cursor.h"
#include "backends/wayland/box_keys.h"
#include "backends/wayland/box_layout.h"

namespace intro::wayland {

class BoxSeat {
 public:
  // Takes seat, bound on the box's queue.
  explicit BoxSeat(wl_seat* seat);
  ~BoxSeat();
  BoxSeat(const BoxSeat&) = delete;
  BoxSeat& operator=(const BoxSeat&) = delete;

  // The box's surface, its layout and the pointer's image over it, once it has them;
  // the seat's events count from then on.
  void Watch(wl_surface* surface, const BoxLayout& layout, BoxCursor& cursor);
  bool Dismissed() const { return dismissed_; }

 private:
  void ReleasePointer();
  void ReleaseKeyboard();

  static void Capabilities(void* data, wl_seat* seat, std::uint32_t capabilities);
  static void PointerEnter(void* data, wl_pointer* pointer, std::uint32_t serial, wl_surface* surface, wl_fixed_t x,
                           wl_fixed_t y);
  static void PointerLeave(void* data, wl_pointer* pointer, std::uint32_t serial, wl_surface* surface);
  static void PointerMotion(void* data, wl_pointer* pointer, std::uint32_t time, wl_fixed_t x, wl_fixed_t y);
  static void PointerButton(void* data, wl_pointer* pointer, std::uint32_t serial, std::uint32_t time,
                            std::uint32_t button, std::uint32_t state);
  static void Keymap(void* data, wl_keyboard* keyboard, std::uint32_t format, std::int32_t fd, std::uint32_t size);
  static void KeyboardEnter(void* data, wl_keyboard* keyboard, std::uint32_t serial, wl_surface* surface,
                            wl_array* keys);
  static void KeyboardLeave(void* data, wl_keyboard* keyboard, std::uint32_t serial, wl_surface* surface);
  static void Key(void* data, wl_keyboard* keyboard, std::uint32_t serial, std::uint32_t time, std::uint32_t key,
                  std::uint32_t state);
  static void Modifiers(void* data, wl_keyboard* keyboard, std::uint32_t serial, std::uint32_t depressed,
                        std::uint32_t latched, std::uint32_t locked, std::uint32_t group);

  wl_seat* seat_;
  wl_pointer* pointer_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  wl_surface* box_ = nullptr;
  const BoxLayout* layout_ = nullptr;
  BoxCursor* cursor_ = nullptr;
  bool pointerOnBox_ = false;
  double pointerX_ = 0;
  double pointerY_ = 0;
  bool keyboardOnBox_ = false;
  BoxKeys keys_;
  bool dismissed_ = false;
};

}  // namespace intro::wayland
