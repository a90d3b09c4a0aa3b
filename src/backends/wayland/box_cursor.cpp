// The box's pointer image through libwayland-cursor, loaded at run time.
#include "backends/wayland/box_cursor.h"

#include <dlfcn.h>
#include <wayland-cursor.h>

#include <cstdlib>
#include <memory>
#include <type_traits>

namespace intro::wayland {

namespace {

// The library's file by its ABI name (Debian's libwayland-cursor0).
const char* const kCursorLibraryFile = "libwayland-cursor.so.0";
// What toolkits take when the environment names no theme or size.
constexpr int kDefaultSize = 24;
constexpr int kDecimal = 10;
// The arrow's names: the freedesktop one, then the X11 cursor font's, which older
// themes have alone.
const char* const kArrowNames[] = {"default", "left_ptr"};
constexpr std::uint32_t kBufferScaleVersion = 3;

struct CursorLibrary {
  decltype(&wl_cursor_theme_load) theme_load = nullptr;
  decltype(&wl_cursor_theme_destroy) theme_destroy = nullptr;
  decltype(&wl_cursor_theme_get_cursor) theme_get_cursor = nullptr;
  decltype(&wl_cursor_image_get_buffer) image_get_buffer = nullptr;
};

// Loaded on the first box and kept; null when missing.
const CursorLibrary* LoadCursorLibrary() {
  static const std::unique_ptr<CursorLibrary> loaded = []() -> std::unique_ptr<CursorLibrary> {
    void* file = dlopen(kCursorLibraryFile, RTLD_NOW | RTLD_LOCAL);
    if (file == nullptr) return nullptr;
    auto l = std::make_unique<CursorLibrary>();
    bool found = true;
    const auto lookUp = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(file, name));
      found = found && function != nullptr;
    };
    lookUp(l->theme_load, "wl_cursor_theme_load");
    lookUp(l->theme_destroy, "wl_cursor_theme_destroy");
    lookUp(l->theme_get_cursor, "wl_cursor_theme_get_cursor");
    lookUp(l->image_get_buffer, "wl_cursor_image_get_buffer");
    return found ? std::move(l) : nullptr;
  }();
  return loaded.get();
}

// The theme's size for one logical pixel: XCURSOR_SIZE where it names one.
int ThemeSize() {
  const char* size = std::getenv("XCURSOR_SIZE");
  if (size == nullptr) return kDefaultSize;
  const long parsed = std::strtol(size, nullptr, kDecimal);
  return parsed > 0 && parsed < kDefaultSize * kDefaultSize ? static_cast<int>(parsed) : kDefaultSize;
}

}  // namespace

BoxCursor::BoxCursor(wl_compositor* compositor, wl_shm* shm, int scale) : scale_(scale) {
  const CursorLibrary* l = LoadCursorLibrary();
  if (l == nullptr) return;
  // The theme's images at the scale's size, so the arrow is as crisp as the box.
  theme_ = l->theme_load(std::getenv("XCURSOR_THEME"), ThemeSize() * scale_, shm);
  if (theme_ == nullptr) return;
  for (const char* name : kArrowNames) {
    const wl_cursor* cursor = l->theme_get_cursor(theme_, name);
    if (cursor != nullptr && cursor->image_count > 0) {
      image_ = cursor->images[0];
      break;
    }
  }
  if (image_ != nullptr) surface_ = wl_compositor_create_surface(compositor);
}

BoxCursor::~BoxCursor() {
  if (surface_ != nullptr) wl_surface_destroy(surface_);
  // The theme's buffers go with it.
  if (theme_ != nullptr) LoadCursorLibrary()->theme_destroy(theme_);
}

void BoxCursor::Show(wl_pointer* pointer, std::uint32_t serial) {
  if (surface_ == nullptr) return;
  wl_buffer* buffer = LoadCursorLibrary()->image_get_buffer(image_);
  if (buffer == nullptr) return;
  // An image of the scale's size shows at it; one the theme only has in another size
  // (not a whole number of logical pixels) at scale 1, larger but never refused.
  const auto width = static_cast<std::int32_t>(image_->width);
  const auto height = static_cast<std::int32_t>(image_->height);
  const bool scalable = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >= kBufferScaleVersion;
  const std::int32_t scale = scalable && width % scale_ == 0 && height % scale_ == 0 ? scale_ : 1;
  // The hot spot is in the surface's logical pixels, the image in the buffer's.
  wl_pointer_set_cursor(pointer, serial, surface_, static_cast<std::int32_t>(image_->hotspot_x) / scale,
                        static_cast<std::int32_t>(image_->hotspot_y) / scale);
  if (scalable) wl_surface_set_buffer_scale(surface_, scale);
  wl_surface_attach(surface_, buffer, 0, 0);
  wl_surface_damage(surface_, 0, 0, width / scale, height / scale);
  wl_surface_commit(surface_);
}

}  // namespace intro::wayland
