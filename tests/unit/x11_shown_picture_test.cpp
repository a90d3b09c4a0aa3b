// What the splash window shows of a picture on a scaled desktop: its pixel size at
// 96 dpi times the scale, exactly its pixels at 96 dpi; the see-through colour made
// clear before scaling; and the crisp @2x variant chosen beside the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "pixels/shown_picture.h"
#include "platform/errors.h"
#include "stb_image_write_private.h"
#include "test_support.h"

namespace intro::pixels {
namespace {

using test::SolidBmp;
using test::TempDir;
using test::WriteFile;

constexpr std::uint32_t kMagenta = 0xFF00FF;

// The HIMETRIC length of px pixels at 96 dpi, as a decoder gives it.
std::int32_t Himetric(std::int32_t px) { return static_cast<std::int32_t>(std::lround(px * 2540.0 / 96.0)); }

// A JPEG of width x height grey pixels, made by stb_image_write.
std::string GreyJpeg(int width, int height) {
  const std::vector<unsigned char> grey(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 128);
  std::string bytes;
  stbi_write_jpg_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
      },
      &bytes, width, height, 1, grey.data(), 90);
  return bytes;
}

Picture Solid(std::int32_t width, std::int32_t height, std::uint32_t pixel, bool hasAlpha = false) {
  Picture picture;
  picture.widthPx = width;
  picture.heightPx = height;
  picture.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), pixel);
  picture.hasAlpha = hasAlpha;
  picture.Width = Himetric(width);
  picture.Height = Himetric(height);
  return picture;
}

TEST(X11ShownPicture, SidesArePixelsAt96DpiAndTwiceThemAt192) {
  // Up to the largest side a picture may have, and a window (X's 32767) can show.
  for (std::int32_t px = 1; px <= 16384; ++px) {
    ASSERT_EQ(ShownSide(Himetric(px), 96.0), px);
    if (2 * px <= 32767) {
      ASSERT_EQ(ShownSide(Himetric(px), 192.0), 2 * px);
    }
    ASSERT_LE(std::abs(ShownSide(Himetric(px), 144.0) - 1.5 * px), 0.5) << px;
  }
}

struct ShownCase {
  const char* name;
  double dpi;
  bool hasAlpha;
  bool keyed;
  std::optional<std::int32_t> width;  // nullopt: the picture is shown as it is
};

TEST(X11ShownPicture, ScaledOrKeyedThroughAlphaOnlyWhereItChangesPixels) {
  const ShownCase cases[] = {
      {"96 dpi: as it is", 96, false, false, std::nullopt},
      {"96 dpi, key on a picture without alpha: the shape alone", 96, false, true, std::nullopt},
      {"96 dpi, alpha without a key: as it is", 96, true, false, std::nullopt},
      {"96 dpi, key on a picture with alpha: the key made clear", 96, true, true, 20},
      {"192 dpi: twice", 192, false, false, 40},
      {"144 dpi: one and a half", 144, true, true, 30},
      {"120 dpi", 120, false, true, 25},
      {"72 dpi: smaller", 72, true, false, 15},
      {"2400 dpi: past the largest picture held, as it is", 2400, false, false, std::nullopt},
      {"2400 dpi with alpha and a key: the key made clear, not scaled", 2400, true, true, 20},
  };
  for (const ShownCase& c : cases) {
    Picture picture = Solid(20, 10, 0xFF336699, c.hasAlpha);
    // 25 times 400 x 400 is past the 256 MB a picture may take.
    if (c.dpi > 1000) picture.Width = picture.Height = Himetric(400);
    const std::optional<std::uint32_t> key = c.keyed ? std::optional<std::uint32_t>(kMagenta) : std::nullopt;
    const std::optional<Picture> shown = ShownPicture(picture, key, c.dpi);
    ASSERT_EQ(shown.has_value(), c.width.has_value()) << c.name;
    // The form, found without the pixels, is what the pixels turn out to be: the
    // window's pixmap is made to its sides before (or without) them.
    const ShownForm form = ShownFormOf(picture, key, c.dpi);
    EXPECT_EQ(form.Changed(), shown.has_value()) << c.name;
    EXPECT_EQ(form.widthPx, shown ? shown->widthPx : picture.widthPx) << c.name;
    EXPECT_EQ(form.heightPx, shown ? shown->heightPx : picture.heightPx) << c.name;
    if (!shown) continue;
    EXPECT_EQ(shown->widthPx, *c.width) << c.name;
    EXPECT_EQ(shown->heightPx, c.dpi > 1000 ? 10 : ShownSide(picture.Height, c.dpi)) << c.name;
    EXPECT_EQ(shown->Width, picture.Width) << c.name;
    EXPECT_EQ(shown->pixels.front(), 0xFF336699u) << c.name;
  }
}

