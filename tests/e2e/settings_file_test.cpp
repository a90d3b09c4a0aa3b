// What a display leaves in its settings file: a missing or empty hold time is filled in with
// the timer interval, every other byte stays as it was, and the new line takes the file's own
// line ending; a hold time that is there is left alone. Both programs, byte for byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "e2e_case.h"
#include "settings_meaning.h"

namespace e2e {
namespace {

struct SettingsCase {
  const char* name;
  std::string before;
  std::string after;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

const std::vector<SettingsCase> kCases = {
    {"LfFileGetsLfLine", "[app]\nsplashpic=pic.bmp\nsplashtime=1\nstyle=0\n",
     "[app]\nsplashpic=pic.bmp\nsplashtime=1\nstyle=0\nholdtime=4\n"},
    // Names match whatever their case, with spaces around them.
    {"CrLfFileWithCommentGetsCrLfLine",
     "; shown at start-up\r\n[App]\r\nSplashPic = pic.bmp\r\nSPLASHTIME=1\r\nstyle = 0\r\n",
     "; shown at start-up\r\n[App]\r\nSplashPic = pic.bmp\r\nSPLASHTIME=1\r\nstyle = 0\r\nholdtime=4\r\n"},
    {"NewKeyEndsItsOwnSection", "[app]\nsplashpic=pic.bmp\nsplashtime=1\nstyle=0\n\n[other]\nholdtime=7\n",
     "[app]\nsplashpic=pic.bmp\nsplashtime=1\nstyle=0\nholdtime=4\n\n[other]\nholdtime=7\n"},
    {"EmptyValueCountsAsMissing", "[app]\nsplashpic=pic.bmp\nsplashtime=1\nholdtime=\nstyle=0\n",
     "[app]\nsplashpic=pic.bmp\nsplashtime=1\nholdtime=4\nstyle=0\n"},
    // 2.5 is rounded to 2, and 1092 / (255 / 2) ms to 9.
    {"IntervalOfSplashtimeTwoAndAHalf", "[app]\nsplashpic=pic.bmp\nsplashtime=2.5\nstyle=0\n",
     "[app]\nsplashpic=pic.bmp\nsplashtime=2.5\nstyle=0\nholdtime=9\n"},
    {"HoldtimeThereIsLeftAlone", "[app]\nsplashpic=pic.bmp\nsplashtime=1\nholdtime=0\nstyle=0\n",
     "[app]\nsplashpic=pic.bmp\nsplashtime=1\nholdtime=0\nstyle=0\n"},
};

class SettingsAfterDisplay : public E2eCase, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsAfterDisplay, HoldsTheWrittenHoldtime) {
  constexpr int kWidth = 64;
  constexpr int kHeight = 48;
  constexpr int kRanToEnd = 0;
  WritePicture("pic.bmp", PatternPicture(kWidth, kHeight));
  WriteSettings(GetParam().before);
  XObserver observer(SharedServer().Display());
  auto run = Start(observer, SharedServer().Display());
  const RunOutcome outcome = DriveToEnd(*run, observer, before_);
  EXPECT_EQ(outcome.status, kRanToEnd) << Describe(outcome);
  EXPECT_TRUE(outcome.boxTitles.empty()) << Describe(outcome);
  EXPECT_EQ(SettingsFileMismatch(ReadBytes(SettingsPath()), GetParam().before, GetParam().after), std::nullopt);
}

std::string CaseName(const ::testing::TestParamInfo<SettingsCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Table, SettingsAfterDisplay, ::testing::ValuesIn(kCases), CaseName);

// Another program keeps rewriting the settings file in place (no new file: the same
// one overwritten, then cut to length) between two layouts whose lines sit at
// different offsets, through the program's start-up, until the program has replaced
// the file. The program's write must never land in the middle of a line: afterwards
// the file is one of the layouts, with or without the one holdtime line where it
// belongs. The comment lines make each rewrite, and the program's copy, long enough
// to overlap.
class SettingsEditedMeanwhile : public E2eCase {};

TEST_F(SettingsEditedMeanwhile, NeverSplicesTheHoldtimeIntoAnotherLine) {
  constexpr int kRuns = 4;
  constexpr int kRanToEnd = 0;
  // Pauses of the other program: some shorter and some longer than the program's own
  // write (slower under Wine), so both outcomes come up.
  const int maxPauseMicroseconds = Program().windows ? 20000 : 4000;
  constexpr std::size_t kCommentBytes = 256 * 1024;
  std::string comments = "\n[notes]\n";  // a section of their own: the holdtime goes before them
  for (int line = 0; comments.size() < kCommentBytes; ++line) comments += "; note " + std::to_string(line) + "\n";
  const std::string settings = "[app]\nsplashpic=pic.bmp\nsplashtime=1\nstyle=0\n";
  const std::string moved = "; a longer note, which moves every line after it\n";
  const std::string layouts[] = {settings + comments, moved + settings + comments};
  const std::string withHoldtime[] = {settings + "holdtime=4\n" + comments,
                                      moved + settings + "holdtime=4\n" + comments};
  WritePicture("pic.bmp", PatternPicture(64, 48));
  int written = 0;  // runs whose write got in between the rewrites
  for (int run = 0; run < kRuns; ++run) {
    WriteSettings(layouts[0]);
    const std::filesystem::path path = SettingsPath();
    struct stat original {};
    ASSERT_EQ(::stat(path.c_str(), &original), 0);
    std::atomic<bool> editing{true};
    std::thread editor([&] {
      std::mt19937 random(static_cast<unsigned>(run));
      std::uniform_int_distribution<int> pause(0, maxPauseMicroseconds);
      for (std::size_t turn = 1; editing; ++turn) {
        struct stat now {};
        if (::stat(path.c_str(), &now) != 0 || now.st_ino != original.st_ino) break;  // the program wrote
        const std::string& text = layouts[turn % 2];
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
          const bool whole = ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
          if (whole && ::ftruncate(fd, static_cast<off_t>(text.size())) != 0) ADD_FAILURE() << "ftruncate";
          ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
      }
    });
    XObserver observer(SharedServer().Display());
    auto program = Start(observer, SharedServer().Display());
    const RunOutcome outcome = DriveToEnd(*program, observer, before_);
    editing = false;
    editor.join();
    EXPECT_EQ(outcome.status, kRanToEnd) << Describe(outcome);
    const std::optional<std::string> after = ReadBytes(path);
    ASSERT_TRUE(after.has_value()) << "run " << run << ": the file is gone";
    const bool whole =
        *after == layouts[0] || *after == layouts[1] || *after == withHoldtime[0] || *after == withHoldtime[1];
    if (*after == withHoldtime[0] || *after == withHoldtime[1]) ++written;
    EXPECT_TRUE(whole) << "run " << run << ": the file holds \"" << after->substr(0, 200) << "\"...";
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder_.ProgramDir()), std::filesystem::directory_iterator()),
        3)
        << "run " << run << ": only the program, its settings and the picture are in its folder";
  }
  std::cout << "runs that wrote the holdtime between the other program's rewrites: " << written << " of " << kRuns
            << "\n";
}

}  // namespace
}  // namespace e2e
