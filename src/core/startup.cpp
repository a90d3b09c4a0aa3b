// Start-up: the Load handler, IniUp and the capability test. IniUp finds the
// settings file, checks the picture, turns splashtime into the timer interval,
// fills in a missing hold time, places the picture and chooses the display mode.
#include <cstring>

#include "core/conversion.h"
#include "core/frm_splash.h"
#include "platform/errors.h"
#include "rules/file_places.h"
#include "rules/form_design.h"

namespace intro {

namespace {
const std::string kCrLf = "\r\n";
}  // namespace

void frmSplash::Load() {
  FileSys = rt_.CreateObject(kFileSystemProgId);
  rt_.SetTimerInterval(kDesignInterval);
  FadeDir = "Up";
  IniUp();
}

void frmSplash::IniUp() {
  bOS = SupportedOS();
  LocateSettingsFile();
  ReadPicturePath();
  ReadSplashTime();
  ReadHoldTime();
  PlacePicture();
  SelectMode();
}

std::int16_t frmSplash::SupportedOS() {
  // Layered windows came with major version 5.
  constexpr std::uint32_t kFirstSupportedMajor = 5;
  OsVersionInfo info;
  std::memset(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  api_.GetVersionExA(&info);
  return info.dwMajorVersion >= kFirstSupportedMajor ? -1 : 0;
}

std::int16_t frmSplash::SettingToInt16(const std::string& text, const std::string& subject) {
  return ToInt16(
      text, [this] { return rt_.DecimalSeparator(); }, subject);
}

void frmSplash::MessageAndEnd(const std::string& prompt, const std::string& title) {
  rt_.MsgBox(prompt, title);
  throw ProgramEnd{1};
}

void frmSplash::LocateSettingsFile() {
  // The command-line text is taken whole: no unquoting, no splitting into words.
  const std::string arg = rt_.Command();
  // The box names what the user gave, or nothing; the terminal is also told which file
  // that was, since a bare name is looked for beside the program.
  const auto noSettingsFile = [this](const std::string& prompt) {
    rt_.ConsoleLine(rt_.ExeName() + ": looked for the settings file at " + IniPath);
    MessageAndEnd(prompt, "Bad Ini");
  };
  IniPath = SettingsPathFor(rt_.AppPath(), rt_.PathSeparator(), rt_.ExeName(), arg);
  if (FileSys->FileExists(IniPath)) return;
  noSettingsFile(arg.empty() ? "Bad Ini-path specified" : "Bad Ini path specified: " + kCrLf + arg);
}

void frmSplash::ReadPicturePath() {
  const std::string splashpic = GetCFGIni(IniPath, kSettingsSection, kPictureKey);
  SplashPic = PicturePathFor(rt_.AppPath(), rt_.PathSeparator(), splashpic);
  if (!FileSys->FileExists(SplashPic))
    MessageAndEnd("Bad splashpic path specified: " + kCrLf + SplashPic, "Bad splashpic");
}

void frmSplash::ReadSplashTime() {
  // The 255 ticks of a countdown last about 1092 ms for each unit of splashtime.
  constexpr double kTicks = 255;
  constexpr double kMillisecondsPerUnit = 1092;
  const std::string subject = "splashtime";
  const std::string raw = GetCFGIni(IniPath, kSettingsSection, subject);
  SplashTime = SettingToInt16(raw, subject);
  if (SplashTime == 0) throw RuntimeError(ErrorKind::DivisionByZero, subject, raw);
  const double perTick = kTicks / SplashTime;
  const std::int16_t interval = RoundToInt16(kMillisecondsPerUnit / perTick, subject, raw);
  try {
    rt_.SetTimerInterval(interval);
  } catch (const RuntimeError& refused) {
    // The timer only knows the interval; the user needs to know which setting made it.
    throw RuntimeError(ErrorKind::IntervalRefused, subject, raw, refused.detail);
  }
}

void frmSplash::ReadHoldTime() {
  const std::string subject = "holdtime";
  const std::string raw = GetCFGIni(IniPath, kSettingsSection, subject);
  if (raw == kUndefined) {
    const std::int32_t interval = rt_.TimerInterval();
    WriteCFGIni(IniPath, kSettingsSection, subject, WholeNumberText(interval));
    HoldTime = interval;
  } else {
    HoldTime = SettingToInt16(raw, subject);
  }
}

}  // namespace intro
