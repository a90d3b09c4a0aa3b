// The keys that dismiss the message box, told from its keyboard's events. A key's
// code means what the keyboard's keymap says it means: an ordinary keyboard's map
// has the evdev layout, where Escape and Enter sit at the same codes under every
// language, but a virtual or on-screen keyboard brings a map of its own, whose codes
// are anything. So the map is read with libxkbcommon, loaded when a box is shown
// (every Wayland desktop has it); without it, or without a map, the codes are taken
// as evdev's.
#pragma once

#include <cstdint>

struct xkb_keymap;
struct xkb_state;

namespace intro::wayland {

class BoxKeys {
 public:
  BoxKeys() = default;
  ~BoxKeys();
  BoxKeys(const BoxKeys&) = delete;
  BoxKeys& operator=(const BoxKeys&) = delete;

  // The keyboard's keymap as wl_keyboard.keymap gives it; takes fd and closes it.
  void TakeKeymap(std::uint32_t format, int fd, std::uint32_t size);
  // The modifiers and layout the keyboard has now, as wl_keyboard.modifiers gives them.
  void TakeModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group);
  // Whether the key of wl_keyboard.key is Enter, keypad Enter, Escape or Space.
  bool Dismisses(std::uint32_t key) const;

 private:
  void Forget();

  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
};

}  // namespace intro::wayland
