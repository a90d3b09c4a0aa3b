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
  scaledValid_ = false;
  Draw();
}

void SplashWindow::Resize(std::int32_t width, std::int32_t height) {
  Create();
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  scaledValid_ = false;
  Draw();
}

void SplashWindow::SetOpacity(std::uint8_t level) {
  Create();
  if (level == level_) return;
  level_ = level;
  if (level != kOpaque) faded_ = true;
  Draw();
}

void SplashWindow::SetColourKey(std::optional<std::uint32_t> keyRgb) {
  Create();
  if (keyRgb == key_) return;
  key_ = keyRgb;
  scaledValid_ = false;
  Draw();
}

void SplashWindow::SetSurfaceSize(std::int32_t logicalWidth, std::int32_t logicalHeight) {
  if (logicalWidth == sizeWidth_ && logicalHeight == sizeHeight_) return;
  sizeWidth_ = logicalWidth;
  sizeHeight_ = logicalHeight;
  const auto width = static_cast<std::uint32_t>(logicalWidth);
  const auto height = static_cast<std::uint32_t>(logicalHeight);
  if (layer_ != nullptr) zwlr_layer_surface_v1_set_size(layer_, width, height);
  if (toplevel_ != nullptr) {
    // A fixed size: a tiling compositor floats a window it cannot resize.
    xdg_toplevel_set_min_size(toplevel_, logicalWidth, logicalHeight);
    xdg_toplevel_set_max_size(toplevel_, logicalWidth, logicalHeight);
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
  const Layout layout = CurrentLayout();
  SetSurfaceSize(layout.logicalWidth, layout.logicalHeight);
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
  if (waiting_ || (drawn_ && !(CurrentLayout() == drawnLayout_))) Draw();
}

const Output* SplashWindow::ShownOn() const {
  for (wl_output* output : entered_) {
    if (const Output* known = session_->OutputOf(output)) return known;
  }
  return session_->ScreenOutput();
}

SplashWindow::Layout SplashWindow::CurrentLayout() const {
  Layout layout;
  layout.scale = Scale();
  const std::int32_t windowWidth = LogicalSide(width_, startScale_);
  const std::int32_t windowHeight = LogicalSide(height_, startScale_);
  // The output's logical size: its pixels at the scale the compositor prefers for the
  // splash where it says one (a fractional one), else at the output's own.
  std::int32_t outputWidth = 0;
  std::int32_t outputHeight = 0;
  if (const Output* output = ShownOn()) {
    const double scale = preferred_.value_or(output->scale);
    outputWidth = OutputLogicalSide(output->PixelWidth(), scale);
    outputHeight = OutputLogicalSide(output->PixelHeight(), scale);
  }
  layout.logicalWidth = VisibleSide(windowWidth, outputWidth);
  layout.logicalHeight = VisibleSide(windowHeight, outputHeight);
  layout.width = BufferSide(layout.logicalWidth, layout.scale);
  layout.height = BufferSide(layout.logicalHeight, layout.scale);
  layout.left = CentredStart(BufferSide(windowWidth, layout.scale), layout.width);
  layout.top = CentredStart(BufferSide(windowHeight, layout.scale), layout.height);
  return layout;
}

ShownForm SplashWindow::PictureForm(double scale) {
  // The picture's sides in the buffer: its logical size (the window's, when the
  // window has the picture's size) at the buffer's scale, so it fills the window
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
  return form;
}

std::uint32_t SplashWindow::BackgroundPixel() const {
  const bool keyIsBackground = key_ && (*key_ & kColourBits) == kSplashBackground;
  return keyIsBackground ? 0 : kOpaqueAlpha | kSplashBackground;
}

void SplashWindow::MakeScaledPart(const Layout& layout, const ShownForm& form) {
  // The scaled picture's rows under the shown part, made a band at a time, and of
  // each only the shown columns kept; the grey where the picture does not reach.
  scaledPart_.assign(static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height),
                     BackgroundPixel());
  const std::int32_t columns = std::clamp(form.widthPx - layout.left, 0, layout.width);
  const std::int32_t rows = std::clamp(form.heightPx - layout.top, 0, layout.height);
  if (columns > 0 && rows > 0) {
    ShownRows shown(picture_, form);
    std::vector<std::uint32_t> band;
    const std::int32_t bandRows = shown.BandRows(kBandBytes);
    for (std::int32_t first = 0; first < rows; first += bandRows) {
      const std::int32_t count = std::min(bandRows, rows - first);
      const std::uint32_t* made = shown.Rows(layout.top + first, count, band);
      for (std::int32_t y = 0; y < count; ++y) {
        std::memcpy(scaledPart_.data() + static_cast<std::size_t>(first + y) * static_cast<std::size_t>(layout.width),
                    made + static_cast<std::size_t>(y) * static_cast<std::size_t>(form.widthPx) +
                        static_cast<std::size_t>(layout.left),
                    static_cast<std::size_t>(columns) * sizeof(std::uint32_t));
      }
    }
  }
  scaledValid_ = true;
  scaledLayout_ = layout;
}

