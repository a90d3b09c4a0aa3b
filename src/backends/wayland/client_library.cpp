// libwayland-client, loaded only when the program first connects to a compositor.
// Linked as an ordinary library it (and libffi under it) would be mapped and
// relocated at every start, X11 starts and starts without any display included:
// about 0.1 ms each. So the program defines the library's functions itself, each
// handing its call on to the library's own, which wl_display_connect loads the first
// time it is called; without the library a connection simply fails, and the program
// goes on to its X display. The core protocol's interfaces are the program's own
// copy (wayland-scanner's code for wayland.xml), so no data of the library is needed
// before it is loaded. The linker checks that every function the program calls is
// defined here.
//
// Requests that libwayland takes as C variable arguments are handed on as the
// argument arrays it also takes, read by the request's signature: the interface is
// found by the proxy's class name among every interface the program has named to
// the library (and those they refer to), all public API.
#include <dlfcn.h>
#include <wayland-client-core.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

extern "C" {
extern const struct wl_interface wl_display_interface;
}

namespace {

// The library's soname: the one its Debian package (libwayland-client0) installs.
const char* const kLibrary = "libwayland-client.so.0";
// A request has at most this many arguments (libwayland's own limit).
constexpr int kMostArguments = 20;

// Every function of the library's public API: name, result, parameters, arguments.
// clang-format off
#define INTRO_WAYLAND_FUNCTIONS(F) \
  F(wl_event_queue_destroy, void, (struct wl_event_queue* queue), (queue)) \
  F(wl_proxy_marshal_array, void, (struct wl_proxy* p, uint32_t opcode, union wl_argument* args), (p, opcode, args)) \
  F(wl_proxy_create_wrapper, void*, (void* proxy), (proxy)) \
  F(wl_proxy_wrapper_destroy, void, (void* proxy_wrapper), (proxy_wrapper)) \
  F(wl_proxy_destroy, void, (struct wl_proxy* proxy), (proxy)) \
  F(wl_proxy_add_listener, int, (struct wl_proxy* proxy, void (**implementation)(void), void* data), (proxy, implementation, data)) \
  F(wl_proxy_get_listener, const void*, (struct wl_proxy* proxy), (proxy)) \
  F(wl_proxy_add_dispatcher, int, (struct wl_proxy* proxy, wl_dispatcher_func_t dispatcher_func, const void* dispatcher_data, void* data), (proxy, dispatcher_func, dispatcher_data, data)) \
  F(wl_proxy_set_user_data, void, (struct wl_proxy* proxy, void* user_data), (proxy, user_data)) \
  F(wl_proxy_get_user_data, void*, (struct wl_proxy* proxy), (proxy)) \
  F(wl_proxy_get_version, uint32_t, (struct wl_proxy* proxy), (proxy)) \
  F(wl_proxy_get_id, uint32_t, (struct wl_proxy* proxy), (proxy)) \
  F(wl_proxy_set_tag, void, (struct wl_proxy* proxy, const char* const* tag), (proxy, tag)) \
  F(wl_proxy_get_tag, const char* const*, (struct wl_proxy* proxy), (proxy)) \
  F(wl_proxy_get_class, const char*, (struct wl_proxy* proxy), (proxy)) \
  F(wl_proxy_set_queue, void, (struct wl_proxy* proxy, struct wl_event_queue* queue), (proxy, queue)) \
  F(wl_display_disconnect, void, (struct wl_display* display), (display)) \
  F(wl_display_get_fd, int, (struct wl_display* display), (display)) \
  F(wl_display_dispatch, int, (struct wl_display* display), (display)) \
  F(wl_display_dispatch_queue, int, (struct wl_display* display, struct wl_event_queue* queue), (display, queue)) \
  F(wl_display_dispatch_queue_pending, int, (struct wl_display* display, struct wl_event_queue* queue), (display, queue)) \
  F(wl_display_dispatch_pending, int, (struct wl_display* display), (display)) \
  F(wl_display_get_error, int, (struct wl_display* display), (display)) \
  F(wl_display_get_protocol_error, uint32_t, (struct wl_display* display, const struct wl_interface** interface, uint32_t* id), (display, interface, id)) \
  F(wl_display_flush, int, (struct wl_display* display), (display)) \
  F(wl_display_roundtrip_queue, int, (struct wl_display* display, struct wl_event_queue* queue), (display, queue)) \
  F(wl_display_roundtrip, int, (struct wl_display* display), (display)) \
  F(wl_display_create_queue, struct wl_event_queue*, (struct wl_display* display), (display)) \
  F(wl_display_prepare_read_queue, int, (struct wl_display* display, struct wl_event_queue* queue), (display, queue)) \
  F(wl_display_prepare_read, int, (struct wl_display* display), (display)) \
  F(wl_display_cancel_read, void, (struct wl_display* display), (display)) \
  F(wl_display_read_events, int, (struct wl_display* display), (display)) \
  F(wl_log_set_handler_client, void, (wl_log_func_t handler), (handler)) \
  F(wl_list_init, void, (struct wl_list* list), (list)) \
  F(wl_list_insert, void, (struct wl_list* list, struct wl_list* elm), (list, elm)) \
  F(wl_list_remove, void, (struct wl_list* elm), (elm)) \
  F(wl_list_length, int, (const struct wl_list* list), (list)) \
  F(wl_list_empty, int, (const struct wl_list* list), (list)) \
  F(wl_list_insert_list, void, (struct wl_list* list, struct wl_list* other), (list, other)) \
  F(wl_array_init, void, (struct wl_array* array), (array)) \
  F(wl_array_release, void, (struct wl_array* array), (array)) \
  F(wl_array_add, void*, (struct wl_array* array, size_t size), (array, size)) \
  F(wl_array_copy, int, (struct wl_array* array, struct wl_array* source), (array, source))

// Those among them that name the interface of an object they make: it is learnt first.
#define INTRO_WAYLAND_MAKERS(F) \
  F(wl_proxy_marshal_array_flags, struct wl_proxy*, (struct wl_proxy* proxy, uint32_t opcode, const struct wl_interface* interface, uint32_t version, uint32_t flags, union wl_argument* args), (proxy, opcode, interface, version, flags, args)) \
  F(wl_proxy_create, struct wl_proxy*, (struct wl_proxy* factory, const struct wl_interface* interface), (factory, interface)) \
  F(wl_proxy_marshal_array_constructor, struct wl_proxy*, (struct wl_proxy* proxy, uint32_t opcode, union wl_argument* args, const struct wl_interface* interface), (proxy, opcode, args, interface)) \
  F(wl_proxy_marshal_array_constructor_versioned, struct wl_proxy*, (struct wl_proxy* proxy, uint32_t opcode, union wl_argument* args, const struct wl_interface* interface, uint32_t version), (proxy, opcode, args, interface, version))
// clang-format on

// The library's functions, once it is loaded; the two connects are looked up with them.
struct Library {
#define INTRO_POINTER(name, result, parameters, arguments) result(*name) parameters = nullptr;
  INTRO_WAYLAND_FUNCTIONS(INTRO_POINTER)
  INTRO_WAYLAND_MAKERS(INTRO_POINTER)
#undef INTRO_POINTER
  struct wl_display* (*wl_display_connect)(const char*) = nullptr;
  struct wl_display* (*wl_display_connect_to_fd)(int) = nullptr;
  bool tried = false;
  bool loaded = false;
};

Library library;

// Loads the library and every function once; false where it or any of them is missing.
bool Load() {
  if (library.tried) return library.loaded;
  library.tried = true;
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;
  bool complete = true;
  const auto find = [&](auto& pointer, const char* name) {
    pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(dlsym(handle, name));
    if (pointer == nullptr) complete = false;
  };
#define INTRO_FIND(name, result, parameters, arguments) find(library.name, #name);
  INTRO_WAYLAND_FUNCTIONS(INTRO_FIND)
  INTRO_WAYLAND_MAKERS(INTRO_FIND)
#undef INTRO_FIND
  find(library.wl_display_connect, "wl_display_connect");
  find(library.wl_display_connect_to_fd, "wl_display_connect_to_fd");
  library.loaded = complete;
  return complete;
}

// Every function but a connect is called with what a connect gave, so the library is
// loaded by then; a call without it is the program's own fault.
const Library& Loaded() {
  if (!Load()) {
    std::fprintf(stderr, "intro: %s is needed and cannot be loaded\n", kLibrary);
    std::abort();
  }
  return library;
}

// The interfaces the program has named to the library, by name, with every interface
// they refer to: a proxy's class name finds its requests' signatures.
std::unordered_map<std::string_view, const wl_interface*>& Interfaces() {
  static std::unordered_map<std::string_view, const wl_interface*> known;
  return known;
}

void Learn(const wl_interface* interface) {
  if (interface == nullptr || !Interfaces().emplace(interface->name, interface).second) return;
  for (const auto& [messages, count] :
       {std::pair{interface->methods, interface->method_count}, std::pair{interface->events, interface->event_count}}) {
    for (int m = 0; m < count; ++m) {
      const wl_message& message = messages[m];
      int slot = 0;
      for (const char* c = message.signature; *c != '\0'; ++c) {
        if (*c == '?' || (*c >= '0' && *c <= '9')) continue;
        Learn(message.types[slot++]);
      }
    }
  }
}

// The request's arguments from the variable ones, read as its signature says.
void ReadArguments(struct wl_proxy* proxy, uint32_t opcode, va_list list, union wl_argument* args) {
  const auto found = Interfaces().find(Loaded().wl_proxy_get_class(proxy));
  if (found == Interfaces().end() || opcode >= static_cast<uint32_t>(found->second->method_count)) {
    std::fprintf(stderr, "intro: a Wayland request on an object of an unknown kind\n");
    std::abort();
  }
  int count = 0;
  for (const char* c = found->second->methods[opcode].signature; *c != '\0' && count < kMostArguments; ++c) {
    switch (*c) {
      case 'i':
        args[count++].i = va_arg(list, int32_t);
        break;
      case 'u':
        args[count++].u = va_arg(list, uint32_t);
        break;
      case 'f':
        args[count++].f = va_arg(list, wl_fixed_t);
        break;
      case 's':
        args[count++].s = va_arg(list, const char*);
        break;
      case 'o':
      case 'n':
        args[count++].o = va_arg(list, struct wl_object*);
        break;
      case 'a':
        args[count++].a = va_arg(list, struct wl_array*);
        break;
      case 'h':
        args[count++].h = va_arg(list, int32_t);
        break;
      default:  // '?' (may be null) and a since-version's digits
        break;
    }
  }
}

}  // namespace

