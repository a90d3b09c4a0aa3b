// On a desktop that announces a scale (Xft.dpi, or its XSETTINGS: xsettingsd here), the splash has the physical size
// its picture was made for: s times the picture's pixels, centred, the picture scaled to fill the window; and a crisp
// name@2x variant beside the picture is shown instead, exactly its own pixels at 200 %.

// GoogleTest, through e2e_case.h, comes before Xlib's own headers: Xlib defines None
// as a macro, which GoogleTest uses as a name.
// clang-format off
#include "e2e_case.h"
#include "compositing.h"
#include "desktops.h"
#include "polling.h"
#include "screen_setup.h"
// clang-format on

#include <cmath>

namespace e2e {
namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 30;
constexpr int kDesignDpi = 96;
constexpr std::uint32_t kUnder = 0x1020E0;
constexpr std::uint32_t kBaseBlue = 0x0000FF;
constexpr int kPlaceSlack = 1;
constexpr int kRanToEnd = 0;

enum class Art {
  Quadrants,     // four flat colours, as a BMP
  CrispVariant,  // a blue BMP beside a black and white checkerboard pic@2x.bmp
  ClearCorners,  // red with clear corners, as a PNG with alpha
};

struct ScaleCase {
  const char* name;
  int dpi;
  Art art;
  bool compositing;
  // A settings manager's configuration, when the desktop announces its scale through
  // XSETTINGS; its resource then says 96 dpi, as Xfce's does with window scaling on.
  const char* xsettings = nullptr;
};

void PrintTo(const ScaleCase& c, std::ostream* out) { *out << c.name; }

AlphaPicture ClearCorners(int width, int height) {
  AlphaPicture picture{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool corner = (x < width / 4 || x >= width - width / 4) && (y < height / 4 || y >= height - height / 4);
      picture.pixels.push_back(corner ? 0 : 0xFF000000 | kQuadrants[0][0]);
    }
  }
  return picture;
}

class ScaledDesktop : public E2eCase, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(ScaledDesktop, TheWindowHasThePicturesPhysicalSizeAndThePictureFillsIt) {
  if (Program().windows) GTEST_SKIP() << "Xft.dpi is the X11 program's scale; the Windows one has its own cases";
  const ScaleCase& c = GetParam();
  Desktop desktop{kScreen, c.compositing};
  ASSERT_TRUE(desktop.Ready());
  desktop.screen.Underlay({0, 0, kScreen.width, kScreen.height}, kUnder);
  std::unique_ptr<DesktopProgram> settingsManager;
  if (c.xsettings != nullptr) {
    desktop.screen.AnnounceDpi(kDesignDpi);
    settingsManager = StartSettingsManager(desktop.server.Display(), c.xsettings, folder_.Root());
    ASSERT_TRUE(settingsManager);
  } else {
    desktop.screen.AnnounceDpi(c.dpi);
  }
  const double scale = static_cast<double>(c.dpi) / kDesignDpi;
  const int width = static_cast<int>(std::lround(kWidth * scale));
  const int height = static_cast<int>(std::lround(kHeight * scale));
  std::string picName = "pic.bmp";
  switch (c.art) {
    case Art::Quadrants:
      WritePicture(picName, Quadrants(kWidth, kHeight));
      break;
    case Art::CrispVariant:
      WritePicture(picName, TestPicture{kWidth, kHeight, std::vector<std::uint32_t>(kWidth * kHeight, kBaseBlue)});
      WritePicture("pic@2x.bmp", Checkerboard(2 * kWidth, 2 * kHeight));
      break;
    case Art::ClearCorners:
      picName = "pic.png";
      WriteBytes(folder_.ProgramDir() / picName, PngBytes(ClearCorners(kWidth, kHeight)));
      break;
  }
  WriteSettings("[app]\nsplashpic=" + picName + "\nsplashtime=2\nholdtime=0\nstyle=0\n");

