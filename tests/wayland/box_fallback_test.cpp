// The Wayland message box where it cannot show: against a compositor of the test's
// own (libwayland-server, in a thread) that lacks what a dialog needs, and against
// one that has gone. Each time the box says so at once (false: the program writes
// the report on standard error) and leaves the default queue, the splash's,
// undispatched.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-server.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "backends/wayland/message_box.h"

// The shell's interface, from the protocol code the backend holds.
extern "C" const wl_interface xdg_wm_base_interface;

namespace {

// A request that ends its object ends it; every other request is taken and ignored.
int Dispatch(const void*, void* target, std::uint32_t, const wl_message* message, wl_argument*) {
  auto* resource = static_cast<wl_resource*>(target);
  const std::string name = message->name;
  if (name == "destroy" || name == "release") wl_resource_destroy(resource);
  return 0;
}

void Bind(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
  wl_resource* resource =
      wl_resource_create(client, static_cast<const wl_interface*>(data), static_cast<int>(version), id);
  wl_resource_set_dispatcher(resource, &Dispatch, nullptr, nullptr, nullptr);
}

// A compositor offering just the globals given, over a socket pair.
class FakeCompositor {
 public:
  explicit FakeCompositor(const std::vector<const wl_interface*>& globals) {
    server_ = wl_display_create();
    for (const wl_interface* global : globals)
      wl_global_create(server_, global, global->version, const_cast<wl_interface*>(global), &Bind);
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    wl_client_create(server_, fds[0]);
    client_ = wl_display_connect_to_fd(fds[1]);
    thread_ = std::thread([this] { wl_display_run(server_); });
  }
  ~FakeCompositor() {
    wl_display_terminate(server_);
    thread_.join();
    wl_display_disconnect(client_);
    wl_display_destroy_clients(server_);
    wl_display_destroy(server_);
  }
  wl_display* Client() const { return client_; }

 private:
  wl_display* server_ = nullptr;
  wl_display* client_ = nullptr;
  std::thread thread_;
};

void CountGlobal(void* data, wl_registry*, std::uint32_t, const char*, std::uint32_t) { ++*static_cast<int*>(data); }
void IgnoreRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kCounter = {.global = &CountGlobal, .global_remove = &IgnoreRemove};

TEST(WaylandBoxFallback, NotShownWhereTheCompositorLacksWhatADialogNeeds) {
  struct Case {
    const char* name;
    std::vector<const wl_interface*> globals;
  };
  const Case cases[] = {
      {"nothing offered", {}},
      {"no xdg_wm_base", {&wl_compositor_interface, &wl_shm_interface, &wl_seat_interface, &wl_output_interface}},
      {"no wl_shm", {&wl_compositor_interface, &xdg_wm_base_interface, &wl_seat_interface}},
      {"no wl_compositor", {&wl_shm_interface, &xdg_wm_base_interface}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCompositor compositor(c.globals);
    int splashGlobals = 0;
    wl_registry* splash = wl_display_get_registry(compositor.Client());
    wl_registry_add_listener(splash, &kCounter, &splashGlobals);
    EXPECT_FALSE(intro::wayland::ShowMessageBox(compositor.Client(), "Bad Ini path specified", "intro"));
    EXPECT_EQ(splashGlobals, 0);  // queued for the splash, not dispatched by the box
    // The box left the connection sound, and its objects gone.
    EXPECT_GE(wl_display_roundtrip(compositor.Client()), 0);
    EXPECT_EQ(splashGlobals, static_cast<int>(c.globals.size()));
    EXPECT_EQ(wl_display_get_error(compositor.Client()), 0);
    wl_registry_destroy(splash);
  }
}

TEST(WaylandBoxFallback, NotShownWhenTheCompositorHasGone) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  wl_display* display = wl_display_connect_to_fd(fds[1]);
  ASSERT_NE(display, nullptr);
  close(fds[0]);
  EXPECT_FALSE(intro::wayland::ShowMessageBox(display, "Bad Ini path specified", "intro"));
  wl_display_disconnect(display);
}

TEST(WaylandBoxFallback, NotShownWithoutADisplay) {
  EXPECT_FALSE(intro::wayland::ShowMessageBox(nullptr, "Bad Ini path specified", "intro"));
}

}  // namespace
