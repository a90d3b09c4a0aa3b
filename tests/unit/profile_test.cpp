// The private-profile functions on real files: how a settings file reads, what a
// write does to its bytes, how a write fails, and how large files and lines stream.
#include "platform/posix/profile.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/profile/profile_lines.h"

namespace intro::posix {
namespace {

using namespace std::string_literals;

constexpr const char* kDefault = "DEF";         // what a read gives when there is no value
constexpr std::uint32_t kSettingsBuffer = 255;  // the buffer the program reads into
constexpr const char* kBom = "\xEF\xBB\xBF";
constexpr std::size_t kChunk = profile::kChunkSize;  // how much the reader reads at a time

// A fresh folder per test, removed afterwards with everything in it.
class ProfileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "intro-profile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(folder_);
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << name;
  }

  std::string Contents(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The names in the test's folder: shows a temporary file left behind.
  std::vector<std::string> Names(const std::string& sub = {}) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(sub.empty() ? folder_ : folder_ / sub)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Reads key in section of the named file as the program does, into a buffer of size.
  std::string Read(const std::string& name, const char* section, const char* key,
                   std::uint32_t size = kSettingsBuffer) const {
    std::vector<char> buffer(size + 1, '#');
    const std::uint32_t count =
        GetPrivateProfileString(section, key, kDefault, buffer.data(), size, Path(name).c_str());
    EXPECT_EQ(buffer[count], '\0') << "no terminating zero after " << count << " characters";
    return std::string(buffer.data(), count);
  }

  std::filesystem::path folder_;
};

using ProfileRead = ProfileFiles;
using ProfileWrite = ProfileFiles;
using ProfileStreaming = ProfileFiles;

struct ReadCase {
  const char* what;
  std::string file;
  const char* section;
  const char* key;
  std::string expected;
};

TEST_F(ProfileRead, FindsValuesAsWindowsDoes) {
  const ReadCase cases[] = {
      {"letter case of names", "[App]\nSplashPic=a.png\n", "APP", "splashpic", "a.png"},
      {"blanks around names and value", "  [app]\n \t holdtime \t=\t 20 \t\n", "app", "holdtime", "20"},
      {"blanks inside the brackets", "[ app\t]\nk=v\n", "app", "k", "v"},
      {"blanks around the names asked for", "[app]\nk=v\n", " app ", "\tk ", "v"},
      {"text after the bracket", "[app] ; main\nk=v\n", "app", "k", "v"},
      {"the name ends at the last bracket", "[a]b]\nk=v\n", "a]b", "k", "v"},
      {"a '[' without ']' is no header", "[app]\n[other\nk=v\n", "app", "k", "v"},
      {"double quotes", "[app]\nk=\"a b\"\n", "app", "k", "a b"},
      {"single quotes", "[app]\nk='a b'\n", "app", "k", "a b"},
      {"blanks inside quotes stay", "[app]\nk = \" a \" \n", "app", "k", " a "},
      {"quotes that do not match", "[app]\nk=\"abc'\n", "app", "k", "\"abc'"},
      {"an opening quote alone", "[app]\nk=\"abc\n", "app", "k", "\"abc"},
      {"a closing quote alone", "[app]\nk=abc\"\n", "app", "k", "abc\""},
      {"one quote character", "[app]\nk=\"\n", "app", "k", "\""},
      {"quotes not around the whole value", "[app]\nk=\"a\" b\n", "app", "k", "\"a\" b"},
      {"only the outer pair goes", "[app]\nk=\"\"a\"\"\n", "app", "k", "\"a\""},
      {"empty quotes", "[app]\nk=\"\"\n", "app", "k", kDefault},
      {"'=' in the value", "[app]\nk=a=b\n", "app", "k", "a=b"},
      {"comment lines", "[app]\n;k=1\n  ;k=2\nk=3\n", "app", "k", "3"},
      {"a commented header", ";[app]\nk=1\n", "app", "k", kDefault},
      {"the first key wins", "[app]\nk=1\nK=2\n", "app", "k", "1"},
      {"the first section wins", "[app]\nk=1\n[APP]\nk=2\n", "app", "k", "1"},
      {"a later section of the name is not searched", "[app]\nj=1\n[other]\n[app]\nk=2\n", "app", "k", kDefault},
      {"a key line without '=' has no value", "[app]\nk\nk=2\n", "app", "k", kDefault},
      {"an empty value", "[app]\nk=\nj=1\n", "app", "k", kDefault},
      {"a blank value", "[app]\nk= \t \n", "app", "k", kDefault},
      {"a missing section", "[other]\nk=1\n", "app", "k", kDefault},
      {"a missing key", "[app]\nj=1\n", "app", "k", kDefault},
      {"a key only up to the next section", "[app]\n[other]\nk=1\n", "app", "k", kDefault},
      {"lines before the first section belong to none", "k=1\n[app]\n", "app", "k", kDefault},
      {"an empty file", "", "app", "k", kDefault},
      {"CR LF endings", "[app]\r\nj=0\r\nk=v\r\n", "app", "k", "v"},
      {"CR endings", "[app]\rj=0\rk=v\rz=1", "app", "k", "v"},
      {"mixed endings", "[app]\r\nj=0\nk=v\rz=1\r\n", "app", "k", "v"},
      {"no final ending", "[app]\nk=v", "app", "k", "v"},
      {"a byte-order mark", kBom + "[app]\nk=v\n"s, "app", "k", "v"},
      {"a byte-order mark past the start is text", "\n"s + kBom + "[app]\nk=v\n", "app", "k", kDefault},
      {"a NUL ends the value", "[app]\nk=ab\0cd\n"s, "app", "k", "ab"},
      {"a NUL ends the header", "[app\0]\nk=v\n"s, "app", "k", kDefault},
      {"a NUL before '='", "[app]\nk\0=v\n"s, "app", "k", kDefault},
      {"a line starting with NUL is blank", "[app]\n\0[other]\nk=v\n"s, "app", "k", "v"},
  };
  for (const ReadCase& c : cases) {
    Put("case.ini", c.file);
    EXPECT_EQ(Read("case.ini", c.section, c.key), c.expected) << c.what;
  }
}

TEST_F(ProfileRead, LongNamesAndValues) {
  const std::string longName(10000, 'k');
  const ReadCase cases[] = {
      {"a long key line before the key", "[app]\n" + longName + "=1\nk=2\n", "app", "k", "2"},
      {"a long header ends the section", "[app]\n[" + longName + "]\nk=1\n", "app", "k", kDefault},
      {"a long header before the section", "[" + longName + "]\nk=1\n[app]\nk=2\n", "app", "k", "2"},
      {"many blanks before the bracket", "[app" + std::string(10000, ' ') + "]\nk=v\n", "app", "k", "v"},
      {"many blanks before '='", "[app]\nk" + std::string(10000, '\t') + "=v\n", "app", "k", "v"},
      {"a value after many blanks", "[app]\nk="s + std::string(100000, ' ') + "v \n", "app", "k", "v"},
      {"a long quoted value loses its first quote", "[app]\nk=\""s + std::string(100000, 'x') + "\"\n", "app", "k",
       std::string(254, 'x')},
      {"a long value whose quotes do not match", "[app]\nk=\""s + std::string(100000, 'x') + "'\n", "app", "k",
       "\""s + std::string(253, 'x')},
  };
  for (const ReadCase& c : cases) {
    Put("case.ini", c.file);
    EXPECT_EQ(Read("case.ini", c.section, c.key), c.expected) << c.what;
  }
}

TEST_F(ProfileRead, CutsToTheBuffer) {
  Put("s.ini", "[app]\nsplashpic="s + std::string(300, 'p') + "\nshort=val1\n");
  EXPECT_EQ(Read("s.ini", "app", "splashpic"), std::string(254, 'p'));
  EXPECT_EQ(Read("s.ini", "app", "short", 5), "val1");
  EXPECT_EQ(Read("s.ini", "app", "short", 4), "val");
  EXPECT_EQ(Read("s.ini", "app", "short", 1), "");
  EXPECT_EQ(Read("s.ini", "app", "missing", 3), "DE");

  char buffer[] = "untouched";
  EXPECT_EQ(GetPrivateProfileString("app", "short", "def", buffer, 0, Path("s.ini").c_str()), 0U);
  EXPECT_STREQ(buffer, "untouched");
}

TEST_F(ProfileRead, DefaultsAndNames) {
  Put("s.ini", "[app]\nk=v\n");
  char buffer[kSettingsBuffer] = "#";
  const std::string file = Path("s.ini");

  EXPECT_EQ(GetPrivateProfileString("app", "none", "dflt \t", buffer, sizeof buffer, file.c_str()), 4U);
  EXPECT_STREQ(buffer, "dflt") << "trailing blanks of the default are dropped";
  EXPECT_EQ(GetPrivateProfileString("app", "none", nullptr, buffer, sizeof buffer, file.c_str()), 0U);
  EXPECT_STREQ(buffer, "");

  std::strcpy(buffer, "#");
  EXPECT_EQ(GetPrivateProfileString(nullptr, "k", "dflt", buffer, sizeof buffer, file.c_str()), 0U);
  EXPECT_STREQ(buffer, "");
  std::strcpy(buffer, "#");
  EXPECT_EQ(GetPrivateProfileString("app", nullptr, "dflt", buffer, sizeof buffer, file.c_str()), 0U);
  EXPECT_STREQ(buffer, "");

  EXPECT_EQ(Read("missing.ini", "app", "k"), kDefault);
  std::filesystem::create_directory(Path("folder.ini"));
  EXPECT_EQ(Read("folder.ini", "app", "k"), kDefault);
}

struct WriteCase {
  const char* what;
  std::string before;
  const char* section;
  const char* key;    // null deletes the section
  const char* value;  // null deletes the key
  std::string after;
};

TEST_F(ProfileWrite, ChangesOnlyWhatItMust) {
  const std::string bom = kBom;
  const WriteCase cases[] = {
      {"an existing value", "[app]\r\nsplashpic=a.png\r\nholdtime=10\r\nstyle=1\r\n", "app", "holdtime", "20",
       "[app]\r\nsplashpic=a.png\r\nholdtime=20\r\nstyle=1\r\n"},
      {"blanks around '=' and the value stay", "[app]\n  holdtime = 10 \t\n", "app", "holdtime", "20",
       "[app]\n  holdtime = 20 \t\n"},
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
      {"a byte-order mark stays", bom + "[app]\r\nholdtime=1\r\n", "app", "holdtime", "20",
       bom + "[app]\r\nholdtime=20\r\n"},
      {"a byte-order mark alone", bom, "app", "holdtime", "20", bom + "[app]\r\nholdtime=20\r\n"},
      {"the same value", "[app]\nholdtime = 20 \n", "app", "holdtime", "20", "[app]\nholdtime = 20 \n"},
      {"a null value deletes the key's line", "[app]\r\na=1\r\nholdtime=5\r\nb=2\r\n", "app", "holdtime", nullptr,
       "[app]\r\na=1\r\nb=2\r\n"},
      {"deleting a missing key", "[app]\na=1\n", "app", "holdtime", nullptr, "[app]\na=1\n"},
      {"a null key deletes the section", "[x]\nq=1\n[app]\na=1\n\n[y]\n", "app", nullptr, "v", "[x]\nq=1\n[y]\n"},
      {"deleting the last section", "[x]\nq=1\n[app]\na=1", "app", nullptr, nullptr, "[x]\nq=1\n"},
  };
  for (const WriteCase& c : cases) {
    Put("w.ini", c.before);
    EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, Path("w.ini").c_str()), 1) << c.what;
    EXPECT_EQ(Contents("w.ini"), c.after) << c.what;
    EXPECT_EQ(Names(), std::vector<std::string>{"w.ini"}) << c.what << ": a temporary file was left";
    if (c.key != nullptr && c.value != nullptr) {
      EXPECT_EQ(Read("w.ini", c.section, c.key), c.value) << c.what;
    }
  }
}

