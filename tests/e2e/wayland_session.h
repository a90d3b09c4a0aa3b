// Wayland desktops for the end-to-end cases: a compositor of the case's own (sway
// headless, mutter headless), run with the program and the user's terminal as a user of
// the tests' own when the tests run as root (sway refuses root), each with a runtime
// folder of its own; screenshots (grim) and sway's tree of windows (swaymsg), read back
// into the tests.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "program_run.h"

namespace e2e {

// The account the desktops run as: the tests' own user, or when the tests run as root
// a system user made for them (once; a second test process that finds it made is content).
struct SessionUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
  bool switched = false;  // another account than the tests' own
};
// Throws std::runtime_error when no such account can be had.
const SessionUser& TheSessionUser();

// Hands the folder and everything in it to the session user, so the program, the
// compositor and its clients read their files there and write beside them.
void GiveToSessionUser(const std::filesystem::path& folder);

// A process run as the session user with exactly the given environment (NAME=value)
// and PATH, in a process group of its own that ends with the object; its standard
// output goes to out (the log when empty), its standard error to the log.
class SessionProcess {
 public:
  SessionProcess(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                 const std::filesystem::path& log, const std::filesystem::path& out = {},
                 const std::filesystem::path& cwd = {});
  ~SessionProcess();
  SessionProcess(const SessionProcess&) = delete;
  SessionProcess& operator=(const SessionProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // True once it has ended; never blocks.
  bool Exited();
  // Its exit status once ended (128 + the signal's number when a signal ended it).
  std::optional<int> ExitStatus() const { return status_; }
  // Waits for the end under the hang bound; kills it and answers nullopt when it outlives it.
  std::optional<int> WaitForExit();
  // Sends the signal to its whole group.
  void Signal(int signal);
  void Kill();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs body in a child process as the session user and answers its exit status;
// nullopt when it outlived the hang bound (it is killed then).
std::optional<int> RunAsSessionUser(const std::function<int()>& body);

// A screenshot: physical pixels, 0x00RRGGBB, rows top to bottom.
struct Shot {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  bool operator==(const Shot&) const = default;
};
// The picture a PNG file holds; nullopt when it is no PNG.
std::optional<Shot> DecodePng(const std::string& bytes);
// Screenshots until two in a row are the same: the screen at rest; nullopt when it never rests.
std::optional<Shot> SteadyScreenshot(const std::function<std::optional<Shot>()>& shoot);

// A window (a view) in sway's tree: an xdg toplevel or an X window through XWayland.
struct View {
  long pid = 0;
  std::string appId;  // empty for an X window
  std::string name;   // its title
  std::string shell;  // "xdg_shell" or "xwayland"
  bool focused = false;
};
// What sway's tree says: its views, and the node that has the focus.
struct Tree {
  std::vector<View> views;
  std::string focusedName;   // the focused node's name (a workspace when no window has it)
  std::string focusedAppId;  // empty unless the focused node is an xdg toplevel
  long focusedPid = 0;

  // The views of the given process.
  std::vector<View> Of(long pid) const;
};
std::optional<Tree> ReadTree(const std::string& json);

// sway, headless, on one output of the given physical size and integer scale, with or
// without XWayland, under the session user, with its runtime folder and config in home.
class SwaySession {
 public:
  struct Output {
    int width;
    int height;
    int scale;
    bool xwayland;
  };
  SwaySession(const std::filesystem::path& home, const Output& output);
  ~SwaySession();
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  // Empty once it runs and answers; what went wrong otherwise.
  const std::string& Problem() const { return problem_; }
  // What a client of this session needs: the runtime folder, WAYLAND_DISPLAY, DISPLAY
  // with XWayland, and where sway's IPC is.
  std::vector<std::string> ClientEnvironment() const;
  // The X display of its XWayland, once the tests' own connections are let in; nullopt without one.
  const std::optional<std::string>& XDisplay() const { return xDisplay_; }
  // The logical size of the output.
  int LogicalWidth() const { return output_.width / output_.scale; }
  int LogicalHeight() const { return output_.height / output_.scale; }
  const Output& OutputShape() const { return output_; }

  // The whole output in physical pixels (grim); nullopt when none could be taken.
  std::optional<Shot> Screenshot();
  // Screenshots until two in a row are the same: the screen at rest.
  std::optional<Shot> SteadyScreenshot();
  std::optional<Tree> ReadTree();
  // Runs a swaymsg command (e.g. "[app_id=x] kill"); true when sway took it.
  bool Command(const std::string& command);
  // Ends the compositor at once (SIGKILL to it and its XWayland).
  void Kill();

 private:
  // Runs one of sway's tools as the session user to its end; its standard output, nullopt when it failed.
  std::optional<std::string> RunTool(const std::vector<std::string>& command);

  std::filesystem::path home_;
  std::filesystem::path runtime_;
  Output output_;
  std::string problem_;
  std::vector<std::string> environment_;
  std::optional<std::string> xDisplay_;
  std::unique_ptr<SessionProcess> sway_;
  int tools_ = 0;
};

// mutter, headless, as a Wayland display server with its XWayland, on a virtual
// monitor of the given size, in a session bus of its own; a client it starts holds the
// session open and tells the tests its WAYLAND_DISPLAY, DISPLAY and XAUTHORITY.
class MutterSession {
 public:
  MutterSession(const std::filesystem::path& home, int width, int height);
  ~MutterSession();
  MutterSession(const MutterSession&) = delete;
  MutterSession& operator=(const MutterSession&) = delete;

  const std::string& Problem() const { return problem_; }
  std::vector<std::string> ClientEnvironment() const { return environment_; }
  // Its X display, once the tests' own connections are let in.
  const std::string& XDisplay() const { return xDisplay_; }

 private:
  std::filesystem::path home_;
  std::string problem_;
  std::vector<std::string> environment_;
  std::string xDisplay_;
  std::unique_ptr<SessionProcess> mutter_;
};

// The user's terminal, foot, with a background of one colour, started in the session
// and waited for until it has the focus and shows its background at the output's centre.
std::unique_ptr<SessionProcess> StartTerminal(SwaySession& sway, const std::filesystem::path& home,
                                              std::uint32_t background);

// The shell words by which a compositor's first client tells the case what the session
// gives its clients: the variables' values, one a line, written whole (through a rename) into file.
std::string TellSession(const std::filesystem::path& file, const std::vector<std::string>& variables);
// The lines that client wrote, once the file is there.
std::optional<std::vector<std::string>> SessionLines(const std::filesystem::path& file);

// The shell words of a client that stays while the compositor that started it (its
// parent) lives, and no longer: compositors start their clients in sessions of their
// own, out of reach of the case's end.
inline constexpr const char* kWhileParentLives = "while kill -0 $PPID 2>/dev/null; do sleep 1; done";

// The environment every process of a session starts from: its home and folders in home, PATH, the C locale.
std::vector<std::string> SessionBaseEnvironment(const std::filesystem::path& home);

// Whether the program's file names the given shared library (linked, or loaded when
// needed): a piece of the program that is not there yet shows as the library it would
// need being absent.
bool ProgramLinks(const std::string& library);

}  // namespace e2e
