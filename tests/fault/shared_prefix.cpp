// Two settings files whose names begin with the same long run of characters, written at
// once, over and over, on a file system without unnamed files (O_TMPFILE fails there, as
// the LD_PRELOAD library no_tmpfile.cpp makes it): each write's copy then has a name from
// the start, and one write's clean-up of what killed writes left must never take the other
// file's copy for its own. After every round both files hold the new key and nothing else
// is in the folder.
//
// Usage: intro_fault_prefix WRITER SHIM
// WRITER adds holdtime=21 to the file it is given (tests/fault/write_holdtime.cpp); SHIM is
// the library preloaded into it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 150;
constexpr int kExecFailed = 127;
// The part of the names both files share: longer than the writer keeps of a name in
// its temporary names.
constexpr std::size_t kSharedLength = 100;
// Large enough that copying the file takes a while, so the writes overlap.
constexpr std::size_t kPaddingLines = 8000;
constexpr const char* kProbe = "--probe";

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

// Runs program (with arg) under the preloaded library; its process id.
pid_t Start(const std::string& program, const std::string& shim, const char* arg) {
  const pid_t child = fork();
  if (child == 0) {
    setenv("LD_PRELOAD", shim.c_str(), 1);
    execl(program.c_str(), program.c_str(), arg, static_cast<char*>(nullptr));
    _exit(kExecFailed);
  }
  return child;
}

// With the library loaded, an unnamed file cannot be made: the probe checks that.
int Probe(const char* folder) {
  const int fd = open(folder, O_TMPFILE | O_RDWR, 0600);
  return fd < 0 && errno == EOPNOTSUPP ? 0 : 1;
}

bool Succeeded(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kProbe) == 0) return Probe(argv[2]);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s WRITER SHIM\n", argv[0]);
    return 2;
  }
  const std::string writer = argv[1];
  const std::string shim = argv[2];
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/intro-prefix-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string folder = pattern;

  // The harness itself under the library, as a probe: without it in effect the rounds
  // would show nothing.
  std::string self(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
  self.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  const pid_t probe = fork();
  if (probe == 0) {
    setenv("LD_PRELOAD", shim.c_str(), 1);
    execl(self.c_str(), self.c_str(), kProbe, folder.c_str(), static_cast<char*>(nullptr));
    _exit(kExecFailed);
  }
  if (!Succeeded(probe)) {
    std::fprintf(stderr, "the library %s does not take unnamed files away\n", shim.c_str());
    rmdir(folder.c_str());
    return 1;
  }

  const std::string shared(kSharedLength, 's');
  const std::vector<std::string> files = {folder + "/" + shared + "-first.ini", folder + "/" + shared + "-second.ini"};
  std::string settings = "[app]\r\nsplashtime=1\r\n";
  for (std::size_t line = 0; line < kPaddingLines; ++line) settings += "; a line the copy must carry\r\n";

  int lost = 0;
  int littered = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (const std::string& file : files) Write(file, settings);
    std::vector<pid_t> writers;
    for (const std::string& file : files) writers.push_back(Start(writer, shim, file.c_str()));
    for (std::size_t i = 0; i < writers.size(); ++i) {
      const bool written = Succeeded(writers[i]);
      if (!written || Read(files[i]).find("holdtime=21\r\n") == std::string::npos) {
        ++lost;
        std::fprintf(stderr, "round %d: the write of %s was lost\n", round, files[i].c_str());
      }
    }
    const std::size_t entries = Entries(folder).size();
    if (entries != files.size()) {
      ++littered;
      std::fprintf(stderr, "round %d: %zu entries in the folder\n", round, entries);
    }
    for (const std::string& name : Entries(folder)) unlink((folder + "/" + name).c_str());
  }
  rmdir(folder.c_str());
  std::printf("%d rounds of two writes at once: %d writes lost, %d rounds left files behind\n", kRounds, lost,
              littered);
  return lost == 0 && littered == 0 ? 0 : 1;
}
