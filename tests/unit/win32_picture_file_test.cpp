// The Windows program's picture files through the system's imaging component: the
// premultiplied pixels and whether any is transparent, the key colour taken out before
// scaling, the sides checked before anything is allocated, the words of a refusal, and
// COM on the reading thread, whichever way it was started there.
// Runs where the imaging component is: in the Windows test program (under Wine here).
#include "backends/win32/win32_headers.h"
// (win32_headers.h first: see there.)
#include <gtest/gtest.h>
#include <objbase.h>

#include "backends/win32/picture_file.h"
#include "platform/errors.h"
#include "stb_image_write_private.h"
#include "support/win32_picture.h"
#include "test_support.h"

namespace intro::win32 {
namespace {

constexpr std::uint32_t kOpaqueRed = 0xFFFF0000U;
constexpr std::uint32_t kOpaqueMagenta = 0xFFFF00FFU;
constexpr std::uint32_t kMagenta = 0xFF00FF;
constexpr int kAlphaShift = 24;
constexpr std::uint32_t kByte = 0xFF;

// An RGBA PNG of 0xAARRGGBB words (not premultiplied), rows top to bottom.
std::string Png(int width, int height, const std::vector<std::uint32_t>& argb) {
  std::string rgba;
  for (const std::uint32_t pixel : argb) {
    rgba += static_cast<char>((pixel >> 16) & kByte);
    rgba += static_cast<char>((pixel >> 8) & kByte);
    rgba += static_cast<char>(pixel & kByte);
    rgba += static_cast<char>((pixel >> kAlphaShift) & kByte);
  }
  std::string out;
  stbi_write_png_to_func(
      [](void* into, void* data, int size) {
        static_cast<std::string*>(into)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
      },
      &out, width, height, 4, rgba.data(), width * 4);
  return out;
}

TEST(Win32PictureFile, PixelsArePremultipliedAndTransparencyIsNoted) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> argb;  // 2 x 1
    std::vector<std::uint32_t> premultiplied;
    bool hasAlpha;
  };
  const Case cases[] = {
      {"opaque", {kOpaqueRed, 0xFF00FF00U}, {kOpaqueRed, 0xFF00FF00U}, false},
      {"half-transparent white", {kOpaqueRed, 0x80FFFFFFU}, {kOpaqueRed, 0x80808080U}, true},
      {"fully transparent", {0x00123456U, kOpaqueRed}, {0, kOpaqueRed}, true},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "pic.png";
    test::WriteFile(path, Png(2, 1, c.argb));
    const Picture picture = test::ReadPictureFile(path);
    EXPECT_EQ(picture.pixels, c.premultiplied);
    EXPECT_EQ(picture.hasAlpha, c.hasAlpha);
    // 2 pixels at 96 pixels per inch: 2 / 96 inch is 52.9 HIMETRIC.
    EXPECT_EQ(picture.Width, 53);
  }
}

// Scaled up from 2 x 1 (magenta, red) to 8 x 4: with the key, the left half is
// transparent and no pixel holds anything of the key colour, whatever the scaler
// blends; without it, the magenta stays.
TEST(Win32PictureFile, TheKeyIsTakenOutBeforeScaling) {
  test::TempDir dir;
  const std::string path = dir / "pic.png";
  test::WriteFile(path, Png(2, 1, {kOpaqueMagenta, kOpaqueRed}));
  Imaging imaging;
  PictureFile file(imaging, path);
  ASSERT_EQ(file.Size(), (PixelSize{2, 1}));
  constexpr PixelSize kScaled{8, 4};
  std::vector<std::uint32_t> pixels(kScaled.cx * kScaled.cy);

  EXPECT_FALSE(file.Render(pixels.data(), kScaled));
  EXPECT_EQ(pixels.front(), kOpaqueMagenta);

  EXPECT_TRUE(file.Render(pixels.data(), kScaled, kMagenta));
  EXPECT_EQ(pixels.front(), 0U);
  EXPECT_EQ(pixels.back(), kOpaqueRed);
  for (const std::uint32_t pixel : pixels) {
    // Premultiplied red and transparency only: no blue, so no magenta.
    EXPECT_EQ(pixel & kByte, 0U) << std::hex << pixel;
    EXPECT_EQ((pixel >> 8) & kByte, 0U) << std::hex << pixel;
  }
}

