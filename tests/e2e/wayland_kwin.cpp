// KWin on a virtual output under the session user, and its screenshots: ScreenShot2's
// CaptureWorkspace writes the raw pixels into a pipe handed over D-Bus (GIO), which a
// child process of the session user (the session bus takes only its own user) copies
// into a file for the case.
#include "wayland_kwin.h"

// clang-format off
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
// clang-format on
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>

#include "polling.h"

namespace e2e {

namespace {

constexpr mode_t kPrivateFolder = 0700;
constexpr const char* kSessionFile = "session.txt";
constexpr const char* kInstalledKWin = "/usr/bin/kwin_wayland";
// QImage's formats KWin hands its pixels in: 32-bit words 0xAARRGGBB (alpha 255 on a workspace).
constexpr std::uint32_t kQImageRgb32 = 4;
constexpr std::uint32_t kQImageArgb32Premultiplied = 6;
constexpr std::uint32_t kWordBytes = 4;
constexpr std::uint32_t kRgbMask = 0xFFFFFF;
constexpr int kHeaderWords = 4;
constexpr int kCallTimeoutMs = 10000;
constexpr std::size_t kReadBlock = 1 << 16;
constexpr int kCaptureFailed = 1;

// In the child, as the session user: the workspace's pixels and their shape into file:
// width, height, stride and format as four 32-bit words, then the rows.
int CaptureInto(const std::string& bus, const std::filesystem::path& file) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      bus.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) return kCaptureFailed;
  int ends[2];
  if (pipe(ends) != 0) return kCaptureFailed;
  GUnixFDList* handed = g_unix_fd_list_new_from_array(&ends[1], 1);  // it closes the write end
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      connection, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureWorkspace",
      g_variant_new("(a{sv}h)", &options, 0), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, handed,
      nullptr, nullptr, &error);
  g_object_unref(handed);
  if (reply == nullptr) return kCaptureFailed;
  // KWin writes the pixels after its answer and closes its end when done.
  std::string pixels;
  char block[kReadBlock];
  for (ssize_t got = 0; (got = read(ends[0], block, sizeof block)) > 0;)
    pixels.append(block, static_cast<std::size_t>(got));
  close(ends[0]);
  GVariant* results = g_variant_get_child_value(reply, 0);
  std::uint32_t header[kHeaderWords] = {};
  const char* names[kHeaderWords] = {"width", "height", "stride", "format"};
  bool complete = true;
  for (int i = 0; i < kHeaderWords; ++i) complete = g_variant_lookup(results, names[i], "u", &header[i]) && complete;
  g_variant_unref(results);
  g_variant_unref(reply);
  g_object_unref(connection);
  if (!complete || pixels.size() < static_cast<std::size_t>(header[1]) * header[2]) return kCaptureFailed;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  return out ? 0 : kCaptureFailed;
}

std::optional<Shot> ReadCapture(const std::string& bytes) {
  std::uint32_t header[kHeaderWords] = {};
  if (bytes.size() < sizeof header) return std::nullopt;
  std::memcpy(header, bytes.data(), sizeof header);
  const auto [width, height, stride, format] = header;
  if (format != kQImageRgb32 && format != kQImageArgb32Premultiplied) return std::nullopt;
  if (stride < width * kWordBytes || bytes.size() < sizeof header + static_cast<std::size_t>(stride) * height)
    return std::nullopt;
  Shot shot{static_cast<int>(width), static_cast<int>(height), {}};
  shot.pixels.reserve(static_cast<std::size_t>(width) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint32_t word = 0;
      std::memcpy(&word, bytes.data() + sizeof header + static_cast<std::size_t>(y) * stride + x * kWordBytes,
                  sizeof word);
      shot.pixels.push_back(word & kRgbMask);
    }
  }
  return shot;
}

