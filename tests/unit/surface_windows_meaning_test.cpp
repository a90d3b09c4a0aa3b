// The Windows functions' meaning over a splash surface: what each call asks of the
// windowing system, the Windows rules around layered windows, the stacking group,
// the version answer and the calls on a window that is not the splash.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake/fake_surface.h"
#include "surface/windows_meaning.h"

namespace intro::surface {
namespace {

using fake::FakeSurface;
constexpr WindowHandle kSplash = FakeSurface::kSplash;
constexpr std::uint32_t kMagenta = 0xFF00FF;

struct Api {
  FakeSurface* surface;
  std::unique_ptr<WindowsApi> api;
};

Api MakeApi(bool canSeeThrough = true) {
  auto surface = std::make_unique<FakeSurface>();
  surface->canSeeThrough = canSeeThrough;
  FakeSurface* seen = surface.get();
  return {seen, MakeWindowsApi(std::move(surface))};
}

void MakeLayered(WindowsApi& api) { api.SetWindowLongA(kSplash, GWL_EXSTYLE, WS_EX_LAYERED); }

TEST(SurfaceWindowsMeaning, ColorRefIsBlueGreenRed) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0xFF00FF, 0xFF00FF}, {0x0000FF, 0xFF0000}, {0xFF0000, 0x0000FF}, {0x00FF00, 0x00FF00}, {0x123456, 0x563412},
  };
  for (const auto& [colorRef, rgb] : cases) EXPECT_EQ(RgbOfColorRef(colorRef), rgb) << std::hex << colorRef;
}

TEST(SurfaceWindowsMeaning, LayeredAttributesSetBothEffectsEachCall) {
  struct Case {
    const char* name;
    std::uint32_t key;
    std::uint8_t alpha;
    std::uint32_t flags;
    bool canSeeThrough;
    std::int32_t result;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"alpha", 0, 128, LWA_ALPHA, true, 1, {"opacity 128", "no see-through"}},
      {"key", kMagenta, 0, LWA_COLORKEY, true, 1, {"opacity 255", "see-through 16711935"}},
      {"key in Windows order", 0x0000FF, 0, LWA_COLORKEY, true, 1, {"opacity 255", "see-through 16711680"}},
      {"both", 0x00FF00, 7, LWA_ALPHA | LWA_COLORKEY, true, 1, {"opacity 7", "see-through 65280"}},
      {"neither", kMagenta, 7, 0, true, 1, {"opacity 255", "no see-through"}},
      {"key where no colour can be cut", kMagenta, 0, LWA_COLORKEY, false, 0, {"opacity 255"}},
      {"alpha where no colour can be cut", 0, 9, LWA_ALPHA, false, 1, {"opacity 9", "no see-through"}},
  };
  for (const Case& c : cases) {
    Api made = MakeApi(c.canSeeThrough);
    MakeLayered(*made.api);
    EXPECT_EQ(made.api->SetLayeredWindowAttributes(kSplash, c.key, c.alpha, c.flags), c.result) << c.name;
    EXPECT_EQ(made.surface->asked, c.asked) << c.name;
  }
}

TEST(SurfaceWindowsMeaning, OnlyALayeredWindowTakesLayeredAttributes) {
  Api made = MakeApi();
  EXPECT_EQ(made.api->SetLayeredWindowAttributes(kSplash, 0, 128, LWA_ALPHA), 0);
  EXPECT_TRUE(made.surface->asked.empty());
}

TEST(SurfaceWindowsMeaning, TheExtendedStyleIsAWordTheSplashKeeps) {
  Api made = MakeApi();
  EXPECT_EQ(made.api->GetWindowLongA(kSplash, GWL_EXSTYLE), 0);
  EXPECT_EQ(made.api->SetWindowLongA(kSplash, GWL_EXSTYLE, WS_EX_LAYERED | 8), 0);
  EXPECT_EQ(made.api->GetWindowLongA(kSplash, GWL_EXSTYLE), WS_EX_LAYERED | 8);
  // Any other index is no word of the splash's.
  EXPECT_EQ(made.api->SetWindowLongA(kSplash, GWL_EXSTYLE - 1, 5), 0);
  EXPECT_EQ(made.api->GetWindowLongA(kSplash, GWL_EXSTYLE - 1), 0);
  // Setting the layered bit asks nothing of the surface.
  EXPECT_TRUE(made.surface->asked.empty());
}

