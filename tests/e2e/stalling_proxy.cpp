// The display socket and the proxy: one thread that accepts clients, connects each to
// the real server and copies bytes both ways, reading the X protocol's framing as it
// goes (the client's requests, to number them; the server's greeting, replies, errors
// and events, to know where each ends) so that it can fall silent at a chosen point.
#include "stalling_proxy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace e2e {

namespace {

constexpr int kFirstNumber = 600;
constexpr int kLastNumber = 999;
constexpr int kBacklog = 8;
// How often the proxy's thread looks whether it is to end.
constexpr int kStopCheckMs = 20;
constexpr std::size_t kReadChunk = 64 * 1024;

// The X protocol's framing, in the client's byte order (this machine's: LSB first).
constexpr std::size_t kSetupRequestHead = 12;
constexpr std::size_t kSetupReplyHead = 8;
constexpr std::size_t kRequestHead = 4;
constexpr std::size_t kBigRequestHead = 8;
constexpr std::size_t kMessageHead = 32;
constexpr std::uint8_t kReply = 1;
constexpr std::uint8_t kKeymapNotify = 11;  // the one event without a sequence number
constexpr std::uint8_t kGenericEvent = 35;
constexpr std::uint8_t kSentEventBit = 0x80;
constexpr char kLsbFirst = 'l';

std::uint16_t U16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}
std::uint32_t U32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(U16(b, at)) | static_cast<std::uint32_t>(U16(b, at + 2)) << 16;
}
std::size_t Pad4(std::size_t n) { return (n + 3) / 4 * 4; }

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

std::string SocketPathOf(const std::string& display) {
  return "/tmp/.X11-unix/X" + display.substr(display.find(':') + 1);
}

}  // namespace

DisplaySocket::DisplaySocket(bool listening) {
  for (int number = kFirstNumber; number <= kLastNumber && name_.empty(); ++number) {
    const std::string digits = std::to_string(number);
    const std::string name = std::string(":").append(digits);
    const std::string lock = "/tmp/.X" + digits + "-lock";
    const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) continue;
    close(fd);
    if (!listening) {
      name_ = name;
      lock_ = lock;
      return;
    }
    const std::string path = "/tmp/.X11-unix/X" + digits;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    socket_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ >= 0 && bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(socket_, kBacklog) == 0) {
      name_ = name;
      lock_ = lock;
      path_ = path;
      return;
    }
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    unlink(lock.c_str());
  }
}

DisplaySocket::~DisplaySocket() {
  if (socket_ >= 0) close(socket_);
  if (!path_.empty()) unlink(path_.c_str());
  if (!lock_.empty()) unlink(lock_.c_str());
}

std::string ProxyLog::Describe() const {
  return std::to_string(connections) + " connection(s), " + std::to_string(replies) + " replies forwarded, " +
         (silent ? "fell silent" : "never fell silent");
}

// One client and its connection to the server.
struct StallingProxy::Link {
  int client = -1;
  int server = -1;
  bool closed = false;
  // The client's side: the header being read, the rest of the current request to pass
  // over, and the sequence number the next request gets.
  std::string head;
  std::size_t skip = 0;
  bool setupSent = false;
  std::uint16_t nextSequence = 1;
  std::optional<std::uint16_t> target;  // RequestOf: the first such request's number
  // The server's side: what came and has not gone on yet.
  std::string pending;
  bool greeted = false;
  int replies = 0;
  // Silent: only `allowance` more bytes of the server's go through, then nothing either way.
  bool silent = false;
  std::size_t allowance = 0;
};

StallingProxy::StallingProxy(const std::string& server, SilenceAt at) : serverPath_(SocketPathOf(server)), at_(at) {
  if (!socket_.Name().empty()) thread_ = std::thread([this] { Run(); });
}

StallingProxy::~StallingProxy() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (const std::unique_ptr<Link>& link : links_) {
    if (link->client >= 0) close(link->client);
    if (link->server >= 0) close(link->server);
  }
}

ProxyLog StallingProxy::Log() const {
  const std::lock_guard<std::mutex> hold(logLock_);
  return log_;
}

void StallingProxy::Run() {
  while (!stop_) {
    std::vector<pollfd> fds{{socket_.Fd(), POLLIN, 0}};
    std::vector<std::pair<Link*, bool>> owners{{nullptr, false}};
    for (const std::unique_ptr<Link>& link : links_) {
      // Silent and with nothing more allowed through: neither side is read any more.
      if (link->closed || (link->silent && link->allowance == 0)) continue;
      fds.push_back({link->client, POLLIN, 0});
      owners.emplace_back(link.get(), true);
      fds.push_back({link->server, POLLIN, 0});
      owners.emplace_back(link.get(), false);
    }
    if (poll(fds.data(), fds.size(), kStopCheckMs) <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      if (owners[i].first == nullptr) {
        Accept();
      } else if (!owners[i].first->closed) {
        Forward(*owners[i].first, owners[i].second);
      }
    }
  }
}

