// The message box on Wayland: a registry of its own on an event queue of its own,
// the globals a dialog needs bound from it, an xdg_toplevel of a fixed size drawn
// with the text library at its output's scale, and a loop until the user dismisses
// it. Everything it made is destroyed before it returns; the splash's objects, on
// the default queue, are never dispatched here.
#include "backends/wayland/message_box.h"

#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

#include "backends/wayland/box_buffer.h"
#include "backends/wayland/box_cursor.h"
#include "backends/wayland/box_layout.h"
#include "backends/wayland/box_seat.h"
#include "backends/wayland/box_text.h"
#include "backends/wayland/box_wait.h"
#include "backends/wayland/text_library.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace intro::wayland {

namespace {

// How long each step of the box's setup may wait for the compositor: as long as the
// X11 program gives a silent display.
constexpr auto kSetupWait = std::chrono::seconds(5);
const char* const kAppId = "intro";
// The room assumed when no output tells its size: the box never grows past it.
constexpr BoxRoom kUnknownRoom = {1024, 768};

// The versions bound (or the compositor's, when lower): each the least that has what
// the box uses, so no event comes that it has no handler for.
constexpr std::uint32_t kCompositorVersion = 3;  // wl_surface.set_buffer_scale
constexpr std::uint32_t kBufferScaleVersion = 3;
constexpr std::uint32_t kShmVersion = 1;
constexpr std::uint32_t kWmBaseVersion = 1;
constexpr std::uint32_t kDecorationVersion = 1;
constexpr std::uint32_t kSeatVersion = 5;    // wl_seat.release
constexpr std::uint32_t kOutputVersion = 3;  // wl_output.scale (2), wl_output.release (3)
constexpr std::uint32_t kOutputReleaseVersion = 3;

// An output's scale and the logical size it offers.
struct Output {
  wl_output* proxy = nullptr;
  std::uint32_t name = 0;
  std::uint32_t version = 0;
  int scale = 1;
  int modeWidth = 0;  // the current mode, in pixels, as the output's hardware has it
  int modeHeight = 0;
  bool turned = false;  // rotated by a quarter turn: its width is the mode's height

  ~Output() {
    if (version >= kOutputReleaseVersion) {
      wl_output_release(proxy);
    } else {
      wl_output_destroy(proxy);
    }
  }
};

template <typename Proxy>
std::uint32_t VersionOf(Proxy* proxy) {
  return wl_proxy_get_version(reinterpret_cast<wl_proxy*>(proxy));
}

class Box {
 public:
  explicit Box(wl_display* display);
  ~Box();
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;

  bool Made() const { return queue_ != nullptr && wrapper_ != nullptr && registry_ != nullptr; }
  // A round trip on the box's queue within the setup's wait.
  bool RoundTrip() { return intro::wayland::RoundTrip(display_, wrapper_, queue_, SetupDeadline()) == WaitEnd::Done; }
  // Whether the compositor offers what a dialog needs.
  bool CanShow() const { return compositor_ != nullptr && shm_ != nullptr && wmBase_ != nullptr; }
  BoxRoom Room() const;
  // Makes the dialog and waits until it is shown; false when it is not within the
  // setup's wait.
  bool Show(const std::string& title, BoxLayout layout, BoxText& text);
  // Waits for the user; false when the connection broke first.
  bool WaitForDismissal();

 private:
  static Deadline SetupDeadline() { return std::chrono::steady_clock::now() + kSetupWait; }
  bool Dismissed() const { return closed_ || (seat_ != nullptr && seat_->Dismissed()); }
  int ChosenScale() const;
  void Present();
  void FollowScale();

  static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version);
  static void GlobalRemove(void* data, wl_registry* registry, std::uint32_t name);
  static void Ping(void* data, xdg_wm_base* base, std::uint32_t serial);
  static void SurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial);
  static void Close(void* data, xdg_toplevel* toplevel);
  static void Enter(void* data, wl_surface* surface, wl_output* output);
  static void Leave(void* data, wl_surface* surface, wl_output* output);
  static void OutputScale(void* data, wl_output* output, std::int32_t factor);
  static void OutputMode(void* data, wl_output* output, std::uint32_t flags, std::int32_t width, std::int32_t height,
                         std::int32_t refresh);
  static void OutputGeometry(void* data, wl_output* output, std::int32_t x, std::int32_t y, std::int32_t physicalWidth,
                             std::int32_t physicalHeight, std::int32_t subpixel, const char* make, const char* model,
                             std::int32_t transform);
  static void OutputDone(void* data, wl_output* output);

  Output* FindOutput(wl_output* proxy);

  wl_display* display_;
  wl_event_queue* queue_ = nullptr;
  wl_display* wrapper_ = nullptr;  // the display's proxy on queue_: what it makes is on queue_ too
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  xdg_wm_base* wmBase_ = nullptr;
  zxdg_decoration_manager_v1* decorations_ = nullptr;  // where the compositor draws title bars
  std::unique_ptr<BoxSeat> seat_;  // the first seat's: a desktop has one, and the box is dismissed from it
  std::vector<std::unique_ptr<Output>> outputs_;

  wl_surface* surface_ = nullptr;
  xdg_surface* xdgSurface_ = nullptr;
  xdg_toplevel* toplevel_ = nullptr;
  zxdg_toplevel_decoration_v1* decoration_ = nullptr;
  std::unique_ptr<BoxCursor> cursor_;
  std::vector<wl_output*> entered_;                  // the outputs the box is on
  std::vector<std::unique_ptr<BoxBuffer>> buffers_;  // the one shown last, and those the compositor still reads
  BoxLayout layout_;
  BoxText* text_ = nullptr;
  int shownScale_ = 0;   // 0 until the first buffer is attached
  bool failed_ = false;  // a buffer could not be made or drawn
  bool closed_ = false;  // by the compositor
};

