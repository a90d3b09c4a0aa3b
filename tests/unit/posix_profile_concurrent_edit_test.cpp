// The Linux settings writer while an editor appends to the same file: whatever instant an
// appended line lands at (before the snapshot, during the copy, between the last comparison
// and the rename, right after it), no line is lost and the written key is there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "posix/profile.h"
#include "test_support.h"

namespace intro {
namespace {

constexpr int kTrials = 300;
constexpr int kLinesBefore = 200;
// The editor's pause between lines: about as long as one write takes.
constexpr auto kEditorPause = std::chrono::milliseconds(1);

std::string Line(int trial, int number) {
  return "; note " + std::to_string(trial) + "-" + std::to_string(number) + "\n";
}

// Appends one line, as a shell's >> would: opened by name each time.
bool Append(const std::string& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  const bool put = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  return ::close(fd) == 0 && put;
}

TEST(SettingsWriteWhileEdited, AnAppendingEditorLosesNoLine) {
  test::TempDir dir;
  int lost = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const std::string path = dir / ("edited" + std::to_string(trial) + ".ini");
    std::string before = "[app]\nsplashtime=1\n";
    for (int i = 0; i < kLinesBefore; ++i) before += "; earlier line " + std::to_string(i) + "\n";
    test::WriteFile(path, before);

    std::atomic<bool> stop{false};
    int appended = 0;
    std::thread editor([&] {
      while (!stop.load()) {
        if (Append(path, Line(trial, appended))) ++appended;
        std::this_thread::sleep_for(kEditorPause);
      }
      // One more after the write, so each trial sees the editor outlive it.
      if (Append(path, Line(trial, appended))) ++appended;
    });
    const std::int32_t written = posix::WritePrivateProfileString("app", "holdtime", "21", path.c_str());
    stop.store(true);
    editor.join();

    const std::string after = test::ReadFile(path);
    for (int number = 0; number < appended; ++number) {
      if (after.find(Line(trial, number)) == std::string::npos) {
        ++lost;
        ADD_FAILURE() << "trial " << trial << " lost the line " << Line(trial, number);
      }
    }
    // A write may run out of rounds while the editor keeps going; one that says it
    // landed must be in the file.
    if (written != 0) {
      EXPECT_NE(after.find("holdtime=21\n"), std::string::npos) << "trial " << trial;
    }
  }
  EXPECT_EQ(lost, 0) << "lines lost in " << kTrials << " trials";
}

}  // namespace
}  // namespace intro
