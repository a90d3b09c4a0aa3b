// Layered-window effects: the opacity of the whole window, or magenta as a
// see-through colour. Both turn the window into a layered window first.
#include "core/frm_splash.h"

namespace intro {

namespace {
constexpr std::uint32_t kMagenta = 0xFF00FF;  // COLORREF: red 255, green 0, blue 255
constexpr std::uint32_t kNoColourKey = 0;
constexpr std::uint8_t kNoAlpha = 0;
constexpr std::int16_t kNoBorder = 0;

// Adds the layered bit to whatever extended style the window has now; read anew on
// every call, since nothing else keeps it.
void MakeLayered(WindowsApi& api, WindowHandle hWnd) {
  const std::int32_t style = api.GetWindowLongA(hWnd, GWL_EXSTYLE);
  api.SetWindowLongA(hWnd, GWL_EXSTYLE, style | WS_EX_LAYERED);
}
}  // namespace

void frmSplash::MakeFade(WindowHandle hWnd, std::int16_t TransLvl) {
  MakeLayered(api_, hWnd);
  api_.SetLayeredWindowAttributes(hWnd, kNoColourKey, static_cast<std::uint8_t>(TransLvl), LWA_ALPHA);
}

void frmSplash::MakeTrans(WindowHandle hWnd) {
  MakeLayered(api_, hWnd);
  api_.SetLayeredWindowAttributes(hWnd, kMagenta, kNoAlpha, LWA_COLORKEY);
  rt_.SetBorderStyle(kNoBorder);
}

}  // namespace intro
