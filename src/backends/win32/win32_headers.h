// The Windows headers, then the platform interface. platform.h declares the
// constants of the Windows functions under their Windows names (GWL_EXSTYLE,
// SWP_NOSIZE, ...) as typed constants; Windows' headers define the same names as
// macros, which would turn those declarations into nonsense. So every source of
// the Windows platform includes this header before anything else: it takes the
// macros away again and the typed constants, with the same values, stand for them.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef GWL_EXSTYLE
#undef WS_EX_LAYERED
#undef LWA_COLORKEY
#undef LWA_ALPHA
#undef HWND_TOPMOST
#undef HWND_NOTOPMOST
#undef SWP_NOSIZE
#undef SWP_NOMOVE
// The same for the generic names of the profile functions: files.h uses them for
// our pass-throughs to the ANSI ones, named as the POSIX versions are.
#undef GetPrivateProfileString
#undef WritePrivateProfileString

#include <cstdint>

#include "platform/platform.h"

namespace intro::win32 {

// Window handles cross the platform interface as 32-bit values, as the Windows
// functions of a 32-bit program take them; sign-extended, so HWND_TOPMOST (-1)
// and HWND_NOTOPMOST (-2) keep their meaning.
inline HWND ToHwnd(WindowHandle handle) { return reinterpret_cast<HWND>(static_cast<std::intptr_t>(handle)); }
inline WindowHandle FromHwnd(HWND hwnd) { return static_cast<WindowHandle>(reinterpret_cast<std::intptr_t>(hwnd)); }

}  // namespace intro::win32
