// The box's text through Pango and its face through Cairo, both loaded at run time.
#include "backends/wayland/box_text.h"

#include <string>

namespace intro::wayland {

namespace {

// The desktop's usual dialog font, whichever face fontconfig gives for it.
const char* const kFontName = "Sans 10";
// Points are at the resolution pictures are made for: a logical pixel is 1/96 inch.
constexpr double kLogicalDpi = 96.0;
constexpr std::string_view kOk = "OK";
constexpr std::string_view kLineSample = "Ag";  // a line's height is the font's, whatever the text
// Colours as Cairo takes them, 0..1: the box's background, its text and its button's frame.
constexpr double kFace = 0xF0 / 255.0;
constexpr double kInk = 0.0;
// A frame one logical pixel wide, drawn along the middle of the pixels it covers, so
// at an integer scale it fills whole pixels instead of blurring over two.
constexpr double kFrameWidth = 1.0;
constexpr double kHalfPixel = 0.5;

}  // namespace

BoxText::BoxText(const TextLibrary& library) : library_(library) {
  context_ = library_.pango_font_map_create_context(library_.pango_cairo_font_map_get_default());
  if (context_ == nullptr) return;
  library_.pango_cairo_context_set_resolution(context_, kLogicalDpi);
  // Widths measured unhinted scale with the output: the box laid out once in logical
  // pixels holds its text at every scale it is then drawn at.
  cairo_font_options_t* options = library_.cairo_font_options_create();
  library_.cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  library_.pango_cairo_context_set_font_options(context_, options);
  library_.cairo_font_options_destroy(options);
  font_ = library_.pango_font_description_from_string(kFontName);
  layout_ = library_.pango_layout_new(context_);
  if (layout_ != nullptr) library_.pango_layout_set_font_description(layout_, font_);
}

BoxText::~BoxText() {
  if (layout_ != nullptr) library_.g_object_unref(layout_);
  if (font_ != nullptr) library_.pango_font_description_free(font_);
  if (context_ != nullptr) library_.g_object_unref(context_);
}

void BoxText::SetText(std::string_view text) {
  library_.pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
}

int BoxText::LineHeight() {
  SetText(kLineSample);
  int width = 0;
  int height = 0;
  library_.pango_layout_get_pixel_size(layout_, &width, &height);
  return height;
}

int BoxText::Width(std::string_view text) {
  SetText(text);
  int width = 0;
  int height = 0;
  library_.pango_layout_get_pixel_size(layout_, &width, &height);
  return width;
}

bool BoxText::Paint(const BoxLayout& layout, int scale, std::uint8_t* pixels, int stride) {
  const TextLibrary& l = library_;
  cairo_surface_t* surface = l.cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, layout.width * scale,
                                                                   layout.height * scale, stride);
  cairo_t* cr = l.cairo_create(surface);
  const bool made = l.cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  if (made) {
    // Drawn in logical pixels; Cairo and Pango make the scale's pixels of it, glyphs
    // rasterised at that size, not enlarged.
    l.cairo_scale(cr, scale, scale);
    l.cairo_set_source_rgb(cr, kFace, kFace, kFace);
    l.cairo_paint(cr);
    l.cairo_set_source_rgb(cr, kInk, kInk, kInk);
    const BoxRect& b = layout.button;
    l.cairo_set_line_width(cr, kFrameWidth);
    l.cairo_rectangle(cr, b.x + kHalfPixel, b.y + kHalfPixel, b.width - kFrameWidth, b.height - kFrameWidth);
    l.cairo_stroke(cr);

    l.pango_cairo_update_context(cr, context_);
    l.pango_layout_context_changed(layout_);
    int y = layout.text.y;
    for (const std::string& line : layout.lines) {
      SetText(line);
      l.cairo_move_to(cr, layout.text.x, y);
      l.pango_cairo_show_layout(cr, layout_);
      y += layout.lineHeight;
    }
    int okWidth = 0;
    int okHeight = 0;
    SetText(kOk);
    l.pango_layout_get_pixel_size(layout_, &okWidth, &okHeight);
    l.cairo_move_to(cr, b.x + (b.width - okWidth) / 2, b.y + (b.height - okHeight) / 2);
    l.pango_cairo_show_layout(cr, layout_);
  }
  const bool drawn = made && l.cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  l.cairo_destroy(cr);
  l.cairo_surface_flush(surface);
  l.cairo_surface_destroy(surface);
  return drawn;
}

}  // namespace intro::wayland
