// Compositors, their clients and the tools that look at them, run as the session user
// in a case folder of their own, and what the tools answer, read back.
#include "wayland_session.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "polling.h"
#include "wayland_json.h"

#define STBI_ONLY_PNG
#include "../unit/stb_image_private.h"

namespace e2e {

namespace {

constexpr int kExecFailed = 127;
constexpr int kSignalBase = 128;
constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kLogFile = 0644;
constexpr int kRgb = 3;
constexpr int kRedShift = 16;
constexpr int kGreenShift = 8;
// The account made for the tests when they run as root.
constexpr const char* kTestAccount = "intro-e2e";
// A group that does not end on TERM within this is killed.
constexpr std::chrono::seconds kEndBound{5};
// Held while the account is looked up and made.
constexpr const char* kAccountLock = "/tmp/intro-e2e-account.lock";
constexpr mode_t kLockFile = 0644;
constexpr const char* kSessionFile = "session.txt";
constexpr const char* kPath = "PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

std::string HexColour(std::uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "%06x", rgb & 0xFFFFFFU);
  return text;
}

std::vector<char*> CStrings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Runs a command as it is, as the tests' own user, to its end; its exit status.
int RunAsTests(const std::vector<std::string>& command) {
  std::vector<std::string> words = command;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int none = open("/dev/null", O_RDWR);
    if (none >= 0) {
      dup2(none, STDIN_FILENO);
      dup2(none, STDOUT_FILENO);
      dup2(none, STDERR_FILENO);
    }
    std::vector<char*> argv = CStrings(words);
    execvp(argv[0], argv.data());
    _exit(kExecFailed);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

SessionUser FindSessionUser() {
  SessionUser user;
  if (geteuid() != 0) {
    const passwd* self = getpwuid(geteuid());
    user.uid = geteuid();
    user.gid = getegid();
    user.name = self != nullptr ? self->pw_name : std::to_string(geteuid());
    return user;
  }
  // Made once for all the test processes, one at a time: useradd run side by side may
  // each write the account files from what it read before the other wrote, and one of
  // the accounts made is then lost. The lock is a file of the tests' own.
  const int lock = open(kAccountLock, O_RDWR | O_CREAT, kLockFile);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) throw std::runtime_error(std::string("cannot lock ") + kAccountLock);
  const passwd* found = getpwnam(kTestAccount);
  if (found == nullptr) {
    RunAsTests({"useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin",
                kTestAccount});
    found = getpwnam(kTestAccount);
  }
  flock(lock, LOCK_UN);
  close(lock);
  if (found == nullptr) throw std::runtime_error(std::string("cannot make the account ") + kTestAccount + " (useradd)");
  user.uid = found->pw_uid;
  user.gid = found->pw_gid;
  user.name = kTestAccount;
  user.switched = true;
  return user;
}

std::string ReadText(const std::filesystem::path& path) { return ReadBytes(path).value_or(""); }

// Lets the tests' own X connections into a session's X server, which takes only its
// user's, and those holding its cookie (mutter's): xhost, run as that user, adds the
// tests' user, whoever that is.
bool LetTestsIntoX(const std::vector<std::string>& environment, const std::filesystem::path& log) {
  const passwd* self = getpwuid(geteuid());
  if (self == nullptr) return false;
  SessionProcess xhost({"xhost", std::string("+si:localuser:") + self->pw_name}, environment, log);
  return xhost.WaitForExit() == 0;
}

void CollectViews(const JsonValue& node, Tree& tree) {
  const std::string type = node["type"].Text().value_or("");
  const bool view = (type == "con" || type == "floating_con") && node["pid"].Number().has_value();
  if (view) {
    View v;
    v.pid = static_cast<long>(*node["pid"].Number());
    v.appId = node["app_id"].Text().value_or("");
    v.name = node["name"].Text().value_or("");
    v.shell = node["shell"].Text().value_or("");
    v.focused = node["focused"].True();
    tree.views.push_back(v);
  }
  if (node["focused"].True()) {
    tree.focusedName = node["name"].Text().value_or("");
    tree.focusedAppId = node["app_id"].Text().value_or("");
    tree.focusedPid = static_cast<long>(node["pid"].Number().value_or(0));
  }
  for (const char* children : {"nodes", "floating_nodes"})
    for (const JsonValue& child : node[children].items) CollectViews(child, tree);
}

}  // namespace

