// The XSETTINGS property's binary layout, read without trusting any length in it,
// and the resolution chosen from what it says.
#include "backends/x11/xsettings.h"

#include <algorithm>
#include <string_view>

#include "pixels/screen.h"

namespace intro::x11 {

// The portable pixel work this backend shows its window with.
using namespace pixels;

namespace {

// The first byte says the byte order of every number after it, as X's own.
constexpr unsigned char kLsbFirst = 0;
constexpr unsigned char kMsbFirst = 1;
constexpr std::size_t kHeaderBytes = 12;  // byte order, 3 unused, serial, count
constexpr std::size_t kCountOffset = 8;
constexpr std::size_t kSettingHeadBytes = 4;  // type, unused, name length
constexpr std::size_t kSerialBytes = 4;       // the serial of the setting's last change
constexpr std::size_t kIntegerBytes = 4;
constexpr std::size_t kColourBytes = 8;  // red, blue, green, alpha: 16 bits each
constexpr std::size_t kPadTo = 4;
constexpr int kBitsPerByte = 8;

enum SettingType : unsigned char { kInteger = 0, kString = 1, kColour = 2 };

constexpr std::string_view kWindowScalingFactor = "Gdk/WindowScalingFactor";
constexpr std::string_view kXftDpi = "Xft/DPI";
constexpr std::string_view kUnscaledDpi = "Gdk/UnscaledDPI";

constexpr double kDpiUnit = 1024.0;  // XSETTINGS resolutions are in 1024ths
// A window scale beyond this is a broken setting, not a screen.
constexpr std::int32_t kMaxWindowScale = 16;

class Reader {
 public:
  Reader(std::span<const unsigned char> bytes, bool msbFirst) : bytes_(bytes), msbFirst_(msbFirst) {}

  bool Has(std::size_t count) const { return count <= bytes_.size() - at_; }
  std::size_t At() const { return at_; }
  void Skip(std::size_t count) { at_ += count; }
  // Only after Has(n) for the n bytes read.
  std::uint32_t Number(std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t index = msbFirst_ ? i : size - 1 - i;
      value = value << kBitsPerByte | bytes_[at_ + index];
    }
    at_ += size;
    return value;
  }
  std::string_view Text(std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes_.data() + at_), size);
    at_ += size;
    return text;
  }

 private:
  std::span<const unsigned char> bytes_;
  bool msbFirst_;
  std::size_t at_ = 0;
};

// The padded size of n bytes, or nothing when padding would overflow.
std::optional<std::size_t> Padded(std::size_t n) {
  if (n > SIZE_MAX - (kPadTo - 1)) return std::nullopt;
  return (n + kPadTo - 1) / kPadTo * kPadTo;
}

// Reads one setting; false when it does not fit or its type is unknown.
bool ReadSetting(Reader& in, DesktopScaleSettings& out) {
  if (!in.Has(kSettingHeadBytes)) return false;
  const unsigned char type = static_cast<unsigned char>(in.Number(1));
  in.Skip(1);
  const std::size_t nameLength = in.Number(2);
  const std::optional<std::size_t> namePadded = Padded(nameLength);
  if (!namePadded || !in.Has(*namePadded)) return false;
  const std::string_view name = in.Text(nameLength);
  in.Skip(*namePadded - nameLength);
  if (!in.Has(kSerialBytes)) return false;
  in.Skip(kSerialBytes);
  switch (type) {
    case kInteger: {
      if (!in.Has(kIntegerBytes)) return false;
      const auto value = static_cast<std::int32_t>(in.Number(kIntegerBytes));
      if (name == kWindowScalingFactor) out.windowScalingFactor = value;
      if (name == kXftDpi) out.xftDpi = value;
      if (name == kUnscaledDpi) out.unscaledDpi = value;
      return true;
    }
    case kString: {
      if (!in.Has(kIntegerBytes)) return false;
      const std::optional<std::size_t> padded = Padded(in.Number(kIntegerBytes));
      if (!padded || !in.Has(*padded)) return false;
      in.Skip(*padded);
      return true;
    }
    case kColour:
      if (!in.Has(kColourBytes)) return false;
      in.Skip(kColourBytes);
      return true;
    default:
      return false;
  }
}

// An XSETTINGS resolution in dots per inch, when it is a sane one.
std::optional<double> SaneDpi(std::optional<std::int32_t> in1024ths) {
  if (!in1024ths) return std::nullopt;
  const double dpi = *in1024ths / kDpiUnit;
  if (!(dpi >= kMinDpi && dpi <= kMaxDpi)) return std::nullopt;
  return dpi;
}

}  // namespace

DesktopScaleSettings ParseXSettings(std::span<const unsigned char> bytes) {
  DesktopScaleSettings out;
  if (bytes.size() < kHeaderBytes || (bytes[0] != kLsbFirst && bytes[0] != kMsbFirst)) return out;
  Reader in(bytes, bytes[0] == kMsbFirst);
  in.Skip(kCountOffset);
  const std::uint32_t count = in.Number(kIntegerBytes);
  // Each setting takes bytes, so a count larger than the bytes left ends by itself.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!ReadSetting(in, out)) break;
  }
  return out;
}

double DesktopDpi(const DesktopScaleSettings& settings, std::optional<double> resourceDpi) {
  std::int32_t windowScale = 1;
  if (settings.windowScalingFactor && *settings.windowScalingFactor >= 1 &&
      *settings.windowScalingFactor <= kMaxWindowScale) {
    windowScale = *settings.windowScalingFactor;
  }
  double textDpi = kDefaultDpi;
  if (const auto unscaled = SaneDpi(settings.unscaledDpi)) {
    textDpi = *unscaled;
  } else if (const auto xft = SaneDpi(settings.xftDpi)) {
    textDpi = *xft;
  } else if (resourceDpi) {
    textDpi = *resourceDpi;
  }
  return std::min(windowScale * textDpi, kMaxDpi);
}

}  // namespace intro::x11
