// Start-up: locating the settings file, the picture path, splashtime to timer
// interval, and filling in a missing hold time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "core/frm_splash.h"
#include "platform/errors.h"
#include "test_support.h"

namespace intro {
namespace {

using fake::FakePlatform;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Prompts about a bad path put the path on a second line after this CR LF pair, so the expected
// texts below are joined with it.
const std::string kCrLf = "\r\n";

// The lines passed in must bring their own line ends, the last one too, because tests append
// further keys directly after them.
std::string Settings(const std::string& lines) { return "[app]\n" + lines; }
// There is no holdtime line here: a test either appends one or leaves it out to make start-up fill
// it in.
const std::string kGood = "splashpic=pic.bmp\nsplashtime=5\nstyle=0\n";

// Runs Load; the status when start-up ended at a prompt, nothing when it went through.
std::optional<int> LoadOf(frmSplash& splash) {
  // Only ProgramEnd becomes a status. A RuntimeError passes through to the test, so an unexpected
  // one fails it instead of looking like a prompt.
  try {
    splash.Load();
  } catch (const ProgramEnd& end) {
    return end.status;
  }
  return std::nullopt;
}

// A program folder holding a picture; the test writes the settings.
class StartUp : public ::testing::Test {
 protected:
  // The form is already constructed when this runs, so the program folder is known only from here
  // on, in time for Load. No settings file is made, which lets a test leave it missing.
  void SetUp() override {
    test::PlaceProgramIn(fake, dir);
    WriteFile(fake.appPath + "/pic.bmp", test::SolidBmp(4, 3, 0x336699));
  }

  std::optional<int> Load() { return LoadOf(form); }

  // A ProgramEnd is not caught here, so start-up ending at a prompt also fails a test that expects
  // a RuntimeError. The error returned at the end is only a filler after the failure has been
  // recorded.
  RuntimeError LoadFails() {
    try {
      form.Load();
    } catch (const RuntimeError& e) {
      return e;
    }
    ADD_FAILURE() << "start-up went through";
    return RuntimeError(ErrorKind::PlatformFailure, "", "");
  }

