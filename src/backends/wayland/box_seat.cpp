// The box's pointer and keyboard, and the clicks and keys that dismiss it.
#include "backends/wayland/box_seat.h"

#include <linux/input-event-codes.h>

namespace intro::wayland {

namespace {

constexpr std::uint32_t kSeatReleaseVersion = 5;   // wl_seat.release
constexpr std::uint32_t kInputReleaseVersion = 3;  // wl_pointer.release, wl_keyboard.release

std::uint32_t VersionOf(void* proxy) { return wl_proxy_get_version(static_cast<wl_proxy*>(proxy)); }

// Events the box has no use for.
void IgnoreSeatName(void*, wl_seat*, const char*) {}
void IgnoreAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void IgnoreFrame(void*, wl_pointer*) {}
void IgnoreAxisSource(void*, wl_pointer*, std::uint32_t) {}
void IgnoreAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void IgnoreAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void IgnoreRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

}  // namespace

BoxSeat::BoxSeat(wl_seat* seat) : seat_(seat) {
  static const wl_seat_listener listener = {.capabilities = &Capabilities, .name = &IgnoreSeatName};
  wl_seat_add_listener(seat_, &listener, this);
}

BoxSeat::~BoxSeat() {
  ReleasePointer();
  ReleaseKeyboard();
  VersionOf(seat_) >= kSeatReleaseVersion ? wl_seat_release(seat_) : wl_seat_destroy(seat_);
}

void BoxSeat::Watch(wl_surface* surface, const BoxLayout& layout, BoxCursor& cursor) {
  box_ = surface;
  layout_ = &layout;
  cursor_ = &cursor;
}

void BoxSeat::ReleasePointer() {
  if (pointer_ == nullptr) return;
  VersionOf(pointer_) >= kInputReleaseVersion ? wl_pointer_release(pointer_) : wl_pointer_destroy(pointer_);
  pointer_ = nullptr;
  pointerOnBox_ = false;
}

void BoxSeat::ReleaseKeyboard() {
  if (keyboard_ == nullptr) return;
  VersionOf(keyboard_) >= kInputReleaseVersion ? wl_keyboard_release(keyboard_) : wl_keyboard_destroy(keyboard_);
  keyboard_ = nullptr;
  keyboardOnBox_ = false;
}

void BoxSeat::Capabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
  // A seat gains and loses its devices as they are plugged in and out (a virtual
  // keyboard's whole life may be one key).
  BoxSeat& s = *static_cast<BoxSeat*>(data);
  const bool hasPointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
  const bool hasKeyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (hasPointer && s.pointer_ == nullptr) {
    s.pointer_ = wl_seat_get_pointer(seat);
    static const wl_pointer_listener listener = {.enter = &PointerEnter,
                                                 .leave = &PointerLeave,
                                                 .motion = &PointerMotion,
                                                 .button = &PointerButton,
                                                 .axis = &IgnoreAxis,
                                                 .frame = &IgnoreFrame,
                                                 .axis_source = &IgnoreAxisSource,
                                                 .axis_stop = &IgnoreAxisStop,
                                                 .axis_discrete = &IgnoreAxisDiscrete,
                                                 .axis_value120 = nullptr};  // version 8: not sent
    wl_pointer_add_listener(s.pointer_, &listener, &s);
  } else if (!hasPointer) {
    s.ReleasePointer();
  }
  if (hasKeyboard && s.keyboard_ == nullptr) {
    s.keyboard_ = wl_seat_get_keyboard(seat);
    static const wl_keyboard_listener listener = {.keymap = &Keymap,
                                                  .enter = &KeyboardEnter,
                                                  .leave = &KeyboardLeave,
                                                  .key = &Key,
                                                  .modifiers = &Modifiers,
                                                  .repeat_info = &IgnoreRepeatInfo};
    wl_keyboard_add_listener(s.keyboard_, &listener, &s);
  } else if (!hasKeyboard) {
    s.ReleaseKeyboard();
  }
}

void BoxSeat::PointerEnter(void* data, wl_pointer* pointer, std::uint32_t serial, wl_surface* surface, wl_fixed_t x,
                           wl_fixed_t y) {
  BoxSeat& s = *static_cast<BoxSeat*>(data);
  s.pointerOnBox_ = surface != nullptr && surface == s.box_;
  if (s.pointerOnBox_) s.cursor_->Show(pointer, serial);
  s.pointerX_ = wl_fixed_to_double(x);
  s.pointerY_ = wl_fixed_to_double(y);
}

void BoxSeat::PointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
  static_cast<BoxSeat*>(data)->pointerOnBox_ = false;
}

void BoxSeat::PointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
  BoxSeat& s = *static_cast<BoxSeat*>(data);
  s.pointerX_ = wl_fixed_to_double(x);
  s.pointerY_ = wl_fixed_to_double(y);
}

void BoxSeat::PointerButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
                            std::uint32_t state) {
  // A click is its release on OK, as on the X11 box.
  BoxSeat& s = *static_cast<BoxSeat*>(data);
  if (s.pointerOnBox_ && s.layout_ != nullptr && button == BTN_LEFT && state == WL_POINTER_BUTTON_STATE_RELEASED &&
      OnButton(*s.layout_, s.pointerX_, s.pointerY_)) {
    s.dismissed_ = true;
  }
}

void BoxSeat::Keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
  static_cast<BoxSeat*>(data)->keys_.TakeKeymap(format, fd, size);
}

void BoxSeat::KeyboardEnter(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) {
  // Keys held as the box takes the focus were pressed for another window: only
  // those pressed from now on count.
  BoxSeat& s = *static_cast<BoxSeat*>(data);
  s.keyboardOnBox_ = surface != nullptr && surface == s.box_;
}

void BoxSeat::KeyboardLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
  static_cast<BoxSeat*>(data)->keyboardOnBox_ = false;
}

void BoxSeat::Key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
  BoxSeat& s = *static_cast<BoxSeat*>(data);
  if (s.keyboardOnBox_ && state == WL_KEYBOARD_KEY_STATE_PRESSED && s.keys_.Dismisses(key)) s.dismissed_ = true;
}

void BoxSeat::Modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                        std::uint32_t locked, std::uint32_t group) {
  static_cast<BoxSeat*>(data)->keys_.TakeModifiers(depressed, latched, locked, group);
}

}  // namespace intro::wayland
