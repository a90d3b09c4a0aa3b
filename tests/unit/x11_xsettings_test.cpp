// The desktop's XSETTINGS read from crafted property bytes (both byte orders, every
// setting type, damaged and cut-off data), and the resolution chosen from them and
// the Xft.dpi resource.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "backends/x11/xsettings.h"

namespace intro::x11 {
namespace {

constexpr std::uint8_t kInteger = 0;
constexpr std::uint8_t kString = 1;
constexpr std::uint8_t kColour = 2;
constexpr std::int32_t kDpi96 = 96 * 1024;
constexpr std::int32_t kDpi192 = 192 * 1024;

// Builds a property as a settings manager writes it, in either byte order.
class Blob {
 public:
  explicit Blob(bool msbFirst) : msb_(msbFirst) {
    bytes_ = {static_cast<unsigned char>(msbFirst ? 1 : 0), 0, 0, 0};
    Number(7, 4);  // serial
    Number(0, 4);  // count, set by Count or by each setting
  }
  Blob& Integer(const std::string& name, std::int32_t value) {
    Head(kInteger, name);
    Number(static_cast<std::uint32_t>(value), 4);
    return Counted();
  }
  Blob& String(const std::string& name, const std::string& value) {
    Head(kString, name);
    Number(static_cast<std::uint32_t>(value.size()), 4);
    Text(value);
    return Counted();
  }
  Blob& Colour(const std::string& name) {
    Head(kColour, name);
    for (int i = 0; i < 4; ++i) Number(0xFFFF, 2);
    return Counted();
  }
  // A setting of a type the format does not have, holding an integer's bytes.
  Blob& Unknown(const std::string& name) {
    Head(3, name);
    Number(0, 4);
    return Counted();
  }
  // Raw bytes, for lengths that lie.
  Blob& Raw(std::vector<unsigned char> raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }
  Blob& Count(std::uint32_t count) {
    count_ = count;
    WriteCount();
    return *this;
  }
  Blob& CutLast(std::size_t bytes) {
    bytes_.resize(bytes_.size() - bytes);
    return *this;
  }
  const std::vector<unsigned char>& Bytes() const { return bytes_; }