std::string Decimal(double value) {
  std::string text = std::to_string(value);
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

KWinSession::KWinSession(const std::filesystem::path& home, int width, int height, double scale) : home_(home) {
  for (const char* folder : {"config", "cache", "data", "bin"}) std::filesystem::create_directories(home_ / folder);
  const std::filesystem::path runtime = home_ / "runtime";
  std::filesystem::create_directories(runtime);
  chmod(runtime.c_str(), kPrivateFolder);
  // A copy: the installed file carries a file capability, which a sandbox without it
  // refuses to run. KWin knows itself by the name's end, so the copy keeps it.
  const std::filesystem::path kwin = home_ / "bin" / "kwin_wayland";
  std::error_code copied;
  std::filesystem::copy_file(kInstalledKWin, kwin, copied);
  if (copied) {
    problem_ = "cannot copy " + std::string(kInstalledKWin) + " (is Debian's kwin-wayland there?)";
    return;
  }
  const std::filesystem::path told = home_ / kSessionFile;
  WriteBytes(home_ / "client.sh", "#!/bin/sh\n" + TellSession(told, {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) +
                                      " && " + kWhileParentLives + "\n");
  std::filesystem::permissions(home_ / "client.sh", std::filesystem::perms::owner_all);
  GiveToSessionUser(home_);
  std::vector<std::string> env = SessionBaseEnvironment(home_);
  env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  env.emplace_back("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1");
  kwin_ = std::make_unique<SessionProcess>(
      std::vector<std::string>{"dbus-run-session", "--", kwin.string(), "--virtual", "--socket", "wayland-intro",
                               "--width", std::to_string(width), "--height", std::to_string(height), "--scale",
                               Decimal(scale), (home_ / "client.sh").string()},
      env, home_ / "kwin.log");
  std::optional<std::vector<std::string>> lines;
  PollUntil([&] {
    lines = SessionLines(told);
    return lines.has_value() || kwin_->Exited();
  });
  if (!lines || lines->size() < 2 || (*lines)[0].empty() || (*lines)[1].empty()) {
    problem_ = "kwin_wayland did not start (is Debian's kwin-wayland there? its log: " + (home_ / "kwin.log").string() +
               "): " + ReadBytes(home_ / "kwin.log").value_or("");
    return;
  }
  bus_ = (*lines)[1];
  environment_ = SessionBaseEnvironment(home_);
  environment_.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  environment_.push_back("WAYLAND_DISPLAY=" + (*lines)[0]);
  if (!PollUntil([&] { return Screenshot().has_value(); }))
    problem_ = "KWin gives no screenshot through ScreenShot2 (its log: " + (home_ / "kwin.log").string() + ")";
}

KWinSession::~KWinSession() = default;

std::optional<Shot> KWinSession::Screenshot() {
  const std::filesystem::path file = home_ / ("shot-" + std::to_string(shots_++) + ".raw");
  const std::string bus = bus_;
  const std::optional<int> status = RunAsSessionUser([&] { return CaptureInto(bus, file); });
  std::optional<std::string> bytes = ReadBytes(file);
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  if (status != 0 || !bytes) return std::nullopt;
  return ReadCapture(*bytes);
}

std::optional<Shot> KWinSession::SteadyScreenshot() {
  return e2e::SteadyScreenshot([this] { return Screenshot(); });
}

std::unique_ptr<SessionProcess> StartKWinTerminal(KWinSession& kwin, const std::filesystem::path& home) {
  std::filesystem::create_directories(home);
  GiveToSessionUser(home);
  const std::optional<Shot> bare = kwin.SteadyScreenshot();
  if (!bare) return nullptr;
  auto terminal = std::make_unique<SessionProcess>(std::vector<std::string>{"weston-terminal", "--maximized"},
                                                   kwin.ClientEnvironment(), home / "terminal.log");
  const bool shown = PollUntil([&] {
    if (terminal->Exited()) return true;
    const std::optional<Shot> shot = kwin.Screenshot();
    return shot && !(*shot == *bare);
  });
  if (!shown || terminal->Exited()) return nullptr;
  return terminal;
}

}  // namespace e2e
