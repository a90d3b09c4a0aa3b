// The start's questions to the X server in two flights. The first: every atom, the
// Shape and RandR extensions. The second needs the first's answers: the owner of the
// settings selection (named by an atom) and RandR's version and monitors (sent with
// the opcode the server gave RandR). RandR's requests are written here from its
// protocol, as the X library for RandR would send them, so the program loads no
// library for them; XCB puts in the extension's opcode and the length.
#include "backends/x11/start_queries.h"

#include <X11/Xlib-xcb.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace intro::x11 {

namespace {

// RandR 1.5 brought the monitors: the version the program speaks.
constexpr std::uint32_t kRandrMajor = 1;
constexpr std::uint32_t kRandrMinor = 5;
constexpr std::uint8_t kRandrQueryVersion = 0;
constexpr std::uint8_t kRandrGetMonitors = 42;
constexpr std::size_t kReplyHeaderBytes = 32;
constexpr std::size_t kWordBytes = 4;
const char kShapeName[] = "SHAPE";

// XCB keeps the extension's opcode here once the server has named it.
xcb_extension_t randrExtension{"RANDR", 0};

struct RandrQueryVersionRequest {
  std::uint8_t majorOpcode;  // XCB fills in the opcodes and the length
  std::uint8_t minorOpcode;
  std::uint16_t length;
  std::uint32_t major;
  std::uint32_t minor;
};
struct RandrQueryVersionReply {
  std::uint8_t responseType;
  std::uint8_t unused;
  std::uint16_t sequence;
  std::uint32_t length;
  std::uint32_t major;
  std::uint32_t minor;
  std::uint8_t unusedTail[16];
};
struct RandrGetMonitorsRequest {
  std::uint8_t majorOpcode;
  std::uint8_t minorOpcode;
  std::uint16_t length;
  std::uint32_t window;
  std::uint8_t getActive;  // only the monitors that show something, as an active desktop has them
  std::uint8_t unused[3];
};
struct RandrGetMonitorsReply {
  std::uint8_t responseType;
  std::uint8_t unused;
  std::uint16_t sequence;
  std::uint32_t length;  // 4-byte words after these 32 bytes
  std::uint32_t timestamp;
  std::uint32_t monitors;
  std::uint32_t outputs;
  std::uint8_t unusedTail[12];
};
// Each monitor is followed by its outputs, one 4-byte word each.
struct RandrMonitorInfo {
  std::uint32_t name;
  std::uint8_t primary;
  std::uint8_t automatic;
  std::uint16_t outputs;
  std::int16_t x;
  std::int16_t y;
  std::uint16_t width;
  std::uint16_t height;
  std::uint32_t widthMm;
  std::uint32_t heightMm;
};
static_assert(sizeof(RandrQueryVersionRequest) == 12 && sizeof(RandrQueryVersionReply) == kReplyHeaderBytes);
static_assert(sizeof(RandrGetMonitorsRequest) == 12 && sizeof(RandrGetMonitorsReply) == kReplyHeaderBytes);
static_assert(sizeof(RandrMonitorInfo) == 24);

// XCB's replies and errors are the C library's memory.
struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// A request of RandR's, whose answer (or error) the program waits for itself.
unsigned SendRandr(xcb_connection_t* c, std::uint8_t minorOpcode, void* request, std::size_t bytes) {
  // XCB writes into the two elements before the request's own.
  iovec parts[3]{};
  parts[2].iov_base = request;
  parts[2].iov_len = bytes;
  const xcb_protocol_request_t protocol{1, &randrExtension, minorOpcode, 0};
  return xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &protocol);
}

// The answer to request sequence, or null where the server refused it.
template <typename T>
Reply<T> Await(xcb_connection_t* c, unsigned sequence) {
  xcb_generic_error_t* error = nullptr;
  Reply<T> reply(static_cast<T*>(xcb_wait_for_reply(c, sequence, &error)));
  std::free(error);
  return reply;
}

