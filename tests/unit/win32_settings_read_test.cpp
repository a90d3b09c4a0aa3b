// The Windows program's settings reads: a settings file that is there but cannot be
// opened (another program holds it without sharing) ends start-up with a report that
// says the file cannot be read and why, not with a setting that looks missing; a
// file that is simply missing gives each setting its default.
// Runs on the real kernel32: in the Windows test program (under Wine here).
#include "backends/win32/win32_headers.h"
// (win32_headers.h first: see there.)
#include <gtest/gtest.h>

#include <string>

#include "backends/win32/files.h"
#include "core/frm_splash.h"
#include "core/program.h"
#include "platform/errors.h"
#include "test_support.h"

namespace intro {
namespace {

using fake::FakePlatform;
using test::TempDir;
using test::WriteFile;

constexpr DWORD kNoSharing = 0;

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

TEST(Win32SettingsRead, AFileHeldWithoutSharingIsReportedAsUnreadable) {
  TempDir dir;
  FakePlatform fake;
  test::PlaceProgramIn(fake, dir);
  const std::string settings = fake.appPath + "/intro.ini";
  WriteFile(settings, "[app]\r\nsplashpic=pic.bmp\r\nsplashtime=5\r\n");
  WriteFile(fake.appPath + "/pic.bmp", test::SolidBmp(4, 3, 0x336699));
  const HANDLE held = ::CreateFileW(Wide(settings).c_str(), GENERIC_READ, kNoSharing, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  frmSplash form{fake, fake};
  std::string report;
  try {
    form.Load();
    ADD_FAILURE() << "start-up went through";
  } catch (const RuntimeError& e) {
    report = ReportOf(e, settings);
  } catch (const ProgramEnd&) {
    ADD_FAILURE() << "start-up ended at a prompt";
  }
  ::CloseHandle(held);
  EXPECT_NE(report.find("The settings file " + settings), std::string::npos) << report;
  EXPECT_NE(report.find("cannot be read ("), std::string::npos) << report;  // and the system's reason
  EXPECT_TRUE(fake.boxes.empty()) << fake.boxes.front().prompt;
}

TEST(Win32SettingsRead, AMissingFileReadsAsTheDefault) {
  TempDir dir;
  const std::string missing = dir / "nothing.ini";
  char value[16] = {};
  EXPECT_EQ(win32::GetPrivateProfileString("app", "splashpic", "none", value, sizeof value, missing.c_str()), 4U);
  EXPECT_STREQ(value, "none");
}

}  // namespace
}  // namespace intro
