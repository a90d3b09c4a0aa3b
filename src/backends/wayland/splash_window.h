// The splash on Wayland: a layer surface on the overlay layer where the compositor
// offers the layer shell (it centres it on its output, keeps it above everything,
// never gives it the keyboard and lists it in no taskbar); else a plain xdg_toplevel,
// which the compositor places and stacks as it likes. Its pixels are drawn by the
// program at the output's scale into shared-memory buffers: the picture (scaled where
// the scale asks it), the grey where it does not reach, the see-through colour made
// clear, all times the opacity level; the compositor blends them over the screen.
// Only the part of the window its output shows is drawn: a window larger than the
// output is a surface of the output's size showing the window's middle, so no buffer
// and no tick's work is ever larger than the output.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "backends/wayland/session.h"
#include "backends/wayland/shm_buffer.h"
#include "backends/wayland/surface_scale.h"
#include "pixels/shown_picture.h"
#include "platform/platform.h"

struct zwlr_layer_surface_v1;
struct xdg_surface;
struct xdg_toplevel;
struct wp_viewport;
struct wp_fractional_scale_v1;

namespace intro::wayland {

// The grey the picture leaves uncovered, as on X11.
inline constexpr std::uint32_t kSplashBackground = 0xC0C0C0;

class SplashWindow {
 public:
  explicit SplashWindow(std::shared_ptr<Session> session);
  ~SplashWindow();
  SplashWindow(const SplashWindow&) = delete;
  SplashWindow& operator=(const SplashWindow&) = delete;

  Session& Connection() { return *session_; }
  // The program's pixels are the output's at the start scale (96 dpi x it).
  double StartScale() const { return startScale_; }

  // The window exists from its first need to its destruction, as a Windows window
  // does; the compositor sees it only from Show.
  void Create() { exists_ = true; }
  bool Exists() const { return exists_; }

  void SetPicture(Picture picture);
  // Sizes in the program's pixels.
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  void Resize(std::int32_t width, std::int32_t height);
  void SetOpacity(std::uint8_t level);
  void SetColourKey(std::optional<std::uint32_t> keyRgb);

  // Makes the surface, waits (bounded) for the compositor's first configure, and
  // shows the first frame.
  void Show();
  // What the handlers left to do: a frame that waited for a released buffer, or a
  // new scale. Called after events were handled.
  void HandleEvents();
  void Destroy();

  // The compositor's events (splash_window.cpp).
  void Configured(std::uint32_t serial);
  void Closed();
  void Entered(wl_output* output, bool entered);
  void PreferredScale(std::uint32_t numerator);
  void ScalesChanged();

 private:
  // The shown part of the window at the buffer's scale: its logical size, the
  // buffer's pixels, and where they start in the whole window's.
  struct Layout {
    double scale = 1;
    std::int32_t logicalWidth = 0;
    std::int32_t logicalHeight = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    bool operator==(const Layout&) const = default;
  };
  Layout CurrentLayout() const;
  const Output* ShownOn() const;
  pixels::ShownForm PictureForm(double scale);
  void Draw();
  // Makes the buffer beside the one just drawn (slot drawn) ready for the next frame.
  void ReadyOtherBuffer(std::size_t drawn, const Layout& layout, bool opaque);
  void MakeScaledPart(const Layout& layout, const pixels::ShownForm& form);
  const std::uint32_t* ShownRow(const Layout& layout, const pixels::ShownForm& form, std::int32_t y,
                                std::vector<std::uint32_t>& row) const;
  std::uint32_t BackgroundPixel() const;
  double Scale() const;
  void SetSurfaceSize(std::int32_t logicalWidth, std::int32_t logicalHeight);

  std::shared_ptr<Session> session_;
  double startScale_;
  bool exists_ = false;
  std::int32_t width_;
  std::int32_t height_;
  Picture picture_;
  std::optional<std::uint32_t> key_;
  bool keyCleared_ = false;  // the key's pixels made clear in picture_ itself
  std::uint8_t level_ = 255;
  bool faded_ = false;  // a level below opaque has been set: a fade is under way

  wl_surface* surface_ = nullptr;
  zwlr_layer_surface_v1* layer_ = nullptr;
  xdg_surface* xdgSurface_ = nullptr;
  xdg_toplevel* toplevel_ = nullptr;
  wp_viewport* viewport_ = nullptr;
  wp_fractional_scale_v1* fractional_ = nullptr;
  bool configured_ = false;
  std::vector<wl_output*> entered_;
  std::optional<double> preferred_;

  std::array<std::unique_ptr<ShmBuffer>, 2> buffers_;
  // A scaled picture's shown part at full opacity, premultiplied: made once, again
  // when the picture, key, size or scale change. A picture shown at its own pixels is
  // drawn from them, a row at a time, with no copy of its own.
  std::vector<std::uint32_t> scaledPart_;
  bool scaledValid_ = false;
  Layout scaledLayout_;
  std::int32_t sizeWidth_ = 0;  // the logical size last given to the compositor
  std::int32_t sizeHeight_ = 0;
  bool waiting_ = false;  // a frame is due and both buffers are with the compositor
  bool drawn_ = false;    // a frame is on the surface
  Layout drawnLayout_;    // of the frame on the surface
};

}  // namespace intro::wayland
