// The private-profile functions on real files: how a settings file reads, what a
// write does to its bytes, how a write fails, and how large files and lines stream.
#include "posix/profile.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "profile/profile_lines.h"

namespace intro::posix {
namespace {

using namespace std::string_literals;

// Three characters long, which two results rely on: a buffer of 3 cuts it to "DE", and a read of a
// FIFO returns the count 3. No file written here holds this text as a value, so getting it back
// means no value was found.
constexpr const char* kDefault = "DEF";         // what a read gives when there is no value
// The size counts the terminating zero, so the longest value that comes back is 254 characters.
// That is where the 254 in the long-value cases comes from.
constexpr std::uint32_t kSettingsBuffer = 255;  // the buffer the program reads into
constexpr const char* kBom = "\xEF\xBB\xBF";
constexpr std::size_t kChunk = profile::kChunkSize;  // how much the reader reads at a time

// A fresh folder per test, removed afterwards with everything in it.
class ProfileFiles : public ::testing::Test {
 protected:
  // mkdtemp writes the folder's real name over the X's in place, so it needs a writable string.
  // folder_ is set only once the folder exists.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "intro-profile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  // A test that ends early may leave the folder without write permission, and then its entries
  // could not be deleted. The owner's rights are given back first for that reason.
  void TearDown() override {
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(folder_);
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  // An existing file is emptied and rewritten in place, so its inode, mode and owner stay. A
  // failed assertion here leaves Put only; the calling test goes on.
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << name;
  }