extern "C" {

#define INTRO_FORWARD(name, result, parameters, arguments) \
  result name parameters { return Loaded().name arguments; }
INTRO_WAYLAND_FUNCTIONS(INTRO_FORWARD)
#undef INTRO_FORWARD
#define INTRO_FORWARD_LEARNING(name, result, parameters, arguments) \
  result name parameters {                                          \
    Learn(interface);                                               \
    return Loaded().name arguments;                                 \
  }
INTRO_WAYLAND_MAKERS(INTRO_FORWARD_LEARNING)
#undef INTRO_FORWARD_LEARNING

struct wl_display* wl_display_connect(const char* name) {
  if (!Load()) {
    errno = ENOENT;
    return nullptr;
  }
  Learn(&wl_display_interface);
  return library.wl_display_connect(name);
}

struct wl_display* wl_display_connect_to_fd(int fd) {
  if (!Load()) {
    errno = ENOENT;
    return nullptr;
  }
  Learn(&wl_display_interface);
  return library.wl_display_connect_to_fd(fd);
}

struct wl_proxy* wl_proxy_marshal_flags(struct wl_proxy* proxy, uint32_t opcode, const struct wl_interface* interface,
                                        uint32_t version, uint32_t flags, ...) {
  Learn(interface);
  union wl_argument args[kMostArguments];
  va_list list;
  va_start(list, flags);
  ReadArguments(proxy, opcode, list, args);
  va_end(list);
  return Loaded().wl_proxy_marshal_array_flags(proxy, opcode, interface, version, flags, args);
}

void wl_proxy_marshal(struct wl_proxy* proxy, uint32_t opcode, ...) {
  union wl_argument args[kMostArguments];
  va_list list;
  va_start(list, opcode);
  ReadArguments(proxy, opcode, list, args);
  va_end(list);
  Loaded().wl_proxy_marshal_array(proxy, opcode, args);
}

struct wl_proxy* wl_proxy_marshal_constructor(struct wl_proxy* proxy, uint32_t opcode,
                                              const struct wl_interface* interface, ...) {
  Learn(interface);
  union wl_argument args[kMostArguments];
  va_list list;
  va_start(list, interface);
  ReadArguments(proxy, opcode, list, args);
  va_end(list);
  return Loaded().wl_proxy_marshal_array_constructor(proxy, opcode, args, interface);
}

struct wl_proxy* wl_proxy_marshal_constructor_versioned(struct wl_proxy* proxy, uint32_t opcode,
                                                        const struct wl_interface* interface, uint32_t version, ...) {
  Learn(interface);
  union wl_argument args[kMostArguments];
  va_list list;
  va_start(list, version);
  ReadArguments(proxy, opcode, list, args);
  va_end(list);
  return Loaded().wl_proxy_marshal_array_constructor_versioned(proxy, opcode, args, interface, version);
}

}  // extern "C"
