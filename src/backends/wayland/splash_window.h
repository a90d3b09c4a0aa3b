// The splash on Wayland: a layer surface on the overlay layer where the compositor
// offers the layer shell (it centres it on its output, keeps it above everything,
// never gives it the keyboard and lists it in no taskbar); else a plain xdg_toplevel,
// which the compositor places and stacks as it likes. Its pixels are drawn by the
// program at the output's scale into shared-memory buffers: the picture (scaled where
// the scale asks it), the grey where it does not reach, the see-through colour made
// clear, all times the opacity level; the compositor blends them over the screen.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "backends/wayland/session.h"
#include "backends/wayland/shm_buffer.h"
#include "backends/wayland/surface_scale.h"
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
  void Draw();
  void MakeFrame(std::int32_t width, std::int32_t height, double scale);
  bool FrameIsPicture(std::int32_t width, std::int32_t height, double scale) const;
  double Scale() const;
  void SetSurfaceSize();

  std::shared_ptr<Session> session_;
  double startScale_;
  bool exists_ = false;
  std::int32_t width_;
  std::int32_t height_;
  Picture picture_;
  std::optional<std::uint32_t> key_;
  bool keyCleared_ = false;  // the key's pixels made clear in picture_ itself
  std::uint8_t level_ = 255;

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
  // The frame at full opacity, premultiplied, buffer-sized: made where it is not the
  // picture's own pixels, again when the picture, key, size or scale change.
  std::vector<std::uint32_t> frame_;
  bool frameValid_ = false;
  std::int32_t frameWidth_ = 0;
  std::int32_t frameHeight_ = 0;
  double frameScale_ = 0;
  bool frameOpaque_ = true;
  bool waiting_ = false;  // a frame is due and both buffers are with the compositor
  bool drawn_ = false;    // a frame is on the surface
  double drawnScale_ = 0;
};

}  // namespace intro::wayland
