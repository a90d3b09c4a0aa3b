// The text library the Wayland message box draws with: Pango over Cairo. It pulls in
// dozens of shared libraries (GLib, HarfBuzz, fontconfig, FreeType, pixman...), whose
// loading and relocation would cost every start of the program, which only needs them
// for a report. So nothing links them: they are loaded when a box is first shown, and
// their functions are looked up by name. Their headers give the functions' types only.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

namespace intro::wayland {

// The functions the box uses, each of the type its library's header declares.
#define INTRO_TEXT_LIBRARY_FUNCTIONS(F)   \
  F(cairo_create)                         \
  F(cairo_destroy)                        \
  F(cairo_font_options_create)            \
  F(cairo_font_options_destroy)           \
  F(cairo_font_options_set_hint_metrics)  \
  F(cairo_image_surface_create_for_data)  \
  F(cairo_move_to)                        \
  F(cairo_paint)                          \
  F(cairo_rectangle)                      \
  F(cairo_scale)                          \
  F(cairo_set_line_width)                 \
  F(cairo_set_source_rgb)                 \
  F(cairo_status)                         \
  F(cairo_stroke)                         \
  F(cairo_surface_destroy)                \
  F(cairo_surface_flush)                  \
  F(g_object_unref)                       \
  F(pango_cairo_context_set_font_options) \
  F(pango_cairo_context_set_resolution)   \
  F(pango_cairo_font_map_get_default)     \
  F(pango_cairo_show_layout)              \
  F(pango_cairo_update_context)           \
  F(pango_font_description_free)          \
  F(pango_font_description_from_string)   \
  F(pango_font_map_create_context)        \
  F(pango_layout_context_changed)         \
  F(pango_layout_get_pixel_size)          \
  F(pango_layout_new)                     \
  F(pango_layout_set_font_description)    \
  F(pango_layout_set_text)

struct TextLibrary {
#define INTRO_TEXT_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;
  INTRO_TEXT_LIBRARY_FUNCTIONS(INTRO_TEXT_LIBRARY_MEMBER)
#undef INTRO_TEXT_LIBRARY_MEMBER
};

// The library, loaded on the first call and kept for the rest of the program; null
// when one of its files or functions is missing (the box cannot show then).
const TextLibrary* LoadTextLibrary();

}  // namespace intro::wayland
