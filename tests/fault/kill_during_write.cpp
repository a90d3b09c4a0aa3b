// Kills the settings write with SIGKILL at random instants and checks, after every
// kill, that the settings file is byte for byte its old content or its new one, and
// that nothing is left beside it: a temporary file a kill left at its last instant
// must carry the name the writer recognises, and one more run that only reads the
// file (as every run does once holdtime is there) must remove it and leave the file
// as it was.
//
// The file is 2 MB, so the write has to copy it. The delays are spread over the
// time one whole write takes here, measured first, from 0 up; the checks look at
// the files only, never at how long anything took. A kill is a process crash, not
// a power cut: what the kernel has accepted stays, what the writer had not yet
// handed to it is lost.
//
// Usage: intro_fault_kill WRITER           the Linux program's writer
//        intro_fault_kill --wine WRITER.exe the Windows program's, run by wine in the
//                                           booted prefix WINEPREFIX names
// WRITER adds holdtime=21 to the file it is given, or with --read only reads it
// (tests/fault/write_holdtime.cpp).
// Under Wine the writer is started first and told to write once it is up, so the
// kills fall in the write rather than in Wine's far longer start.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Microseconds = std::chrono::microseconds;

constexpr int kKills = 300;
// Each run under Wine costs a process start of Wine's: a few dozen.
constexpr int kWineKills = 40;
constexpr int kTimedWrites = 5;
// Uncut writes before the timed ones: a fresh Wine prefix is slow at its first runs.
constexpr int kWarmUpWrites = 3;
// Every this many runs the kill comes at once, before the writer can have started.
constexpr int kImmediateEvery = 25;
constexpr std::size_t kFileBytes = std::size_t{2} * 1024 * 1024;
constexpr int kShownFailures = 5;
constexpr int kExecFailed = 127;
const std::string kSettingsName = "intro.ini";
constexpr const char* kMemoryFolder = "/dev/shm";

// The settings file as a user might have it: the program's section first, so the
// new key goes near the top and the whole rest must be copied behind it.
const std::string kHead = "; splash screen settings\r\n[app]\r\nsplashpic=logo.bmp\r\nsplashtime=5\r\nstyle=1\r\n";
const std::string kAddedLine = "holdtime=21\r\n";

std::string Filler() {
  std::string text = "[pictures]\r\n";
  for (int i = 0; text.size() < kFileBytes; ++i) {
    const std::string name = "picture" + std::to_string(i);
    text += name + "=C:\\pictures\\holiday\\" + name + ".bmp\r\n";
  }
  return text;
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

// The name of the writer's temporary file: ".intro.ini~intro-" and six characters,
// which the next run recognises and removes.
bool IsWritersTemporary(const std::string& name) {
  const std::string prefix = "." + kSettingsName + "~intro-";
  constexpr std::size_t kRandom = 6;
  return name.size() == prefix.size() + kRandom && name.compare(0, prefix.size(), prefix) == 0;
}

bool underWine = false;

// The writer's view of a file: under Wine a Windows path on drive Z:, which is /.
std::string WriterPath(const std::string& path) {
  if (!underWine) return path;
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

struct Run {
  bool killed = false;  // the signal ended the writer, rather than its own exit
  int exitCode = 0;
  Microseconds writeTime{0};  // an uncut run's: from its start (under Wine its go) to the write's end
};

// Reads up to the end of a line the writer printed (or of its output).
void SkipLine(int fd) {
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') {
  }
}

pid_t Fork() {
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    std::exit(EXIT_FAILURE);
  }
  return child;
}

// In the child: becomes the writer run on path, under Wine when the harness is; mode
// is --wait, --read or none.
[[noreturn]] void ExecWriter(const std::string& writer, const char* mode, const std::string& path) {
  const std::string target = WriterPath(path);
  std::vector<const char*> args;
  // /usr/bin/wine execs the loader, which runs the program in this very process.
  if (underWine) args.push_back("wine");
  args.push_back(writer.c_str());
  if (mode != nullptr) args.push_back(mode);
  args.push_back(target.c_str());
  args.push_back(nullptr);
  execvp(args[0], const_cast<char* const*>(args.data()));
  _exit(kExecFailed);
}

