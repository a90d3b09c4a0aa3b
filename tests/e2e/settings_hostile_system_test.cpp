// The Linux program against a system that refuses it its settings file or lets another user
// play with it, without a display (start-up reads and writes the file before a window is
// needed):
// - another user who owns the settings file in a shared sticky folder swaps it for a
//   symbolic link to the running user's private file while the program reads it: the
//   private file is never written;
// - a write beyond the file-size limit (ulimit -f 0) fails as any failed write does, instead
//   of the program dying of SIGXFSZ;
// - a settings file that is there but cannot be opened is reported as such, with the
//   system's reason, instead of as a missing picture.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "e2e_case.h"

extern char** environ;

namespace e2e {
namespace {

constexpr int kFailed = 1;
constexpr int kExecFailed = 127;
constexpr mode_t kShared = 01777;  // as /tmp
constexpr mode_t kOpenToAll = 0755;
constexpr mode_t kPrivate = 0600;
constexpr mode_t kPrivateFolder = 0700;
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
// The user the link-swapping cases make (when run as root) to be the other user.
constexpr const char* kOtherUser = "intro-test-other";
constexpr int kSwapRuns = 4;
// A run that ends before the other user sees it holding the file (a loaded machine)
// has no swap and proves nothing: it is run again, this many times at most in all.
constexpr int kSwapAttempts = 4 * kSwapRuns;
// A settings file this large takes the reader a while, as in the attack.
constexpr std::size_t kPaddingLines = 400000;
constexpr const char* kNoDisplay = "There is no display";

// One run of the program: how it ended and what it wrote to standard error.
struct Ended {
  bool exited = false;  // false: a signal ended it
  int status = -1;      // the exit status, or the signal's number
  std::string err;
};

// The program started in its folder with DISPLAY unset; `inChild` runs in the child before
// the program starts (limits, another user). Standard error is read through a pipe.
class Started {
 public:
  Started(const CaseFolder& folder, const std::vector<std::string>& args, const std::function<void()>& inChild) {
    std::array<int, 2> pipeEnds{};
    if (::pipe(pipeEnds.data()) != 0) return;
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::strncmp(*entry, "DISPLAY=", std::strlen("DISPLAY=")) != 0) env.emplace_back(*entry);
    }
    std::vector<std::string> words{folder.ProgramPath().string()};
    words.insert(words.end(), args.begin(), args.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipeEnds[1], STDERR_FILENO);
      ::close(pipeEnds[0]);
      ::close(pipeEnds[1]);
      if (::chdir(folder.ProgramDir().c_str()) != 0) ::_exit(kExecFailed);
      inChild();
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (std::string& var : env) envp.push_back(var.data());
      envp.push_back(nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(kExecFailed);
    }
    ::close(pipeEnds[1]);
    err_ = pipeEnds[0];
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  ~Started() {
    if (err_ >= 0) ::close(err_);
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t Pid() const { return pid_; }
  bool Running() {
    if (ended_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    Record(status);
    return false;
  }
  // Waits for the end; the test's own time limit ends a hang.
  Ended Wait() {
    std::array<char, 4096> chunk{};
    for (ssize_t got = 0; (got = ::read(err_, chunk.data(), chunk.size())) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      end_.err.append(chunk.data(), static_cast<std::size_t>(got));
    }
    if (!ended_) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      Record(status);
    }
    return end_;
  }

 private:
  void Record(int status) {
    ended_ = true;
    end_.exited = WIFEXITED(status);
    end_.status = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
  }

  pid_t pid_ = -1;
  int err_ = -1;
  bool ended_ = false;
  Ended end_;
};

void BecomeUser(uid_t user, gid_t group) {
  if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 || ::setresuid(user, user, user) != 0) {
    ::_exit(kExecFailed);
  }
}

std::string Settings(const std::string& picture) {
  return "[app]\r\nsplashpic=" + picture + "\r\nsplashtime=1\r\nstyle=0\r\n";
}

std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class SettingsHostileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Program().windows) GTEST_SKIP() << "the Linux program's own limits and users";
    WriteBytes(folder_.ProgramDir() / "pic.bmp", BmpBytes(PatternPicture(kWidth, kHeight)));
  }

  static constexpr int kWidth = 16;
  static constexpr int kHeight = 12;
  CaseFolder folder_;
};