// A red picture in a magenta frame, as a see-through splash is made: scaled up, the
// frame is gone and the red's edge is soft, with no magenta mixed into it.
TEST(X11ShownPicture, TheKeyIsMadeClearBeforeScaling) {
  Picture picture = Solid(6, 4, 0x00FF00FF);
  for (std::int32_t y = 1; y < 3; ++y) {
    for (std::int32_t x = 1; x < 5; ++x) picture.pixels[static_cast<std::size_t>(y * 6 + x)] = 0x00C81010;
  }
  const std::optional<Picture> shown = ShownPicture(picture, kMagenta, 192.0);
  ASSERT_TRUE(shown.has_value());
  ASSERT_EQ(shown->widthPx, 12);
  EXPECT_TRUE(shown->hasAlpha);
  bool soft = false;
  for (const std::uint32_t pixel : shown->pixels) {
    const std::uint32_t alpha = pixel >> 24;
    if (alpha == 0) continue;
    // Red at its alpha: 0xC8, 0x10, 0x10 times alpha / 255, within rounding.
    for (const auto& [shift, full] : {std::pair{16, 0xC8u}, std::pair{8, 0x10u}, std::pair{0, 0x10u}}) {
      const double due = full * alpha / 255.0;
      EXPECT_LE(std::abs(static_cast<double>(pixel >> shift & 0xFF) - due), 1.0) << std::hex << pixel;
    }
    soft = soft || alpha < 255;
  }
  EXPECT_TRUE(soft);
  EXPECT_EQ(shown->pixels.front(), 0u) << "the frame's corner is clear";
}

struct VariantCase {
  const char* name;
  double dpi;
  const char* variant;  // the bytes of name@2x.bmp; nullptr: none
  std::int32_t width;   // the pixel width of what is loaded
};

TEST(X11ShownPicture, TheCrispVariantIsLoadedOnScaledDesktops) {
  TempDir dir;
  const std::string base = SolidBmp(4, 2, 0x112233);
  const std::string crisp = SolidBmp(8, 4, 0x445566);
  WriteFile(dir / "logo.bmp", base);
  const VariantCase cases[] = {
      {"96 dpi: the picture, variant or not", 96, "crisp", 4},
      {"192 dpi: the variant", 192, "crisp", 8},
      {"120 dpi: the variant, scaled down to fit", 120, "crisp", 8},
      {"192 dpi without a variant: the picture", 192, nullptr, 4},
      {"192 dpi, a variant that is no picture: the picture", 192, "damaged", 4},
  };
  for (const VariantCase& c : cases) {
    std::filesystem::remove(dir / "logo@2x.bmp");
    if (c.variant != nullptr) {
      WriteFile(dir / "logo@2x.bmp", std::string(c.variant) == "crisp" ? crisp : "BM not a bitmap");
    }
    const Picture picture = LoadPictureForScreen(dir / "logo.bmp", c.dpi);
    EXPECT_EQ(picture.widthPx, c.width) << c.name;
    // Either way the window gets the size of the picture the settings name.
    EXPECT_EQ(picture.Width, Himetric(4)) << c.name;
    EXPECT_EQ(picture.Height, Himetric(2)) << c.name;
  }
  // A named picture whose header gives no sides is decoded, and its faults reported,
  // even where a variant would do.
  WriteFile(dir / "logo@2x.bmp", crisp);
  WriteFile(dir / "logo.bmp", "BM not a bitmap");
  EXPECT_THROW(LoadPictureForScreen(dir / "logo.bmp", 192.0), RuntimeError);
  // One whose header gives them is not decoded where the variant is shown: only its
  // sides are needed, and the variant shows in its place.
  WriteFile(dir / "logo.bmp", base.substr(0, 60));
  const Picture shown = LoadPictureForScreen(dir / "logo.bmp", 192.0);
  EXPECT_EQ(shown.widthPx, 8);
  EXPECT_EQ(shown.Width, Himetric(4));
  EXPECT_THROW(LoadPictureForScreen(dir / "logo.bmp", 96.0), RuntimeError) << "at 100 % it is the picture shown";
  // A JPEG's header gives its sides only after its tables: it is decoded for them.
  WriteFile(dir / "photo.jpg", GreyJpeg(17, 9));
  WriteFile(dir / "photo@2x.jpg", SolidBmp(34, 18, 0x445566));
  const Picture photo = LoadPictureForScreen(dir / "photo.jpg", 192.0);
  EXPECT_EQ(photo.widthPx, 34) << "the variant, a BMP named like the JPEG";
  EXPECT_EQ(photo.Width, Himetric(17));
  EXPECT_EQ(photo.Height, Himetric(9));
}

// A picture too large to grow for a scaled desktop keeps its pixels, and its size says
// them at the desktop's resolution, so its window is the picture's size; a picture
// that can grow, or an unscaled desktop, keeps its size at 96 dpi.
TEST(X11ShownPicture, APictureTooLargeToGrowGetsAWindowOfItsOwnSize) {
  struct Case {
    std::int32_t side;
    double dpi;
    std::int32_t shown;
  };
  const Case cases[] = {{8192, 192, 8192}, {8192, 144, 8192}, {8192, 96, 8192},
                        {4096, 192, 8192}, {4097, 192, 4097}, {8192, 72, 6144}};
  for (const Case& c : cases) {
    // Only the sides count: no pixels are needed.
    Picture picture;
    picture.widthPx = picture.heightPx = c.side;
    picture.Width = picture.Height = Himetric(c.side);
    const Picture sized = SizedForScreen(picture, c.dpi);
    EXPECT_EQ(ShownSide(sized.Width, c.dpi), c.shown) << c.side << " at " << c.dpi << " dpi";
    EXPECT_EQ(ShownSide(sized.Height, c.dpi), c.shown) << c.side << " at " << c.dpi << " dpi";
    EXPECT_FALSE(ShownFormOf(sized, std::nullopt, c.dpi).scaled && c.shown == c.side);
  }
}

}  // namespace
}  // namespace intro::pixels