void StallingProxy::Accept() {
  const int client = accept4(socket_.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, serverPath_.c_str(), sizeof address.sun_path - 1);
  if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (server >= 0) close(server);
    close(client);
    return;
  }
  auto link = std::make_unique<Link>();
  link->client = client;
  link->server = server;
  if (at_.after == SilenceAt::After::Bytes) {
    link->silent = true;
    link->allowance = at_.count;
  }
  const std::lock_guard<std::mutex> hold(logLock_);
  ++log_.connections;
  log_.silent = log_.silent || (link->silent && link->allowance == 0);
  links_.push_back(std::move(link));
}

void StallingProxy::Forward(Link& link, bool fromClient) {
  char buffer[kReadChunk];
  const ssize_t got = read(fromClient ? link.client : link.server, buffer, sizeof buffer);
  if (got < 0 && errno == EINTR) return;
  if (got <= 0) {
    // One side has gone: so does the other, as a real server's client would see it.
    link.closed = true;
    close(link.client);
    close(link.server);
    link.client = link.server = -1;
    return;
  }
  const auto size = static_cast<std::size_t>(got);
  if (fromClient) {
    // Every request goes on; its number is noted for the point of silence.
    for (std::size_t i = 0; i < size;) {
      if (link.skip > 0) {
        const std::size_t over = std::min(link.skip, size - i);
        link.skip -= over;
        i += over;
        continue;
      }
      link.head += buffer[i++];
      if (!link.setupSent) {
        if (link.head.size() < kSetupRequestHead) continue;
        // The byte order, then the authorization's name and data, each padded to 4 bytes.
        if (link.head[0] != kLsbFirst) link.closed = true;
        link.skip = Pad4(U16(link.head, 6)) + Pad4(U16(link.head, 8));
        link.setupSent = true;
      } else {
        if (link.head.size() < kRequestHead) continue;
        std::size_t length = std::size_t{U16(link.head, 2)} * 4;
        if (length == 0) {  // BIG-REQUESTS: the length follows, in 32 bits
          if (link.head.size() < kBigRequestHead) continue;
          length = std::size_t{U32(link.head, 4)} * 4;
        }
        link.skip = length > link.head.size() ? length - link.head.size() : 0;
        const std::uint16_t sequence = link.nextSequence++;
        if (at_.after == SilenceAt::After::RequestOf && !link.target &&
            static_cast<std::uint8_t>(link.head[0]) == at_.count)
          link.target = sequence;
      }
      link.head.clear();
    }
    WriteAll(link.server, buffer, size);
    return;
  }

  link.pending.append(buffer, size);
  if (link.silent) {
    const std::size_t out = std::min(link.allowance, link.pending.size());
    WriteAll(link.client, link.pending.data(), out);
    link.allowance -= out;
    link.pending.erase(0, out);
    if (link.allowance == 0) {
      const std::lock_guard<std::mutex> hold(logLock_);
      log_.silent = true;
    }
    return;
  }
  // Whole messages go on, one by one, until the point of silence.
  while (true) {
    const std::size_t headSize = link.greeted ? kMessageHead : kSetupReplyHead;
    if (link.pending.size() < headSize) break;
    std::size_t length = headSize;
    const auto type = static_cast<std::uint8_t>(link.pending[0] & ~kSentEventBit);
    if (!link.greeted) {
      length += std::size_t{U16(link.pending, 6)} * 4;
    } else if (type == kReply || type == kGenericEvent) {
      length += std::size_t{U32(link.pending, 4)} * 4;
    }
    bool silenceHere = false;
    if (link.greeted && at_.after == SilenceAt::After::Replies)
      silenceHere = link.replies >= static_cast<int>(at_.count);
    if (link.greeted && at_.after == SilenceAt::After::RequestOf && link.target && type != kKeymapNotify) {
      const auto ahead = static_cast<std::int16_t>(U16(link.pending, 2) - *link.target);
      silenceHere = ahead >= 0;
    }
    if (silenceHere) {
      link.silent = true;
      link.allowance = at_.andBytes;
      const std::size_t out = std::min(link.allowance, link.pending.size());
      WriteAll(link.client, link.pending.data(), out);
      link.allowance -= out;
      link.pending.erase(0, out);
      const std::lock_guard<std::mutex> hold(logLock_);
      log_.silent = log_.silent || link.allowance == 0;
      return;
    }
    if (link.pending.size() < length) break;
    WriteAll(link.client, link.pending.data(), length);
    link.pending.erase(0, length);
    if (link.greeted && type == kReply) {
      ++link.replies;
      const std::lock_guard<std::mutex> hold(logLock_);
      ++log_.replies;
    }
    link.greeted = true;
  }
}

}  // namespace e2e
