// The settings writer of both programs on real files: what a write does to a file's
// bytes (UTF-16 files included), the writes it refuses without touching the file, and
// the temporary files of killed writes that the next run removes.
// The same table runs on Linux and, in the Windows build, under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "profile/profile_lines.h"
#include "test_support.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include "backends/win32/files.h"
#include "backends/win32/files_replace.h"
namespace writer = intro::win32;
using Store = intro::win32::Win32SettingsStore;
#else
#include <unistd.h>

#include "posix/profile.h"
#include "posix/profile_replace.h"
namespace writer = intro::posix;
using Store = intro::posix::PosixSettingsStore;
#endif

namespace intro {
namespace {

using namespace std::string_literals;

constexpr const char* kBom = "\xEF\xBB\xBF";
constexpr std::size_t kChunk = profile::kChunkSize;  // how much the reader reads at a time

// text (ASCII) as UTF-16 with its byte-order mark, little- or big-endian.
std::string Utf16(const std::string& text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char c : text) {
    bytes += bigEndian ? '\0' : c;
    bytes += bigEndian ? c : '\0';
  }
  return bytes;
}

class ProfileWriteTable : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ / name; }
  void Put(const std::string& name, const std::string& bytes) const { test::WriteFile(Path(name), bytes); }
  std::string Contents(const std::string& name) const { return test::ReadFile(Path(name)); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  std::int32_t Write(const char* section, const char* key, const char* value, const std::string& name) const {
    return writer::WritePrivateProfileString(section, key, value, Path(name).c_str());
  }

  test::TempDir dir_;
};

struct WriteCase {
  const char* what;
  std::string before;
  const char* section;
  const char* key;    // null deletes the section
  const char* value;  // null deletes the key
  std::string after;
};

