// The picture decoded before the program asks for it is only of use when it is the
// one the program asks for: the early guess of the settings file and the picture
// follows the program's own start-up, case by case.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "core/frm_splash.h"
#include "platform/errors.h"
#include "rules/file_places.h"
#include "test_support.h"

namespace intro::posix {
namespace {

struct Case {
  const char* name;
  std::string command;    // {dir}: the test's folder
  std::string settings;   // where the settings file is, under the folder
  std::string splashpic;  // {dir}: the test's folder
  std::string picture;    // where the picture is, under the folder
};

std::string Filled(std::string text, const std::string& dir) {
  const std::string mark = "{dir}";
  if (const std::size_t at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), dir);
  return text;
}

TEST(PosixEarlyPicture, GuessesTheFilesStartUpReads) {
  const Case cases[] = {
      {"NoCommandLine", "", "app/intro.ini", "pic.bmp", "app/pic.bmp"},
      {"BareName", "cfg.ini", "app/cfg.ini", "pic.bmp", "app/pic.bmp"},
      {"PathGiven", "{dir}/etc/cfg.ini", "etc/cfg.ini", "pic.bmp", "app/pic.bmp"},
      {"PicturePathGiven", "", "app/intro.ini", "{dir}/art/pic.bmp", "art/pic.bmp"},
      {"BlanksKept", "my cfg.ini", "app/my cfg.ini", "my pic.bmp", "app/my pic.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    fake::FakePlatform fake;
    test::PlaceProgramIn(fake, dir);
    const std::string root = dir.path();
    fake.command = Filled(c.command, root);
    std::filesystem::create_directories(std::filesystem::path(dir / c.settings).parent_path());
    std::filesystem::create_directories(std::filesystem::path(dir / c.picture).parent_path());
    test::WriteFile(dir / c.settings,
                    "[app]\nsplashpic=" + Filled(c.splashpic, root) + "\nsplashtime=5\nholdtime=0\nstyle=0\n");
    test::WriteFile(dir / c.picture, test::SolidBmp(4, 3, 0x336699));
    frmSplash form(fake, fake);
    ASSERT_NO_THROW(form.Load());
    EXPECT_EQ(SettingsPathFor(fake.appPath, '/', fake.exeName, fake.command), form.IniPath);
    EXPECT_EQ(PicturePathFor(fake.appPath, '/', Filled(c.splashpic, root)), form.SplashPic);
  }
}

}  // namespace
}  // namespace intro::posix