// Events the box has no use for.
void IgnoreShmFormat(void*, wl_shm*, std::uint32_t) {}
void IgnoreToplevelConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
void IgnoreDecorationMode(void*, zxdg_toplevel_decoration_v1*, std::uint32_t) {}

Box::Box(wl_display* display) : display_(display) {
  queue_ = wl_display_create_queue(display_);
  if (queue_ == nullptr) return;
  wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
  if (wrapper_ == nullptr) return;
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
  registry_ = wl_display_get_registry(wrapper_);
  static const wl_registry_listener listener = {.global = &Global, .global_remove = &GlobalRemove};
  wl_registry_add_listener(registry_, &listener, this);
}

Box::~Box() {
  // The roles before their surface, the surface before its buffers and before the
  // shell that made it.
  if (decoration_ != nullptr) zxdg_toplevel_decoration_v1_destroy(decoration_);
  if (toplevel_ != nullptr) xdg_toplevel_destroy(toplevel_);
  if (xdgSurface_ != nullptr) xdg_surface_destroy(xdgSurface_);
  if (surface_ != nullptr) wl_surface_destroy(surface_);
  buffers_.clear();
  seat_.reset();
  cursor_.reset();
  outputs_.clear();
  if (decorations_ != nullptr) zxdg_decoration_manager_v1_destroy(decorations_);
  if (wmBase_ != nullptr) xdg_wm_base_destroy(wmBase_);
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (wrapper_ != nullptr) wl_proxy_wrapper_destroy(wrapper_);
  // The destroy requests go out now (whatever a full socket leaves goes with the
  // program's next request), and the events still queued for the box go with its queue.
  wl_display_flush(display_);
  if (queue_ != nullptr) wl_event_queue_destroy(queue_);
}

void Box::Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  Box& box = *static_cast<Box*>(data);
  const auto bind = [&](const wl_interface& wanted, std::uint32_t most) {
    return wl_registry_bind(registry, name, &wanted, std::min(version, most));
  };
  const std::string_view offered = interface;
  if (offered == wl_compositor_interface.name && box.compositor_ == nullptr) {
    box.compositor_ = static_cast<wl_compositor*>(bind(wl_compositor_interface, kCompositorVersion));
  } else if (offered == wl_shm_interface.name && box.shm_ == nullptr) {
    box.shm_ = static_cast<wl_shm*>(bind(wl_shm_interface, kShmVersion));
    static const wl_shm_listener listener = {.format = &IgnoreShmFormat};
    wl_shm_add_listener(box.shm_, &listener, &box);
  } else if (offered == xdg_wm_base_interface.name && box.wmBase_ == nullptr) {
    box.wmBase_ = static_cast<xdg_wm_base*>(bind(xdg_wm_base_interface, kWmBaseVersion));
    static const xdg_wm_base_listener listener = {.ping = &Ping};
    xdg_wm_base_add_listener(box.wmBase_, &listener, &box);
  } else if (offered == zxdg_decoration_manager_v1_interface.name && box.decorations_ == nullptr) {
    box.decorations_ =
        static_cast<zxdg_decoration_manager_v1*>(bind(zxdg_decoration_manager_v1_interface, kDecorationVersion));
  } else if (offered == wl_seat_interface.name && box.seat_ == nullptr) {
    box.seat_ = std::make_unique<BoxSeat>(static_cast<wl_seat*>(bind(wl_seat_interface, kSeatVersion)));
  } else if (offered == wl_output_interface.name) {
    auto output = std::make_unique<Output>();
    output->proxy = static_cast<wl_output*>(bind(wl_output_interface, kOutputVersion));
    output->name = name;
    output->version = std::min(version, kOutputVersion);
    static const wl_output_listener listener = {.geometry = &OutputGeometry,
                                                .mode = &OutputMode,
                                                .done = &OutputDone,
                                                .scale = &OutputScale,
                                                .name = nullptr,  // version 4: not sent at the version bound
                                                .description = nullptr};
    wl_output_add_listener(output->proxy, &listener, &box);
    box.outputs_.push_back(std::move(output));
  }
}