TEST_F(ProfileWriteTable, ChangesOnlyWhatItMust) {
  const std::string bom = kBom;
  const WriteCase cases[] = {
      {"an existing value", "[app]\r\nsplashpic=a.png\r\nholdtime=10\r\nstyle=1\r\n", "app", "holdtime", "20",
       "[app]\r\nsplashpic=a.png\r\nholdtime=20\r\nstyle=1\r\n"},
      {"blanks around '=' and the value stay", "[app]\n  holdtime = 10 \t\n", "app", "holdtime", "20",
       "[app]\n  holdtime = 20 \t\n"},
      {"an LF file with comments and blank lines", "; splash\n\n[app]\nsplashpic = a.bmp\n\n; speed\nstyle = 1\n\n",
       "app", "holdtime", "4", "; splash\n\n[app]\nsplashpic = a.bmp\n\n; speed\nstyle = 1\nholdtime=4\n\n"},
      {"a quoted value", "[app]\nholdtime=\"10\"\n", "app", "holdtime", "20", "[app]\nholdtime=20\n"},
      {"an empty value", "[app]\nholdtime=\nstyle=1\n", "app", "holdtime", "20", "[app]\nholdtime=20\nstyle=1\n"},
      {"a key line without '='", "[app]\nHoldTime  \nstyle=1\n", "app", "holdtime", "20",
       "[app]\nHoldTime=20  \nstyle=1\n"},
      {"the names' letter case stays", "[APP]\nHOLDTIME=1\n", "app", "holdtime", "20", "[APP]\nHOLDTIME=20\n"},
      {"the first of two keys", "[app]\nholdtime=1\nholdtime=2\n", "app", "holdtime", "20",
       "[app]\nholdtime=20\nholdtime=2\n"},
      {"bytes after a NUL stay", "[app]\nholdtime=1\0x\n"s, "app", "holdtime", "20", "[app]\nholdtime=20\0x\n"s},
      {"a new key after the section's last entry", "[app]\nsplashpic=a\n\n\n[other]\nx=1\n", "app", "holdtime", "20",
       "[app]\nsplashpic=a\nholdtime=20\n\n\n[other]\nx=1\n"},
      {"a comment counts as an entry", "[app]\na=1\n;note\n\n[b]\n", "app", "holdtime", "20",
       "[app]\na=1\n;note\nholdtime=20\n\n[b]\n"},
      {"a section with only its header", "[app]\n\n[b]\n", "app", "holdtime", "20", "[app]\nholdtime=20\n\n[b]\n"},
      {"the first of two sections", "[app]\na=1\n[b]\n[app]\nholdtime=5\n", "app", "holdtime", "20",
       "[app]\na=1\nholdtime=20\n[b]\n[app]\nholdtime=5\n"},
      {"lines before the first section belong to none", "holdtime=1\n[app]\n", "app", "holdtime", "20",
       "holdtime=1\n[app]\nholdtime=20\n"},
      {"a new section at the end", "[other]\nx=1\n", "app", "holdtime", "20", "[other]\nx=1\n[app]\nholdtime=20\n"},
      {"a new section after blank lines", "[other]\nx=1\n\n", "app", "holdtime", "20",
       "[other]\nx=1\n\n[app]\nholdtime=20\n"},
      {"a new key after a last line without ending", "[app]\nsplashpic=a", "app", "holdtime", "20",
       "[app]\nsplashpic=a\nholdtime=20\n"},
      {"a new section after a last line without ending", "[other]\r\nx=1", "app", "holdtime", "20",
       "[other]\r\nx=1\r\n[app]\r\nholdtime=20\r\n"},
      {"a file without any ending gets CR LF", "[app]", "app", "holdtime", "20", "[app]\r\nholdtime=20\r\n"},
      {"an empty file", "", "app", "holdtime", "20", "[app]\r\nholdtime=20\r\n"},
      {"CR endings", "[app]\rsplashpic=a\r[b]\r", "app", "holdtime", "20", "[app]\rsplashpic=a\rholdtime=20\r[b]\r"},
      {"the first ending decides", "[other]\nx=1\r\n", "app", "holdtime", "20", "[other]\nx=1\r\n[app]\nholdtime=20\n"},
      {"a CR LF across the reader's chunks", ";"s + std::string(kChunk - 2, 'x') + "\r\n[app]\r\na=1\r\n", "app",
       "holdtime", "20", ";"s + std::string(kChunk - 2, 'x') + "\r\n[app]\r\na=1\r\nholdtime=20\r\n"},
      {"a UTF-8 byte-order mark stays", bom + "[app]\r\nholdtime=1\r\n", "app", "holdtime", "20",
       bom + "[app]\r\nholdtime=20\r\n"},
      {"a UTF-8 byte-order mark alone", bom, "app", "holdtime", "20", bom + "[app]\r\nholdtime=20\r\n"},
      {"UTF-16 LE: a new key in its encoding", Utf16("[app]\r\nsplashpic=a.bmp\r\nstyle=1\r\n", false), "app",
       "holdtime", "4", Utf16("[app]\r\nsplashpic=a.bmp\r\nstyle=1\r\nholdtime=4\r\n", false)},
      {"UTF-16 BE: a new key in its encoding", Utf16("[app]\nsplashpic=a.bmp\n\n[b]\n", true), "app", "holdtime", "4",
       Utf16("[app]\nsplashpic=a.bmp\nholdtime=4\n\n[b]\n", true)},
      {"UTF-16 LE: an empty value", Utf16("[app]\r\nholdtime=\r\nstyle=1\r\n", false), "app", "holdtime", "21",
       Utf16("[app]\r\nholdtime=21\r\nstyle=1\r\n", false)},
      {"UTF-16 BE: a new section", Utf16("[other]\r\nx=1", true), "app", "holdtime", "4",
       Utf16("[other]\r\nx=1\r\n[app]\r\nholdtime=4\r\n", true)},
      {"the same value", "[app]\nholdtime = 20 \n", "app", "holdtime", "20", "[app]\nholdtime = 20 \n"},
      {"a null value deletes the key's line", "[app]\r\na=1\r\nholdtime=5\r\nb=2\r\n", "app", "holdtime", nullptr,
       "[app]\r\na=1\r\nb=2\r\n"},
      {"deleting a missing key", "[app]\na=1\n", "app", "holdtime", nullptr, "[app]\na=1\n"},
      {"a null key deletes the section", "[x]\nq=1\n[app]\na=1\n\n[y]\n", "app", nullptr, "v", "[x]\nq=1\n[y]\n"},
      {"deleting the last section", "[x]\nq=1\n[app]\na=1", "app", nullptr, nullptr, "[x]\nq=1\n"},
  };
  for (const WriteCase& c : cases) {
    Put("w.ini", c.before);
    EXPECT_EQ(Write(c.section, c.key, c.value, "w.ini"), 1) << c.what;
    EXPECT_EQ(Contents("w.ini"), c.after) << c.what;
    EXPECT_EQ(Names(), std::vector<std::string>{"w.ini"}) << c.what << ": a temporary file was left";
    if (c.key != nullptr && c.value != nullptr) {
      char buffer[64] = {};
      writer::GetPrivateProfileString(c.section, c.key, "", buffer, sizeof buffer, Path("w.ini").c_str());
      EXPECT_STREQ(buffer, c.value) << c.what << ": read back";
    }
  }
}

