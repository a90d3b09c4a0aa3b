// What a display leaves in its settings file: a missing or empty hold time is filled in with
// the timer interval, every other byte stays as it was, and the new line takes the file's own
// line ending; a hold time that is there is left alone. Both programs, byte for byte.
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

}  // namespace
}  // namespace e2e