// The lines of a session file the compositor's first client wrote, once it is there whole.
std::optional<std::vector<std::string>> SessionLines(const std::filesystem::path& file) {
  const std::optional<std::string> text = ReadBytes(file);
  if (!text) return std::nullopt;
  std::vector<std::string> lines;
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The shell words a session's first client runs: write what the session gives its
// clients, one a line, whole (through a rename) into file.
std::string TellSession(const std::filesystem::path& file, const std::vector<std::string>& variables) {
  std::string format;
  std::string values;
  for (const std::string& name : variables) {
    format += "%s\\n";
    values += " \"$" + name + "\"";
  }
  const std::string part = file.string() + ".part";
  return "printf '" + format + "'" + values + " > " + part + " && mv " + part + " " + file.string();
}

const SessionUser& TheSessionUser() {
  static const SessionUser user = FindSessionUser();
  return user;
}

void GiveToSessionUser(const std::filesystem::path& folder) {
  const SessionUser& user = TheSessionUser();
  if (!user.switched) return;
  const auto give = [&](const std::filesystem::path& path) {
    if (lchown(path.c_str(), user.uid, user.gid) != 0)
      throw std::runtime_error("cannot give " + path.string() + " to " + user.name);
  };
  give(folder);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) give(entry.path());
}

std::vector<std::string> SessionBaseEnvironment(const std::filesystem::path& home) {
  return {kPath,
          "HOME=" + home.string(),
          "XDG_CONFIG_HOME=" + (home / "config").string(),
          "XDG_CACHE_HOME=" + (home / "cache").string(),
          "XDG_DATA_HOME=" + (home / "data").string(),
          "LC_ALL=C"};
}

SessionProcess::SessionProcess(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                               const std::filesystem::path& log, const std::filesystem::path& out,
                               const std::filesystem::path& cwd) {
  const SessionUser& user = TheSessionUser();
  std::vector<std::string> words = command;
  std::vector<std::string> env = environment;
  if (std::none_of(env.begin(), env.end(), [](const std::string& e) { return e.rfind("PATH=", 0) == 0; }))
    env.emplace_back(kPath);
  const std::filesystem::path outPath = out.empty() ? log : out;
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot fork for " + command.front());
  if (pid_ == 0) {
    setpgid(0, 0);
    const int none = open("/dev/null", O_RDONLY);
    const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, kLogFile);
    const int output = out.empty() ? err : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, kLogFile);
    if (none < 0 || err < 0 || output < 0) _exit(kExecFailed);
    dup2(none, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (user.switched && (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0))
      _exit(kExecFailed);
    // After the change of user, which clears it: nothing of a session outlives a crashed test process.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(kExecFailed);
    std::vector<char*> argv = CStrings(words);
    std::vector<char*> vars = CStrings(env);
    execvpe(argv[0], argv.data(), vars.data());
    _exit(kExecFailed);
  }
  setpgid(pid_, pid_);
}

SessionProcess::~SessionProcess() {
  if (status_) {
    kill(-pid_, SIGKILL);  // whatever of its group is left
    return;
  }
  kill(-pid_, SIGTERM);
  PollUntil([this] { return Exited(); }, kPollStep, kEndBound);
  kill(-pid_, SIGKILL);
  if (!Exited()) {
    int raw = 0;
    waitpid(pid_, &raw, 0);
  }
}

bool SessionProcess::Exited() {
  if (status_) return true;
  int raw = 0;
  if (waitpid(pid_, &raw, WNOHANG) != pid_) return false;
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : kSignalBase + WTERMSIG(raw);
  return true;
}

std::optional<int> SessionProcess::WaitForExit() {
  if (PollUntil([this] { return Exited(); }, kPollStep, ProgramBound())) return status_;
  Kill();
  return std::nullopt;
}

void SessionProcess::Signal(int signal) {
  if (!status_) kill(-pid_, signal);
}

void SessionProcess::Kill() {
  if (status_) return;
  kill(-pid_, SIGKILL);
  int raw = 0;
  waitpid(pid_, &raw, 0);
  status_ = kSignalBase + SIGKILL;
}

std::optional<Shot> DecodePng(const std::string& bytes) {
  int width = 0;
  int height = 0;
  int channels = 0;
  unsigned char* rgb = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                             static_cast<int>(bytes.size()), &width, &height, &channels, kRgb);
  if (rgb == nullptr) return std::nullopt;
  Shot shot{width, height, {}};
  shot.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * static_cast<std::size_t>(height); ++i) {
    const unsigned char* p = rgb + i * kRgb;
    shot.pixels.push_back(static_cast<std::uint32_t>(p[0]) << kRedShift |
                          static_cast<std::uint32_t>(p[1]) << kGreenShift | p[2]);
  }
  stbi_image_free(rgb);
  return shot;
}