TEST(SurfaceWindowsMeaning, AWindowThatStopsBeingLayeredLosesItsEffects) {
  Api made = MakeApi();
  MakeLayered(*made.api);
  made.api->SetLayeredWindowAttributes(kSplash, kMagenta, 0, LWA_COLORKEY);
  made.surface->asked.clear();
  EXPECT_EQ(made.api->SetWindowLongA(kSplash, GWL_EXSTYLE, 0), WS_EX_LAYERED);
  EXPECT_EQ(made.surface->asked, (std::vector<std::string>{"opacity 255", "no see-through"}));
  // A style that was never layered loses nothing.
  made.surface->asked.clear();
  made.api->SetWindowLongA(kSplash, GWL_EXSTYLE, 8);
  EXPECT_TRUE(made.surface->asked.empty());
}

TEST(SurfaceWindowsMeaning, WindowPosKeepsAboveMovesAndResizes) {
  struct Case {
    const char* name;
    WindowHandle insertAfter;
    std::uint32_t flags;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"topmost only", HWND_TOPMOST, SWP_NOMOVE | SWP_NOSIZE, {"above"}},
      {"not topmost only", HWND_NOTOPMOST, SWP_NOMOVE | SWP_NOSIZE, {"not above"}},
      {"topmost, moved and sized", HWND_TOPMOST, 0, {"above", "move 3,-4", "resize 0x20"}},
      // A place within a group is the window manager's to keep.
      {"a place in the group, moved", 0, SWP_NOSIZE, {"move 3,-4"}},
      {"a place in the group, sized", 0, SWP_NOMOVE, {"resize 0x20"}},
  };
  for (const Case& c : cases) {
    Api made = MakeApi();
    EXPECT_EQ(made.api->SetWindowPos(kSplash, c.insertAfter, 3, -4, 0, 20, c.flags), 1) << c.name;
    EXPECT_EQ(made.surface->asked, c.asked) << c.name;
  }
}

TEST(SurfaceWindowsMeaning, CallsOnAWindowThatIsNotTheSplashFail) {
  const std::function<std::int32_t(WindowsApi&, WindowHandle)> calls[] = {
      [](WindowsApi& api, WindowHandle h) { return api.GetWindowLongA(h, GWL_EXSTYLE); },
      [](WindowsApi& api, WindowHandle h) { return api.SetWindowLongA(h, GWL_EXSTYLE, 0); },
      [](WindowsApi& api, WindowHandle h) { return api.SetLayeredWindowAttributes(h, 0, 1, LWA_ALPHA); },
      [](WindowsApi& api, WindowHandle h) { return api.SetWindowPos(h, HWND_TOPMOST, 0, 0, 1, 1, 0); },
  };
  for (const bool exists : {true, false}) {
    Api made = MakeApi();
    MakeLayered(*made.api);
    made.surface->exists = exists;
    // While it exists the splash's own handle is the only one that names it.
    const WindowHandle handle = exists ? kSplash + 1 : kSplash;
    for (const auto& call : calls) EXPECT_EQ(call(*made.api, handle), 0) << exists;
    EXPECT_TRUE(made.surface->asked.empty()) << exists;
  }
}

TEST(SurfaceWindowsMeaning, VersionSaysLayeredWindowsWhereAColourCanBeCut) {
  for (const bool canSeeThrough : {true, false}) {
    Api made = MakeApi(canSeeThrough);
    OsVersionInfo info{};
    info.dwOSVersionInfoSize = sizeof info;
    info.szCSDVersion[0] = 'x';
    EXPECT_EQ(made.api->GetVersionExA(&info), 1);
    EXPECT_EQ(info.dwMajorVersion, canSeeThrough ? 5u : 4u);
    EXPECT_EQ(info.dwMinorVersion, canSeeThrough ? 1u : 0u);
    EXPECT_EQ(info.dwPlatformId, 2u);
    EXPECT_EQ(info.szCSDVersion[0], '\0');
  }
  // A structure of the wrong size is refused, as Windows refuses it.
  Api made = MakeApi();
  OsVersionInfo info{};
  info.dwOSVersionInfoSize = sizeof info - 1;
  EXPECT_EQ(made.api->GetVersionExA(&info), 0);
  EXPECT_EQ(info.dwMajorVersion, 0u);
  EXPECT_EQ(made.api->GetVersionExA(nullptr), 0);
}

TEST(SurfaceWindowsMeaning, SleepIsTheSurfacesWait) {
  Api made = MakeApi();
  made.api->Sleep(1500);
  EXPECT_EQ(made.surface->asked, (std::vector<std::string>{"wait 1500"}));
}

}  // namespace
}  // namespace intro::surface
