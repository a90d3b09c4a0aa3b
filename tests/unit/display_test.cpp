// The display: choosing the mode, the course of a fade tick by tick, the
// countdown of the other modes, and the layered-window effects.
#include <gtest/gtest.h>

#include <optional>

#include "core/frm_splash.h"
#include "core/program.h"
#include "platform/errors.h"
#include "test_support.h"

namespace intro {
namespace {

using fake::FakePlatform;
using test::TempDir;
using test::WriteFile;

// A program folder with a picture and a settings file of the given style and hold time.
class Display : public ::testing::Test {
 protected:
  // Call this before Load, which needs the folder and its settings. The style "missing" leaves the
  // style line out, while an empty style writes the line without a value; an empty hold time
  // leaves its line out.
  void Prepare(FakePlatform& platform, const std::string& style, const std::string& holdtime = "30") {
    platform.appPath = dir / "app";
    WriteFile(platform.appPath + "/pic.bmp", test::SolidBmp(8, 6, 0x808080));
    std::string ini = "[app]\nsplashpic=pic.bmp\nsplashtime=5\n";
    if (style != "missing") ini += "style=" + style + "\n";
    if (!holdtime.empty()) ini += "holdtime=" + holdtime + "\n";
    WriteFile(platform.appPath + "/intro.ini", ini);
  }