TEST_F(ProfileWriteTable, CreatesAMissingFileAndBuildsOneThatReadsBack) {
  EXPECT_EQ(Write("App1", "key1", "string1", "b.ini"), 1);
  EXPECT_EQ(Write("App1", "key2", "string2", "b.ini"), 1);
  EXPECT_EQ(Write("App2", "key3", "string3", "b.ini"), 1);
  EXPECT_EQ(Write("app1", "KEY1", "changed", "b.ini"), 1);
  EXPECT_EQ(Contents("b.ini"), "[App1]\r\nkey1=changed\r\nkey2=string2\r\n[App2]\r\nkey3=string3\r\n");
  char buffer[64] = {};
  EXPECT_EQ(writer::GetPrivateProfileString("App2", "key3", "", buffer, sizeof buffer, Path("b.ini").c_str()), 7U);
  EXPECT_STREQ(buffer, "string3");

  EXPECT_EQ(Write("app", "holdtime", nullptr, "none.ini"), 1);
  EXPECT_FALSE(std::filesystem::exists(Path("none.ini"))) << "deleting from a missing file creates nothing";
  EXPECT_EQ(Names(), std::vector<std::string>{"b.ini"});
}

// A temporary file a killed write left beside the settings file goes with the next
// write; other hidden files that only look alike stay.
TEST_F(ProfileWriteTable, RemovesWhatAKilledWriteLeft) {
  Put("intro.ini", "[app]\nstyle=1\n");
  Put(".intro.ini~intro-k1ll3d", "[app]\nstyle=1\nholdtime=4\n");
  Put(".intro.ini~intro-toolong", "kept");
  Put(".intro.ini.abcdef", "kept");
  EXPECT_EQ(Write("app", "holdtime", "4", "intro.ini"), 1);
  EXPECT_EQ(Contents("intro.ini"), "[app]\nstyle=1\nholdtime=4\n");
  std::vector<std::string> names = Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".intro.ini.abcdef", ".intro.ini~intro-toolong", "intro.ini"}));
}

// A write of a settings file in progress: the writer's own store has opened the file
// for the write, which holds the file's lock (on Windows its named mutex, on Linux its
// flock) until the write ends, here until the object goes. On a thread of its own, as
// another copy of the program would be: a mutex is its owner thread's again and again.
class LiveWrite {
 public:
  explicit LiveWrite(const std::string& path) {
    std::promise<bool> opened;
    std::future<bool> open = opened.get_future();
    holder_ = std::thread([path, &opened, release = release_.get_future()]() mutable {
      Store store;
      profile::SettingsStore::Opened how{};
      const auto file = store.Open(path, how);
      opened.set_value(file != nullptr);
      release.wait();
    });
    open_ = open.get();
  }
  LiveWrite(const LiveWrite&) = delete;
  LiveWrite& operator=(const LiveWrite&) = delete;
  ~LiveWrite() {
    release_.set_value();
    holder_.join();
  }
  bool Open() const { return open_; }

 private:
  bool open_ = false;
  std::promise<void> release_;
  std::thread holder_;
};

// Once holdtime is in the file no run writes again, so what a killed write left must
// go with a read: the first read of the file in a run removes it, unless a write of the
// file is going on (its copy is then still being written). Each case has a settings
// file of its own, since a run looks for leftovers once per file.
TEST_F(ProfileWriteTable, AReadRemovesWhatAKilledWriteLeft) {
  const std::string settings = "[app]\r\nstyle=1\r\nholdtime=21\r\n";
  const std::string leftover = "[app]\r\nstyle=1\r\n";
  const auto read = [this](const std::string& name) {
    char value[16] = {};
    writer::GetPrivateProfileString("app", "holdtime", "", value, sizeof value, Path(name).c_str());
    return std::string(value);
  };
  const auto sorted = [this] {
    std::vector<std::string> names = Names();
    std::sort(names.begin(), names.end());
    return names;
  };

  Put("a.ini", settings);
  Put(".a.ini~intro-k1ll3d", leftover);
  Put(".a.ini~intro-9zz000", leftover);
  // Names that only look alike, and a folder of the very name, stay.
  Put(".a.ini~intro-toolong", "kept");
  Put(".a.ini~intro-k1l3d", "kept");
  Put(".a.ini~intro-k1ll_d", "kept");
  Put(".a.ini.abcdef", "kept");
  Put(".b.ini~intro-abcdef", "kept");
  std::filesystem::create_directory(Path(".a.ini~intro-folder"));
  EXPECT_EQ(read("a.ini"), "21");
  EXPECT_EQ(Contents("a.ini"), settings) << "a read writes nothing";
  EXPECT_EQ(sorted(),
            (std::vector<std::string>{".a.ini.abcdef", ".a.ini~intro-folder", ".a.ini~intro-k1l3d",
                                      ".a.ini~intro-k1ll_d", ".a.ini~intro-toolong", ".b.ini~intro-abcdef", "a.ini"}));
  std::filesystem::remove_all(Path(".a.ini~intro-folder"));

  Put("live.ini", settings);
  Put(".live.ini~intro-wr1t3s", leftover);
  {
    const LiveWrite write(Path("live.ini"));
    ASSERT_TRUE(write.Open());
    EXPECT_EQ(read("live.ini"), "21");
    EXPECT_TRUE(std::filesystem::exists(Path(".live.ini~intro-wr1t3s"))) << "the copy of a write going on was removed";
  }
  EXPECT_EQ(Write("app", "holdtime", "22", "live.ini"), 1);
  EXPECT_FALSE(std::filesystem::exists(Path(".live.ini~intro-wr1t3s"))) << "the next write removes it";

  // No settings file: nothing is looked at.
  Put(".none.ini~intro-abcdef", leftover);
  EXPECT_EQ(read("none.ini"), "");
  EXPECT_TRUE(std::filesystem::exists(Path(".none.ini~intro-abcdef")));
}

