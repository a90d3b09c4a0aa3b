// Pango and Cairo loaded with the dynamic loader when a message box is shown.
#include "backends/wayland/text_library.h"

#include <dlfcn.h>

#include <array>
#include <memory>

namespace intro::wayland {

namespace {

// The files by their ABI names (Debian's libpangocairo-1.0-0, libpango-1.0-0,
// libcairo2, libglib2.0-0): the -dev packages' unversioned names are not there on a
// user's machine. Pango over Cairo needs the others, which its file loads as its own
// dependencies; each is opened here too, so that a function is looked up in the file
// that defines it.
constexpr std::array kFiles = {"libpangocairo-1.0.so.0", "libpango-1.0.so.0", "libcairo.so.2", "libgobject-2.0.so.0"};

// Each function from whichever of the files has it; false when one has none.
bool LookUp(TextLibrary& library) {
  std::array<void*, kFiles.size()> handles{};
  for (std::size_t i = 0; i < kFiles.size(); ++i) {
    // Kept loaded for good: GLib's type system, which Pango's objects live in, cannot
    // be unloaded, and the program ends soon after its report anyway.
    handles[i] = dlopen(kFiles[i], RTLD_NOW | RTLD_LOCAL);
    if (handles[i] == nullptr) return false;
  }
  const auto find = [&handles](const char* name) -> void* {
    for (void* handle : handles) {
      if (void* function = dlsym(handle, name)) return function;
    }
    return nullptr;
  };
  bool found = true;
#define INTRO_TEXT_LIBRARY_LOOK_UP(name)                                \
  library.name = reinterpret_cast<decltype(library.name)>(find(#name)); \
  found = found && library.name != nullptr;
  INTRO_TEXT_LIBRARY_FUNCTIONS(INTRO_TEXT_LIBRARY_LOOK_UP)
#undef INTRO_TEXT_LIBRARY_LOOK_UP
  return found;
}

}  // namespace

const TextLibrary* LoadTextLibrary() {
  static const std::unique_ptr<TextLibrary> loaded = [] {
    auto library = std::make_unique<TextLibrary>();
    if (!LookUp(*library)) library.reset();
    return library;
  }();
  return loaded.get();
}

}  // namespace intro::wayland