  TempDir dir;
};

enum class Mode { Fade, SeeThrough, Plain };

TEST_F(Display, StyleAndSystemChooseTheMode) {
  struct Case {
    const char* style;
    std::uint32_t major;
    Mode mode;
  };
  // Styles are rounded with halves to even before they choose a mode: 1.5 and 2.5 both become 2,
  // and 0.5 becomes 0. A major version of 4 turns styles 1 and 2 into the plain mode; 5 is enough
  // for the fade.
  const Case cases[] = {
      {"1", 10, Mode::Fade},    {"2", 10, Mode::SeeThrough}, {"0", 10, Mode::Plain},  {"3", 10, Mode::Plain},
      {"-1", 10, Mode::Plain},  {"1.5", 10, Mode::SeeThrough}, {"2.5", 10, Mode::SeeThrough},
      {"0.5", 10, Mode::Plain}, {" 1 ", 5, Mode::Fade},      {"1", 4, Mode::Plain},   {"2", 4, Mode::Plain},
      {"0", 4, Mode::Plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("style ") + c.style + ", major " + std::to_string(c.major));
    FakePlatform platform;
    platform.majorVersion = c.major;
    Prepare(platform, c.style);
    frmSplash form(platform, platform);
    ASSERT_NO_THROW(form.Load());
    EXPECT_EQ(form.bFade, c.mode == Mode::Fade);
    switch (c.mode) {
      case Mode::Fade:
        ASSERT_EQ(platform.layered.size(), 1U);
        EXPECT_EQ(platform.layered[0].flags, LWA_ALPHA);
        EXPECT_EQ(platform.layered[0].alpha, 0);
        EXPECT_EQ(form.FadeLvl, 0);
        break;
      case Mode::SeeThrough:
        ASSERT_EQ(platform.layered.size(), 1U);
        EXPECT_EQ(platform.layered[0].flags, LWA_COLORKEY);
        // A COLORREF holds red in its low byte, but magenta has red and blue both at 255, so the
        // byte order makes no difference here.
        EXPECT_EQ(platform.layered[0].key, 0xFF00FFU);
        EXPECT_EQ(platform.borderStyle, 0);
        break;
      case Mode::Plain:
        EXPECT_TRUE(platform.layered.empty());
        EXPECT_EQ(platform.exStyle, 0);
        break;
    }
    for (const fake::LayeredCall& call : platform.layered) EXPECT_EQ(call.hWnd, FakePlatform::kWindow);
  }
}

TEST_F(Display, AStyleThatIsNotANumberStopsStartUpAfterTheHoldTimeWasWritten) {
  for (const char* style : {"abc", "missing", ""}) {
    // Version 4 shows styles 1 and 2 as plain, but the style is still converted there, so bad text
    // fails on it too.
    for (const std::uint32_t major : {10U, 4U}) {
      SCOPED_TRACE(std::string("style ") + style);
      FakePlatform platform;
      platform.majorVersion = major;
      Prepare(platform, style, "");
      frmSplash form(platform, platform);
      try {
        form.Load();
        ADD_FAILURE() << "start-up went through";
      } catch (const RuntimeError& e) {
        EXPECT_EQ(e.kind, ErrorKind::NotANumber);
        EXPECT_EQ(e.subject, "style");
      }
      std::string section = "app";
      std::string key = "holdtime";
      // Prepare wrote no hold time, so the 21 read back comes from Load, which stored it before
      // the style failed.
      EXPECT_EQ(form.GetCFGIni(form.IniPath, section, key), "21");
    }
  }
}

TEST_F(Display, FadeRunsItsCourseTickByTick) {
  for (const std::string holdtime : {"30", "0"}) {
    SCOPED_TRACE("holdtime " + holdtime);
    FakePlatform platform;
    Prepare(platform, "1", holdtime);
    frmSplash form(platform, platform);
    ASSERT_NO_THROW(form.Load());
    const int hold = std::stoi(holdtime);
    // Ticks 1 to 50 apply 5 to 250, tick 51 holds, tick 52 turns round, ticks 53 to 104 apply 255
    // down to 0 and tick 105 unloads.
    for (int tick = 1; tick <= 105; ++tick) {
      SCOPED_TRACE("tick " + std::to_string(tick));
      const std::size_t applied = platform.layered.size();
      const std::size_t slept = platform.sleeps.size();
      form.Timer();
      std::optional<int> level;  // the level this tick applied, if any
      if (platform.layered.size() == applied + 1) level = platform.layered.back().alpha;
      ASSERT_LE(platform.layered.size(), applied + 1);
      if (tick <= 50) {
        EXPECT_EQ(form.FadeLvl, 5 * tick);
        EXPECT_EQ(level, 5 * tick);
      } else if (tick == 51) {
        EXPECT_EQ(form.FadeLvl, 255);
        EXPECT_EQ(level, std::nullopt);
        ASSERT_EQ(platform.sleeps.size(), slept + 1);
        // A hold time of 0 still makes one sleep call, with 0; a negative one makes none, as the
        // next test shows.
        EXPECT_EQ(platform.sleeps.back(), static_cast<std::uint32_t>(hold));
      } else if (tick == 52) {
        // 260 and, at the end, -5 lie outside the one-byte alpha, so they are counted but not
        // applied; as a byte, 260 would wrap to 4.
        EXPECT_EQ(form.FadeLvl, 260);
        EXPECT_EQ(form.FadeDir, "Dn");
        EXPECT_EQ(level, std::nullopt);
      } else if (tick <= 104) {
        EXPECT_EQ(form.FadeLvl, 255 - 5 * (tick - 53));
        EXPECT_EQ(level, 255 - 5 * (tick - 53));
      } else {
        EXPECT_EQ(form.FadeLvl, -5);
        EXPECT_EQ(level, std::nullopt);
      }
      if (tick != 51) {
        EXPECT_EQ(platform.sleeps.size(), slept);
      }
      EXPECT_EQ(platform.unloaded, tick == 105);
    }
    const std::vector<int> levels = platform.AlphaLevels();
    // 255 is reached on tick 51 but applied once, on tick 53; 250 comes on the way up at tick 50
    // and again on the way down at tick 54.
    EXPECT_EQ(std::count(levels.begin(), levels.end(), 255), 1);
    EXPECT_EQ(std::count(levels.begin(), levels.end(), 250), 2);
    for (const int l : levels) EXPECT_TRUE(l >= 0 && l <= 255) << l;
  }
}

TEST_F(Display, ANegativeHoldTimeHoldsNothing) {
  FakePlatform platform;
  Prepare(platform, "1", "-500");
  frmSplash form(platform, platform);
  ASSERT_NO_THROW(form.Load());
  platform.Run(form);
  EXPECT_TRUE(platform.sleeps.empty());
  // The tick count is the same as with a hold, because the hold happens inside a tick and takes
  // none of its own.
  EXPECT_EQ(platform.ticks, 105);
}

TEST_F(Display, EachModeEndsByItselfAfterItsTicks) {
  struct Case {
    const char* style;
    std::int64_t ticks;
    std::int64_t clock;  // the manual clock at the end: ticks x interval (+ hold)
  };
  // The interval is 21, so the fade takes 105 x 21 + 30 = 2235 on the clock and the other modes
  // 255 x 21 = 5355: the hold time of 30 from Prepare counts for the fade alone.
  const Case cases[] = {{"1", 105, 105 * 21 + 30}, {"2", 255, 255 * 21}, {"0", 255, 255 * 21}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    FakePlatform platform;
    Prepare(platform, c.style);
    EXPECT_EQ(RunProgram(platform, platform), 0);
    EXPECT_EQ(platform.ticks, c.ticks);
    EXPECT_EQ(platform.clockMs, c.clock);
    EXPECT_EQ(platform.unloadEvents, 1);
    EXPECT_TRUE(platform.boxes.empty());
  }
}

TEST_F(Display, MakeFadeKeepsEveryOtherExtendedStyleBit) {
  FakePlatform platform;
  constexpr std::int32_t kOthers = 0x00000088;  // topmost and tool window
  platform.exStyle = kOthers;
  frmSplash form(platform, platform);
  std::int16_t level = 128;
  form.MakeFade(FakePlatform::kWindow, level);
  // The second call meets a window that already has the layered bit. The style must come out the
  // same; adding the bit instead of OR-ing it would carry into the next one.
  form.MakeFade(FakePlatform::kWindow, level);
  EXPECT_EQ(platform.exStyle, kOthers | WS_EX_LAYERED);
  EXPECT_EQ(level, 128);
  // The layered bit has to be in place first, as SetLayeredWindowAttributes fails on a window
  // without it; the style is read beforehand so that the other bits can be written back.
  const std::vector<std::string> expected = {"GetWindowLongA", "SetWindowLongA", "SetLayeredWindowAttributes",
                                             "GetWindowLongA", "SetWindowLongA", "SetLayeredWindowAttributes"};
  EXPECT_EQ(platform.calls, expected);
  EXPECT_EQ(platform.AlphaLevels(), (std::vector<int>{128, 128}));
}

TEST_F(Display, MakeTransKeysOutMagentaAndDropsTheBorder) {
  FakePlatform platform;
  frmSplash form(platform, platform);
  form.MakeTrans(FakePlatform::kWindow);
  const std::vector<std::string> expected = {"GetWindowLongA", "SetWindowLongA", "SetLayeredWindowAttributes",
                                             "SetBorderStyle"};
  EXPECT_EQ(platform.calls, expected);
  ASSERT_EQ(platform.layered.size(), 1U);
  EXPECT_EQ(platform.layered[0].key, 0xFF00FFU);
  // With LWA_COLORKEY alone the alpha is ignored, so 0 does not hide the window.
  EXPECT_EQ(platform.layered[0].alpha, 0);
  EXPECT_EQ(platform.layered[0].flags, LWA_COLORKEY);
  EXPECT_EQ(platform.exStyle, WS_EX_LAYERED);
  EXPECT_EQ(platform.borderStyle, 0);
}

}  // namespace
}  // namespace intro