#ifndef _WIN32
// A file of the temporary name that belongs to neither this user nor the settings
// file's owner is no copy of this program's write, and stays.
TEST_F(ProfileWriteTable, AReadKeepsSomeoneElsesFileOfTheTemporaryName) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a file away";
  constexpr uid_t kNobody = 65534;
  Put("own.ini", "[app]\nholdtime=21\n");
  Put(".own.ini~intro-0th3rs", "theirs");
  ASSERT_EQ(::chown(Path(".own.ini~intro-0th3rs").c_str(), kNobody, kNobody), 0);
  char value[16] = {};
  writer::GetPrivateProfileString("app", "holdtime", "", value, sizeof value, Path("own.ini").c_str());
  EXPECT_STREQ(value, "21");
  EXPECT_EQ(Contents(".own.ini~intro-0th3rs"), "theirs");
}
#endif

TEST_F(ProfileWriteTable, RefusesWithoutTouchingTheFile) {
  const std::string before = "[app]\r\nstyle=1\r\n";
  Put("ro.ini", before);
  std::filesystem::permissions(Path("ro.ini"), std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                   std::filesystem::perms::others_read);
  EXPECT_EQ(Write("app", "holdtime", "20", "ro.ini"), 0) << "a read-only file";
  EXPECT_EQ(Contents("ro.ini"), before);
  EXPECT_EQ(Names(), std::vector<std::string>{"ro.ini"});
  std::filesystem::permissions(Path("ro.ini"), std::filesystem::perms::owner_all);

  EXPECT_EQ(Write(nullptr, "holdtime", "20", "ro.ini"), 0) << "no section";
  std::filesystem::create_directory(Path("dir.ini"));
  EXPECT_EQ(Write("app", "holdtime", "20", "dir.ini"), 0) << "a folder";
  EXPECT_EQ(Write("app", "holdtime", "20", "no/such.ini"), 0) << "no folder";
  EXPECT_EQ(writer::WritePrivateProfileString("app", "holdtime", "20", nullptr), 0) << "no file name";
  // A value that is no UTF-8 has no UTF-16 form.
  Put("u16.ini", Utf16("[app]\r\n", false));
  EXPECT_EQ(Write("app", "holdtime", "\xFF", "u16.ini"), 0) << "a value a UTF-16 file cannot hold";
  EXPECT_EQ(Contents("u16.ini"), Utf16("[app]\r\n", false));
}

#ifdef _WIN32
// A program that holds the file open and shares no writing: Windows would refuse the
// replace, so the write is not made, and start-up goes on.
TEST_F(ProfileWriteTable, RefusesAFileAnotherProgramHoldsOpen) {
  const std::string before = "[app]\r\nstyle=1\r\n";
  Put("held.ini", before);
  int held = -1;
  ASSERT_EQ(::_sopen_s(&held, Path("held.ini").c_str(), _O_RDONLY | _O_BINARY, _SH_DENYWR, _S_IREAD), 0);
  EXPECT_EQ(Write("app", "holdtime", "20", "held.ini"), 0);
  ::_close(held);
  EXPECT_EQ(Contents("held.ini"), before);
  EXPECT_EQ(Names(), std::vector<std::string>{"held.ini"});
  EXPECT_EQ(Write("app", "holdtime", "20", "held.ini"), 1) << "once it is closed, the write is made";
}
#endif

}  // namespace
}  // namespace intro
