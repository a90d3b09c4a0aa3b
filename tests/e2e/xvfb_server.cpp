// A private Xvfb for the end-to-end tests: started with -displayfd so it chooses a free
// display number and tells it once it is ready, stopped when the tests are done with it.
#include "xvfb_server.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>

#include "polling.h"

namespace e2e {

namespace {

// 24-bit TrueColor, so a screenshot's pixels compare exactly with the picture's.
constexpr int kColourDepth = 24;
constexpr int kExecFailed = 127;

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reads the display number Xvfb writes on its -displayfd pipe, ending at the newline.
std::string ReadDisplayNumber(int fd) {
  std::string number;
  const auto giveUp = std::chrono::steady_clock::now() + kHangBound;
  while (std::chrono::steady_clock::now() < giveUp) {
    pollfd ready{fd, POLLIN, 0};
    const int waitMs = static_cast<int>(kPollStep.count());
    if (poll(&ready, 1, waitMs) <= 0) continue;
    char c = 0;
    if (read(fd, &c, 1) != 1) break;  // the server ended before naming its display
    if (c == '\n') return number;
    number += c;
  }
  return {};
}

// Only clients holding this test process's cookie may connect, so a stray client of some other
// run that names the same display number never lands on our server. The file is what Xlib
// reads from XAUTHORITY: one entry for any address and display, an MIT-MAGIC-COOKIE-1.
class AuthorityFile {
 public:
  AuthorityFile() : path_(std::filesystem::temp_directory_path() / ("intro-e2e-xauth-" + std::to_string(getpid()))) {
    constexpr std::uint16_t kFamilyWild = 0xffff;
    constexpr std::size_t kCookieBytes = 16;
    const std::string protocol = "MIT-MAGIC-COOKIE-1";
    std::random_device random;
    std::string cookie;
    for (std::size_t i = 0; i < kCookieBytes; ++i) cookie += static_cast<char>(random() & 0xffU);
    std::string entry;
    PutCounted(entry, "", kFamilyWild);
    PutCounted(entry, "");  // any address
    PutCounted(entry, "");  // any display number
    PutCounted(entry, protocol);
    PutCounted(entry, cookie);
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(entry.data(), static_cast<std::streamsize>(entry.size()));
    out.close();
    std::filesystem::permissions(path_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Our own connections and the program's (which inherits the environment) show the cookie.
    setenv("XAUTHORITY", path_.c_str(), 1);
  }
  ~AuthorityFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  // A big-endian 16-bit count, then the bytes; with a family, the family alone comes first.
  static void PutCounted(std::string& out, const std::string& bytes, std::optional<std::uint16_t> family = {}) {
    constexpr int kHighByte = 8;
    const std::uint16_t value = family ? *family : static_cast<std::uint16_t>(bytes.size());
    out += static_cast<char>(value >> kHighByte);
    out += static_cast<char>(value & 0xffU);
    if (!family) out += bytes;
  }

  std::filesystem::path path_;
};

const std::filesystem::path& Authority() {
  static const AuthorityFile file;
  return file.Path();
}

std::filesystem::path NewLogPath() {
  static std::atomic<int> serial{0};
  return std::filesystem::temp_directory_path() /
         ("intro-e2e-xvfb-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".log");
}

}  // namespace

XvfbServer::XvfbServer(ScreenSize size) : log_(NewLogPath()) {
  int numberPipe[2];
  if (pipe(numberPipe) != 0) throw std::runtime_error("cannot make a pipe for Xvfb");
  const std::string screen =
      std::to_string(size.width) + "x" + std::to_string(size.height) + "x" + std::to_string(kColourDepth);
  const std::string numberFd = std::to_string(numberPipe[1]);
  const std::string authority = Authority().string();

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot fork for Xvfb");
  if (pid_ == 0) {
    // The server must not outlive a test process that crashed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(numberPipe[0]);
    const int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) {
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
    }
    // TCP stays off: the program and the tests reach the server through its local socket.
    execlp("Xvfb", "Xvfb", "-displayfd", numberFd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           "-noreset", "-auth", authority.c_str(), static_cast<char*>(nullptr));
    _exit(kExecFailed);
  }
  close(numberPipe[1]);
  const std::string number = ReadDisplayNumber(numberPipe[0]);
  close(numberPipe[0]);
  if (number.empty()) {
    Stop();
    throw std::runtime_error("Xvfb did not start (is the xvfb package installed?): " + ReadWhole(log_));
  }
  display_ = ":" + number;

  const bool accepts = PollUntil([this] {
    ::Display* probe = XOpenDisplay(display_.c_str());
    if (probe == nullptr) return false;
    XCloseDisplay(probe);
    return true;
  });
  if (!accepts) {
    Stop();
    throw std::runtime_error("Xvfb on " + display_ + " does not accept connections: " + ReadWhole(log_));
  }
}

XvfbServer::~XvfbServer() { Stop(); }

void XvfbServer::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    const bool ended = PollUntil([this, &status] { return waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  std::error_code ignored;
  std::filesystem::remove(log_, ignored);
}

}  // namespace e2e