const std::uint32_t* SplashWindow::ShownRow(const Layout& layout, const ShownForm& form, std::int32_t y,
                                            std::vector<std::uint32_t>& row) const {
  if (form.scaled) return scaledPart_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(layout.width);
  // The picture at its own pixels: its row straight from it where it fills the row
  // and no key is cut out of it, else the row made with the key clear and the grey.
  const std::int32_t windowRow = layout.top + y;
  const std::int32_t columns = windowRow < form.heightPx ? std::clamp(form.widthPx - layout.left, 0, layout.width) : 0;
  const std::uint32_t* from = columns > 0
                                  ? picture_.pixels.data() +
                                        static_cast<std::size_t>(windowRow) * static_cast<std::size_t>(form.widthPx) +
                                        static_cast<std::size_t>(layout.left)
                                  : nullptr;
  const bool cutKey = key_.has_value() && !form.keyed;
  if (columns == layout.width && !cutKey) return from;
  row.assign(static_cast<std::size_t>(layout.width), BackgroundPixel());
  for (std::int32_t x = 0; x < columns; ++x)
    row[x] = cutKey && IsKeyPixel(from[x], *key_, picture_.hasAlpha) ? 0 : from[x];
  return row.data();
}

void SplashWindow::Draw() {
  if (surface_ == nullptr || !configured_) return;
  Session& s = *session_;
  const Layout layout = CurrentLayout();
  const ShownForm form = PictureForm(layout.scale);
  if (form.scaled && (!scaledValid_ || !(scaledLayout_ == layout))) MakeScaledPart(layout, form);
  if (!form.scaled && scaledValid_) {
    scaledPart_.clear();
    scaledPart_.shrink_to_fit();
    scaledValid_ = false;
  }
  // Opaque pixels go in a format without alpha: the compositor then blends nothing. A
  // splash that has faded keeps the format with alpha at full opacity too, so the top
  // of its fade and its way down draw into the buffers its way up made.
  const bool opaque = !picture_.hasAlpha && !key_ && !faded_;
  std::array<BufferSlot, 2> slots;
  for (std::size_t i = 0; i < buffers_.size(); ++i) {
    if (const ShmBuffer* buffer = buffers_[i].get()) {
      slots[i] = {true, buffer->Busy(), buffer->Width(), buffer->Height(), buffer->Opaque()};
    }
  }
  const BufferChoice choice = ChooseBuffer(slots, layout.width, layout.height, opaque);
  if (!choice.slot) {
    // Both buffers are still the compositor's: the frame is drawn once one comes back.
    waiting_ = true;
    return;
  }
  std::unique_ptr<ShmBuffer>& buffer = buffers_[*choice.slot];
  if (choice.make) {
    buffer.reset();
    buffer = std::make_unique<ShmBuffer>(s.shm, layout.width, layout.height, opaque, nullptr);
  }
  // Each row at full opacity, then as it is or times the level into the buffer.
  std::vector<std::uint32_t> row;
  const auto width = static_cast<std::size_t>(layout.width);
  for (std::int32_t y = 0; y < layout.height; ++y) {
    const std::uint32_t* shown = ShownRow(layout, form, y, row);
    std::uint32_t* to = buffer->Pixels() + static_cast<std::size_t>(y) * width;
    if (level_ == kOpaque) {
      std::memcpy(to, shown, width * sizeof(std::uint32_t));
    } else {
      FadePremultipliedPixels(shown, to, width, level_);
    }
  }
  SetSurfaceSize(layout.logicalWidth, layout.logicalHeight);
  if (viewport_ != nullptr) {
    wp_viewport_set_destination(viewport_, layout.logicalWidth, layout.logicalHeight);
  } else if (s.compositorVersion >= kBufferScaleVersion) {
    wl_surface_set_buffer_scale(surface_, static_cast<std::int32_t>(layout.scale));
  }
  wl_surface_attach(surface_, buffer->Buffer(), 0, 0);
  if (s.compositorVersion >= kDamageBufferVersion) {
    wl_surface_damage_buffer(surface_, 0, 0, layout.width, layout.height);
  } else {
    wl_surface_damage(surface_, 0, 0, kWholeBuffer, kWholeBuffer);
  }
  wl_surface_commit(surface_);
  buffer->MarkBusy();
  waiting_ = false;
  drawn_ = true;
  drawnLayout_ = layout;
  s.Flush();
  if (faded_) ReadyOtherBuffer(*choice.slot, layout, opaque);
}

void SplashWindow::ReadyOtherBuffer(std::size_t drawn, const Layout& layout, bool opaque) {
  // A fade draws every tick, into the buffer the compositor is not showing. Made on
  // its first use, a screen-sized buffer's fresh pages took longer than a tick (about
  // 5 ms for 1920 x 1080): made and touched now, after the frame just committed is
  // on its way, the first level after it is drawn on time.
  std::unique_ptr<ShmBuffer>& other = buffers_[1 - drawn];
  if (other) return;
  other = std::make_unique<ShmBuffer>(session_->shm, layout.width, layout.height, opaque, nullptr);
  std::fill_n(other->Pixels(), static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height),
              std::uint32_t{0});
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
  scaledPart_.clear();
  scaledPart_.shrink_to_fit();
  scaledValid_ = false;
  sizeWidth_ = sizeHeight_ = 0;
  // A window made anew has no effects, as on Windows.
  level_ = kOpaque;
  faded_ = false;
  key_.reset();
  exists_ = false;
  // Sent now: the compositor takes the splash off the screen at once.
  if (shown) session_->Flush();
}

}  // namespace intro::wayland