void Box::GlobalRemove(void* data, wl_registry*, std::uint32_t name) {
  // An output unplugged: the box's scale and room no longer count it.
  Box& box = *static_cast<Box*>(data);
  const auto gone = std::find_if(box.outputs_.begin(), box.outputs_.end(),
                                 [name](const std::unique_ptr<Output>& output) { return output->name == name; });
  if (gone == box.outputs_.end()) return;
  std::erase(box.entered_, (*gone)->proxy);
  box.outputs_.erase(gone);
  box.FollowScale();
}

void Box::Ping(void*, xdg_wm_base* base, std::uint32_t serial) {
  // Answered, or the compositor would take the waiting box for a hung program.
  xdg_wm_base_pong(base, serial);
}

Output* Box::FindOutput(wl_output* proxy) {
  for (const std::unique_ptr<Output>& output : outputs_) {
    if (output->proxy == proxy) return output.get();
  }
  return nullptr;
}

void Box::OutputGeometry(void* data, wl_output* proxy, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                         std::int32_t, const char*, const char*, std::int32_t transform) {
  if (Output* output = static_cast<Box*>(data)->FindOutput(proxy)) {
    // The quarter and three-quarter turns, flipped or not, swap width and height.
    constexpr std::int32_t kQuarterTurnBit = 1;
    output->turned = (transform & kQuarterTurnBit) != 0;
  }
}

