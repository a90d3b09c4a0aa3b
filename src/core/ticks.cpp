// The display: choosing the mode at the end of start-up, and the tick handler
// that runs the fade or the countdown to its end.
#include "core/conversion.h"
#include "core/frm_splash.h"
#include "rules/file_places.h"

namespace intro {

namespace {
constexpr std::int16_t kStyleFade = 1;
constexpr std::int16_t kStyleSeeThrough = 2;
constexpr std::int16_t kCountdownTicks = 255;
constexpr std::int16_t kFadeStep = 5;
constexpr std::int16_t kOpaque = 255;
}  // namespace

void frmSplash::SelectMode() {
  bFade = false;
  const std::string key = "style";
  // Converted on every system, so a bad style stops start-up everywhere.
  const std::int16_t style = SettingToInt16(GetCFGIni(IniPath, kSettingsSection, key), key);
  if (bOS != 0 && style == kStyleFade) {
    bFade = true;
    FadeLvl = 0;
    MakeFade(rt_.hWnd(), FadeLvl);  // invisible until the first tick
  } else if (bOS != 0 && style == kStyleSeeThrough) {
    MakeTrans(rt_.hWnd());
  }
}

void frmSplash::Timer() {
  if (!bFade) {
    ++TickCnt;
    if (TickCnt == kCountdownTicks) rt_.UnloadForm();
    return;
  }
  if (FadeDir == "Up") {
    FadeLvl += kFadeStep;
    if (FadeLvl > kOpaque) {
      FadeDir = "Dn";
    } else if (FadeLvl == kOpaque) {
      // The hold: the window stays at the last level applied while the thread sleeps.
      // A negative hold time means no pause, rather than the near-endless wait it
      // would be as an unsigned time.
      const std::int32_t hold = RoundToInt32(HoldTime, "holdtime", WholeNumberText(HoldTime));
      if (hold >= 0) api_.Sleep(static_cast<std::uint32_t>(hold));
    } else {
      MakeFade(rt_.hWnd(), FadeLvl);
    }
    return;
  }
  FadeLvl -= kFadeStep;
  if (FadeLvl < 0) {
    rt_.UnloadForm();
  } else {
    MakeFade(rt_.hWnd(), FadeLvl);
  }
}

}  // namespace intro