std::optional<Shot> SteadyScreenshot(const std::function<std::optional<Shot>()>& shoot) {
  std::optional<Shot> last = shoot();
  std::optional<Shot> steady;
  PollUntil([&] {
    std::optional<Shot> next = shoot();
    if (next && last && *next == *last) steady = next;
    last = std::move(next);
    return steady.has_value();
  });
  return steady;
}

std::optional<int> RunAsSessionUser(const std::function<int()>& body) {
  const SessionUser& user = TheSessionUser();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot fork for the session user");
  if (pid == 0) {
    if (user.switched && (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0))
      _exit(kExecFailed);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    _exit(body());
  }
  int raw = 0;
  const bool ended = PollUntil([&] { return waitpid(pid, &raw, WNOHANG) == pid; }, kPollStep, ProgramBound());
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &raw, 0);
    return std::nullopt;
  }
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : kSignalBase + WTERMSIG(raw);
}

std::vector<View> Tree::Of(long pid) const {
  std::vector<View> found;
  std::copy_if(views.begin(), views.end(), std::back_inserter(found), [pid](const View& v) { return v.pid == pid; });
  return found;
}

std::optional<Tree> ReadTree(const std::string& json) {
  const std::optional<JsonValue> root = ParseJson(json);
  if (!root || root->kind != JsonValue::Kind::Object) return std::nullopt;
  Tree tree;
  CollectViews(*root, tree);
  return tree;
}