  // The order of these members matters: the form is built with the fake and destroyed before it,
  // and the folder goes last.
  TempDir dir;
  FakePlatform fake;
  frmSplash form{fake, fake};
};

TEST_F(StartUp, LoadPreparesTheObjectTimerAndDirectionBeforeIniUp) {
  WriteFile(fake.appPath + "/intro.ini", Settings(kGood + "holdtime=7\n"));
  ASSERT_EQ(Load(), std::nullopt);
  EXPECT_EQ(fake.calls.at(0), "CreateObject:Scripting.FileSystemObject");
  EXPECT_EQ(fake.calls.at(1), "SetTimerInterval");
  // The first interval is a provisional 1; the one worked out from splashtime comes later, so
  // front() is checked and not the current interval.
  EXPECT_EQ(fake.intervalsSet.front(), 1);
  EXPECT_EQ(fake.calls.at(2), "GetVersionExA");
  EXPECT_EQ(form.FadeDir, "Up");
  EXPECT_EQ(form.HoldTime, 7);
}

// With no settings file present, this also shows that the object is created before the file is
// looked for; otherwise start-up would end at the prompt for a bad path.
TEST_F(StartUp, MissingFileSystemObjectIsAnUnhandledError) {
  fake.objectMissing = true;
  EXPECT_EQ(LoadFails().kind, ErrorKind::NoObject);
}

TEST_F(StartUp, SupportedOSAnswersFromTheMajorVersion) {
  // The answer is a 16-bit truth value, -1 for yes and 0 for no. The rows put the boundary between
  // major versions 4 and 5.
  const std::pair<std::uint32_t, std::int16_t> cases[] = {{4, 0}, {5, -1}, {6, -1}, {10, -1}, {0, 0}};
  for (const auto& [major, answer] : cases) {
    fake.majorVersion = major;
    EXPECT_EQ(form.SupportedOS(), answer) << "major " << major;
  }
}

struct Locating {
  const char* name;
  std::string command;           // command-line text; "@" stands for the temporary folder
  std::string fileAt;            // where a settings file is made ("" for none), "@" as above
  std::string iniPath;           // IniPath expected after a successful start-up
  std::string prompt;            // expected prompt when start-up ends, "" when it goes through
  std::string lookedFor;         // the file the terminal is told was looked for, "@" as above
};

TEST_F(StartUp, LocatesTheSettingsFile) {
  const std::string cwd = dir / "cwd";
  std::filesystem::create_directories(cwd + "/conf");
  auto here = [&](std::string s) {
    for (std::size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, dir.path());
    return s;
  };
  const Locating cases[] = {
      {"beside the program", "", "@/app/intro.ini", "@/app/intro.ini", "", ""},
      {"none beside the program", "", "", "", "Bad Ini-path specified", "@/app/intro.ini"},
      {"bare name in the program folder", "cfg.ini", "@/app/cfg.ini", "@/app/cfg.ini", "", ""},
      {"bare name only in the current folder", "cfg.ini", "@/cwd/cfg.ini", "",
       "Bad Ini path specified: " + kCrLf + "cfg.ini", "@/app/cfg.ini"},
      {"relative path used unchanged", "conf/cfg.ini", "@/cwd/conf/cfg.ini", "conf/cfg.ini", "", ""},
      {"absolute path", "@/elsewhere/x.ini", "@/elsewhere/x.ini", "@/elsewhere/x.ini", "", ""},
      {"path that does not exist", "@/nothing/x.ini", "", "", "Bad Ini path specified: " + kCrLf + "@/nothing/x.ini",
       "@/nothing/x.ini"},
      {"quoted path kept with its quotes", "\"@/with space/x.ini\"", "@/with space/x.ini", "",
       "Bad Ini path specified: " + kCrLf + "\"@/with space/x.ini\"", "\"@/with space/x.ini\""},
      {"text with blanks is one name", "a.ini b.ini", "@/app/a.ini", "",
       "Bad Ini path specified: " + kCrLf + "a.ini b.ini", "@/app/a.ini b.ini"},
  };
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  for (const Locating& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.appPath = fake.appPath;
    platform.command = here(c.command);
    std::filesystem::remove(fake.appPath + "/intro.ini");
    if (!c.fileAt.empty()) WriteFile(here(c.fileAt), Settings(kGood + "holdtime=1\n"));
    frmSplash splash(platform, platform);
    const std::optional<int> status = LoadOf(splash);
    if (c.prompt.empty()) {
      EXPECT_EQ(status, std::nullopt);
      EXPECT_EQ(splash.IniPath, here(c.iniPath));
      EXPECT_TRUE(platform.boxes.empty());
      EXPECT_TRUE(platform.consoleLines.empty());
    } else {
      EXPECT_EQ(status, 1);
      ASSERT_EQ(platform.boxes.size(), 1U);
      EXPECT_EQ(platform.boxes[0].prompt, here(c.prompt));
      EXPECT_EQ(platform.boxes[0].title, "Bad Ini");
      EXPECT_EQ(platform.consoleLines,
                std::vector<std::string>{"intro: looked for the settings file at " + here(c.lookedFor)});
      EXPECT_FALSE(platform.ran);
    }
    if (!c.fileAt.empty()) std::filesystem::remove(here(c.fileAt));
  }
  ASSERT_EQ(::chdir(previous), 0);
}

TEST_F(StartUp, ABareNameIsJoinedWhenOnlyTheOtherSeparatorIsUsed) {
  // Where the separator is '\', a name written with '/' is still a bare name.
  fake.separator = '\\';
  fake.command = "conf/cfg.ini";
  EXPECT_EQ(Load(), 1);
  // The join shows that '/' was not taken as a separator; had it been, the first name tested would
  // be conf/cfg.ini unchanged.
  EXPECT_EQ(fake.fileTests.at(0), fake.appPath + "\\conf/cfg.ini");
  EXPECT_EQ(fake.boxes.at(0).prompt, "Bad Ini path specified: " + kCrLf + "conf/cfg.ini");
}

TEST_F(StartUp, CompletesThePicturePath) {
  std::filesystem::create_directories(dir / "art");
  WriteFile(dir / "art/logo.bmp", test::SolidBmp(2, 2, 0));
  struct Case {
    std::string value;
    std::string path;  // SplashPic after completion
    bool found;
  };
  // A missing key and an empty value both read as "(undefined)", which is then completed like any
  // bare file name and not found.
  const Case cases[] = {
      {"splashpic=pic.bmp\n", fake.appPath + "/pic.bmp", true},
      {"splashpic=" + (dir / "art/logo.bmp") + "\n", dir / "art/logo.bmp", true},
      {"", fake.appPath + "/(undefined)", false},
      {"splashpic=\n", fake.appPath + "/(undefined)", false},
      {"splashpic=missing.bmp\n", fake.appPath + "/missing.bmp", false},
      {"splashpic=" + fake.appPath + "\n", fake.appPath, false},  // a folder is not a picture file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    FakePlatform platform;
    platform.appPath = fake.appPath;
    WriteFile(fake.appPath + "/intro.ini", Settings(c.value + "splashtime=5\nstyle=0\nholdtime=1\n"));
    frmSplash splash(platform, platform);
    const std::optional<int> status = LoadOf(splash);
    // The completed path is checked in failing rows too, since SplashPic is set before start-up
    // ends at the prompt.
    EXPECT_EQ(splash.SplashPic, c.path);
    if (c.found) {
      EXPECT_EQ(status, std::nullopt);
    } else {
      EXPECT_EQ(status, 1);
      ASSERT_EQ(platform.boxes.size(), 1U);
      EXPECT_EQ(platform.boxes[0].prompt, "Bad splashpic path specified: " + kCrLf + c.path);
      EXPECT_EQ(platform.boxes[0].title, "Bad splashpic");
    }
  }
}

// A separator in the value prevents the join, so the path is not looked for under the program
// folder.
TEST_F(StartUp, RelativePicturePathIsKeptRelativeToTheCurrentFolder) {
  WriteFile(fake.appPath + "/intro.ini", Settings("splashpic=art/logo.bmp\nsplashtime=5\nstyle=0\nholdtime=1\n"));
  EXPECT_EQ(Load(), 1);
  EXPECT_EQ(form.SplashPic, "art/logo.bmp");
  EXPECT_EQ(fake.boxes.at(0).prompt, "Bad splashpic path specified: " + kCrLf + "art/logo.bmp");
}

TEST_F(StartUp, SplashTimeGivesTheTimerInterval) {
  struct Case {
    const char* splashtime;
    int interval;  // expected when no error
    std::optional<ErrorKind> error;
  };
  // The interval grows by about 4.282 per second, rounded: 5 gives 21.4, so 21. The time itself is
  // first rounded to a whole number, halves to even: 2.5 counts as 2 (8.6, so 9), 3.5 as 4 (17.1,
  // so 17), and 0.4 as 0, which divides by zero. At 7652 the result is about 32768, just past the
  // 16-bit maximum of 32767, while 40000 is already too large itself. Small negative times
  // convert, but the timer refuses their interval.
  const Case cases[] = {
      {"1", 4, {}},         {"5", 21, {}},        {"10", 43, {}},     {"60", 257, {}},
      {"2.5", 9, {}},       {"3.5", 17, {}},      {"7651", 32764, {}}, {" 20 ", 86, {}},
      {"7652", 0, ErrorKind::OutOfRange},         {"-7652", 0, ErrorKind::OutOfRange},
      {"0", 0, ErrorKind::DivisionByZero},        {"0.4", 0, ErrorKind::DivisionByZero},
      {"abc", 0, ErrorKind::NotANumber},          {"", 0, ErrorKind::NotANumber},
      {"-1", 0, ErrorKind::IntervalRefused},      {"-7651", 0, ErrorKind::IntervalRefused},
      {"40000", 0, ErrorKind::OutOfRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.splashtime);
    FakePlatform platform;
    platform.appPath = fake.appPath;
    // The empty row leaves the whole line out, so the text that fails to convert is "(undefined)".
    const std::string line = *c.splashtime != '\0' ? std::string("splashtime=") + c.splashtime + "\n" : "";
    WriteFile(fake.appPath + "/intro.ini", Settings("splashpic=pic.bmp\n" + line + "style=0\nholdtime=1\n"));
    frmSplash splash(platform, platform);
    if (!c.error) {
      ASSERT_NO_THROW(splash.Load());
      EXPECT_EQ(platform.interval, c.interval);
      continue;
    }
    try {
      splash.Load();
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.kind, *c.error);
      EXPECT_EQ(e.subject, "splashtime");
      EXPECT_EQ(e.text, *c.splashtime != '\0' ? std::string(c.splashtime) : "(undefined)");
    }
    EXPECT_EQ(platform.interval, 1) << "the interval stays at its start-up value";
  }
}

TEST_F(StartUp, HoldTimeIsReadOrFilledIn) {
  struct Case {
    std::string holdLine;     // the holdtime line as written, "" for none
    double holdTime;          // HoldTime after start-up
    std::string fileAfter;    // the whole file afterwards
  };
  const std::string base = "[app]\nsplashpic=pic.bmp\nsplashtime=5\nstyle=0\n";
  // The filled-in 21 equals the interval that splashtime=5 gives. An empty holdtime line is
  // completed in place, not followed by a second one. A value already present is never rewritten:
  // 2.5 becomes 2 in memory but stays 2.5 in the file, and neither 300 nor -40 is clamped.
  const Case cases[] = {
      {"", 21, base + "holdtime=21\n"},
      {"holdtime=\n", 21, base + "holdtime=21\n"},
      {"holdtime=300\n", 300, base + "holdtime=300\n"},
      {"holdtime=-40\n", -40, base + "holdtime=-40\n"},
      {"holdtime=2.5\n", 2, base + "holdtime=2.5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holdLine);
    FakePlatform platform;
    platform.appPath = fake.appPath;
    WriteFile(fake.appPath + "/intro.ini", base + c.holdLine);
    frmSplash splash(platform, platform);
    ASSERT_NO_THROW(splash.Load());
    EXPECT_EQ(splash.HoldTime, c.holdTime);
    EXPECT_EQ(ReadFile(fake.appPath + "/intro.ini"), c.fileAfter);
  }
}

TEST_F(StartUp, HoldTimeTextThatDoesNotConvertStopsStartUp) {
  const std::pair<const char*, ErrorKind> cases[] = {{"abc", ErrorKind::NotANumber}, {"40000", ErrorKind::OutOfRange}};
  for (const auto& [value, kind] : cases) {
    FakePlatform platform;
    platform.appPath = fake.appPath;
    WriteFile(fake.appPath + "/intro.ini", Settings(kGood + "holdtime=" + value + "\n"));
    frmSplash splash(platform, platform);
    try {
      splash.Load();
      ADD_FAILURE() << value << " went through";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.kind, kind);
      // The subject shows that splashtime had already been converted when start-up stopped.
      EXPECT_EQ(e.subject, "holdtime");
    }
  }
}

TEST_F(StartUp, AHoldTimeThatCannotBeWrittenLeavesTheFileAndStartUpGoesOn) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows folders have no write permission to take away, and Wine run as root writes read-only files";
#endif
  const std::string ini = fake.appPath + "/intro.ini";
  const std::string bytes = Settings(kGood);
  // A read-only folder prevents creating or renaming a file in it. A read-only file in a writable
  // folder could still be replaced by a rename, so that round requires the file's own permission
  // to be respected.
  for (const bool lockFolder : {false, true}) {
    SCOPED_TRACE(lockFolder ? "read-only folder" : "read-only file");
    FakePlatform platform;
    platform.appPath = fake.appPath;
    WriteFile(ini, bytes);
    ::chmod(lockFolder ? fake.appPath.c_str() : ini.c_str(), lockFolder ? 0555 : 0444);
    frmSplash splash(platform, platform);
    ASSERT_NO_THROW(splash.Load());
    ::chmod(fake.appPath.c_str(), 0755);
    ::chmod(ini.c_str(), 0644);
    // The hold time is still filled in for this run, even though it could not be saved.
    EXPECT_EQ(splash.HoldTime, 21);
    EXPECT_EQ(ReadFile(ini), bytes);
    // The two entries are the picture and the settings file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fake.appPath), {}), 2) << "no temporary file left";
  }
}

