// The Linux settings writer and the inode flags chattr sets: the flags a user gives the file
// (synchronous writes, no access times, no dump) stay with it through the replace, and in an
// append-only folder, where no name can be removed, the write is not made at all rather than
// leave its temporary copy behind. Where the temporary folder's file system keeps no inode
// flags the cases are skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "posix/profile.h"
#include "test_support.h"

namespace intro {
namespace {

constexpr unsigned kUserFlags = FS_SYNC_FL | FS_NOATIME_FL | FS_NODUMP_FL;  // chattr +S +A +d

// The flags of path, or false when its file system keeps none.
bool GetFlags(const std::string& path, unsigned& flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int raw = 0;
  const bool got = ::ioctl(fd, FS_IOC_GETFLAGS, &raw) == 0;
  ::close(fd);
  flags = static_cast<unsigned>(raw);
  return got;
}

bool SetFlags(const std::string& path, unsigned flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int raw = static_cast<int>(flags);
  const bool set = ::ioctl(fd, FS_IOC_SETFLAGS, &raw) == 0;
  ::close(fd);
  return set;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class SettingsWriteInodeFlags : public ::testing::Test {
 protected:
  void SetUp() override {
    unsigned flags = 0;
    if (!GetFlags(dir_.path(), flags)) GTEST_SKIP() << dir_.path() << " is on a file system without inode flags";
  }

  test::TempDir dir_;
};

TEST_F(SettingsWriteInodeFlags, TheFlagsAUserSetStayWithTheFile) {
  const std::string path = dir_ / "flags.ini";
  test::WriteFile(path, "[app]\nstyle=1\n");
  unsigned before = 0;
  ASSERT_TRUE(GetFlags(path, before));
  if (!SetFlags(path, before | kUserFlags)) GTEST_SKIP() << "the file system takes no +S +A +d";
  ASSERT_EQ(posix::WritePrivateProfileString("app", "holdtime", "4", path.c_str()), 1);
  EXPECT_EQ(test::ReadFile(path), "[app]\nstyle=1\nholdtime=4\n");
  unsigned after = 0;
  ASSERT_TRUE(GetFlags(path, after));
  EXPECT_EQ(after & kUserFlags, kUserFlags);

  // And a file without them does not take them from its folder.
  const std::string plain = dir_ / "plain.ini";
  test::WriteFile(plain, "[app]\nstyle=1\n");
  unsigned folder = 0;
  ASSERT_TRUE(GetFlags(dir_.path(), folder));
  ASSERT_TRUE(SetFlags(dir_.path(), folder | FS_NODUMP_FL));
  const bool written = posix::WritePrivateProfileString("app", "holdtime", "4", plain.c_str()) == 1;
  EXPECT_TRUE(SetFlags(dir_.path(), folder));
  ASSERT_TRUE(written);
  ASSERT_TRUE(GetFlags(plain, after));
  EXPECT_EQ(after & kUserFlags, 0U);
}

// Restores a folder's flags when the case ends, so the folder can be removed.
class FolderFlags {
 public:
  FolderFlags(std::string folder, unsigned flags) : folder_(std::move(folder)) {
    set_ = GetFlags(folder_, old_) && SetFlags(folder_, old_ | flags);
  }
  FolderFlags(const FolderFlags&) = delete;
  FolderFlags& operator=(const FolderFlags&) = delete;
  ~FolderFlags() {
    if (set_) SetFlags(folder_, old_);
  }
  bool Set() const { return set_; }

 private:
  std::string folder_;
  unsigned old_ = 0;
  bool set_ = false;
};

// chattr +a on the folder: files can be added but none removed or renamed over. Every
// write used to leave its temporary copy there for good; none is made.
TEST_F(SettingsWriteInodeFlags, AnAppendOnlyFolderIsLeftAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a folder append-only";
  const std::string folder = dir_ / "append-only";
  std::filesystem::create_directory(folder);
  const std::string path = folder + "/intro.ini";
  const std::string before = "[app]\nstyle=1\n";
  test::WriteFile(path, before);
  const FolderFlags appendOnly(folder, FS_APPEND_FL);
  ASSERT_TRUE(appendOnly.Set());
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(posix::WritePrivateProfileString("app", "holdtime", "4", path.c_str()), 0);
    EXPECT_EQ(test::ReadFile(path), before);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"intro.ini"}) << "run " << run;
  }
}

}  // namespace
}  // namespace intro
