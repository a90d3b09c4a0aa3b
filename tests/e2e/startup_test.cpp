// Start-up as a user meets it: where the program looks for its settings file, the message
// box each start-up fault shows (found by its title, dismissed with Return), the exit status,
// and what the settings file holds afterwards. The same table runs without a display, where
// each box's title and prompt go to standard error.
#include <algorithm>
#include <map>

#include "e2e_case.h"
#include "settings_meaning.h"

namespace e2e {
namespace {

enum class In { ProgramFolder, CurrentFolder };

// A file a case starts with, or the bytes a settings file must hold after the run.
struct CaseFile {
  In folder;
  std::string name;
  std::string bytes;  // kPictureBytes: a small readable picture
};

struct StartupCase {
  const char* name;
  std::vector<CaseFile> files;
  std::vector<std::string> args;  // "{sep}" stands for the program's directory separator
  bool runInCurrentFolder;
  const char* title;  // the box it shows; "" when the display runs to its end; "{name}" the program's name
  // Pieces its prompt holds; "{dir}" the program folder. A piece that ends in a line
  // break ends the prompt: nothing follows it.
  std::vector<std::string> prompt;
  int status;
  // Files and their bytes after the run (of a file the Windows program wrote: what it says).
  std::vector<CaseFile> after;
  bool withoutDisplayToo;       // the fault comes before the program needs its window
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const StartupCase& c, std::ostream* out) { *out << c.name; }

const std::string kPictureBytes = "<picture>";
const std::string kProgramName = "{name}";
constexpr int kFailed = 1;
constexpr int kRanToEnd = 0;
constexpr int kPictureWidth = 64;
constexpr int kPictureHeight = 48;

// Plain mode, splashtime 1 (4 ms a tick, about a second in all), no holdtime yet.
const std::string kSettings = "[app]\nsplashpic=pic.bmp\nsplashtime=1\nstyle=0\n";
// What the program makes of kSettings: the timer interval, 4 ms, written as the hold time.
const std::string kSettingsWritten = kSettings + "holdtime=4\n";

std::string Settings(const std::string& splashtime, const std::string& extra = "") {
  return "[app]\nsplashpic=pic.bmp\nsplashtime=" + splashtime + "\n" + extra + "style=0\n";
}

const CaseFile kPicture{In::ProgramFolder, "pic.bmp", kPictureBytes};
CaseFile BesideProgram(const std::string& bytes) { return {In::ProgramFolder, kProgramName + ".ini", bytes}; }

const std::vector<StartupCase> kCases = {
    {"NoSettingsFile", {kPicture}, {}, false, "Bad Ini", {"Bad Ini-path specified\n"}, kFailed, {}, true},
    {"BareNameOnlyInCurrentFolder",
     {kPicture, {In::CurrentFolder, "cfg.ini", kSettings}},
     {"cfg.ini"},
     true,
     "Bad Ini",
     {"Bad Ini path specified: \r\ncfg.ini\n"},
     kFailed,
     {{In::CurrentFolder, "cfg.ini", kSettings}},
     true},
    {"BareNameBesideProgram",
     {kPicture, {In::ProgramFolder, "cfg.ini", kSettings}},
     {"cfg.ini"},
     true,
     "",
     {},
     kRanToEnd,
     {{In::ProgramFolder, "cfg.ini", kSettingsWritten}},
     false},
    {"PathRelativeToCurrentFolder",
     {kPicture, {In::CurrentFolder, "conf/cfg.ini", kSettings}},
     {"conf{sep}cfg.ini"},
     true,
     "",
     {},
     kRanToEnd,
     {{In::CurrentFolder, "conf/cfg.ini", kSettingsWritten}},
     false},
    {"PathToNoFileNoFallBack",
     {kPicture, BesideProgram(kSettings)},
     {"conf{sep}none.ini"},
     true,
     "Bad Ini",
     {"Bad Ini path specified: \r\nconf{sep}none.ini\n"},
     kFailed,
     {BesideProgram(kSettings)},
     true},
    {"MissingPicture",
     {BesideProgram("[app]\nsplashpic=none.bmp\nsplashtime=1\nstyle=0\n")},
     {},
     false,
     "Bad splashpic",
     {"Bad splashpic path specified: \r\n{dir}{sep}none.bmp\n"},
     kFailed,
     {BesideProgram("[app]\nsplashpic=none.bmp\nsplashtime=1\nstyle=0\n")},
     true},
    {"NoPictureSetting",
     {kPicture, BesideProgram("[app]\nsplashtime=1\nstyle=0\n")},
     {},
     false,
     "Bad splashpic",
     {"Bad splashpic path specified: \r\n{dir}{sep}(undefined)\n"},
     kFailed,
     {BesideProgram("[app]\nsplashtime=1\nstyle=0\n")},
     true},
    {"SplashtimeNotANumber",
     {kPicture, BesideProgram(Settings("abc"))},
     {},
     false,
     "{name}",
     {"splashtime", "abc"},
     kFailed,
     {BesideProgram(Settings("abc"))},
     true},
    {"SplashtimeNegative",
     {kPicture, BesideProgram(Settings("-1"))},
     {},
     false,
     "{name}",
     {"splashtime", "-1"},
     kFailed,
     {BesideProgram(Settings("-1"))},
     true},
    {"SplashtimeZero",
     {kPicture, BesideProgram(Settings("0"))},
     {},
     false,
     "{name}",
     {"splashtime"},
     kFailed,
     {BesideProgram(Settings("0"))},
     true},
    {"SplashtimeOverflowsInterval",
     {kPicture, BesideProgram(Settings("7652"))},
     {},
     false,
     "{name}",
     {"splashtime", "7652"},
     kFailed,
     {BesideProgram(Settings("7652"))},
     true},
    {"HoldtimeNotANumber",
     {kPicture, BesideProgram(Settings("1", "holdtime=soon\n"))},
     {},
     false,
     "{name}",
     {"holdtime", "soon"},
     kFailed,
     {BesideProgram(Settings("1", "holdtime=soon\n"))},
     true},
    {"UnreadablePicture",
     {{In::ProgramFolder, "pic.bmp", "not a picture"}, BesideProgram(kSettings)},
     {},
     false,
     "{name}",
     {"pic.bmp"},
     kFailed,
     {},
     true},
    // The hold time is written before the style is read, so it is there after the fault.
    {"StyleNotANumberAfterHoldtimeWritten",
     {kPicture, BesideProgram("[app]\nsplashpic=pic.bmp\nsplashtime=1\nstyle=fade\n")},
     {},
     false,
     "{name}",
     {"style", "fade"},
     kFailed,
     {BesideProgram("[app]\nsplashpic=pic.bmp\nsplashtime=1\nstyle=fade\nholdtime=4\n")},
     false},
};

// The file the program says it looked for when it finds no settings file, by case.
const std::map<std::string, std::string> kLookedFor = {
    {"NoSettingsFile", "{name}: looked for the settings file at {dir}{sep}{name}.ini\n"},
    {"BareNameOnlyInCurrentFolder", "{name}: looked for the settings file at {dir}{sep}cfg.ini\n"},
    {"PathToNoFileNoFallBack", "{name}: looked for the settings file at conf{sep}none.ini\n"},
};

// Standard error as lines: its line breaks as LF, and a last line that ends like the others.
std::string ErrorLines(const std::string& text) {
  std::string lines = WithoutCarriageReturns(text);
  if (!lines.empty() && lines.back() != '\n') lines += '\n';
  return lines;
}

bool StartsALine(const std::string& lines, const std::string& text) {
  return lines.rfind(text, 0) == 0 || lines.find("\n" + text) != std::string::npos;
}

class Startup : public E2eCase, public ::testing::WithParamInterface<StartupCase> {
 protected:
  std::string Fill(const std::string& text) const {
    std::string filled = ReplaceAll(text, "{sep}", std::string(1, Program().separator));
    filled = ReplaceAll(filled, "{dir}", folder_.ProgramDir().string());
    return ReplaceAll(filled, kProgramName, Program().name);
  }
  std::filesystem::path PathOf(const CaseFile& file) const {
    return (file.folder == In::ProgramFolder ? folder_.ProgramDir() : folder_.CurrentDir()) / Fill(file.name);
  }
  void WriteFiles() const {
    for (const CaseFile& file : GetParam().files) {
      if (file.bytes == kPictureBytes)
        WriteBytes(PathOf(file), BmpBytes(PatternPicture(kPictureWidth, kPictureHeight)));
      else
        WriteBytes(PathOf(file), file.bytes);
    }
  }
  Launch LaunchOf() const {
    Launch launch;
    for (const std::string& arg : GetParam().args) launch.args.push_back(Fill(arg));
    if (GetParam().runInCurrentFolder) launch.cwd = folder_.CurrentDir();
    return launch;
  }
  // The Linux program's line beside a "Bad Ini" box (kLookedFor), a whole line of its
  // standard error. The Windows program has no console and writes none.
  void ExpectLookedForLine(const std::string& err) const {
    const auto line = kLookedFor.find(GetParam().name);
    if (line == kLookedFor.end() || Program().windows) return;
    EXPECT_TRUE(StartsALine(ErrorLines(err), Fill(line->second))) << "no line " << Fill(line->second);
  }
  // Each file as it must be after the run, measured against what it held at the start.
  void ExpectFilesAfter() const {
    const std::vector<CaseFile>& start = GetParam().files;
    for (const CaseFile& file : GetParam().after) {
      const auto was = std::find_if(start.begin(), start.end(), [&file](const CaseFile& f) {
        return f.folder == file.folder && f.name == file.name;
      });
      const std::string before = was != start.end() ? was->bytes : file.bytes;
      EXPECT_EQ(SettingsFileMismatch(ReadBytes(PathOf(file)), before, file.bytes), std::nullopt) << PathOf(file);
    }
  }
};

class StartupOnDisplay : public Startup {};
class StartupWithoutDisplay : public Startup {};

TEST_P(StartupOnDisplay, ShowsItsBoxOrRunsToTheEnd) {
  const StartupCase& c = GetParam();
  WriteFiles();
  XObserver observer(SharedServer().Display());
  auto run = Start(observer, SharedServer().Display(), LaunchOf());
  const RunOutcome outcome = DriveToEnd(*run, observer, before_);
  SCOPED_TRACE(Describe(outcome));

  // A box's prompt is drawn text and cannot be read back here; its title and the status can.
  // The prompts themselves are checked by the run without a display.
  const std::string title = Fill(c.title);
  if (title.empty()) {
    EXPECT_TRUE(outcome.boxTitles.empty());
    EXPECT_TRUE(outcome.splashShown);
  } else {
    EXPECT_EQ(outcome.boxTitles, std::vector<std::string>{title});
    // Start-up ended before the window was shown.
    EXPECT_FALSE(outcome.splashShown);
  }
  EXPECT_EQ(outcome.status, c.status);
  ExpectLookedForLine(run->Stderr());
  ExpectFilesAfter();
}

TEST_P(StartupWithoutDisplay, WritesTitleAndPromptToStandardError) {
  if (!Program().launcher.empty()) GTEST_SKIP() << "a launched program has a display of its own making";
  const StartupCase& c = GetParam();
  WriteFiles();
  Launch launch = LaunchOf();
  launch.display.reset();
  RunningProgram run(folder_, launch);
  const std::optional<int> status = run.WaitForExit();
  const std::string err = ErrorLines(run.Stderr());
  SCOPED_TRACE("stderr: " + run.Stderr());

  EXPECT_EQ(status, c.status);
  EXPECT_TRUE(StartsALine(err, Fill(c.title))) << "no line starts with the title " << Fill(c.title);
  for (const std::string& piece : c.prompt)
    EXPECT_NE(err.find(WithoutCarriageReturns(Fill(piece))), std::string::npos) << "prompt piece " << Fill(piece);
  ExpectLookedForLine(run.Stderr());
  ExpectFilesAfter();
}

std::string CaseName(const ::testing::TestParamInfo<StartupCase>& param) { return param.param.name; }

std::vector<StartupCase> FaultsBeforeTheWindow() {
  std::vector<StartupCase> cases;
  std::copy_if(kCases.begin(), kCases.end(), std::back_inserter(cases),
               [](const StartupCase& c) { return c.withoutDisplayToo; });
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, StartupOnDisplay, ::testing::ValuesIn(kCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Table, StartupWithoutDisplay, ::testing::ValuesIn(FaultsBeforeTheWindow()), CaseName);

// With no display, start-up still runs up to where the window is first needed: the missing
// hold time is written, then the program says there is no display and fails.
using WithoutDisplay = E2eCase;

TEST_F(WithoutDisplay, StartUpRunsUntilTheWindowIsNeeded) {
  if (!Program().launcher.empty()) GTEST_SKIP() << "a launched program has a display of its own making";
  constexpr int kWidth = 64;
  constexpr int kHeight = 48;
  WritePicture("pic.bmp", PatternPicture(kWidth, kHeight));
  WriteSettings(kSettings);
  RunningProgram run(folder_, Launch{});
  const std::optional<int> status = run.WaitForExit();
  std::string err = run.Stderr();
  SCOPED_TRACE("stderr: " + err);
  std::transform(err.begin(), err.end(), err.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });

  EXPECT_EQ(status, kFailed);
  EXPECT_NE(err.find("display"), std::string::npos);
  EXPECT_EQ(ReadBytes(SettingsPath()), kSettingsWritten);
}

}  // namespace
}  // namespace e2e