TEST_F(StartUp, NothingIsWrittenWhenStartUpStopsBeforeTheHoldTime) {
  // No row has a holdtime line, so reaching that step would cause a write. The first stops at the
  // picture prompt, the other two with a RuntimeError from splashtime.
  const std::string cases[] = {
      "splashpic=gone.bmp\nsplashtime=5\nstyle=0\n",
      "splashpic=pic.bmp\nsplashtime=abc\nstyle=0\n",
      "splashpic=pic.bmp\nsplashtime=0\nstyle=0\n",
  };
  for (const std::string& lines : cases) {
    SCOPED_TRACE(lines);
    FakePlatform platform;
    platform.appPath = fake.appPath;
    WriteFile(fake.appPath + "/intro.ini", Settings(lines));
    frmSplash splash(platform, platform);
    try {
      splash.Load();
    } catch (const ProgramEnd&) {
    } catch (const RuntimeError&) {
    }
    EXPECT_EQ(ReadFile(fake.appPath + "/intro.ini"), Settings(lines));
    // The log is checked as well, because a write that was tried and failed would leave the file
    // unchanged.
    for (const std::string& call : platform.calls) EXPECT_NE(call, "WritePrivateProfileStringA:holdtime");
  }
}

TEST_F(StartUp, SettingsValuesAreCutToTwoHundredFiftyFourCharacters) {
  std::string section = "app";
  std::string key = "splashpic";
  WriteFile(dir / "long.ini", Settings("splashpic=" + std::string(300, 'x') + "\n"));
  // An overlong value is cut silently, not refused.
  EXPECT_EQ(form.GetCFGIni(dir / "long.ini", section, key), std::string(254, 'x'));
  // A missing file reads the same as a missing key.
  EXPECT_EQ(form.GetCFGIni(dir / "none.ini", section, key), "(undefined)");
  std::string value = "17";
  key = "holdtime";
  EXPECT_EQ(form.WriteCFGIni(dir / "long.ini", section, key, value), 1);
  EXPECT_EQ(form.GetCFGIni(dir / "long.ini", section, key), "17");
  // The answer is 1 for a write that worked and 0 for one that failed; a missing folder is not
  // created.
  EXPECT_EQ(form.WriteCFGIni(dir / "no-such-folder/x.ini", section, key, value), 0);
}

}  // namespace
}  // namespace intro
