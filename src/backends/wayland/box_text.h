// The message box's face drawn with the text library: its text measured in the
// box's logical pixels, and the box painted at an output's scale into 32-bit
// premultiplied ARGB memory (a wl_shm buffer's), crisp at that scale.
#pragma once

#include <cstdint>
#include <string_view>

#include "backends/wayland/box_layout.h"
#include "backends/wayland/text_library.h"

namespace intro::wayland {

class BoxText {
 public:
  explicit BoxText(const TextLibrary& library);
  ~BoxText();
  BoxText(const BoxText&) = delete;
  BoxText& operator=(const BoxText&) = delete;

  // False when the library could not make its font context.
  bool Ready() const { return layout_ != nullptr; }
  // The height of a line of the box's font, and the width of text in it.
  int LineHeight();
  int Width(std::string_view text);
  // Paints layout into pixels, layout's size times scale with rows stride bytes
  // apart; false when the library refused.
  bool Paint(const BoxLayout& layout, int scale, std::uint8_t* pixels, int stride);

 private:
  void SetText(std::string_view text);

  const TextLibrary& library_;
  PangoContext* context_ = nullptr;
  PangoFontDescription* font_ = nullptr;
  PangoLayout* layout_ = nullptr;
};

}  // namespace intro::wayland