  const std::unique_ptr<RunningProgram> run = Start(desktop.observer, desktop.server.Display());
  const std::optional<Window> splash = WaitForFirstWindow(*run, desktop.observer, before_);
  ASSERT_TRUE(splash) << Describe(DriveToEnd(*run, desktop.observer, before_));
  const std::optional<Rect> place = desktop.observer.Geometry(*splash);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->width, width);
  EXPECT_EQ(place->height, height);
  EXPECT_NEAR(place->x, (kScreen.width - width) / 2, kPlaceSlack);
  EXPECT_NEAR(place->y, (kScreen.height - height) / 2, kPlaceSlack);

  // What must be seen where: inside each flat area its colour (the scaled edges between
  // areas are soft, and are left out), the checkerboard exactly at 200 % and grey
  // everywhere when shrunk to 150 %, the screen under the clear corners.
  const auto check = [&](const std::vector<std::uint32_t>& shot) -> std::string {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint32_t seen = shot[static_cast<std::size_t>(y * width + x)];
        // Where x, y falls in the picture, and how near an edge between areas (in pixels of the picture).
        const double u = (x + 0.5) / scale;
        const double v = (y + 0.5) / scale;
        const bool inner = std::abs(u - kWidth / 2.0) > 1 && std::abs(v - kHeight / 2.0) > 1;
        switch (c.art) {
          case Art::Quadrants: {
            const std::uint32_t due = kQuadrants[v < kHeight / 2.0 ? 0 : 1][u < kWidth / 2.0 ? 0 : 1];
            if (inner && seen != due) return DescribeDifference(x, y, seen, due);
            break;
          }
          case Art::CrispVariant: {
            if (c.dpi == 2 * kDesignDpi) {
              const std::uint32_t due = (x + y) % 2 == 0 ? kBlack : kWhite;
              if (seen != due) return DescribeDifference(x, y, seen, due);
            } else if ((seen >> 16) != (seen & 0xFF) || (seen >> 8 & 0xFF) != (seen & 0xFF)) {
              return DescribeDifference(x, y, seen, 0x808080) + " (grey, from the variant)";
            }
            break;
          }
          case Art::ClearCorners: {
            const bool cornerU = u < kWidth / 4 - 1 || u > kWidth - kWidth / 4 + 1;
            const bool cornerV = v < kHeight / 4 - 1 || v > kHeight - kHeight / 4 + 1;
            const bool insideU = u > kWidth / 4 + 1 && u < kWidth - kWidth / 4 - 1;
            const bool insideV = v > kHeight / 4 + 1 && v < kHeight - kHeight / 4 - 1;
            if (cornerU && cornerV && seen != kUnder) return DescribeDifference(x, y, seen, kUnder);
            if ((insideU || insideV) && seen != kQuadrants[0][0])
              return DescribeDifference(x, y, seen, kQuadrants[0][0]);
            break;
          }
        }
      }
    }
    return "";
  };
  std::string difference = "never looked at";
  PollUntil(
      [&] {
        if (!desktop.observer.Viewable(*splash)) return true;
        const std::vector<std::uint32_t> shot = desktop.observer.Screenshot(*place);
        if (shot.size() != static_cast<std::size_t>(width * height)) return false;
        difference = check(shot);
        return difference.empty();
      },
      kPollStep, ProgramBound());
  EXPECT_EQ(difference, "");

  const RunOutcome outcome = DriveToEnd(*run, desktop.observer, before_);
  EXPECT_EQ(outcome.status, kRanToEnd) << Describe(outcome);
  EXPECT_TRUE(outcome.boxTitles.empty()) << Describe(outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Scales, ScaledDesktop,
    ::testing::Values(
        ScaleCase{"Quadrants144", 144, Art::Quadrants, false}, ScaleCase{"Quadrants192", 192, Art::Quadrants, false},
        ScaleCase{"CrispVariant192", 192, Art::CrispVariant, false},
        ScaleCase{"CrispVariant144", 144, Art::CrispVariant, false},
        ScaleCase{"ClearCorners192", 192, Art::ClearCorners, false},
        ScaleCase{"ClearCorners144Composited", 144, Art::ClearCorners, true},
        ScaleCase{"XSettingsWindowScale2", 192, Art::Quadrants, false, "Gdk/WindowScalingFactor 2\nXft/DPI 98304\n"},
        ScaleCase{"XSettingsWindowScaleAlone", 192, Art::CrispVariant, false, "Gdk/WindowScalingFactor 2\n"},
        ScaleCase{"XSettingsGnomeAt2", 192, Art::Quadrants, false,
                  "Gdk/WindowScalingFactor 2\nXft/DPI 196608\nGdk/UnscaledDPI "
                  "98304\n"},
        ScaleCase{"XSettingsDpi144", 144, Art::Quadrants, false, "Xft/DPI 147456\n"}),
    [](const ::testing::TestParamInfo<ScaleCase>& param) { return param.param.name; });

}  // namespace
}  // namespace e2e
