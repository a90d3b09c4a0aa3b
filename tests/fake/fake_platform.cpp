// The recording fake platform.
#include "fake/fake_platform.h"

#include "platform/errors.h"
#ifdef _WIN32
// On Windows the settings files and file tests go through kernel32's own functions,
// and pictures through the system's imaging component.
#include "backends/win32/files.h"
#include "support/win32_picture.h"
#else
#include "pictures/decode.h"
#include "posix/files.h"
#include "posix/profile.h"
#endif

namespace intro::fake {

#ifdef _WIN32
namespace system_files = intro::win32;
#else
namespace system_files = intro::posix;
#endif

namespace {
// 96 dpi agrees with the fake screen's 15 twips a pixel: 1440 twips to the inch / 96 = 15.
constexpr double kFakeDpi = 96.0;

// The fake's file-system object: real file tests, seen by the fake.
class RecordingFileSystem : public FileSystemObject {
 public:
  // Keeps a reference, so the object must not outlive the FakePlatform that made it.
  explicit RecordingFileSystem(FakePlatform& platform) : platform_(platform) {}
  bool FileExists(const std::string& path) override {
    platform_.calls.push_back("FileExists");
    platform_.fileTests.push_back(path);
    // The answer is fixed before the hook runs, so a hook that deletes or creates the file changes
    // what the program finds next, not what this call returns.
    const bool exists = system_files::IsRegularFile(path);
    if (platform_.afterFileExists) platform_.afterFileExists(path, exists);
    return exists;
  }

