// Kills the settings write with SIGKILL at random instants and checks, after every
// kill, that the settings file is byte for byte its old content or its new one,
// and that nothing a user would take for damage is left beside it.
//
// The file is 2 MB, so the write has to copy it. The delays are spread over the
// time one whole write takes here, measured first, from 0 up; the checks look at
// the files only, never at how long anything took. A kill is a process crash, not
// a power cut: what the kernel has accepted stays, what the writer had not yet
// handed to it is lost.
//
// Usage: intro_fault_kill WRITER, where WRITER adds holdtime=21 to the file it is given.
#include <dirent.h>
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
constexpr int kTimedWrites = 5;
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

// A leftover a user would not see as damage: hidden (a leading dot) and named
// after the settings file, so it reads as that file's unfinished copy.
bool IsHiddenTemporary(const std::string& name) {
  return name.size() > kSettingsName.size() + 1 && name.compare(0, kSettingsName.size() + 1, "." + kSettingsName) == 0;
}

struct Run {
  bool killed = false;  // the signal ended the writer, rather than its own exit
  int exitCode = 0;
};

// Starts the writer on path and, after delay, kills it (when delay is empty, lets it finish).
Run RunWriter(const std::string& writer, const std::string& path, std::optional<Microseconds> delay) {
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    std::exit(EXIT_FAILURE);
  }
  if (child == 0) {
    execl(writer.c_str(), writer.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(kExecFailed);
  }
  if (delay) {
    if (delay->count() > 0) std::this_thread::sleep_for(*delay);
    kill(child, SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Run run;
  run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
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
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WRITER\n", argv[0]);
    return 2;
  }
  const std::string writer = argv[1];
  const Folder folder;
  const std::string settings = folder.Path() + "/" + kSettingsName;
  const std::string filler = Filler();
  const std::string before = kHead + filler;
  const std::string after = kHead + kAddedLine + filler;

  // Uninterrupted writes first: each must give exactly the new content, or there is
  // nothing to tell a whole file from a damaged one. Their median time sets the delays.
  std::vector<Microseconds> times;
  for (int i = 0; i < kTimedWrites; ++i) {
    if (!WriteFile(settings, before)) return EXIT_FAILURE;
    const Clock::time_point start = Clock::now();
    const Run run = RunWriter(writer, settings, std::nullopt);
    times.push_back(std::chrono::duration_cast<Microseconds>(Clock::now() - start));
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
  std::printf("one write of a %zu-byte settings file: %lld us (median of %d, from %lld to %lld us)\n", before.size(),
              static_cast<long long>(typical.count()), kTimedWrites, static_cast<long long>(times.front().count()),
              static_cast<long long>(times.back().count()));

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long long> spread(0, typical.count());
  int failures = 0;
  int killed = 0;
  int oldContent = 0;
  int newContent = 0;
  int temporaries = 0;
  std::string temporaryExample;
  for (int i = 0; i < kKills; ++i) {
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
    for (const std::string& name : Entries(folder.Path())) {
      if (name == kSettingsName) continue;
      if (IsHiddenTemporary(name)) {
        ++temporaries;
        if (temporaryExample.empty()) temporaryExample = name;
      } else {
        problem += (problem.empty() ? "" : "; ") + std::string("a file a user would see is left: ") + name;
      }
    }
    if (!problem.empty()) {
      if (failures < kShownFailures)
        std::fprintf(stderr, "FAIL: kill %d after %lld us: %s\n", i, static_cast<long long>(delay.count()),
                     problem.c_str());
      ++failures;
    }
  }

  std::printf("%d kills: %d ended the writer, %d came after it had finished\n", kKills, killed, kKills - killed);
  std::printf("afterwards the file held the old content %d times and the new content %d times\n", oldContent,
              newContent);
  std::printf("hidden temporary files left by a kill: %d%s%s\n", temporaries, temporaryExample.empty() ? "" : ", e.g. ",
              temporaryExample.c_str());
  std::printf("settings write under kill: %d passed, %d failed\n", kKills - failures, failures);
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
