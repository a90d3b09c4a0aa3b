// The box's keys through the keyboard's keymap, libxkbcommon loaded at run time.
#include "backends/wayland/box_keys.h"

#include <dlfcn.h>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <type_traits>

namespace intro::wayland {

namespace {

// The library's file by its ABI name (Debian's libxkbcommon0).
const char* const kKeymapLibraryFile = "libxkbcommon.so.0";
// An evdev code is the keymap's code less this, as the protocol's keymaps have it.
constexpr std::uint32_t kEvdevOffset = 8;

// Those of the program's X11 box, as evdev codes and as symbols of a keymap.
constexpr std::uint32_t kDismissCodes[] = {KEY_ENTER, KEY_KPENTER, KEY_ESC, KEY_SPACE};
constexpr xkb_keysym_t kDismissSymbols[] = {XKB_KEY_Return, XKB_KEY_KP_Enter, XKB_KEY_Escape, XKB_KEY_space};

struct KeymapLibrary {
  decltype(&xkb_context_new) context_new = nullptr;
  decltype(&xkb_context_unref) context_unref = nullptr;
  decltype(&xkb_context_set_log_level) context_set_log_level = nullptr;
  decltype(&xkb_keymap_new_from_buffer) keymap_new_from_buffer = nullptr;
  decltype(&xkb_keymap_unref) keymap_unref = nullptr;
  decltype(&xkb_state_new) state_new = nullptr;
  decltype(&xkb_state_unref) state_unref = nullptr;
  decltype(&xkb_state_update_mask) state_update_mask = nullptr;
  decltype(&xkb_state_key_get_one_sym) state_key_get_one_sym = nullptr;
};

// Loaded on the first keymap and kept, as the text library is; null when missing.
const KeymapLibrary* LoadKeymapLibrary() {
  static const std::unique_ptr<KeymapLibrary> loaded = []() -> std::unique_ptr<KeymapLibrary> {
    void* file = dlopen(kKeymapLibraryFile, RTLD_NOW | RTLD_LOCAL);
    if (file == nullptr) return nullptr;
    auto l = std::make_unique<KeymapLibrary>();
    bool found = true;
    const auto lookUp = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(file, name));
      found = found && function != nullptr;
    };
    lookUp(l->context_new, "xkb_context_new");
    lookUp(l->context_unref, "xkb_context_unref");
    lookUp(l->context_set_log_level, "xkb_context_set_log_level");
    lookUp(l->keymap_new_from_buffer, "xkb_keymap_new_from_buffer");
    lookUp(l->keymap_unref, "xkb_keymap_unref");
    lookUp(l->state_new, "xkb_state_new");
    lookUp(l->state_unref, "xkb_state_unref");
    lookUp(l->state_update_mask, "xkb_state_update_mask");
    lookUp(l->state_key_get_one_sym, "xkb_state_key_get_one_sym");
    return found ? std::move(l) : nullptr;
  }();
  return loaded.get();
}

}  // namespace

BoxKeys::~BoxKeys() { Forget(); }

void BoxKeys::Forget() {
  if (const KeymapLibrary* l = LoadKeymapLibrary()) {
    if (state_ != nullptr) l->state_unref(state_);
    if (keymap_ != nullptr) l->keymap_unref(keymap_);
  }
  state_ = nullptr;
  keymap_ = nullptr;
}

void BoxKeys::TakeKeymap(std::uint32_t format, int fd, std::uint32_t size) {
  Forget();  // a new keyboard's map replaces the old one's
  const KeymapLibrary* l = format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0 ? LoadKeymapLibrary() : nullptr;
  if (l != nullptr) {
    // The compositor's copy: mapped privately, as the protocol asks of readers.
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (text != MAP_FAILED) {
      xkb_context* context = l->context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
      if (context != nullptr) {
        // A map it cannot read leaves the evdev codes, and its complaints off the
        // program's standard error, which carries the program's own reports.
        l->context_set_log_level(context, XKB_LOG_LEVEL_CRITICAL);
        // The text ends in a NUL, which a map's length does not count.
        const char* chars = static_cast<const char*>(text);
        const std::size_t length = std::find(chars, chars + size, '\0') - chars;
        keymap_ =
            l->keymap_new_from_buffer(context, chars, length, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (keymap_ != nullptr) state_ = l->state_new(keymap_);
        // The map keeps the context as long as it needs it.
        l->context_unref(context);
      }
      munmap(text, size);
    }
  }
  close(fd);
}

void BoxKeys::TakeModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
  if (state_ != nullptr) LoadKeymapLibrary()->state_update_mask(state_, depressed, latched, locked, 0, 0, group);
}

bool BoxKeys::Dismisses(std::uint32_t key) const {
  if (state_ == nullptr)
    return std::find(std::begin(kDismissCodes), std::end(kDismissCodes), key) != std::end(kDismissCodes);
  const xkb_keysym_t symbol = LoadKeymapLibrary()->state_key_get_one_sym(state_, key + kEvdevOffset);
  return std::find(std::begin(kDismissSymbols), std::end(kDismissSymbols), symbol) != std::end(kDismissSymbols);
}

}  // namespace intro::wayland