 private:
  FakePlatform& platform_;
};
}  // namespace

FakePlatform::FakePlatform() = default;

std::int32_t FakePlatform::GetWindowLongA(WindowHandle, std::int32_t nIndex) {
  calls.push_back("GetWindowLongA");
  // Only the extended style is modelled; another index reads as 0.
  return nIndex == GWL_EXSTYLE ? exStyle : 0;
}

std::int32_t FakePlatform::SetWindowLongA(WindowHandle, std::int32_t nIndex, std::int32_t dwNewLong) {
  calls.push_back("SetWindowLongA");
  if (nIndex != GWL_EXSTYLE) return 0;
  const std::int32_t old = exStyle;
  exStyle = dwNewLong;
  return old;
}

std::int32_t FakePlatform::SetLayeredWindowAttributes(WindowHandle hWnd, std::uint32_t crKey, std::uint8_t bAlpha,
                                                      std::uint32_t dwFlags) {
  calls.push_back("SetLayeredWindowAttributes");
  layered.push_back({hWnd, crKey, bAlpha, dwFlags});
  // Succeeds only once SetWindowLongA has put WS_EX_LAYERED into exStyle. The call is recorded
  // either way, so layered also holds calls answered with 0.
  return (exStyle & WS_EX_LAYERED) != 0 ? 1 : 0;
}

std::int32_t FakePlatform::SetWindowPos(WindowHandle, WindowHandle hWndInsertAfter, std::int32_t, std::int32_t,
                                        std::int32_t, std::int32_t, std::uint32_t) {
  calls.push_back("SetWindowPos");
  insertAfter.push_back(hWndInsertAfter);
  // Thrown after recording, so a test still sees the attempt and its insertAfter value.
  if (failSetWindowPos) throw RuntimeError(ErrorKind::PlatformFailure, "SetWindowPos", "", "refused");
  return 1;
}

std::uint32_t FakePlatform::GetPrivateProfileStringA(const char* lpAppName, const char* lpKeyName,
                                                     const char* lpDefault, char* lpReturnedString, std::uint32_t nSize,
                                                     const char* lpFileName) {
  calls.push_back(std::string("GetPrivateProfileStringA:") + (lpKeyName != nullptr ? lpKeyName : ""));
  return system_files::GetPrivateProfileString(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize, lpFileName);
}

std::int32_t FakePlatform::WritePrivateProfileStringA(const char* lpAppName, const char* lpKeyName,
                                                      const char* lpString, const char* lpFileName) {
  calls.push_back(std::string("WritePrivateProfileStringA:") + (lpKeyName != nullptr ? lpKeyName : ""));
  return system_files::WritePrivateProfileString(lpAppName, lpKeyName, lpString, lpFileName);
}

std::int32_t FakePlatform::GetVersionExA(OsVersionInfo* info) {
  calls.push_back("GetVersionExA");
  // The caller must fill in the structure's size first, as Windows demands; otherwise the answer
  // is 0 and the version field stays untouched.
  if (info->dwOSVersionInfoSize != sizeof(OsVersionInfo)) return 0;
  info->dwMajorVersion = majorVersion;
  return 1;
}

void FakePlatform::Sleep(std::uint32_t dwMilliseconds) {
  calls.push_back("Sleep");
  sleeps.push_back(dwMilliseconds);
  // Nothing really waits: Sleep(500) just moves the manual clock on by 500, and no tick is
  // delivered meanwhile.
  clockMs += dwMilliseconds;
}

std::unique_ptr<FileSystemObject> FakePlatform::CreateObject(const std::string& progId) {
  calls.push_back("CreateObject:" + progId);
  if (objectMissing || progId != "Scripting.FileSystemObject")
    throw RuntimeError(ErrorKind::NoObject, progId, "", "not registered");
  return std::make_unique<RecordingFileSystem>(*this);
}

void FakePlatform::MsgBox(const std::string& prompt, const std::string& title) {
  calls.push_back("MsgBox");
  boxes.push_back({prompt, title});
}

Picture FakePlatform::LoadPicture(const std::string& path) {
  calls.push_back("LoadPicture");
  if (picture) return *picture;
#ifdef _WIN32
  return test::ReadPictureFile(path);  // HIMETRIC at 96 dpi, as kFakeDpi
#else
  return DecodePicture(path, kFakeDpi, kFakeDpi);
#endif
}

void FakePlatform::SetPicture(Picture p) {
  calls.push_back("SetPicture");
  pictureSet = true;
  shown = std::move(p);
}

void FakePlatform::SetWidth(float twips) {
  calls.push_back("SetWidth");
  width = twips;
}

void FakePlatform::SetHeight(float twips) {
  calls.push_back("SetHeight");
  height = twips;
}

void FakePlatform::Move(float toLeft, float toTop) {
  calls.push_back("Move");
  left = toLeft;
  top = toTop;
}

void FakePlatform::SetBorderStyle(std::int16_t style) {
  calls.push_back("SetBorderStyle");
  borderStyle = style;
}

// A refused value is recorded in calls but leaves interval and intervalsSet as they were: 65535 is
// taken, 65536 throws.
void FakePlatform::SetTimerInterval(std::int32_t milliseconds) {
  calls.push_back("SetTimerInterval");
  // The timer takes 0 to 65535 ms, as a forms timer does.
  if (milliseconds < 0 || milliseconds > 65535)
    throw RuntimeError(ErrorKind::IntervalRefused, "timer interval", std::to_string(milliseconds),
                       "the timer takes 0 to 65535 ms");
  interval = milliseconds;
  intervalsSet.push_back(milliseconds);
}

void FakePlatform::UnloadForm() {
  calls.push_back("UnloadForm");
  if (unloaded) return;
  ++unloadEvents;
  if (events_ != nullptr) events_->Unload();
  unloaded = true;
}

void FakePlatform::Run(FormEvents& form) {
  calls.push_back("Run");
  ran = true;
  // Set before the loop, so an UnloadForm called from within Timer reaches this form.
  events_ = &form;
  while (!unloaded && ticks < tickLimit) {
    // The clock moves before the handler runs, by the interval then in force; a change made in
    // Timer counts from the next tick. With interval 100 and a Sleep(50) in each Timer, two ticks
    // bring clockMs from 0 to 300.
    clockMs += interval;
    ++ticks;
    form.Timer();
  }
}

// The flags must equal LWA_ALPHA exactly, so a call that combines it with another flag is left
// out.
std::vector<int> FakePlatform::AlphaLevels() const {
  std::vector<int> levels;
  for (const LayeredCall& call : layered)
    if (call.flags == LWA_ALPHA) levels.push_back(call.alpha);
  return levels;
}

}  // namespace intro::fake