TEST_F(ProfileWrite, CreatesAMissingFile) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(WritePrivateProfileString("app", "holdtime", "20", Path("new.ini").c_str()), 1);
  EXPECT_EQ(Contents("new.ini"), "[app]\r\nholdtime=20\r\n");
  struct stat info {};
  ASSERT_EQ(::stat(Path("new.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

  EXPECT_EQ(WritePrivateProfileString("app", "holdtime", nullptr, Path("none.ini").c_str()), 1);
  EXPECT_FALSE(std::filesystem::exists(Path("none.ini"))) << "deleting from a missing file creates nothing";
}

TEST_F(ProfileWrite, BuildsAFileThatReadsBack) {
  const std::string file = Path("b.ini");
  EXPECT_EQ(WritePrivateProfileString("App1", "key1", "string1", file.c_str()), 1);
  EXPECT_EQ(WritePrivateProfileString("App1", "key2", "string2", file.c_str()), 1);
  EXPECT_EQ(WritePrivateProfileString("App2", "key3", "string3", file.c_str()), 1);
  EXPECT_EQ(WritePrivateProfileString("app1", "KEY1", "changed", file.c_str()), 1);
  EXPECT_EQ(Contents("b.ini"), "[App1]\r\nkey1=changed\r\nkey2=string2\r\n[App2]\r\nkey3=string3\r\n");
  EXPECT_EQ(Read("b.ini", "App1", "key1"), "changed");
  EXPECT_EQ(Read("b.ini", "App2", "key3"), "string3");
}

// A write that would change nothing leaves the very file in place, as Windows does.
TEST_F(ProfileWrite, RewritesNothingThatAlreadyStands) {
  Put("same.ini", "[app]\nholdtime = 20\n");
  struct stat before {};
  ASSERT_EQ(::stat(Path("same.ini").c_str(), &before), 0);
  EXPECT_EQ(WritePrivateProfileString("app", "holdtime", "20", Path("same.ini").c_str()), 1);
  EXPECT_EQ(WritePrivateProfileString("app", "style", nullptr, Path("same.ini").c_str()), 1);
  EXPECT_EQ(WritePrivateProfileString("other", nullptr, nullptr, Path("same.ini").c_str()), 1);
  struct stat after {};
  ASSERT_EQ(::stat(Path("same.ini").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";

  EXPECT_EQ(WritePrivateProfileString("app", "holdtime", "2", Path("same.ini").c_str()), 1);
  ASSERT_EQ(::stat(Path("same.ini").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "a changed value is written to a new file renamed into place";
  EXPECT_EQ(Contents("same.ini"), "[app]\nholdtime = 2\n");
}

TEST_F(ProfileWrite, KeepsPermissionsAndLinks) {
  Put("real.ini", "[app]\nholdtime=1\n");
  ASSERT_EQ(::chmod(Path("real.ini").c_str(), 0640), 0);
  std::filesystem::create_symlink("real.ini", Path("link.ini"));

  EXPECT_EQ(WritePrivateProfileString("app", "holdtime", "20", Path("link.ini").c_str()), 1);
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link.ini")));
  EXPECT_EQ(Contents("real.ini"), "[app]\nholdtime=20\n");
  struct stat info {};
  ASSERT_EQ(::stat(Path("real.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640U);
}

// root writes through permission bits, so these cases hold only because the writer
// looks at the bits itself; they run as root here.
TEST_F(ProfileWrite, FailsWithoutTouchingTheFile) {
  const std::string before = "[app]\r\nholdtime=1\r\n";
  Put("ro.ini", before);
  ASSERT_EQ(::chmod(Path("ro.ini").c_str(), 0444), 0);
  EXPECT_EQ(WritePrivateProfileString("app", "holdtime", "20", Path("ro.ini").c_str()), 0) << "read-only file";
  EXPECT_EQ(Contents("ro.ini"), before);
  EXPECT_EQ(Names(), std::vector<std::string>{"ro.ini"});

  EXPECT_EQ(WritePrivateProfileString(nullptr, "holdtime", "20", Path("ro.ini").c_str()), 0) << "no section";
  std::filesystem::create_directory(Path("dir.ini"));
  EXPECT_EQ(WritePrivateProfileString("app", "holdtime", "20", Path("dir.ini").c_str()), 0) << "a folder";
  EXPECT_EQ(WritePrivateProfileString("app", "holdtime", "20", Path("no/such.ini").c_str()), 0) << "no folder";
  EXPECT_EQ(WritePrivateProfileString("app", "holdtime", "20", nullptr), 0) << "no file name";
}

TEST_F(ProfileWrite, FailsInAReadOnlyFolder) {
  const std::string before = "[app]\nholdtime=1\n";
  Put("in.ini", before);
  ASSERT_EQ(::chmod(folder_.c_str(), 0555), 0);
  EXPECT_EQ(WritePrivateProfileString("app", "holdtime", "20", Path("in.ini").c_str()), 0);
  EXPECT_EQ(WritePrivateProfileString("app", "holdtime", "20", Path("new.ini").c_str()), 0);
  ASSERT_EQ(::chmod(folder_.c_str(), 0700), 0);
  EXPECT_EQ(Contents("in.ini"), before);
  EXPECT_EQ(Names(), std::vector<std::string>{"in.ini"});
}

// Unmounts the small file system when the test ends, however it ends.
struct Mounted {
  std::string at;
  ~Mounted() { ::umount2(at.c_str(), MNT_DETACH); }
};

TEST_F(ProfileWrite, FailsOnAFullDisk) {
  std::filesystem::create_directory(Path("disk"));
  if (::mount("tmpfs", Path("disk").c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  }
  const Mounted disk{Path("disk")};
  // Two copies of either file do not fit in 64 KiB: the disk fills while the copy
  // is made up to the change, or after it.
  const std::string padding = ";"s + std::string(40 * 1024, 'x') + "\n";
  const std::string files[] = {"[app]\n" + padding + "holdtime=1\n", "[app]\nholdtime=1\n" + padding};
  for (const std::string& before : files) {
    Put("disk/full.ini", before);
    ASSERT_EQ(Contents("disk/full.ini"), before);
    EXPECT_EQ(WritePrivateProfileString("app", "holdtime", "20", Path("disk/full.ini").c_str()), 0);
    EXPECT_EQ(Contents("disk/full.ini"), before);
    EXPECT_EQ(Names("disk"), std::vector<std::string>{"full.ini"});
  }
}

// A figure of /proc/self/status in KiB ("VmHWM" the peak, "VmRSS" now); -1 if unknown.
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Starts the peak resident memory afresh from what the process holds now.
bool ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good() && StatusKiB("VmHWM") >= 0;
}

TEST_F(ProfileStreaming, ReadsTheLastSectionOfALargeFile) {
  constexpr std::size_t kBlock = 1024 * 1024;
  constexpr int kBlocks = 64;
  constexpr long kMemoryAllowanceKiB = 16 * 1024;  // far less than the file
  std::string block;
  for (int i = 0; block.size() < kBlock; ++i) {
    block += "[section" + std::to_string(i) + "]\r\nholdtime=" + std::to_string(i) +
             "\r\nsplashpic=" + std::string(60, 'p') + "\r\n\r\n";
  }
  {
    std::ofstream out(Path("big.ini"), std::ios::binary);
    for (int i = 0; i < kBlocks; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    out << "[app]\r\nholdtime=1234\r\n";
    ASSERT_TRUE(out.good());
  }
  block.clear();
  block.shrink_to_fit();

  const bool measured = ResetPeakMemory();
  const long before = StatusKiB("VmRSS");
  EXPECT_EQ(Read("big.ini", "app", "holdtime"), "1234");
  if (measured) {
    EXPECT_LT(StatusKiB("VmHWM") - before, kMemoryAllowanceKiB) << "the reader held the file in memory";
  } else {
    std::cout << "the peak memory cannot be reset here; the reader's memory was not measured\n";
  }
}

TEST_F(ProfileStreaming, ReadsAndWritesMillionCharacterLines) {
  constexpr std::size_t kLong = 1000000;
  const std::string value(kLong, 'p');
  const std::string comment = ";"s + std::string(kLong, ';');
  const std::string name(kLong, 'n');
  const std::string file = "[app]\r\nsplashpic=" + value + "\r\n" + comment + "\r\n" + name + "=x\r\nholdtime=7\r\n";
  Put("long.ini", file);
  EXPECT_EQ(Read("long.ini", "app", "splashpic"), std::string(254, 'p'));
  EXPECT_EQ(Read("long.ini", "app", "holdtime"), "7");

  EXPECT_EQ(WritePrivateProfileString("app", "holdtime", "8", Path("long.ini").c_str()), 1);
  EXPECT_EQ(Contents("long.ini"),
            "[app]\r\nsplashpic=" + value + "\r\n" + comment + "\r\n" + name + "=x\r\nholdtime=8\r\n");
  EXPECT_EQ(WritePrivateProfileString("app", "splashpic", "a.png", Path("long.ini").c_str()), 1);
  EXPECT_EQ(Contents("long.ini"), "[app]\r\nsplashpic=a.png\r\n" + comment + "\r\n" + name + "=x\r\nholdtime=8\r\n");
}

}  // namespace
}  // namespace intro::posix