// ulimit -f 0: the write of holdtime cannot grow a file. It fails, start-up goes on as after
// any failed write, and the file is as it was, with nothing beside it.
TEST_F(SettingsHostileSystem, AWriteBeyondTheFileSizeLimitFailsLikeAnyOther) {
  const std::string before = Settings("pic.bmp");
  WriteBytes(folder_.ProgramDir() / Program().SettingsName(), before);
  const std::vector<std::string> names = FolderNames(folder_.ProgramDir());
  Started run(folder_, {}, [] {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &none);
  });
  const Ended end = run.Wait();
  SCOPED_TRACE("stderr: " + end.err);
  EXPECT_TRUE(end.exited) << "ended by signal " << end.status;
  EXPECT_EQ(end.status, kFailed);
  EXPECT_NE(end.err.find(kNoDisplay), std::string::npos) << "start-up went on to the window";
  EXPECT_EQ(ReadBytes(folder_.ProgramDir() / Program().SettingsName()), before);
  EXPECT_EQ(FolderNames(folder_.ProgramDir()), names);
}

// A settings file the program may not open: the report names the file and the system's
// reason, where it used to complain that the picture "(undefined)" is missing. As root
// the program runs as nobody, whom the file's permissions keep out.
TEST_F(SettingsHostileSystem, ASettingsFileThatCannotBeOpenedIsReportedAsSuch) {
  const std::filesystem::path settings = folder_.ProgramDir() / Program().SettingsName();
  WriteBytes(settings, Settings("pic.bmp"));
  ASSERT_EQ(::chmod(settings.c_str(), 0), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    for (const auto& dir : {folder_.Root(), folder_.ProgramDir()}) ASSERT_EQ(::chmod(dir.c_str(), kOpenToAll), 0);
    ASSERT_EQ(::chmod(folder_.ProgramPath().c_str(), kOpenToAll), 0);
    ASSERT_EQ(::chmod((folder_.ProgramDir() / "pic.bmp").c_str(), kOpenToAll), 0);
  }
  Started run(folder_, {}, [root] {
    if (root) BecomeUser(kNobody, kNoGroup);
  });
  const Ended end = run.Wait();
  SCOPED_TRACE("stderr: " + end.err);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, kFailed);
  EXPECT_NE(end.err.find("The settings file " + settings.string() + ": cannot be read (" + std::strerror(EACCES) + ")"),
            std::string::npos);
  EXPECT_EQ(end.err.find("Bad splashpic"), std::string::npos);
}

// The id of the other user, made on first use; nullopt when it cannot be made.
std::optional<std::pair<uid_t, gid_t>> OtherUser() {
  if (const passwd* found = ::getpwnam(kOtherUser)) return std::make_pair(found->pw_uid, found->pw_gid);
  const std::string make = std::string("useradd --system --user-group --no-create-home --shell /usr/sbin/nologin ") +
                           kOtherUser + " >/dev/null 2>&1";
  [[maybe_unused]] const int made = std::system(make.c_str());  // another test may have made it meanwhile
  if (const passwd* found = ::getpwnam(kOtherUser)) return std::make_pair(found->pw_uid, found->pw_gid);
  return std::nullopt;
}

// Whether the process has `file` open.
bool HasOpen(pid_t pid, const std::filesystem::path& file) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(fds.c_str());
  if (dir == nullptr) return false;
  bool open = false;
  std::array<char, 4096> target{};
  while (const dirent* entry = ::readdir(dir)) {
    const std::string link = fds + "/" + entry->d_name;
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length > 0 && std::string(target.data(), static_cast<std::size_t>(length)) == file.string()) open = true;
  }
  ::closedir(dir);
  return open;
}

