// The splash window's place: sized to its picture, centred, above other windows;
// and the report of a fault nothing handled.
#include <gtest/gtest.h>

#include "core/frm_splash.h"
#include "core/program.h"
#include "platform/errors.h"
#include "rules/units.h"
#include "test_support.h"

namespace intro {
namespace {

using fake::FakePlatform;
using test::TempDir;
using test::WriteFile;

// Gives each test its own folder with a valid picture and settings file, so a test changes only
// what it is about.
class Placement : public ::testing::Test {
 protected:
  void SetUp() override {
    platform.appPath = dir / "app";
    WriteFile(platform.appPath + "/pic.bmp", test::SolidBmp(40, 20, 0x123456));
    WriteFile(platform.appPath + "/intro.ini", "[app]\nsplashpic=pic.bmp\nsplashtime=5\nholdtime=1\nstyle=0\n");
  }
  // The single pixel does not match the stated size on purpose: a window sized from the pixel
  // counts instead of Width and Height would fail the tests.
  Picture PictureOf(std::int32_t widthHimetric, std::int32_t heightHimetric) {
    Picture p;
    p.widthPx = p.heightPx = 1;
    p.pixels = {0};
    p.Width = widthHimetric;
    p.Height = heightHimetric;
    return p;
  }

  TempDir dir;
  FakePlatform platform;
  // Declared after platform because it is constructed from it. It is built before SetUp() runs, so
  // the files and appPath are in place only by the time a test calls Load().
  frmSplash form{platform, platform};
};

TEST_F(Placement, SizesCentresAndRaisesTheWindow) {
  struct Case {
    std::int32_t widthHimetric, heightHimetric;
    float width, height;  // twips
  };
  // 2540 HIMETRIC and 1440 twips are both one inch. The smallest case, 1 HIMETRIC, is about 0.567
  // twips, so a size rounded to whole twips would fail.
  const Case cases[] = {
      {2540, 2540, 1440, 1440},
      {16933, 10583, 16933 * 1440.0F / 2540.0F, 10583 * 1440.0F / 2540.0F},
      {1, 1, 1440.0F / 2540.0F, 1440.0F / 2540.0F},
  };
  for (const Case& c : cases) {
    // A new platform for each case keeps insertAfter down to the calls of one window. It borrows
    // the fixture's appPath to find the same files.
    FakePlatform p;
    p.appPath = platform.appPath;
    p.picture = PictureOf(c.widthHimetric, c.heightHimetric);
    frmSplash splash(p, p);
    ASSERT_NO_THROW(splash.Load());
    EXPECT_FLOAT_EQ(p.width, c.width);
    EXPECT_FLOAT_EQ(p.height, c.height);
    EXPECT_FLOAT_EQ(p.left, p.screenWidth / 2 - c.width / 2);
    EXPECT_FLOAT_EQ(p.top, p.screenHeight / 2 - c.height / 2);
    EXPECT_TRUE(p.pictureSet);
    // Comparing the whole list also proves that the window was placed in the order just once.
    EXPECT_EQ(p.insertAfter, std::vector<WindowHandle>{HWND_TOPMOST});
    EXPECT_EQ(splash.AlwaysOnTop(), -1);
  }
}

TEST_F(Placement, APictureLargerThanTheScreenGoesToNegativeCorners) {
  platform.screenWidth = 1000;
  platform.screenHeight = 800;
  // The corners are (1000 - 2880) / 2 = -940 and (800 - 1440) / 2 = -320. They are not held at
  // zero, so the picture's middle stays on the screen's middle.
  platform.picture = PictureOf(2540 * 2, 2540);  // 2880 x 1440 twips
  ASSERT_NO_THROW(form.Load());
  EXPECT_FLOAT_EQ(platform.left, -940);
  EXPECT_FLOAT_EQ(platform.top, -320);
}

TEST_F(Placement, TheDecodedPictureIsShownAtItsNaturalSize) {
  // No picture is put into the platform here, so the bitmap written by SetUp() has to be read and
  // decoded.
  ASSERT_NO_THROW(form.Load());
  EXPECT_EQ(platform.shown.widthPx, 40);
  EXPECT_EQ(platform.shown.heightPx, 20);
  EXPECT_EQ(platform.shown.pixels.at(0), 0xFF123456U);
  // 40 pixels at 96 dpi is 600 twips, within the HIMETRIC rounding.
  EXPECT_NEAR(platform.width, 600, 0.5);
  // 20 pixels are 529.17 HIMETRIC, rounded to 529, which is 299.9 twips; hence the tolerance.
  EXPECT_NEAR(platform.height, 300, 0.5);
}

TEST_F(Placement, APictureThatVanishedBetweenTheChecksIsReported) {
  int tests = 0;
  // Deletes the picture once the first check for it has been made, so that check still finds it
  // and later ones do not. Checks of other paths are not counted, because the name is compared
  // before the counter goes up.
  platform.afterFileExists = [&](const std::string& path, bool) {
    if (path.ends_with("pic.bmp") && ++tests == 1) std::filesystem::remove(path);
  };
  try {
    form.Load();
    ADD_FAILURE() << "start-up went through";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 1);
  }
  // Fatal on purpose: the lines below index the first box, which must exist.
  ASSERT_EQ(platform.boxes.size(), 1U);
  EXPECT_EQ(platform.boxes[0].prompt, "Missing splash bmp: " + platform.appPath + "/pic.bmp");
  EXPECT_EQ(platform.boxes[0].title, "Missing image");
  EXPECT_FALSE(platform.pictureSet);
}

TEST_F(Placement, AlwaysOnTopTakesOnlyMinusOneAsTrueAndIgnoresFailures) {
  // 1 and 2 would count as true in C++, but only -1 puts the window on top.
  const std::pair<std::int16_t, WindowHandle> cases[] = {
      {-1, HWND_TOPMOST}, {0, HWND_NOTOPMOST}, {1, HWND_NOTOPMOST}, {2, HWND_NOTOPMOST}};
  for (const bool failing : {false, true}) {
    for (auto [state, after] : cases) {
      SCOPED_TRACE(std::to_string(state) + (failing ? " failing" : ""));
      FakePlatform p;
      p.failSetWindowPos = failing;
      frmSplash splash(p, p);
      // Kept from before the call, so the check below compares with the value passed in whatever
      // the call does to state.
      const std::int16_t given = state;
      ASSERT_NO_THROW(splash.AlwaysOnTop(state));
      EXPECT_EQ(p.insertAfter, std::vector<WindowHandle>{after});
      // The value reads back unchanged, so 2 stays 2, and it does so even when moving the window
      // failed.
      EXPECT_EQ(splash.AlwaysOnTop(), given);
    }
  }
}

TEST_F(Placement, CentringPutsTheCentresTogether) {
  // (19200 - 9600) / 2 = 4800 and (10800 - 6000) / 2 = 2400.
  const Point p = CentredOrigin(19200, 10800, 9600, 6000);
  EXPECT_FLOAT_EQ(p.left, 4800);
  EXPECT_FLOAT_EQ(p.top, 2400);
  EXPECT_FLOAT_EQ(HimetricToTwips(2540), 1440);
}

TEST(Report, AFaultIsReportedUnderTheProgramsNameWithTheSettingAndItsValue) {
  struct Case {
    std::string lines;
    std::vector<std::string> mentions;
  };
  // Each case must name the setting at fault and, where there is one, its value in quotes. Some
  // splashtime cases leave out holdtime as well, so they also require that splashtime is the one
  // reported.
  const Case cases[] = {
      {"splashtime=abc\nstyle=0\nholdtime=1\n", {"splashtime", "\"abc\"", "not a number", "whole number"}},
      {"style=0\nholdtime=1\n", {"splashtime", "missing or empty"}},
      {"splashtime=0\nstyle=0\n", {"splashtime", "divides by zero"}},
      {"splashtime=-1\nstyle=0\n", {"splashtime", "\"-1\"", "negative timer interval"}},
      {"splashtime=9000\nstyle=0\n", {"splashtime", "\"9000\"", "out of range", "7651"}},
      {"splashtime=5\nholdtime=99999\nstyle=0\n", {"holdtime", "\"99999\"", "out of range"}},
      {"splashtime=5\nholdtime=1\nstyle=fade\n", {"style", "\"fade\"", "not a number"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    FakePlatform p;
    p.appPath = dir / "app";
    WriteFile(p.appPath + "/pic.bmp", test::SolidBmp(2, 2, 0));
    // The case's lines come right after the section's own, so they belong to [app].
    WriteFile(p.appPath + "/intro.ini", "[app]\nsplashpic=pic.bmp\n" + c.lines);
    // The fault has to come back as a status; an exception leaving RunProgram would fail the test.
    EXPECT_EQ(RunProgram(p, p), 1);
    ASSERT_EQ(p.boxes.size(), 1U);
    EXPECT_EQ(p.boxes[0].title, "intro");
    for (const std::string& word : c.mentions) EXPECT_NE(p.boxes[0].prompt.find(word), std::string::npos) << word;
    EXPECT_NE(p.boxes[0].prompt.find(p.appPath + "/intro.ini"), std::string::npos);
    EXPECT_FALSE(p.ran);
  }
}

TEST(Report, PictureFaultsNameTheFile) {
  TempDir dir;
  // No bytes at all, text that starts with a bitmap's signature, and a bitmap that stops early
  // must all give the same wording.
  const std::pair<std::string, std::string> cases[] = {
      {"", "not a readable picture"},
      {"BM this is no bitmap", "not a readable picture"},
      {test::SolidBmp(4, 4, 0).substr(0, 60), "not a readable picture"},
  };
  for (const auto& [bytes, words] : cases) {
    FakePlatform p;
    p.appPath = dir / "app";
    WriteFile(p.appPath + "/pic.bmp", bytes);
    WriteFile(p.appPath + "/intro.ini", "[app]\nsplashpic=pic.bmp\nsplashtime=5\nholdtime=1\nstyle=0\n");
    EXPECT_EQ(RunProgram(p, p), 1);
    ASSERT_EQ(p.boxes.size(), 1U);
    EXPECT_NE(p.boxes[0].prompt.find(p.appPath + "/pic.bmp"), std::string::npos);
    EXPECT_NE(p.boxes[0].prompt.find(words), std::string::npos) << p.boxes[0].prompt;
  }
}

TEST(Report, AStartUpPromptEndsTheRunWithStatusOne) {
  FakePlatform p;
  // Without the folder there is no settings file to read. The box then has its own title instead
  // of the program's name, which tells a start-up prompt from an unhandled fault.
  p.appPath = "/nonexistent-folder";
  EXPECT_EQ(RunProgram(p, p), 1);
  ASSERT_EQ(p.boxes.size(), 1U);
  EXPECT_EQ(p.boxes[0].title, "Bad Ini");
  EXPECT_FALSE(p.ran);
}

}  // namespace
}  // namespace intro
