// Displays that stop answering, for the cases that check the program never waits on
// one for good: a display socket of the tests' own, and a proxy on one that forwards
// the X protocol between its clients and a real X server up to a chosen point of what
// the server says, then forwards nothing more, either way, and keeps the connection open.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// A unix socket where an X server's would be, for display :N, listening. The display
// number is reserved with the lock file servers use, so no Xvfb started meanwhile takes
// it. Nothing answers on it unless its owner does; one that does not listen refuses
// every connection, as a display number no server has.
class DisplaySocket {
 public:
  explicit DisplaySocket(bool listening = true);
  ~DisplaySocket();
  DisplaySocket(const DisplaySocket&) = delete;
  DisplaySocket& operator=(const DisplaySocket&) = delete;

  // ":N", or empty when no socket could be made.
  const std::string& Name() const { return name_; }
  int Fd() const { return socket_; }

 private:
  int socket_ = -1;
  std::string name_;
  std::string lock_;
  std::string path_;
};

// Where what the server says stops reaching the client.
struct SilenceAt {
  enum class After {
    Never,      // everything goes through
    Bytes,      // the first `count` bytes the server sends
    Replies,    // the server's greeting and its first `count` replies, with the events between
    RequestOf,  // all before the answer to the client's first request of major opcode `count`
  };
  After after = After::Never;
  std::uint32_t count = 0;
  // After Replies or RequestOf, this many bytes of the next message go through too:
  // the display falls silent halfway through it.
  std::size_t andBytes = 0;
};

// What the proxy saw, for a failure's message.
struct ProxyLog {
  int connections = 0;
  int replies = 0;      // replies forwarded, over all connections
  bool silent = false;  // the point was reached on some connection
  std::string Describe() const;
};

class StallingProxy {
 public:
  // Forwards to the X server of display `server` (":M", on its unix socket).
  StallingProxy(const std::string& server, SilenceAt at);
  ~StallingProxy();
  StallingProxy(const StallingProxy&) = delete;
  StallingProxy& operator=(const StallingProxy&) = delete;

  // The display name to hand to the program, or empty when no socket could be made.
  const std::string& Display() const { return socket_.Name(); }
  ProxyLog Log() const;

 private:
  struct Link;
  void Run();
  void Accept();
  void Forward(Link& link, bool fromClient);

  DisplaySocket socket_;
  std::string serverPath_;
  SilenceAt at_;
  std::vector<std::unique_ptr<Link>> links_;
  mutable std::mutex logLock_;
  ProxyLog log_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace e2e