// The other user owns the settings file in a folder anyone may write to (sticky, as /tmp);
// this user runs the program on it. While the program has the file open, the other user
// renames a symbolic link to this user's private settings over it. Whatever the program
// then reads, the holdtime write must not land in the private file (nor copy it anywhere).
TEST_F(SettingsHostileSystem, ALinkSwappedInDuringTheReadIsNeverWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the other user";
  const std::optional<std::pair<uid_t, gid_t>> other = OtherUser();
  if (!other) GTEST_SKIP() << "cannot make the user " << kOtherUser;
  const std::filesystem::path shared = folder_.Root() / "shared";
  const std::filesystem::path mine = folder_.Root() / "mine";
  std::filesystem::create_directory(shared);
  std::filesystem::create_directory(mine);
  ASSERT_EQ(::chmod(folder_.Root().c_str(), kOpenToAll), 0);
  ASSERT_EQ(::chmod(shared.c_str(), kShared), 0);
  ASSERT_EQ(::chmod(mine.c_str(), kPrivateFolder), 0);
  const std::string picture = (folder_.ProgramDir() / "pic.bmp").string();
  const std::filesystem::path settings = shared / "theirs.ini";
  const std::filesystem::path link = shared / "link.tmp";
  const std::filesystem::path privateFile = mine / "private.ini";
  // Their file: the keys first, then a long tail the reader must pass for the missing holdtime.
  std::string theirs = Settings(picture);
  for (std::size_t line = 0; line < kPaddingLines; ++line) theirs += "; padding of their settings file\r\n";
  const std::string secret = Settings(picture) + "; this user's own, private\r\n";

  int written = 0;
  int swaps = 0;
  for (int round = 0; round < kSwapAttempts && swaps < kSwapRuns; ++round) {
    SCOPED_TRACE("run " + std::to_string(round));
    std::filesystem::remove(settings);
    std::filesystem::remove(link);
    WriteBytes(settings, theirs);
    ASSERT_EQ(::chown(settings.c_str(), other->first, other->second), 0);
    WriteBytes(privateFile, secret);
    ASSERT_EQ(::chmod(privateFile.c_str(), kPrivate), 0);

    // The other user waits for a line, then swaps: a link, renamed over the file at once.
    std::array<int, 2> go{};
    ASSERT_EQ(::pipe(go.data()), 0);
    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
      ::close(go[1]);
      BecomeUser(other->first, other->second);
      char line = 0;
      if (::read(go[0], &line, 1) != 1) ::_exit(kExecFailed);
      const bool swapped =
          ::symlink(privateFile.c_str(), link.c_str()) == 0 && ::rename(link.c_str(), settings.c_str()) == 0;
      ::_exit(swapped ? 0 : kExecFailed);
    }
    ::close(go[0]);

    Started run(folder_, {settings.string()}, [] {});
    bool sent = false;
    while (run.Running() && !sent) {
      if (HasOpen(run.Pid(), settings)) sent = ::write(go[1], "g", 1) == 1;
    }
    ::close(go[1]);
    int swapStatus = 0;
    ::waitpid(swapper, &swapStatus, 0);
    const Ended end = run.Wait();
    SCOPED_TRACE("stderr: " + end.err);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, kFailed);
    if (!sent) continue;
    ASSERT_TRUE(WIFEXITED(swapStatus) && WEXITSTATUS(swapStatus) == 0) << "the other user could not swap";
    ++swaps;

    const std::optional<std::string> after = ReadBytes(privateFile);
    if (after != secret) ++written;
    EXPECT_EQ(after, secret) << "the private file was written through the link";
    EXPECT_EQ(FolderNames(mine), std::vector<std::string>{"private.ini"});
    EXPECT_TRUE(std::filesystem::is_symlink(settings)) << "the link was replaced by a copy of the private file";
  }
  EXPECT_EQ(swaps, kSwapRuns) << "the program was seen holding the file in too few runs";
  EXPECT_EQ(written, 0) << "of " << swaps << " runs";
}

}  // namespace
}  // namespace e2e