  // Reads the raw bytes, line endings included. A file that cannot be opened gives an empty
  // string, the same as an empty file.
  std::string Contents(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The names in the test's folder: shows a temporary file left behind.
  std::vector<std::string> Names(const std::string& sub = {}) const {
    std::vector<std::string> names;
    // The order of the entries is not defined, so a caller that expects more than one name sorts
    // the result before comparing it.
    for (const auto& entry : std::filesystem::directory_iterator(sub.empty() ? folder_ : folder_ / sub)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Reads key in section of the named file as the program does, into a buffer of size.
  std::string Read(const std::string& name, const char* section, const char* key,
                   std::uint32_t size = kSettingsBuffer) const {
    // One byte more than the function is told about, filled with a non-zero character. A returned
    // count equal to size then still indexes inside the vector, and a missing terminating zero
    // shows as '#'.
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

// One file and one question asked of it. The text is a std::string, not a char pointer, because
// some cases hold NUL bytes in the middle; those literals need the s suffix, without which the
// text would end at the first NUL.
struct ReadCase {
  const char* what;
  std::string file;
  const char* section;
  const char* key;
  std::string expected;
};

// The first match settles the answer even when it gives nothing: in "k" followed by "k=2" the line
// without '=' ends the search, and the default comes back, not 2. Likewise a second [app] is not
// looked into when the first lacks the key. An empty value counts as no value, also when it is
// empty only after its quotes are removed.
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
    // Each case overwrites the same file, so nothing of the case before it can answer the read.
    Put("case.ini", c.file);
    EXPECT_EQ(Read("case.ini", c.section, c.key), c.expected) << c.what;
  }
}

// UTF-16 code units as a file's bytes, with the byte-order mark first.
std::string Utf16(const std::u16string& units, bool bigEndian) {
  // The mark is the code unit FEFF in the file's own byte order, which is how a reader tells the
  // two orders apart.
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  // Works on code units, not characters. U+00E9 becomes E9 00 in little-endian and 00 E9 in
  // big-endian; U+1F600 is already two units in the string, D83D and DE00, and each is split by
  // itself.
  for (const char16_t unit : units) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

// Windows reads a file that starts with a UTF-16 byte-order mark as UTF-16; here the
// text read is handed back as UTF-8.
TEST_F(ProfileRead, ReadsUtf16FilesAsWindowsDoes) {
  // The text is given without its mark, since Utf16 adds the one that fits the byte order. Each
  // case runs in both orders and must read the same.
  struct Utf16Case {
    const char* what;
    std::u16string text;
    const char* key;
    std::string expected;
  };
  // The far key sits behind a comment of kChunk code units, which is twice kChunk in bytes, so it
  // cannot be in the first chunk read. A surrogate without its partner comes back as EF BF BD, the
  // UTF-8 form of the replacement character U+FFFD, and the text around it survives.
  const Utf16Case cases[] = {
      {"a plain value", u"[app]\r\nsplashpic=logo.bmp\r\n", "splashpic", "logo.bmp"},
      {"names in any letter case, blanks trimmed", u"[ App ]\n  SplashPic = a b \n", "splashpic", "a b"},
      {"a value past the first section", u"[x]\r\nk=1\r\n[app]\r\nk=2\r\n", "k", "2"},
      {"a value beyond the first reader's chunk", u"[app]\r\n;" + std::u16string(kChunk, u'x') + u"\r\nk=far\r\n", "k",
       "far"},
      {"letters outside ASCII", u"[app]\nk=caf\u00e9 \u65e5\n", "k", "caf\xC3\xA9 \xE6\x97\xA5"},
      {"a surrogate pair", u"[app]\nk=\U0001F600\n", "k", "\xF0\x9F\x98\x80"},
      {"an unpaired surrogate", u"[app]\nk=a\xD800z\n", "k", "a\xEF\xBF\xBDz"},
      {"a missing key", u"[app]\nj=1\n", "k", kDefault},
      {"the mark alone", u"", "k", kDefault},
  };
  for (const Utf16Case& c : cases) {
    for (const bool big : {false, true}) {
      Put("u16.ini", Utf16(c.text, big));
      EXPECT_EQ(Read("u16.ini", "app", c.key), c.expected) << c.what << (big ? " (big-endian)" : " (little-endian)");
    }
  }
  // An odd last byte is half a code unit: the text before it still reads.
  Put("odd.ini", Utf16(u"[app]\nk=v\n", false) + "\x41");
  EXPECT_EQ(Read("odd.ini", "app", "k"), "v");
  // The marks only count at the start of the file.
  Put("late.ini", "\n\xFF\xFE[app]\nk=v\n");
  // The line break comes first, so FF FE are ordinary bytes in front of the '['. The line is then
  // no header, and k belongs to no section.
  EXPECT_EQ(Read("late.ini", "app", "k"), kDefault);
}

// Names and blanks far longer than the result buffer must still be matched or skipped correctly.
// In the quoted cases the last character, 100000 places on, decides whether the first quote goes:
// with a matching pair the result is 254 x's; without one the quote stays and takes a place,
// leaving room for 253.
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

// The size includes the terminating zero: 5 holds all of "val1", 4 leaves "val", and 1 leaves room
// for the zero alone. The default is cut by the same rule.
TEST_F(ProfileRead, CutsToTheBuffer) {
  Put("s.ini", "[app]\nsplashpic="s + std::string(300, 'p') + "\nshort=val1\n");
  EXPECT_EQ(Read("s.ini", "app", "splashpic"), std::string(254, 'p'));
  EXPECT_EQ(Read("s.ini", "app", "short", 5), "val1");
  EXPECT_EQ(Read("s.ini", "app", "short", 4), "val");
  EXPECT_EQ(Read("s.ini", "app", "short", 1), "");
  EXPECT_EQ(Read("s.ini", "app", "missing", 3), "DE");

  // With a size of 0 there is no room even for the zero, so the buffer must not be touched at all.
  char buffer[] = "untouched";
  EXPECT_EQ(GetPrivateProfileString("app", "short", "def", buffer, 0, Path("s.ini").c_str()), 0U);
  EXPECT_STREQ(buffer, "untouched");
}

// A missing key gives the default, and a null default counts as an empty one. A null section or
// key is different: the result is empty with a count of 0, although a default was passed.
TEST_F(ProfileRead, DefaultsAndNames) {
  Put("s.ini", "[app]\nk=v\n");
  char buffer[kSettingsBuffer] = "#";
  const std::string file = Path("s.ini");

  EXPECT_EQ(GetPrivateProfileString("app", "none", "dflt \t", buffer, sizeof buffer, file.c_str()), 4U);
  EXPECT_STREQ(buffer, "dflt") << "trailing blanks of the default are dropped";
  EXPECT_EQ(GetPrivateProfileString("app", "none", nullptr, buffer, sizeof buffer, file.c_str()), 0U);
  EXPECT_STREQ(buffer, "");

  // The buffer is made non-empty again so that the empty string seen afterwards must have been
  // written by the next call, not left by the last one.
  std::strcpy(buffer, "#");
  EXPECT_EQ(GetPrivateProfileString(nullptr, "k", "dflt", buffer, sizeof buffer, file.c_str()), 0U);
  EXPECT_STREQ(buffer, "");
  std::strcpy(buffer, "#");
  EXPECT_EQ(GetPrivateProfileString("app", nullptr, "dflt", buffer, sizeof buffer, file.c_str()), 0U);
  EXPECT_STREQ(buffer, "");

  // A file that is missing and a folder in its place both read like a file without the key: the
  // default, with no error to the caller.
  EXPECT_EQ(Read("missing.ini", "app", "k"), kDefault);
  std::filesystem::create_directory(Path("folder.ini"));
  EXPECT_EQ(Read("folder.ini", "app", "k"), kDefault);
}

TEST_F(ProfileWrite, CreatesAMissingFile) {
  // The mask can only be read by setting it, so it is set to 0 and put back at once. It is needed
  // below to work out the mode of a new file: with a mask of 022, 0666 becomes 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(WritePrivateProfileString("app", "holdtime", "20", Path("new.ini").c_str()), 1);
  // A file made from nothing gets CR LF endings. An existing file keeps its own, as the LF files
  // in later tests show.
  EXPECT_EQ(Contents("new.ini"), "[app]\r\nholdtime=20\r\n");
  struct stat info {};
  ASSERT_EQ(::stat(Path("new.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

  EXPECT_EQ(WritePrivateProfileString("app", "holdtime", nullptr, Path("none.ini").c_str()), 1);
  EXPECT_FALSE(std::filesystem::exists(Path("none.ini"))) << "deleting from a missing file creates nothing";
}

// A write that would change nothing leaves the very file in place, as Windows does.
TEST_F(ProfileWrite, RewritesNothingThatAlreadyStands) {
  // The blanks around '=' matter: the line differs in bytes from "holdtime=20" but holds the same
  // value, so the write below must compare values, not lines.
  Put("same.ini", "[app]\nholdtime = 20\n");
  struct stat before {};
  ASSERT_EQ(::stat(Path("same.ini").c_str(), &before), 0);
  EXPECT_EQ(WritePrivateProfileString("app", "holdtime", "20", Path("same.ini").c_str()), 1);
  // Deleting a key that is absent, and on the next line a whole section that is absent (a null
  // key), count as success because the wanted state already holds.
  EXPECT_EQ(WritePrivateProfileString("app", "style", nullptr, Path("same.ini").c_str()), 1);
  EXPECT_EQ(WritePrivateProfileString("other", nullptr, nullptr, Path("same.ini").c_str()), 1);
  struct stat after {};
  ASSERT_EQ(::stat(Path("same.ini").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";

  // The new value 2 is the start of the old value 20, so a comparison that stopped at the shorter
  // length would wrongly find them equal. The blanks around '=' stay, as only the value is
  // replaced.
  EXPECT_EQ(WritePrivateProfileString("app", "holdtime", "2", Path("same.ini").c_str()), 1);
  ASSERT_EQ(::stat(Path("same.ini").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "a changed value is written to a new file renamed into place";
  EXPECT_EQ(Contents("same.ini"), "[app]\nholdtime = 2\n");
}

// What a file is besides its bytes, as the tools a user would ask show it.
std::string Shell(const std::string& command) {
  // Collects standard output only and drops the exit status, so callers judge by the text. A
  // command whose pipe cannot be opened gives an empty string.
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, got);
    ::pclose(pipe);
  }
  return out;
}

// Keeps the shell from splitting or expanding the path. The path itself must hold no single quote,
// which would end the quoting early.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Whether every one of the programs named is installed.
bool HaveTools(std::initializer_list<const char*> tools) {
  for (const char* tool : tools) {
    // "command -v" prints something for a program it finds and nothing for one it does not, so
    // empty output means missing.
    if (Shell(std::string("command -v ") + tool).empty()) return false;
  }
  return true;
}

// Owner, group, mode with its special bits and link count, then the ACL and every
// extended attribute.
std::string Facts(const std::string& path) {
  // The result is meant for comparing one path before and after a write: the tools' output names
  // the file, so two different paths would differ even with equal attributes. The mode is printed
  // in decimal (0644 shows as 420), and the inode is left out because a successful write may
  // change it.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "missing";
  return "uid " + std::to_string(info.st_uid) + " gid " + std::to_string(info.st_gid) + " mode " +
         std::to_string(info.st_mode & 07777) + " links " + std::to_string(info.st_nlink) + "\n" +
         Shell("getfacl -p " + Quoted(path) + " 2>&1") + Shell("getfattr -d -m - -e hex " + Quoted(path) + " 2>&1");
}

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// The mode is set first and prepare runs after it. An empty prepare means no command.
struct KeepCase {
  const char* what;
  const char* prepare;  // a shell command run on the file (as $F) before the write
  mode_t mode;
  bool written;  // false: the write is refused and the file left as it was
};

// root writes here, as it would a system-wide settings file: whatever the file is
// besides its bytes stays, or the write is not made.
TEST_F(ProfileWrite, KeepsEverythingTheFileIsOrDoesNotWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files away and set their attributes";
  if (!HaveTools({"getfacl", "getfattr", "setfacl", "setfattr"})) {
    GTEST_SKIP() << "getfacl and getfattr (Debian packages acl and attr) are not installed";
  }
  // The chown case with set-group-id sets the mode again because chown may clear that bit. The
  // hard link is the one case refused: a new file renamed over one name would leave the other name
  // with the old text.
  const KeepCase cases[] = {
      {"an ACL", "setfacl -m u:nobody:rw,g::r \"$F\"", 0664, true},
      {"a user extended attribute", "setfattr -n user.origin -v installer \"$F\"", 0644, true},
      {"an ACL and attributes together", "setfacl -m g:nogroup:r \"$F\" && setfattr -n user.a -v 1 \"$F\"", 0640, true},
      {"set-group-id", "", 02664, true},
      {"set-user-id", "", 04755, true},
      {"sticky", "", 01644, true},
      {"another user's file", "chown nobody:nogroup \"$F\"", 0664, true},
      {"another user's set-group-id file", "chown nobody:nogroup \"$F\" && chmod 02664 \"$F\"", 02664, true},
      {"a hard link", "ln \"$F\" \"$F.other\"", 0644, false},
  };
  const std::string before = "[app]\nstyle=1\n";
  // The added line ends in LF like the lines already there, not in the CR LF of a newly created
  // file.
  const std::string after = "[app]\nstyle=1\nholdtime=4\n";
  for (const KeepCase& c : cases) {
    // A new folder for each case, so that an owner, ACL or second link from the case before does
    // not carry over.
    std::filesystem::remove_all(Path("k"));
    std::filesystem::create_directory(Path("k"));
    const std::string file = Path("k/intro.ini");
    Put("k/intro.ini", before);
    // Done after the file is created, since the umask would have taken bits away from a mode given
    // at creation.
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0) << c.what;
    if (*c.prepare != '\0') {
      ASSERT_EQ(std::system(("F=" + Quoted(file) + "; " + c.prepare).c_str()), 0) << c.what;
    }
    // Taken after the preparation and before the write, so the later comparison shows only what
    // the write itself changed.
    const std::string facts = Facts(file);
    struct stat was {};
    ASSERT_EQ(::stat(file.c_str(), &was), 0);

    EXPECT_EQ(WritePrivateProfileString("app", "holdtime", "4", file.c_str()), c.written ? 1 : 0) << c.what;
    EXPECT_EQ(Contents("k/intro.ini"), c.written ? after : before) << c.what;
    EXPECT_EQ(Facts(file), facts) << c.what;
    struct stat now {};
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    if (!c.written) {
      EXPECT_EQ(now.st_ino, was.st_ino) << c.what << ": the file was replaced";
      EXPECT_EQ(Contents("k/intro.ini.other"), before) << c.what << ": the other name lost the text";
    }
    // The second hard link was made by the case itself, so it is dropped from the list. Whatever
    // else remains beside intro.ini is a leftover of the write.
    std::vector<std::string> names = Names("k");
    names.erase(std::remove(names.begin(), names.end(), "intro.ini.other"), names.end());
    EXPECT_EQ(names, std::vector<std::string>{"intro.ini"}) << c.what;
  }
}

// A folder's default ACL would give a new file an ACL of its own: the copy must not
// keep it when the original has none.
TEST_F(ProfileWrite, AddsNoAclTheFileDidNotHave) {
  if (!HaveTools({"setfacl", "getfacl", "getfattr"})) GTEST_SKIP() << "no setfacl, getfacl or getfattr";
  Put("intro.ini", "[app]\nstyle=1\n");
  // Set only after intro.ini exists: a default ACL applies to files created later, so the original
  // has none while a copy made in this folder would inherit one.
  ASSERT_EQ(std::system(("setfacl -d -m u:nobody:rwx " + Quoted(folder_.string())).c_str()), 0);
  const std::string facts = Facts(Path("intro.ini"));
  EXPECT_EQ(WritePrivateProfileString("app", "holdtime", "4", Path("intro.ini").c_str()), 1);
  EXPECT_EQ(Contents("intro.ini"), "[app]\nstyle=1\nholdtime=4\n");
  EXPECT_EQ(Facts(Path("intro.ini")), facts);
}

// The link's target is relative and resolves from the link's folder. The write must follow it,
// leave the link's own text unchanged, and keep the target's mode and contents together in the
// real folder.
TEST_F(ProfileWrite, KeepsASymbolicLinkAndWritesItsTarget) {
  std::filesystem::create_directory(Path("real"));
  Put("real/intro.ini", "[app]\nholdtime=1\n");
  ASSERT_EQ(::chmod(Path("real/intro.ini").c_str(), 0640), 0);
  std::filesystem::create_symlink("real/intro.ini", Path("link.ini"));

  EXPECT_EQ(WritePrivateProfileString("app", "holdtime", "20", Path("link.ini").c_str()), 1);
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link.ini")));
  EXPECT_EQ(std::filesystem::read_symlink(Path("link.ini")), "real/intro.ini");
  EXPECT_EQ(Contents("real/intro.ini"), "[app]\nholdtime=20\n");
  struct stat info {};
  ASSERT_EQ(::stat(Path("real/intro.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640U);
  EXPECT_EQ(Names("real"), std::vector<std::string>{"intro.ini"});
}

// Runs body in a child process as user nobody with the given group; its exit status.
template <typename Body>
int AsNobody(gid_t group, Body body) {
  // Differs from the 0 and 1 a profile write returns, so a child that failed to change user is not
  // mistaken for a refused or a successful write.
  constexpr int kCouldNotSwitch = 100;
  const pid_t child = ::fork();
  // The child leaves by _exit, so it does not run the test program's exit handlers or flush output
  // buffers it shares a copy of with the parent.
  if (child == 0) {
    const gid_t groups[] = {group};
    // The user is changed last, because without root's rights the process could no longer change
    // its groups. Replacing the supplementary groups keeps root's own from granting access.
    if (::setgroups(1, groups) != 0 || ::setresgid(group, group, group) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      ::_exit(kCouldNotSwitch);
    }
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A user who may write a root-owned file through its group cannot give the copy to
// root: the write is not made, rather than the file becoming the user's.
TEST_F(ProfileWrite, AnotherUsersCopyWouldChangeTheOwnerSoItIsNotMade) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to set up the user and the file";
  // mkdtemp gives the folder to its owner alone. Opened to everyone, it lets nobody create a copy
  // there, so the refusal below comes from the file's owner and not from the folder.
  ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
  const std::string before = "[app]\nstyle=1\n";
  const std::string rootFile = Path("root.ini");
  const std::string ownFile = Path("own.ini");
  Put("root.ini", before);
  ASSERT_EQ(::chown(rootFile.c_str(), 0, kNogroup), 0);
  ASSERT_EQ(::chmod(rootFile.c_str(), 0664), 0);
  Put("own.ini", before);
  ASSERT_EQ(::chown(ownFile.c_str(), kNobody, kNogroup), 0);
  // The mode follows the chown, which may clear the set-group-id bit.
  ASSERT_EQ(::chmod(ownFile.c_str(), 02664), 0);

  // The write's result travels back as the child's exit status: 0 for refused, 1 for written.
  EXPECT_EQ(AsNobody(kNogroup, [&] { return WritePrivateProfileString("app", "holdtime", "4", rootFile.c_str()); }), 0);
  EXPECT_EQ(Contents("root.ini"), before);
  struct stat info {};
  ASSERT_EQ(::stat(rootFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0U);
  // The user's own file, in the user's group, is written and keeps its set-group-id bit.
  EXPECT_EQ(AsNobody(kNogroup, [&] { return WritePrivateProfileString("app", "holdtime", "4", ownFile.c_str()); }), 1);
  EXPECT_EQ(Contents("own.ini"), before + "holdtime=4\n");
  ASSERT_EQ(::stat(ownFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 02664U);
  EXPECT_EQ(info.st_uid, kNobody);
  std::vector<std::string> names = Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"own.ini", "root.ini"}));
}

// Copies of the program starting at once on one file that lacks the key.
TEST_F(ProfileWrite, CopiesWritingAtOnceAddOneLine) {
  constexpr int kCopies = 8;
  Put("intro.ini", "[app]\nstyle=1\n");
  const std::string file = Path("intro.ini");
  std::vector<pid_t> children;
  // The children are all started before the first is waited for, so their writes can overlap.
  // Whoever comes later may find the value already there, and that must count as success too.
  for (int i = 0; i < kCopies; ++i) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(WritePrivateProfileString("app", "holdtime", "4", file.c_str()) == 1 ? 0 : 1);
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(Contents("intro.ini"), "[app]\nstyle=1\nholdtime=4\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"intro.ini"});
}

// A FIFO, a device or a folder where the settings file should be: refused at once,
// never waited on (a FIFO without a writer would block an open for good).
TEST_F(ProfileRead, RefusesWhatIsNoRegularFileAtOnce) {
  // The device matters as much as the FIFO: /dev/zero opens at once but its bytes have no end, so
  // reading it as a settings file would not finish.
  ASSERT_EQ(::mkfifo(Path("fifo.ini").c_str(), 0644), 0);
  std::filesystem::create_directory(Path("folder.ini"));
  for (const std::string& path : {Path("fifo.ini"), std::string("/dev/zero"), Path("folder.ini")}) {
    char buffer[16] = "#";
    EXPECT_EQ(GetPrivateProfileString("app", "holdtime", "DEF", buffer, sizeof buffer, path.c_str()), 3U) << path;
    EXPECT_STREQ(buffer, "DEF") << path;
    EXPECT_EQ(WritePrivateProfileString("app", "holdtime", "4", path.c_str()), 0) << path;
  }
  // lstat looks at the name itself: it must still be the FIFO, not a regular file renamed over it
  // by the refused write.
  struct stat info {};
  ASSERT_EQ(::lstat(Path("fifo.ini").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(ProfileWrite, FailsInAReadOnlyFolder) {
  const std::string before = "[app]\nholdtime=1\n";
  Put("in.ini", before);
  // The mode of in.ini is not changed. What 0555 withholds is creating and renaming entries in the
  // folder, which a replacement of in.ini needs just as new.ini does.
  ASSERT_EQ(::chmod(folder_.c_str(), 0555), 0);
  EXPECT_EQ(WritePrivateProfileString("app", "holdtime", "20", Path("in.ini").c_str()), 0);
  EXPECT_EQ(WritePrivateProfileString("app", "holdtime", "20", Path("new.ini").c_str()), 0);
  ASSERT_EQ(::chmod(folder_.c_str(), 0700), 0);
  EXPECT_EQ(Contents("in.ini"), before);
  EXPECT_EQ(Names(), std::vector<std::string>{"in.ini"});
}

// Unmounts the small file system when the test ends, however it ends.
struct Mounted {
  // The destructor runs at the end of the test body, before TearDown deletes the folder, which
  // could not remove a mount point still in use. MNT_DETACH lets the unmount succeed even while
  // something there is open.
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
  // In the first file the padding comes before the key, so the disk fills while copying up to the
  // change; in the second it comes after. Each file is a little over 40 KiB, and two copies need
  // over 80.
  const std::string files[] = {"[app]\n" + padding + "holdtime=1\n", "[app]\nholdtime=1\n" + padding};
  for (const std::string& before : files) {
    Put("disk/full.ini", before);
    // Shows that the original fitted whole, so that the write below fails for want of room for the
    // copy.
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
    // The colon is part of the match, so a longer field name with the same start is not taken.
    // stol skips the blanks and stops before the unit: "VmRSS:   5120 kB" gives 5120.
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Starts the peak resident memory afresh from what the process holds now.
bool ResetPeakMemory() {
  // On Linux, writing 5 to this file resets the peak to the present resident size. The flush makes
  // a refused write show in good() instead of going unnoticed when the stream closes.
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
  // Adds whole sections until the block passes 1 MiB. The same block is then written 64 times, so
  // the file is over 64 MiB and [app] occurs only at its very end.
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
  // The block's memory is given up before measuring, so that it is not part of the starting
  // figure.
  block.clear();
  block.shrink_to_fit();

  const bool measured = ResetPeakMemory();
  // Taken after the reset, so the later peak minus this figure is what the read added. A reader
  // that kept the file would add about 64 MiB, four times the allowance.
  const long before = StatusKiB("VmRSS");
  EXPECT_EQ(Read("big.ini", "app", "holdtime"), "1234");
  if (measured) {
    EXPECT_LT(StatusKiB("VmHWM") - before, kMemoryAllowanceKiB) << "the reader held the file in memory";
  } else {
    std::cout << "the peak memory cannot be reset here; the reader's memory was not measured\n";
  }
}

TEST_F(ProfileStreaming, ReadsAndWritesMillionCharacterLines) {
  // A value, a comment and a key name each reach this length, so each kind of line is tried. The
  // first write changes a key behind them and must copy them unchanged; the second shrinks the
  // long value to five characters and must keep what follows it.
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
