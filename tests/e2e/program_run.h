// Running the program under test: which program (INTRO_PROGRAM, else the one this build made)
// and what goes before it (INTRO_LAUNCHER, e.g. a Wine runner), a fresh folder for each case
// with its own copy of the program, and one run of it with its exit status and standard error.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// What the tests know of the program from its file name alone.
struct ProgramFacts {
  std::filesystem::path original;     // the file copied into every case folder
  std::vector<std::string> launcher;  // words put before the program, may be empty
  std::string fileName;               // intro, or intro.exe for the Windows build
  std::string name;                   // without the extension: the title of its fault reports
  bool windows = false;               // a .exe follows Windows' rules
  char separator = '/';               // the directory separator the program looks for

  std::string SettingsName() const { return name + ".ini"; }
};
const ProgramFacts& Program();

// How long a wait on the program may last before it counts as hung: longer with a launcher,
// which may first have to set itself up (Wine makes a fresh prefix).
std::chrono::steady_clock::duration ProgramBound();

// A fresh temporary folder for one case: the program folder holds the copied program, its
// settings file and pictures; the current folder is another one, for cases that need it.
class CaseFolder {
 public:
  CaseFolder();
  ~CaseFolder();
  CaseFolder(const CaseFolder&) = delete;
  CaseFolder& operator=(const CaseFolder&) = delete;

  const std::filesystem::path& ProgramDir() const { return programDir_; }
  const std::filesystem::path& CurrentDir() const { return currentDir_; }
  const std::filesystem::path& OutputDir() const { return outputDir_; }
  std::filesystem::path ProgramPath() const { return programDir_ / Program().fileName; }

  // Leaves the folder in place after the case, so a failure can be looked into.
  void Keep() { keep_ = true; }
  const std::filesystem::path& Root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path programDir_;
  std::filesystem::path currentDir_;
  std::filesystem::path outputDir_;
  bool keep_ = false;
};

// Writes bytes exactly as given (no line-ending translation), making folders on the way.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
// The file's bytes, or nullopt when it does not exist.
std::optional<std::string> ReadBytes(const std::filesystem::path& path);

struct Launch {
  std::vector<std::string> args;              // the program's command line after its name
  std::filesystem::path cwd;                  // empty: the program folder
  std::optional<std::string> display;         // nullopt: DISPLAY is unset
  std::vector<std::string> environment = {};  // NAME=value entries set for the run
};

// One run of the program. The destructor kills it if it is still running.
class RunningProgram {
 public:
  RunningProgram(const CaseFolder& folder, const Launch& launch);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // True once the process has ended; never blocks.
  bool Exited();
  // Waits for the end under the hang bound; kills the program and answers nullopt when it outlives it.
  std::optional<int> WaitForExit();
  // The exit status once ended (128 + the signal's number when a signal ended it).
  std::optional<int> ExitStatus() const { return status_; }
  // The most memory the process (and any child it waited for) had resident, in
  // kilobytes, once it has ended of itself; nullopt before, or when it was killed.
  std::optional<long> PeakResidentKb() const { return peakKb_; }
  void Kill();
  std::string Stderr() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::optional<long> peakKb_;
  std::filesystem::path stderr_;
};

}  // namespace e2e