// Starts the writer on path and, after delay, kills it (when delay is empty, lets it
// finish). Under Wine the delay counts from the writer's go, once it is up.
Run RunWriter(const std::string& writer, const std::string& path, std::optional<Microseconds> delay) {
  int toChild[2] = {-1, -1};
  int fromChild[2] = {-1, -1};
  if (underWine && (pipe(toChild) != 0 || pipe(fromChild) != 0)) {
    std::perror("pipe");
    std::exit(EXIT_FAILURE);
  }
  const pid_t child = Fork();
  if (child == 0) {
    if (underWine) {
      dup2(toChild[0], STDIN_FILENO);
      dup2(fromChild[1], STDOUT_FILENO);
      close(toChild[1]);
      close(fromChild[0]);
    }
    ExecWriter(writer, underWine ? "--wait" : nullptr, path);
  }
  if (underWine) {
    close(toChild[0]);
    close(fromChild[1]);
    SkipLine(fromChild[0]);  // "ready": the writer is up and waits for its go
    const char go[] = "go\n";
    if (write(toChild[1], go, sizeof go - 1) < 0) std::perror("write");
    close(toChild[1]);
  }
  const Clock::time_point start = Clock::now();
  Run run;
  if (delay) {
    if (delay->count() > 0) std::this_thread::sleep_for(*delay);
    kill(child, SIGKILL);
  } else {
    // Under Wine the end of the write is its "written" line: Wine's end of a process
    // takes far longer than the write, and varies.
    if (underWine) SkipLine(fromChild[0]);
    run.writeTime = std::chrono::duration_cast<Microseconds>(Clock::now() - start);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!delay && !underWine) run.writeTime = std::chrono::duration_cast<Microseconds>(Clock::now() - start);
  if (underWine) close(fromChild[0]);
  run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Runs the writer in its reading mode on path, to its end; false if it failed.
bool RunReader(const std::string& writer, const std::string& path) {
  const pid_t child = Fork();
  if (child == 0) {
    // Its output (the value) is not wanted. (dup2, not freopen: that would flush
    // this process's unwritten output a second time.)
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(kExecFailed);
    ExecWriter(writer, "--read", path);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The folder the settings file lives in: in memory where the system has such a
// folder. A kill ends the writer the same way there, but its syncs cost nothing, so
// the runs do not wait on the disk and other tests' writes to it; elsewhere TMPDIR.
std::string FolderBase() {
  if (access(kMemoryFolder, W_OK) == 0) return kMemoryFolder;
  const char* base = std::getenv("TMPDIR");
  return base != nullptr && *base != '\0' ? base : "/tmp";
}

class Folder {
 public:
  Folder() {
    std::string pattern = FolderBase() + "/intro-fault-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(EXIT_FAILURE);
    }
    path_ = pattern;
  }
  ~Folder() {
    for (const std::string& name : Entries(path_)) unlink((path_ + "/" + name).c_str());
    rmdir(path_.c_str());
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  underWine = argc == 3 && std::string(argv[1]) == "--wine";
  if (argc != 2 && !underWine) {
    std::fprintf(stderr, "usage: %s [--wine] WRITER\n", argv[0]);
    return 2;
  }
  const std::string writer = argv[argc - 1];
  const int kills = underWine ? kWineKills : kKills;
  const Folder folder;
  const std::string settings = folder.Path() + "/" + kSettingsName;
  const std::string filler = Filler();
  const std::string before = kHead + filler;
  const std::string after = kHead + kAddedLine + filler;

  // Uninterrupted writes first: each must give exactly the new content, or there is
  // nothing to tell a whole file from a damaged one. Their median time sets the delays.
  std::vector<Microseconds> times;
  for (int i = 0; i < kWarmUpWrites + kTimedWrites; ++i) {
    if (!WriteFile(settings, before)) return EXIT_FAILURE;
    const Run run = RunWriter(writer, settings, std::nullopt);
    if (i >= kWarmUpWrites) times.push_back(run.writeTime);
    if (run.exitCode != 0 || ReadFile(settings) != after || Entries(folder.Path()).size() != 1) {
      std::fprintf(stderr,
                   "FAIL: an uninterrupted write did not give the file with holdtime=21 added after style=1 "
                   "and nothing beside it (writer exit %d)\n",
                   run.exitCode);
      return EXIT_FAILURE;
    }
  }
  std::sort(times.begin(), times.end());
  const Microseconds typical = times[times.size() / 2];
  std::printf("one write of a %zu-byte settings file: %lld us (%s of %d, from %lld to %lld us)\n", before.size(),
              static_cast<long long>(typical.count()), "median", kTimedWrites,
              static_cast<long long>(times.front().count()), static_cast<long long>(times.back().count()));

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long long> spread(0, typical.count());
  int failures = 0;
  int killed = 0;
  int oldContent = 0;
  int newContent = 0;
  int temporaries = 0;
  std::string temporaryExample;
  int removedByRead = 0;
  for (int i = 0; i < kills; ++i) {
    for (const std::string& name : Entries(folder.Path())) unlink((folder.Path() + "/" + name).c_str());
    if (!WriteFile(settings, before)) return EXIT_FAILURE;
    const Microseconds delay{i % kImmediateEvery == 0 ? 0 : spread(random)};
    const Run run = RunWriter(writer, settings, delay);
    if (run.killed) ++killed;

    const std::optional<std::string> content = ReadFile(settings);
    std::string problem;
    if (!content) {
      problem = "the settings file is gone";
    } else if (*content == before) {
      ++oldContent;
    } else if (*content == after) {
      ++newContent;
    } else {
      problem =
          "the settings file is neither the old nor the new content (" + std::to_string(content->size()) + " bytes)";
    }
    bool leftOne = false;
    for (const std::string& name : Entries(folder.Path())) {
      if (name == kSettingsName) continue;
      if (IsWritersTemporary(name)) {
        ++temporaries;
        leftOne = true;
        if (temporaryExample.empty()) temporaryExample = name;
      } else {
        problem += (problem.empty() ? "" : "; ") + std::string("a file the writer would not remove is left: ") + name;
      }
    }
    // What a kill left, the next run must remove even when it only reads, and leave
    // the file as it was.
    if (problem.empty()) {
      if (!RunReader(writer, settings)) {
        problem = "the run that reads the file failed";
      } else if (ReadFile(settings) != content) {
        problem = "the run that reads the file changed it";
      } else if (Entries(folder.Path()) != std::vector<std::string>{kSettingsName}) {
        problem = "a temporary file is still there after the next run read the file";
      } else if (leftOne) {
        ++removedByRead;
      }
    }
    if (!problem.empty()) {
      if (failures < kShownFailures)
        std::fprintf(stderr, "FAIL: kill %d after %lld us: %s\n", i, static_cast<long long>(delay.count()),
                     problem.c_str());
      ++failures;
    }
  }

  std::printf("%s%d kills: %d ended the writer, %d came after it had finished\n", underWine ? "under Wine: " : "",
              kills, killed, kills - killed);
  std::printf("afterwards the file held the old content %d times and the new content %d times\n", oldContent,
              newContent);
  std::printf("temporary files left by a kill: %d%s%s, removed by the next run, which only read the file: %d\n",
              temporaries, temporaryExample.empty() ? "" : ", e.g. ", temporaryExample.c_str(), removedByRead);
  std::printf("settings write under kill: %d passed, %d failed\n", kills - failures, failures);
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