SwaySession::SwaySession(const std::filesystem::path& home, const Output& output)
    : home_(home), runtime_(home / "runtime"), output_(output) {
  for (const char* folder : {"config", "cache", "data"}) std::filesystem::create_directories(home_ / folder);
  std::filesystem::create_directories(runtime_);
  chmod(runtime_.c_str(), kPrivateFolder);
  const std::filesystem::path told = home_ / kSessionFile;
  std::string config = "output HEADLESS-1 resolution " + std::to_string(output.width) + "x" +
                       std::to_string(output.height) + " scale " + std::to_string(output.scale) + "\n";
  config += std::string("xwayland ") + (output.xwayland ? "enable" : "disable") + "\n";
  config += "exec " + TellSession(told, {"WAYLAND_DISPLAY", "SWAYSOCK", "DISPLAY"}) + "\n";
  WriteBytes(home_ / "sway.conf", config);
  GiveToSessionUser(home_);

  std::vector<std::string> env = SessionBaseEnvironment(home_);
  env.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
  env.insert(env.end(), {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"});
  sway_ = std::make_unique<SessionProcess>(std::vector<std::string>{"sway", "-c", (home_ / "sway.conf").string()}, env,
                                           home_ / "sway.log");
  std::optional<std::vector<std::string>> lines;
  PollUntil([&] {
    lines = SessionLines(told);
    return lines.has_value() || sway_->Exited();
  });
  if (!lines || lines->size() < 2 || (*lines)[0].empty() || (*lines)[1].empty()) {
    problem_ = "sway did not start (are Debian's sway and its headless backend there? its log: " +
               (home_ / "sway.log").string() + "): " + ReadText(home_ / "sway.log");
    return;
  }
  environment_ = SessionBaseEnvironment(home_);
  environment_.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
  environment_.push_back("WAYLAND_DISPLAY=" + (*lines)[0]);
  environment_.push_back("SWAYSOCK=" + (*lines)[1]);
  if (output.xwayland) {
    if (lines->size() < 3 || (*lines)[2].empty()) {
      problem_ = "sway names no X display for its XWayland";
      return;
    }
    environment_.push_back("DISPLAY=" + (*lines)[2]);
    if (!LetTestsIntoX(environment_, home_ / "tools.log")) {
      problem_ = "xhost did not let the tests into XWayland's display " + (*lines)[2] +
                 " (is Debian's x11-xserver-utils there? the log: " + (home_ / "tools.log").string() + ")";
      return;
    }
    xDisplay_ = (*lines)[2];
  }
  if (!PollUntil([&] { return ReadTree().has_value(); })) problem_ = "swaymsg gets no tree from sway";
}

SwaySession::~SwaySession() = default;

std::vector<std::string> SwaySession::ClientEnvironment() const { return environment_; }

std::optional<std::string> SwaySession::RunTool(const std::vector<std::string>& command) {
  const std::filesystem::path out = home_ / ("tool-" + std::to_string(tools_++) + ".out");
  SessionProcess tool(command, environment_, home_ / "tools.log", out);
  const std::optional<int> status = tool.WaitForExit();
  std::optional<std::string> text = ReadBytes(out);
  std::error_code ignored;
  std::filesystem::remove(out, ignored);
  if (status != 0) return std::nullopt;
  return text;
}

std::optional<Shot> SwaySession::Screenshot() {
  const std::optional<std::string> png = RunTool({"grim", "-t", "png", "-l", "0", "-"});
  if (!png) return std::nullopt;
  return DecodePng(*png);
}

std::optional<Shot> SwaySession::SteadyScreenshot() {
  return e2e::SteadyScreenshot([this] { return Screenshot(); });
}

std::optional<Tree> SwaySession::ReadTree() {
  const std::optional<std::string> json = RunTool({"swaymsg", "-r", "-t", "get_tree"});
  if (!json) return std::nullopt;
  return e2e::ReadTree(*json);
}

bool SwaySession::Command(const std::string& command) { return RunTool({"swaymsg", command}).has_value(); }

void SwaySession::Kill() { sway_->Kill(); }

MutterSession::MutterSession(const std::filesystem::path& home, int width, int height) : home_(home) {
  for (const char* folder : {"config", "cache", "data"}) std::filesystem::create_directories(home_ / folder);
  const std::filesystem::path runtime = home_ / "runtime";
  std::filesystem::create_directories(runtime);
  chmod(runtime.c_str(), kPrivateFolder);
  GiveToSessionUser(home_);
  const std::filesystem::path told = home_ / kSessionFile;
  std::vector<std::string> env = SessionBaseEnvironment(home_);
  env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  // Its settings in memory: nothing of a user's dconf is read or written.
  env.emplace_back("GSETTINGS_BACKEND=memory");
  // The client mutter starts in its session stays while mutter runs.
  const std::string client =
      TellSession(told, {"WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY"}) + " && " + kWhileParentLives;
  mutter_ = std::make_unique<SessionProcess>(
      std::vector<std::string>{"dbus-run-session", "--", "mutter", "--headless", "--wayland", "--virtual-monitor",
                               std::to_string(width) + "x" + std::to_string(height), "--", "sh", "-c", client},
      env, home_ / "mutter.log");
  std::optional<std::vector<std::string>> lines;
  PollUntil([&] {
    lines = SessionLines(told);
    return lines.has_value() || mutter_->Exited();
  });
  if (!lines || lines->size() < 3 || (*lines)[0].empty() || (*lines)[1].empty()) {
    problem_ = "mutter did not start (is Debian's mutter there? its log: " + (home_ / "mutter.log").string() +
               "): " + ReadText(home_ / "mutter.log");
    return;
  }
  environment_ = SessionBaseEnvironment(home_);
  environment_.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  environment_.push_back("WAYLAND_DISPLAY=" + (*lines)[0]);
  environment_.push_back("DISPLAY=" + (*lines)[1]);
  if (!(*lines)[2].empty()) environment_.push_back("XAUTHORITY=" + (*lines)[2]);
  if (!LetTestsIntoX(environment_, home_ / "tools.log")) {
    problem_ = "xhost did not let the tests into mutter's X display " + (*lines)[1] +
               " (is Debian's x11-xserver-utils there?)";
    return;
  }
  xDisplay_ = (*lines)[1];
}

MutterSession::~MutterSession() = default;

std::unique_ptr<SessionProcess> StartTerminal(SwaySession& sway, const std::filesystem::path& home,
                                              std::uint32_t background) {
  std::filesystem::create_directories(home);
  GiveToSessionUser(home);
  std::vector<std::string> env = sway.ClientEnvironment();
  auto foot = std::make_unique<SessionProcess>(
      std::vector<std::string>{"foot", "-o", "colors.background=" + HexColour(background), "sh", "-c",
                               kWhileParentLives},
      env, home / "foot.log");
  const int centreX = sway.OutputShape().width / 2;
  const int centreY = sway.OutputShape().height / 2;
  const bool shown = PollUntil([&] {
    if (foot->Exited()) return true;
    const std::optional<Tree> tree = sway.ReadTree();
    if (!tree || tree->focusedAppId != "foot") return false;
    const std::optional<Shot> shot = sway.Screenshot();
    return shot && shot->width > centreX && shot->height > centreY && shot->At(centreX, centreY) == background;
  });
  if (!shown || foot->Exited()) return nullptr;
  return foot;
}

bool ProgramLinks(const std::string& library) {
  const std::optional<std::string> bytes = ReadBytes(Program().original);
  return bytes && bytes->find(library) != std::string::npos;
}

}  // namespace e2e