void Box::OutputMode(void* data, wl_output* proxy, std::uint32_t flags, std::int32_t width, std::int32_t height,
                     std::int32_t) {
  Output* output = static_cast<Box*>(data)->FindOutput(proxy);
  if (output == nullptr || (flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  output->modeWidth = width;
  output->modeHeight = height;
}

void Box::OutputScale(void* data, wl_output* proxy, std::int32_t factor) {
  if (Output* output = static_cast<Box*>(data)->FindOutput(proxy)) output->scale = std::max(factor, 1);
}

void Box::OutputDone(void* data, wl_output*) { static_cast<Box*>(data)->FollowScale(); }

BoxRoom Box::Room() const {
  // The smallest output's: wherever the compositor puts the box, it fits.
  bool known = false;
  BoxRoom room{};
  for (const std::unique_ptr<Output>& output : outputs_) {
    if (output->modeWidth <= 0 || output->modeHeight <= 0) continue;
    const int width = (output->turned ? output->modeHeight : output->modeWidth) / output->scale;
    const int height = (output->turned ? output->modeWidth : output->modeHeight) / output->scale;
    room = known ? BoxRoom{std::min(room.width, width), std::min(room.height, height)} : BoxRoom{width, height};
    known = true;
  }
  return known ? room : kUnknownRoom;
}

int Box::ChosenScale() const {
  // Before a buffer scale can be set, every buffer is at scale 1.
  if (compositor_ == nullptr || VersionOf(compositor_) < kBufferScaleVersion) return 1;
  // The largest scale of the outputs the box is on, so it is crisp on each; before
  // it is on any, the largest of all, so the first frame is likely right already.
  int scale = 1;
  for (const std::unique_ptr<Output>& output : outputs_) {
    const bool counts =
        entered_.empty() || std::find(entered_.begin(), entered_.end(), output->proxy) != entered_.end();
    if (counts) scale = std::max(scale, output->scale);
  }
  return scale;
}

void Box::FollowScale() {
  if (shownScale_ != 0 && !failed_ && ChosenScale() != shownScale_) Present();
}

bool Box::Show(const std::string& title, BoxLayout layout, BoxText& text) {
  layout_ = std::move(layout);
  text_ = &text;
  surface_ = wl_compositor_create_surface(compositor_);
  cursor_ = std::make_unique<BoxCursor>(compositor_, shm_, ChosenScale());
  if (seat_ != nullptr) seat_->Watch(surface_, layout_, *cursor_);
  static const wl_surface_listener surfaceListener = {.enter = &Enter, .leave = &Leave};
  wl_surface_add_listener(surface_, &surfaceListener, this);
  xdgSurface_ = xdg_wm_base_get_xdg_surface(wmBase_, surface_);
  static const xdg_surface_listener xdgSurfaceListener = {.configure = &SurfaceConfigure};
  xdg_surface_add_listener(xdgSurface_, &xdgSurfaceListener, this);
  toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
  static const xdg_toplevel_listener toplevelListener = {.configure = &IgnoreToplevelConfigure,
                                                         .close = &Close,
                                                         .configure_bounds = nullptr,  // version 4: not sent
                                                         .wm_capabilities = nullptr};
  xdg_toplevel_add_listener(toplevel_, &toplevelListener, this);
  if (decorations_ != nullptr) {
    // The compositor's title bar, where offered: it shows the title, which the box
    // does not draw itself, and lets the box be moved and closed like any dialog.
    // Compositors that draw none (GNOME's) leave it without one.
    decoration_ = zxdg_decoration_manager_v1_get_toplevel_decoration(decorations_, toplevel_);
    static const zxdg_toplevel_decoration_v1_listener decorationListener = {.configure = &IgnoreDecorationMode};
    zxdg_toplevel_decoration_v1_add_listener(decoration_, &decorationListener, this);
    zxdg_toplevel_decoration_v1_set_mode(decoration_, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  }
  xdg_toplevel_set_title(toplevel_, ValidUtf8(title).c_str());
  xdg_toplevel_set_app_id(toplevel_, kAppId);
  // A box of one size, which tiling compositors (sway) take for a dialog and float,
  // centred, instead of stretching it over a tile.
  xdg_toplevel_set_min_size(toplevel_, layout_.width, layout_.height);
  xdg_toplevel_set_max_size(toplevel_, layout_.width, layout_.height);
  // Committed without a buffer: the compositor answers with the first configure,
  // after which the box is drawn.
  wl_surface_commit(surface_);
  const WaitEnd end = DispatchUntil(
      display_, queue_, [this] { return shownScale_ != 0 || failed_ || Dismissed(); }, SetupDeadline());
  return end == WaitEnd::Done && !failed_;
}

bool Box::WaitForDismissal() {
  // The box is modal: it waits for its user however long that takes, but not for a
  // compositor that has gone.
  const WaitEnd end = DispatchUntil(
      display_, queue_, [this] { return Dismissed() || failed_; }, std::nullopt);
  return end == WaitEnd::Done && Dismissed();
}

void Box::Present() {
  const int scale = ChosenScale();
  std::unique_ptr<BoxBuffer> buffer = BoxBuffer::Make(shm_, layout_.width * scale, layout_.height * scale);
  if (buffer == nullptr || !text_->Paint(layout_, scale, buffer->Pixels(), buffer->Stride())) {
    failed_ = true;
    return;
  }
  if (VersionOf(surface_) >= kBufferScaleVersion) wl_surface_set_buffer_scale(surface_, scale);
  wl_surface_attach(surface_, buffer->Buffer(), 0, 0);
  wl_surface_damage(surface_, 0, 0, layout_.width, layout_.height);
  wl_surface_commit(surface_);
  buffer->MarkBusy();
  shownScale_ = scale;
  // The buffers shown before, once the compositor has let them go.
  std::erase_if(buffers_, [](const std::unique_ptr<BoxBuffer>& old) { return !old->Busy(); });
  buffers_.push_back(std::move(buffer));
}

void Box::SurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
  Box& box = *static_cast<Box*>(data);
  xdg_surface_ack_configure(surface, serial);
  // The box keeps its one size whatever the compositor suggests; a commit takes the
  // acknowledgement, with a new buffer only when there is none yet or the scale changed.
  if (box.shownScale_ == 0 || box.ChosenScale() != box.shownScale_) {
    box.Present();
  } else {
    wl_surface_commit(box.surface_);
  }
}

void Box::Close(void* data, xdg_toplevel*) { static_cast<Box*>(data)->closed_ = true; }

void Box::Enter(void* data, wl_surface*, wl_output* output) {
  Box& box = *static_cast<Box*>(data);
  if (box.FindOutput(output) == nullptr) return;  // one this box has not bound
  box.entered_.push_back(output);
  box.FollowScale();
}

void Box::Leave(void* data, wl_surface*, wl_output* output) {
  Box& box = *static_cast<Box*>(data);
  std::erase(box.entered_, output);
  box.FollowScale();
}

}  // namespace

bool ShowMessageBox(wl_display* display, const std::string& prompt, const std::string& title) {
  if (display == nullptr || wl_display_get_error(display) != 0) return false;
  Box box(display);
  // First the globals; then what the bound ones tell at once: the outputs' modes and
  // scales, the seat's keyboard and pointer.
  if (!box.Made() || !box.RoundTrip() || !box.CanShow() || !box.RoundTrip()) return false;
  const TextLibrary* library = LoadTextLibrary();
  if (library == nullptr) return false;
  BoxText text(*library);
  if (!text.Ready()) return false;
  BoxLayout layout =
      LayOutBox(prompt, box.Room(), text.LineHeight(), [&text](std::string_view line) { return text.Width(line); });
  return box.Show(title, std::move(layout), text) && box.WaitForDismissal();
}

}  // namespace intro::wayland
