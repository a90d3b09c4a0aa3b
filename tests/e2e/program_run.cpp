// Running the program under test in a case folder of its own and collecting what it leaves:
// its exit status, its standard error and the files it wrote.
#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "polling.h"

// Runs one program per case: its facts come from the environment, a temporary folder gets a copy
// of it, and a forked child executes that copy with its output going to files there. The parent
// keeps the child's pid and asks for its end through waitpid, directly or by polling. Once status_
// is set the process has been reaped, and its pid is not waited on or signalled again. The folder
// must outlive the run, since standard error is read back from it.
extern char** environ;

namespace e2e {

namespace {

constexpr int kExecFailed = 127;
constexpr int kSignalBase = 128;
constexpr std::chrono::seconds kLaunchedBound{120};

// Quotes have no meaning here, so a launcher word cannot contain a space.
std::vector<std::string> SplitOnSpaces(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return value != nullptr && *value != '\0' ? value : fallback;
}

ProgramFacts LoadFacts() {
  ProgramFacts facts;
  facts.original = EnvOr("INTRO_PROGRAM", INTRO_PROGRAM_PATH);
  facts.launcher = SplitOnSpaces(EnvOr("INTRO_LAUNCHER", ""));
  facts.fileName = facts.original.filename().string();
  facts.name = facts.original.stem().string();
  facts.windows = facts.original.extension() == ".exe";
  facts.separator = facts.windows ? '\\' : '/';
  return facts;
}

// The child's environment: ours, with DISPLAY as the case wants it, numbers read with a
// point, and what else the case sets (NAME=value entries, which take the place of ours).
std::vector<std::string> ChildEnvironment(const std::optional<std::string>& display,
                                          const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  const auto setByCase = [&](const std::string& text) {
    for (const std::string& entry : extra)
      if (text.rfind(entry.substr(0, entry.find('=') + 1), 0) == 0) return true;
    return false;
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind("DISPLAY=", 0) == 0 || text.rfind("LC_ALL=", 0) == 0 || setByCase(text)) continue;
    env.push_back(text);
  }
  if (display) env.push_back("DISPLAY=" + *display);
  if (!setByCase("LC_ALL=")) env.push_back("LC_ALL=C");
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The pointers lead into the strings' own buffers, so texts must stay alive and unchanged until
// the exec. The closing null ends the list for execvpe.
std::vector<char*> CStrings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

const ProgramFacts& Program() {
  // Read once, at the first call; later changes to the environment have no effect.
  static const ProgramFacts facts = LoadFacts();
  return facts;
}

std::chrono::steady_clock::duration ProgramBound() {
  if (Program().launcher.empty()) return kHangBound;
  return kLaunchedBound;
}

CaseFolder::CaseFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "intro-e2e-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the folder's real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a case folder");
  // The program reports its folder as the real path, so the tests expect that one too.
  root_ = std::filesystem::canonical(pattern);
  programDir_ = root_ / "program";
  currentDir_ = root_ / "current";
  outputDir_ = root_ / "output";
  for (const auto& dir : {programDir_, currentDir_, outputDir_}) std::filesystem::create_directory(dir);
  std::filesystem::copy_file(Program().original, ProgramPath());
  std::filesystem::permissions(ProgramPath(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

CaseFolder::~CaseFolder() {
  if (keep_) return;
  // With an error code remove_all does not throw on a failed removal, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::optional<std::string> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

RunningProgram::RunningProgram(const CaseFolder& folder, const Launch& launch)
    : stderr_(folder.OutputDir() / "stderr.txt") {
  std::vector<std::string> argv = Program().launcher;
  argv.push_back(folder.ProgramPath().string());
  argv.insert(argv.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> env = ChildEnvironment(launch.display, launch.environment);
  const std::filesystem::path cwd = launch.cwd.empty() ? folder.ProgramDir() : launch.cwd;
  const std::filesystem::path stdoutPath = folder.OutputDir() / "stdout.txt";

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot fork for the program");
  if (pid_ == 0) {
    // Its own process group, so a launcher and everything it starts can be killed together;
    // and it must not outlive a test process that crashed.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(stderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int none = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || none < 0 || chdir(cwd.c_str()) != 0) _exit(kExecFailed);
    dup2(none, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    std::vector<char*> args = CStrings(argv);
    std::vector<char*> vars = CStrings(env);
    execvpe(args[0], args.data(), vars.data());
    _exit(kExecFailed);
  }
  setpgid(pid_, pid_);
}

RunningProgram::~RunningProgram() {
  if (!status_) Kill();
}

bool RunningProgram::Exited() {
  if (status_) return true;
  int raw = 0;
  struct rusage usage {};
  if (wait4(pid_, &raw, WNOHANG, &usage) != pid_) return false;
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : kSignalBase + WTERMSIG(raw);
  peakKb_ = usage.ru_maxrss;  // Linux gives it in kilobytes
  return true;
}

std::optional<int> RunningProgram::WaitForExit() {
  if (PollUntil([this] { return Exited(); }, kPollStep, ProgramBound())) return status_;
  Kill();
  return std::nullopt;
}

void RunningProgram::Kill() {
  if (status_) return;
  // The negative pid addresses the whole group, so what a launcher started in it ends too.
  kill(-pid_, SIGKILL);
  int raw = 0;
  // Blocks until the killed child is reaped, so no zombie stays behind.
  waitpid(pid_, &raw, 0);
  status_ = kSignalBase + SIGKILL;
}

std::string RunningProgram::Stderr() const { return ReadBytes(stderr_).value_or(""); }

}  // namespace e2e