std::vector<pixels::MonitorRect> MonitorsOf(const RandrGetMonitorsReply& reply) {
  std::vector<pixels::MonitorRect> monitors;
  const std::size_t bytes = kReplyHeaderBytes + std::size_t{reply.length} * kWordBytes;
  const auto* data = reinterpret_cast<const unsigned char*>(&reply);
  std::size_t at = kReplyHeaderBytes;
  for (std::uint32_t i = 0; i < reply.monitors && at + sizeof(RandrMonitorInfo) <= bytes; ++i) {
    RandrMonitorInfo info{};
    std::memcpy(&info, data + at, sizeof info);
    monitors.push_back({info.x, info.y, info.width, info.height, info.primary != 0});
    at += sizeof info + std::size_t{info.outputs} * kWordBytes;
  }
  return monitors;
}

}  // namespace

FirstFlight SendFirstFlight(::Display* display, const std::vector<std::string>& names) {
  xcb_connection_t* c = XGetXCBConnection(display);
  FirstFlight sent;
  xcb_prefetch_extension_data(c, &randrExtension);
  sent.shape = xcb_query_extension(c, static_cast<std::uint16_t>(std::strlen(kShapeName)), kShapeName).sequence;
  sent.atoms.reserve(names.size());
  for (const std::string& name : names) {
    sent.atoms.push_back(xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()).sequence);
  }
  xcb_flush(c);
  return sent;
}

SecondFlight SendSecondFlight(::Display* display, Window root, const FirstFlight& sent, std::size_t settingsSelection) {
  xcb_connection_t* c = XGetXCBConnection(display);
  SecondFlight second;

  // The first flight's answers, which came together.
  const Reply<xcb_query_extension_reply_t> shapeReply(
      xcb_query_extension_reply(c, xcb_query_extension_cookie_t{sent.shape}, nullptr));
  second.hasShape = shapeReply && shapeReply->present != 0;
  for (const unsigned sequence : sent.atoms) {
    const Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(c, xcb_intern_atom_cookie_t{sequence}, nullptr));
    second.atoms.push_back(atom ? atom->atom : None);
  }

  // The second flight, sent whole before its first answer is waited for.
  second.owner = xcb_get_selection_owner(c, static_cast<xcb_atom_t>(second.atoms.at(settingsSelection))).sequence;
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &randrExtension);
  if (randr != nullptr && randr->present != 0) {
    RandrQueryVersionRequest versionRequest{0, 0, 0, kRandrMajor, kRandrMinor};
    second.version = SendRandr(c, kRandrQueryVersion, &versionRequest, sizeof versionRequest);
    // Sent at once, before the version is known: a server older than 1.5 refuses it,
    // and the refusal is read with the rest, as the answer would be.
    RandrGetMonitorsRequest monitorsRequest{0, 0, 0, static_cast<std::uint32_t>(root), 1, {}};
    second.monitors = SendRandr(c, kRandrGetMonitors, &monitorsRequest, sizeof monitorsRequest);
  }
  xcb_flush(c);
  return second;
}

StartFacts ReadSecondFlight(::Display* display, SecondFlight sent) {
  xcb_connection_t* c = XGetXCBConnection(display);
  StartFacts facts;
  facts.atoms = std::move(sent.atoms);
  facts.hasShape = sent.hasShape;
  const Reply<xcb_get_selection_owner_reply_t> ownerReply(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner_cookie_t{sent.owner}, nullptr));
  facts.settingsOwner = ownerReply ? ownerReply->owner : None;
  if (sent.version != 0) {
    const auto speaks = Await<RandrQueryVersionReply>(c, sent.version);
    const auto answer = Await<RandrGetMonitorsReply>(c, sent.monitors);
    const bool withMonitors =
        speaks && (speaks->major > kRandrMajor || (speaks->major == kRandrMajor && speaks->minor >= kRandrMinor));
    if (withMonitors && answer) facts.monitors = MonitorsOf(*answer);
  }
  return facts;
}

}  // namespace intro::x11
