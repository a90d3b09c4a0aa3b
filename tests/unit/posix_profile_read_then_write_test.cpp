// The Linux settings writer after a read of the same file in the run, as start-up reads
// the file and then writes holdtime: the write goes to the very file that was read, at the
// place the read found it, or is not made. Each case changes what the name holds between
// the read and the write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "posix/profile.h"
#include "test_support.h"

namespace intro {
namespace {

const std::string kSettings = "[app]\nstyle=1\n";
const std::string kWritten = "[app]\nstyle=1\nholdtime=4\n";
const std::string kOther = "[app]\nstyle=2\n";

struct Between {
  const char* what;
  std::function<void(const test::TempDir&)> change;  // what happens to settings.ini after the read
  bool written;                                      // whether the write is made
  std::optional<std::string> settings;               // settings.ini afterwards (through a link)
  std::string other;                                 // other.ini afterwards
};

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SettingsWriteAfterRead, GoesOnlyToTheFileRead) {
  const std::vector<Between> cases = {
      {"nothing", [](const test::TempDir&) {}, true, kWritten, kOther},
      {"an edit in place", [](const test::TempDir& dir) { test::WriteFile(dir / "settings.ini", "[app]\nstyle=3\n"); },
       true, "[app]\nstyle=3\nholdtime=4\n", kOther},
      {"a link to another file renamed over it",
       [](const test::TempDir& dir) {
         std::filesystem::create_symlink(dir / "other.ini", dir / "link");
         std::filesystem::rename(dir / "link", dir / "settings.ini");
       },
       false, kOther, kOther},
      {"another file renamed over it",
       [](const test::TempDir& dir) {
         test::WriteFile(dir / "new", "[app]\nstyle=5\n");
         std::filesystem::rename(dir / "new", dir / "settings.ini");
       },
       false, "[app]\nstyle=5\n", kOther},
      {"removed", [](const test::TempDir& dir) { std::filesystem::remove(dir / "settings.ini"); }, false, std::nullopt,
       kOther},
  };
  for (const Between& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempDir dir;
    const std::string path = dir / "settings.ini";
    test::WriteFile(path, kSettings);
    test::WriteFile(dir / "other.ini", kOther);
    char value[16] = {};
    posix::GetPrivateProfileString("app", "style", "", value, sizeof value, path.c_str());
    EXPECT_STREQ(value, "1");
    c.change(dir);
    const std::vector<std::string> names = Names(dir.path());
    EXPECT_EQ(posix::WritePrivateProfileString("app", "holdtime", "4", path.c_str()), c.written ? 1 : 0);
    std::error_code missing;
    EXPECT_EQ(std::filesystem::exists(path, missing) ? std::optional<std::string>(test::ReadFile(path)) : std::nullopt,
              c.settings);
    EXPECT_EQ(test::ReadFile(dir / "other.ini"), c.other);
    EXPECT_EQ(Names(dir.path()), names) << "a file was added, removed or left behind";
  }
}

// A settings file that is itself a link, read through it: the write goes to the link's
// target, in the target's folder, and the link stays a link.
TEST(SettingsWriteAfterRead, ThroughALinkWritesItsTarget) {
  const test::TempDir dir;
  std::filesystem::create_directory(dir / "real");
  test::WriteFile(dir / "real/settings.ini", kSettings);
  std::filesystem::create_symlink("real/settings.ini", dir / "settings.ini");
  const std::string path = dir / "settings.ini";
  char value[16] = {};
  posix::GetPrivateProfileString("app", "style", "", value, sizeof value, path.c_str());
  EXPECT_STREQ(value, "1");
  EXPECT_EQ(posix::WritePrivateProfileString("app", "holdtime", "4", path.c_str()), 1);
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_EQ(test::ReadFile(dir / "real/settings.ini"), kWritten);
  EXPECT_EQ(Names(dir / "real"), std::vector<std::string>{"settings.ini"});
}

}  // namespace
}  // namespace intro
