// The splash on Wayland (splash_window.h). Its state is set by the program in any
// order before it is shown; Show makes the compositor's objects, and from the first
// configure on every change is drawn into a released buffer and committed at once,
// one frame a change (a fade's level a tick).
#include "backends/wayland/splash_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fractional-scale-v1-client-protocol.h"
#include "pixels/blend.h"
#include "pixels/layered.h"
#include "pixels/screen.h"
#include "pixels/shown_picture.h"
#include "pixels/shown_rows.h"
#include "platform/errors.h"
#include "rules/form_design.h"
#include "rules/hidpi.h"
#include "rules/picture_limits.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace intro::wayland {

// The portable pixel work this backend draws its splash with.
using namespace pixels;

namespace {

constexpr std::uint8_t kOpaque = 255;
constexpr std::uint32_t kColourBits = 0xFFFFFF;
constexpr std::uint32_t kOpaqueAlpha = 0xFF000000;
constexpr std::int64_t kBytesPerPixel = 4;
// The picture is made into the frame in bands of about this many bytes, so a scaled
// picture is never held whole beside the frame.
constexpr std::size_t kBandBytes = std::size_t{4} * 1024 * 1024;
// What the compositor may match the splash by (its rules, its window lists).
const char* const kNamespace = "intro";
const char* const kTitle = "intro";
const char* const kAppId = "intro";
// An exclusive zone of -1: the splash goes where its (absent) anchors put it, the
// middle of the output, whatever room panels keep for themselves.
constexpr std::int32_t kIgnoreExclusiveZones = -1;
// The wl_surface requests that came with later versions of the compositor global.
constexpr std::uint32_t kBufferScaleVersion = 3;
constexpr std::uint32_t kDamageBufferVersion = 4;
constexpr std::int32_t kWholeBuffer = 0x7FFFFFFF;

SplashWindow& Of(void* data) { return *static_cast<SplashWindow*>(data); }

const wl_surface_listener kSurfaceListener = {
    [](void* data, wl_surface*, wl_output* output) { Of(data).Entered(output, true); },
    [](void* data, wl_surface*, wl_output* output) { Of(data).Entered(output, false); },
};

const zwlr_layer_surface_v1_listener kLayerListener = {
    [](void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t, std::uint32_t) {
      // The size is the program's own (set_size); the compositor only confirms it.
      Of(data).Configured(serial);
    },
    [](void* data, zwlr_layer_surface_v1*) { Of(data).Closed(); },
};

const xdg_surface_listener kXdgSurfaceListener = {
    [](void* data, xdg_surface*, std::uint32_t serial) { Of(data).Configured(serial); },
};

const xdg_toplevel_listener kToplevelListener = {
    // A size the compositor suggests is passed over: the splash keeps its picture's
    // size, as its fixed minimum and maximum size tell the compositor.
    [](void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {},
    [](void* data, xdg_toplevel*) { Of(data).Closed(); },
    [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    [](void*, xdg_toplevel*, wl_array*) {},
};

const wp_fractional_scale_v1_listener kFractionalListener = {
    [](void* data, wp_fractional_scale_v1*, std::uint32_t scale) { Of(data).PreferredScale(scale); },
};

}  // namespace

SplashWindow::SplashWindow(std::shared_ptr<Session> session)
    : session_(std::move(session)),
      startScale_(AppliedScale({std::nullopt, {}, session_->OutputScales()})),
      width_(TwipsToSize(kDesignWidthTwips, kDesignDpi * startScale_)),
      height_(TwipsToSize(kDesignHeightTwips, kDesignDpi * startScale_)) {
  session_->OnOutputsChanged([this] { ScalesChanged(); });
}

SplashWindow::~SplashWindow() {
  session_->OnOutputsChanged({});
  Destroy();
}

void SplashWindow::SetPicture(Picture picture) {
  Create();
  picture_ = std::move(picture);
  keyCleared_ = false;
  frameValid_ = false;
  Draw();
}

void SplashWindow::Resize(std::int32_t width, std::int32_t height) {
  Create();
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  frameValid_ = false;
  if (surface_ == nullptr) return;
  SetSurfaceSize();
  Draw();
}

void SplashWindow::SetOpacity(std::uint8_t level) {
  Create();
  if (level == level_) return;
  level_ = level;
  Draw();
}

void SplashWindow::SetColourKey(std::optional<std::uint32_t> keyRgb) {
  Create();
  if (keyRgb == key_) return;
  key_ = keyRgb;
  frameValid_ = false;
  Draw();
}

void SplashWindow::SetSurfaceSize() {
  const auto width = static_cast<std::uint32_t>(LogicalSide(width_, startScale_));
  const auto height = static_cast<std::uint32_t>(LogicalSide(height_, startScale_));
  if (layer_ != nullptr) zwlr_layer_surface_v1_set_size(layer_, width, height);
  if (toplevel_ != nullptr) {
    // A fixed size: a tiling compositor floats a window it cannot resize.
    xdg_toplevel_set_min_size(toplevel_, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    xdg_toplevel_set_max_size(toplevel_, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  }
}

void SplashWindow::Show() {
  Create();
  if (surface_ != nullptr) return;
  Session& s = *session_;
  surface_ = wl_compositor_create_surface(s.compositor);
  wl_surface_add_listener(surface_, &kSurfaceListener, this);
  // A fractional scale is drawn at its own pixels and shown at the logical size
  // through a viewport; without both, the buffer has an output's whole scale.
  if (s.fractionalScale != nullptr && s.viewporter != nullptr) {
    fractional_ = wp_fractional_scale_manager_v1_get_fractional_scale(s.fractionalScale, surface_);
    wp_fractional_scale_v1_add_listener(fractional_, &kFractionalListener, this);
    viewport_ = wp_viewporter_get_viewport(s.viewporter, surface_);
  }
  if (s.layerShell != nullptr) {
    // The overlay layer is above every window, full-screen ones too: the topmost
    // group the program asks for. No anchors: the compositor centres the splash on
    // the output it chooses (the one the user works on). No keyboard: the splash
    // never takes the focus from what the user is doing.
    layer_ = zwlr_layer_shell_v1_get_layer_surface(s.layerShell, surface_, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                                                   kNamespace);
    zwlr_layer_surface_v1_add_listener(layer_, &kLayerListener, this);
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, kIgnoreExclusiveZones);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
  } else if (s.wmBase != nullptr) {
    // The last resort, a plain window: the compositor places and stacks it as it
    // places any window, so it is neither centred nor kept above for sure, and it
    // may take the focus (the README says so).
    xdgSurface_ = xdg_wm_base_get_xdg_surface(s.wmBase, surface_);
    xdg_surface_add_listener(xdgSurface_, &kXdgSurfaceListener, this);
    toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
    xdg_toplevel_add_listener(toplevel_, &kToplevelListener, this);
    xdg_toplevel_set_title(toplevel_, kTitle);
    xdg_toplevel_set_app_id(toplevel_, kAppId);
  } else {
    throw RuntimeError(ErrorKind::NoDisplay, "display", "", "the Wayland compositor offers no way to show a window");
  }
  SetSurfaceSize();
  // The first commit has no buffer: the compositor answers it with the first
  // configure, which must be acknowledged before a buffer is attached.
  wl_surface_commit(surface_);
  s.Flush();
  s.WaitUntil(configured_);
  Draw();
}

void SplashWindow::Configured(std::uint32_t serial) {
  if (layer_ != nullptr) zwlr_layer_surface_v1_ack_configure(layer_, serial);
  if (xdgSurface_ != nullptr) xdg_surface_ack_configure(xdgSurface_, serial);
  configured_ = true;
}

void SplashWindow::Closed() {
  // The compositor will not show the splash again (its output went, or the user
  // closed it): the display cannot go on, so the program ends at once, as it does
  // when the connection goes.
  std::fputs("intro: the Wayland compositor closed the splash\n", stderr);
  std::fflush(stderr);
  std::exit(1);
}

void SplashWindow::Entered(wl_output* output, bool entered) {
  const auto known = std::find(entered_.begin(), entered_.end(), output);
  if (entered && known == entered_.end()) entered_.push_back(output);
  if (!entered && known != entered_.end()) entered_.erase(known);
}

void SplashWindow::PreferredScale(std::uint32_t numerator) { preferred_ = FractionalScale(numerator); }

void SplashWindow::ScalesChanged() {
  // An output that went is no longer one the splash is on.
  std::erase_if(entered_, [this](wl_output* output) { return session_->OutputOf(output) == nullptr; });
}

double SplashWindow::Scale() const {
  ScaleFacts facts{preferred_, {}, session_->OutputScales()};
  for (wl_output* output : entered_) {
    if (const Output* known = session_->OutputOf(output)) facts.entered.push_back(known->scale);
  }
  const double scale = AppliedScale(facts);
  // Without a viewport the buffer can only have a whole scale, and only from the
  // compositor version that takes one.
  if (viewport_ != nullptr) return scale;
  return session_->compositorVersion >= kBufferScaleVersion ? WholeScale(scale) : 1;
}

void SplashWindow::HandleEvents() {
  if (surface_ == nullptr || !configured_) return;
  if (waiting_ || (drawn_ && Scale() != drawnScale_)) Draw();
}

bool SplashWindow::FrameIsPicture(std::int32_t width, std::int32_t height, double scale) const {
  // Without a key, a picture shown at its own pixels that fills the buffer exactly
  // is the frame itself: no copy of it is made.
  if (key_ || picture_.widthPx != width || picture_.heightPx != height) return false;
  const double dpi = kDesignDpi * startScale_;
  return BufferSide(LogicalSide(ShownSide(picture_.Width, dpi), startScale_), scale) == width &&
         BufferSide(LogicalSide(ShownSide(picture_.Height, dpi), startScale_), scale) == height;
}

void SplashWindow::MakeFrame(std::int32_t width, std::int32_t height, double scale) {
  // The picture's sides in the buffer: its logical size (the window's, when the
  // window has the picture's size) at the buffer's scale, so it fills the buffer
  // exactly; a picture that would grow past the largest the program holds is shown
  // at its own pixels (shown_picture.h).
  const double dpi = kDesignDpi * startScale_;
  ShownForm form{picture_.widthPx, picture_.heightPx, false, false};
  if (picture_.widthPx > 0 && picture_.heightPx > 0) {
    const std::int32_t w = BufferSide(LogicalSide(ShownSide(picture_.Width, dpi), startScale_), scale);
    const std::int32_t h = BufferSide(LogicalSide(ShownSide(picture_.Height, dpi), startScale_), scale);
    if (std::int64_t{w} * h * kBytesPerPixel <= kMaxPictureBytes && (w != picture_.widthPx || h != picture_.heightPx)) {
      form = {w, h, true, false};
    }
  }
  // Where alpha or scaling decide what is seen, the key is made clear in the picture
  // before it is scaled, so no key colour bleeds into its neighbours; the program
  // sets its key once, so this is done in the picture itself, not in a copy.
  form.keyed = key_.has_value() && (picture_.hasAlpha || form.scaled);
  if (form.keyed && !keyCleared_) {
    ClearKeyPixels(picture_, *key_);
    keyCleared_ = true;
  }
  const bool keyIsBackground = key_ && (*key_ & kColourBits) == kSplashBackground;
  const std::uint32_t background = keyIsBackground ? 0 : kOpaqueAlpha | kSplashBackground;
  frame_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), background);
  const std::int32_t columns = std::min(form.widthPx, width);
  const std::int32_t bottom = std::min(form.heightPx, height);
  if (columns > 0 && bottom > 0) {
    ShownRows shown(picture_, form);
    std::vector<std::uint32_t> band;
    const std::int32_t bandRows = shown.BandRows(kBandBytes);
    // The key is cut out pixel by pixel where the picture is shown as it is.
    const bool cutKey = key_.has_value() && !form.keyed;
    for (std::int32_t top = 0; top < bottom; top += bandRows) {
      const std::int32_t rows = std::min(bandRows, bottom - top);
      const std::uint32_t* made = shown.Rows(top, rows, band);
      for (std::int32_t y = 0; y < rows; ++y) {
        const std::uint32_t* from = made + static_cast<std::size_t>(y) * static_cast<std::size_t>(form.widthPx);
        std::uint32_t* to = frame_.data() + static_cast<std::size_t>(top + y) * static_cast<std::size_t>(width);
        if (!cutKey) {
          std::memcpy(to, from, static_cast<std::size_t>(columns) * sizeof(std::uint32_t));
          continue;
        }
        for (std::int32_t x = 0; x < columns; ++x) {
          to[x] = IsKeyPixel(from[x], *key_, picture_.hasAlpha) ? 0 : from[x];
        }
      }
    }
  }
  frameOpaque_ = !picture_.hasAlpha && !key_;
  frameValid_ = true;
  frameWidth_ = width;
  frameHeight_ = height;
  frameScale_ = scale;
}

void SplashWindow::Draw() {
  if (surface_ == nullptr || !configured_) return;
  Session& s = *session_;
  const double scale = Scale();
  const std::int32_t logicalWidth = LogicalSide(width_, startScale_);
  const std::int32_t logicalHeight = LogicalSide(height_, startScale_);
  const std::int32_t width = BufferSide(logicalWidth, scale);
  const std::int32_t height = BufferSide(logicalHeight, scale);
  const bool asPicture = FrameIsPicture(width, height, scale);
  if (!asPicture && (!frameValid_ || frameWidth_ != width || frameHeight_ != height || frameScale_ != scale)) {
    MakeFrame(width, height, scale);
  }
  const std::uint32_t* source = asPicture ? picture_.pixels.data() : frame_.data();
  // Opaque pixels go in a format without alpha: the compositor then blends nothing.
  const bool opaque = (asPicture ? !picture_.hasAlpha : frameOpaque_) && level_ == kOpaque;
  std::array<BufferSlot, 2> slots;
  for (std::size_t i = 0; i < buffers_.size(); ++i) {
    if (const ShmBuffer* buffer = buffers_[i].get()) {
      slots[i] = {true, buffer->Busy(), buffer->Width(), buffer->Height(), buffer->Opaque()};
    }
  }
  const BufferChoice choice = ChooseBuffer(slots, width, height, opaque);
  if (!choice.slot) {
    // Both buffers are still the compositor's: the frame is drawn once one comes back.
    waiting_ = true;
    return;
  }
  std::unique_ptr<ShmBuffer>& buffer = buffers_[*choice.slot];
  if (choice.make) {
    buffer.reset();
    buffer = std::make_unique<ShmBuffer>(s.shm, width, height, opaque, nullptr);
  }
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (level_ == kOpaque) {
    std::memcpy(buffer->Pixels(), source, count * sizeof(std::uint32_t));
  } else {
    FadePremultipliedPixels(source, buffer->Pixels(), count, level_);
  }
  if (viewport_ != nullptr) {
    wp_viewport_set_destination(viewport_, logicalWidth, logicalHeight);
  } else if (s.compositorVersion >= kBufferScaleVersion) {
    wl_surface_set_buffer_scale(surface_, static_cast<std::int32_t>(scale));
  }
  wl_surface_attach(surface_, buffer->Buffer(), 0, 0);
  if (s.compositorVersion >= kDamageBufferVersion) {
    wl_surface_damage_buffer(surface_, 0, 0, width, height);
  } else {
    wl_surface_damage(surface_, 0, 0, kWholeBuffer, kWholeBuffer);
  }
  wl_surface_commit(surface_);
  buffer->MarkBusy();
  waiting_ = false;
  drawn_ = true;
  drawnScale_ = scale;
  s.Flush();
}

void SplashWindow::Destroy() {
  // The surface goes first, its buffers after: the compositor never holds a buffer
  // that is gone while it still shows it.
  if (viewport_ != nullptr) wp_viewport_destroy(viewport_);
  if (fractional_ != nullptr) wp_fractional_scale_v1_destroy(fractional_);
  if (layer_ != nullptr) zwlr_layer_surface_v1_destroy(layer_);
  if (toplevel_ != nullptr) xdg_toplevel_destroy(toplevel_);
  if (xdgSurface_ != nullptr) xdg_surface_destroy(xdgSurface_);
  const bool shown = surface_ != nullptr;
  if (surface_ != nullptr) wl_surface_destroy(surface_);
  for (std::unique_ptr<ShmBuffer>& buffer : buffers_) buffer.reset();
  viewport_ = nullptr;
  fractional_ = nullptr;
  layer_ = nullptr;
  toplevel_ = nullptr;
  xdgSurface_ = nullptr;
  surface_ = nullptr;
  configured_ = drawn_ = waiting_ = false;
  entered_.clear();
  preferred_.reset();
  frame_.clear();
  frame_.shrink_to_fit();
  frameValid_ = false;
  // A window made anew has no effects, as on Windows.
  level_ = kOpaque;
  key_.reset();
  exists_ = false;
  // Sent now: the compositor takes the splash off the screen at once.
  if (shown) session_->Flush();
}

}  // namespace intro::wayland