TEST(Win32PictureFile, KeyOutMakesOnlyOpaqueKeyPixelsTransparent) {
  std::vector<std::uint32_t> pixels = {kOpaqueMagenta, 0x80800080U, kOpaqueRed, 0xFFFF00FEU};
  KeyOut(pixels.data(), pixels.size(), kMagenta);
  EXPECT_EQ(pixels, (std::vector<std::uint32_t>{0, 0x80800080U, kOpaqueRed, 0xFFFF00FEU}));
}

TEST(Win32PictureFile, SidesAreCheckedAgainstTheLimits) {
  struct Case {
    PixelSize size;
    std::optional<ErrorKind> refused;
  };
  const Case cases[] = {
      {{16384, 4096}, std::nullopt},  // 256 MB exactly
      {{1, 16384}, std::nullopt},
      {{16384, 4097}, ErrorKind::PictureTooLarge},
      {{16385, 1}, ErrorKind::PictureTooLarge},
      {{0, 5}, ErrorKind::BadPicture},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.cx) + " x " + std::to_string(c.size.cy));
    std::optional<ErrorKind> refused;
    try {
      CheckPictureSides(c.size, "pic.png");
    } catch (const RuntimeError& e) {
      refused = e.kind;
      EXPECT_EQ(e.subject, "pic.png");
    }
    EXPECT_EQ(refused, c.refused);
  }
}

// A picture read on a thread of its own, whose COM was started beforehand in the
// given apartment (or not at all); then what starting COM single-threaded there
// again answers: S_FALSE when the thread is still in a single-threaded apartment,
// S_OK when it is in none, RPC_E_CHANGED_MODE when it is still in the
// multithreaded one.
struct ApartmentRun {
  std::string path;
  std::optional<DWORD> apartment;
  std::vector<std::uint32_t> pixels;
  HRESULT startedAgain = E_FAIL;
};

DWORD WINAPI ReadInApartment(void* argument) {
  auto& run = *static_cast<ApartmentRun*>(argument);
  const bool started = run.apartment && SUCCEEDED(::CoInitializeEx(nullptr, *run.apartment));
  try {
    run.pixels = test::ReadPictureFile(run.path).pixels;
  } catch (const RuntimeError&) {
    run.pixels.clear();
  }
  run.startedAgain = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (SUCCEEDED(run.startedAgain)) ::CoUninitialize();
  if (started) ::CoUninitialize();
  return 0;
}

// The program reads its picture in the multithreaded apartment; a thread that is in
// one already, of either kind, reads the same and is left in it, and a thread in none
// is left in none.
TEST(Win32PictureFile, TheReadingThreadKeepsItsApartment) {
  struct Case {
    const char* name;
    std::optional<DWORD> apartment;
    HRESULT startedAgain;
  };
  const Case cases[] = {
      {"no COM before", std::nullopt, S_OK},
      {"single-threaded", COINIT_APARTMENTTHREADED, S_FALSE},
      {"multithreaded", COINIT_MULTITHREADED, RPC_E_CHANGED_MODE},
  };
  test::TempDir dir;
  const std::string path = dir / "pic.png";
  test::WriteFile(path, Png(2, 1, {kOpaqueRed, 0x80FFFFFFU}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApartmentRun run{path, c.apartment, {}, E_FAIL};
    const HANDLE thread = ::CreateThread(nullptr, 0, &ReadInApartment, &run, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    EXPECT_EQ(run.pixels, (std::vector<std::uint32_t>{kOpaqueRed, 0x80808080U}));
    EXPECT_EQ(run.startedAgain, c.startedAgain);
  }
}

TEST(Win32PictureFile, ARefusalSaysWhy) {
  test::TempDir dir;
  test::WriteFile(dir / "junk.png", "this is no picture at all");
  const std::pair<std::string, std::string> cases[] = {
      {dir / "junk.png", "no decoder of this system reads its format"},
      {dir / "missing.png", "the file cannot be opened"},
  };
  Imaging imaging;
  for (const auto& [path, why] : cases) {
    try {
      PictureFile file(imaging, path);
      ADD_FAILURE() << path << " was read";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.kind, ErrorKind::BadPicture);
      EXPECT_EQ(e.subject, path);
      EXPECT_EQ(e.detail, why);
    }
  }
}

}  // namespace
}  // namespace intro::win32
