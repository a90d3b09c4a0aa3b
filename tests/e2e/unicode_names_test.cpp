// Names in full Unicode: a settings file in UTF-16 (either byte order) or UTF-8 with a
// byte-order mark names a picture whose name the ANSI code page of Windows cannot
// hold, and a settings file with such a name is named on the command line; the
// picture shows, with no box, and the display runs to its end, on both programs.

// GoogleTest, through e2e_case.h, comes before Xlib's own headers: Xlib defines None
// as a macro, which GoogleTest uses as a name.
// clang-format off
#include "e2e_case.h"
// clang-format on

#include <cstdint>

namespace e2e {
namespace {

constexpr int kWidth = 48;
constexpr int kHeight = 32;
constexpr int kRanToEnd = 0;
// A short plain display: 255 ticks of about 4 ms.
constexpr const char* kDisplay = "splashtime=1\r\nholdtime=0\r\nstyle=3\r\n";
constexpr unsigned kContinuationBits = 6;
constexpr std::uint32_t kFirstAboveBmp = 0x10000;
constexpr std::uint32_t kHighSurrogate = 0xD800;
constexpr std::uint32_t kLowSurrogate = 0xDC00;
constexpr std::uint32_t kTenBits = 0x3FF;
constexpr unsigned kTen = 10;
constexpr unsigned char kByteMask = 0xFF;

enum class Encoding { Utf16Le, Utf16Be, Utf8WithMark };

// UTF-8 text as UTF-16 code units.
std::vector<std::uint16_t> Utf16Units(const std::string& utf8) {
  std::vector<std::uint16_t> units;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    std::uint32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k)
      point = (point << kContinuationBits) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += static_cast<std::size_t>(extra) + 1;
    if (point < kFirstAboveBmp) {
      units.push_back(static_cast<std::uint16_t>(point));
    } else {
      point -= kFirstAboveBmp;
      units.push_back(static_cast<std::uint16_t>(kHighSurrogate + (point >> kTen)));
      units.push_back(static_cast<std::uint16_t>(kLowSurrogate + (point & kTenBits)));
    }
  }
  return units;
}

// The text in the encoding, with its byte-order mark.
std::string Encoded(const std::string& utf8, Encoding encoding) {
  if (encoding == Encoding::Utf8WithMark) return "\xEF\xBB\xBF" + utf8;
  std::string bytes;
  std::vector<std::uint16_t> units{0xFEFF};
  for (const std::uint16_t unit : Utf16Units(utf8)) units.push_back(unit);
  for (const std::uint16_t unit : units) {
    const char low = static_cast<char>(unit & kByteMask);
    const char high = static_cast<char>(unit >> 8);
    if (encoding == Encoding::Utf16Le) {
      bytes += low;
      bytes += high;
    } else {
      bytes += high;
      bytes += low;
    }
  }
  return bytes;
}

struct NameCase {
  const char* name;
  const char* picture;       // the picture's file name, UTF-8
  Encoding encoding;         // of the settings file
  const char* settingsName;  // named on the command line; empty: the program's own
};

class UnicodeNames : public E2eCase, public ::testing::WithParamInterface<NameCase> {};

TEST_P(UnicodeNames, ThePictureShowsAndTheDisplayRunsToItsEnd) {
  const NameCase& c = GetParam();
  WritePicture(c.picture, PatternPicture(kWidth, kHeight));
  const std::string settings = Encoded(std::string("[app]\r\nsplashpic=") + c.picture + "\r\n" + kDisplay, c.encoding);
  const std::string settingsName = *c.settingsName != '\0' ? c.settingsName : Program().SettingsName();
  WriteBytes(folder_.ProgramDir() / settingsName, settings);
  Launch launch;
  if (*c.settingsName != '\0') launch.args.push_back(c.settingsName);
  // A user's locale names files in UTF-8 (Wine maps the names through it; in the C
  // locale it could not name these files at all); numbers are still read with a point.
  launch.environment.push_back("LC_ALL=C.UTF-8");
  XObserver observer(SharedServer().Display());
  auto run = Start(observer, SharedServer().Display(), launch);
  const RunOutcome outcome = DriveToEnd(*run, observer, before_);
  SCOPED_TRACE(Describe(outcome));
  EXPECT_TRUE(outcome.boxTitles.empty());
  EXPECT_TRUE(outcome.splashShown);
  EXPECT_EQ(outcome.status, kRanToEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnicodeNames,
    ::testing::Values(NameCase{"Utf16LeNamesACjkPicture", "\xE5\xAD\x97.bmp", Encoding::Utf16Le, ""},
                      NameCase{"Utf16BeNamesAGreekPicture", "\xCE\xB5\xCE\xB9\xCE\xBA\xCF\x8C\xCE\xBD\xCE\xB1.bmp",
                               Encoding::Utf16Be, ""},
                      NameCase{"Utf8WithMarkNamesACjkPicture",
                               "\xE5\xAD\x97-Begr\xC3\xBC\xC3\x9F"
                               "ung.bmp",
                               Encoding::Utf8WithMark, ""},
                      NameCase{"SettingsFileWithACjkNameOnTheCommandLine", "\xE5\xAD\x97.bmp", Encoding::Utf16Le,
                               "\xE5\xAD\x97-settings.ini"}),
    [](const ::testing::TestParamInfo<NameCase>& row) { return row.param.name; });

}  // namespace
}  // namespace e2e
