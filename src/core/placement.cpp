// The splash window's place: sized to its picture, centred on the screen and kept
// above all other windows; and its Unload handler.
#include "core/frm_splash.h"
#include "platform/errors.h"
#include "rules/units.h"

namespace intro {

void frmSplash::AlwaysOnTop(std::int16_t& bState) {
  // Failures here are ignored: a splash that cannot be raised is still shown.
  try {
    const WindowHandle after = bState == -1 ? HWND_TOPMOST : HWND_NOTOPMOST;
    bOnTop = bState;
    api_.SetWindowPos(rt_.hWnd(), after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  } catch (const std::exception&) {
  }
}

std::int16_t frmSplash::AlwaysOnTop() const { return bOnTop; }

void frmSplash::Unload() {
  // Nothing to undo: the extended style is left as it is and nothing is written.
}

void frmSplash::PlacePicture() {
  if (!FileSys->FileExists(SplashPic)) {
    // Checked once already; this runs only if the file vanished since.
    rt_.MsgBox("Missing splash bmp: " + SplashPic, "Missing image");
    throw ProgramEnd{1};
  }
  Picture picture = rt_.LoadPicture(SplashPic);
  const std::int32_t height = picture.Height;
  const std::int32_t width = picture.Width;
  rt_.SetPicture(std::move(picture));
  rt_.SetHeight(HimetricToTwips(height));
  rt_.SetWidth(HimetricToTwips(width));
  const Point place = CentredOrigin(rt_.ScreenWidth(), rt_.ScreenHeight(), rt_.Width(), rt_.Height());
  rt_.Move(place.left, place.top);
  std::int16_t onTop = -1;
  AlwaysOnTop(onTop);
}

}  // namespace intro