 private:
  void Number(std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
      const int shift = 8 * (msb_ ? size - 1 - i : i);
      bytes_.push_back(static_cast<unsigned char>(value >> shift));
    }
  }
  void Text(const std::string& text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  void Head(std::uint8_t type, const std::string& name) {
    bytes_.push_back(type);
    bytes_.push_back(0);
    Number(static_cast<std::uint32_t>(name.size()), 2);
    Text(name);
    Number(1, 4);  // last-change serial
  }
  Blob& Counted() {
    ++count_;
    WriteCount();
    return *this;
  }
  void WriteCount() {
    for (int i = 0; i < 4; ++i) {
      const int shift = 8 * (msb_ ? 3 - i : i);
      bytes_[8 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(count_ >> shift);
    }
  }

  bool msb_;
  std::uint32_t count_ = 0;
  std::vector<unsigned char> bytes_;
};

struct ParseCase {
  const char* name;
  std::vector<unsigned char> bytes;
  std::optional<std::int32_t> scale;
  std::optional<std::int32_t> xftDpi;
  std::optional<std::int32_t> unscaledDpi;
};

TEST(X11XSettings, ReadsTheScaleSettingsFromThePropertysBytes) {
  const auto desktop = [](bool msb) {
    return Blob(msb)
        .String("Net/ThemeName", "Adwaita")
        .Colour("Gtk/Colour")
        .Integer("Gdk/WindowScalingFactor", 2)
        .String("Gtk/FontName", "Cantarell 11")  // a length that needs padding
        .Integer("Xft/DPI", kDpi96)
        .Bytes();
  };
  const ParseCase cases[] = {
      {"little-endian", desktop(false), 2, kDpi96, std::nullopt},
      {"big-endian", desktop(true), 2, kDpi96, std::nullopt},
      {"GNOME's three",
       Blob(false)
           .Integer("Gdk/UnscaledDPI", kDpi96)
           .Integer("Gdk/WindowScalingFactor", 2)
           .Integer("Xft/DPI", kDpi192)
           .Bytes(),
       2, kDpi192, kDpi96},
      {"no settings", Blob(false).Bytes(), std::nullopt, std::nullopt, std::nullopt},
      {"other settings only", Blob(true).Integer("Net/DoubleClickTime", 400).String("Xft/RGBA", "rgb").Bytes(),
       std::nullopt, std::nullopt, std::nullopt},
      {"a name is matched exactly",
       Blob(false).Integer("Xft/DPIx", kDpi192).Integer("gdk/windowscalingfactor", 3).Bytes(), std::nullopt,
       std::nullopt, std::nullopt},
      {"a negative integer", Blob(true).Integer("Xft/DPI", -1).Bytes(), std::nullopt, -1, std::nullopt},
      {"the later of a name twice", Blob(false).Integer("Xft/DPI", kDpi96).Integer("Xft/DPI", kDpi192).Bytes(),
       std::nullopt, kDpi192, std::nullopt},
      // Damage: what was read before it stays.
      {"an unknown type ends the reading",
       Blob(false).Integer("Gdk/WindowScalingFactor", 2).Unknown("Odd/Thing").Integer("Xft/DPI", kDpi96).Bytes(), 2,
       std::nullopt, std::nullopt},
      {"cut inside the last value",
       Blob(true).Integer("Gdk/WindowScalingFactor", 2).Integer("Xft/DPI", kDpi96).CutLast(2).Bytes(), 2, std::nullopt,
       std::nullopt},
      {"cut inside a name",
       Blob(false).Integer("Gdk/WindowScalingFactor", 2).Integer("Xft/DPI", kDpi96).CutLast(8).Bytes(), 2, std::nullopt,
       std::nullopt},
      {"a count beyond the settings", Blob(false).Integer("Xft/DPI", kDpi96).Count(1000).Bytes(), std::nullopt, kDpi96,
       std::nullopt},
      {"a count short of the settings",
       Blob(true).Integer("Xft/DPI", kDpi96).Integer("Gdk/WindowScalingFactor", 2).Count(1).Bytes(), std::nullopt,
       kDpi96, std::nullopt},
      {"a name longer than the rest",
       Blob(false).Integer("Xft/DPI", kDpi96).Raw({kInteger, 0, 0xFF, 0xFF, 'G'}).Count(2).Bytes(), std::nullopt,
       kDpi96, std::nullopt},
      {"a string longer than the rest",
       Blob(false)
           .Integer("Xft/DPI", kDpi96)
           .Raw({kString, 0, 1, 0, 'a', 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})
           .Integer("Gdk/WindowScalingFactor", 2)
           .Bytes(),
       std::nullopt, kDpi96, std::nullopt},
      {"a colour cut short", Blob(true).Integer("Xft/DPI", kDpi96).Colour("Gtk/Colour").CutLast(1).Bytes(),
       std::nullopt, kDpi96, std::nullopt},
      {"an unknown byte order",
       [] {
         std::vector<unsigned char> bytes = Blob(false).Integer("Xft/DPI", kDpi96).Bytes();
         bytes[0] = 2;
         return bytes;
       }(),
       std::nullopt, std::nullopt, std::nullopt},
      {"shorter than the header", {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}, std::nullopt, std::nullopt, std::nullopt},
      {"empty", {}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const ParseCase& c : cases) {
    const DesktopScaleSettings read = ParseXSettings(c.bytes);
    EXPECT_EQ(read.windowScalingFactor, c.scale) << c.name;
    EXPECT_EQ(read.xftDpi, c.xftDpi) << c.name;
    EXPECT_EQ(read.unscaledDpi, c.unscaledDpi) << c.name;
  }
}

TEST(X11XSettings, TheResolutionIsTheWindowScaleTimesTheTextResolution) {
  struct Case {
    const char* name;
    DesktopScaleSettings settings;
    std::optional<double> resource;
    double dpi;
  };
  const std::optional<std::int32_t> none;
  const Case cases[] = {
      {"nothing announced", {}, std::nullopt, 96},
      {"the resource alone", {}, 144, 144},
      {"Xfce at 2x: Xft/DPI without the window scale", {2, kDpi96, none}, std::nullopt, 192},
      {"Xfce at 2x with larger text", {2, 120 * 1024, none}, 96, 240},
      {"GNOME at 2x: Xft/DPI holds the scale, the unscaled one not", {2, kDpi192, kDpi96}, 192, 192},
      {"a window scale alone takes the resource's resolution", {2, none, none}, 120, 240},
      {"a window scale alone", {2, none, none}, std::nullopt, 192},
      {"XSETTINGS' resolution wins over the resource", {none, 144 * 1024, none}, 96, 144},
      {"a window scale of 1", {1, 120 * 1024, none}, std::nullopt, 120},
      {"a window scale of 0 counts as none", {0, kDpi96, none}, 144, 96},
      {"a negative window scale counts as none", {-2, none, none}, 144, 144},
      {"an absurd window scale counts as none", {1000, none, none}, std::nullopt, 96},
      {"a broken Xft/DPI falls back to the resource", {2, 0, none}, 120, 240},
      {"a broken unscaled one falls back to Xft/DPI", {2, kDpi96, -1}, std::nullopt, 192},
      {"at most the largest resolution", {16, 2000 * 1024, none}, std::nullopt, 2400},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(DesktopDpi(c.settings, c.resource), c.dpi) << c.name;
}

}  // namespace
}  // namespace intro::x11
