// Start-up: the Load handler, IniUp and the capability test. IniUp finds the
// settings file, checks the picture, turns splashtime into the timer interval,
// fills in a missing hold time, places the picture and chooses the display mode.
#include <cstring>

#include "controller/conversion.h"
#include "controller/frm_splash.h"
#include "platform/errors.h"

namespace intro {

namespace {
const std::string kFileSystemProgId = "Scripting.FileSystemObject";
const std::string kCrLf = "\r\n";
constexpr std::int32_t kDesignInterval = 1;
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

std::string frmSplash::InAppFolder(const std::string& name) {
  // The separator is inserted whatever the folder's text ends with.
  return rt_.AppPath() + rt_.PathSeparator() + name;
}

std::int16_t frmSplash::SettingToInt16(const std::string& text, const std::string& subject) {
  return ToInt16(text, [this] { return rt_.DecimalSeparator(); }, subject);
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
  if (arg.empty()) {
    IniPath = InAppFolder(rt_.ExeName() + ".ini");
    if (!FileSys->FileExists(IniPath)) noSettingsFile("Bad Ini-path specified");
    return;
  }
  // A bare name is looked for beside the program, never in the current folder.
  IniPath = arg.find(rt_.PathSeparator()) != std::string::npos ? arg : InAppFolder(arg);
  if (!FileSys->FileExists(IniPath)) noSettingsFile("Bad Ini path specified: " + kCrLf + arg);
}

void frmSplash::ReadPicturePath() {
  std::string section = "app";
  std::string key = "splashpic";
  SplashPic = GetCFGIni(IniPath, section, key);
  if (SplashPic.find(rt_.PathSeparator()) == std::string::npos) SplashPic = InAppFolder(SplashPic);
  if (!FileSys->FileExists(SplashPic)) MessageAndEnd("Bad splashpic path specified: " + kCrLf + SplashPic, "Bad splashpic");
}

void frmSplash::ReadSplashTime() {
  // The 255 ticks of a countdown last about 1092 ms for each unit of splashtime.
  constexpr double kTicks = 255;
  constexpr double kMillisecondsPerUnit = 1092;
  const std::string subject = "splashtime";
  std::string section = "app";
  std::string key = subject;
  const std::string raw = GetCFGIni(IniPath, section, key);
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
  std::string section = "app";
  std::string key = subject;
  const std::string raw = GetCFGIni(IniPath, section, key);
  if (raw == kUndefined) {
    const std::int32_t interval = rt_.TimerInterval();
    std::string value = WholeNumberText(interval);
    WriteCFGIni(IniPath, section, key, value);
    HoldTime = interval;
  } else {
    HoldTime = SettingToInt16(raw, subject);
  }
}

}  // namespace intro
