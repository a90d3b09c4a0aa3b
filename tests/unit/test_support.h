// Small helpers for unit tests: a temporary folder, whole-file reads and writes,
// and tiny pictures written as real BMP files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#ifdef _WIN32
#include <random>
#endif

#include "fake/fake_platform.h"

namespace intro::test {

// As mkdtemp: replaces the trailing XXXXXX of pattern and makes that folder; null
// when it cannot. Windows has no mkdtemp, so there the name is drawn at random
// until one is free.
inline char* MakeTempFolder(char* pattern) {
#ifdef _WIN32
  constexpr std::size_t kFilled = 6;
  constexpr int kAttempts = 100;
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937 draw{std::random_device{}()};
  std::string name = pattern;
  if (name.size() < kFilled) return nullptr;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    for (std::size_t i = name.size() - kFilled; i < name.size(); ++i) name[i] = kLetters[draw() % (sizeof kLetters - 1)];
    std::error_code failed;
    if (std::filesystem::create_directory(name, failed)) return std::copy(name.begin(), name.end(), pattern) - name.size();
  }
  return nullptr;
#else
  return ::mkdtemp(pattern);
#endif
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "intro-test-XXXXXX").string();
    path_ = MakeTempFolder(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 24-bit BMP of width x height pixels, every pixel colour(x, y) as 0xRRGGBB.
template <typename ColourOf>
std::string BmpBytes(int width, int height, ColourOf colour) {
  const int rowBytes = (width * 3 + 3) / 4 * 4;
  const std::uint32_t dataSize = static_cast<std::uint32_t>(rowBytes * height);
  std::string b;
  auto put16 = [&b](std::uint32_t v) { b += static_cast<char>(v & 0xFF), b += static_cast<char>((v >> 8) & 0xFF); };
  auto put32 = [&put16](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  b += "BM";
  put32(54 + dataSize), put32(0), put32(54);
  put32(40), put32(static_cast<std::uint32_t>(width)), put32(static_cast<std::uint32_t>(height));
  put16(1), put16(24), put32(0), put32(dataSize), put32(2835), put32(2835), put32(0), put32(0);
  for (int y = height - 1; y >= 0; --y) {  // bottom-up rows
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = colour(x, y);
      b += static_cast<char>(c & 0xFF), b += static_cast<char>((c >> 8) & 0xFF), b += static_cast<char>(c >> 16);
    }
    b.append(static_cast<std::size_t>(rowBytes - width * 3), '\0');
  }
  return b;
}

inline std::string SolidBmp(int width, int height, std::uint32_t rgb) {
  return BmpBytes(width, height, [rgb](int, int) { return rgb; });
}

// A fake whose program folder is dir/app, with the folder made.
inline void PlaceProgramIn(fake::FakePlatform& fake, const TempDir& dir) {
  fake.appPath = dir / "app";
  std::filesystem::create_directories(fake.appPath);
}

}  // namespace intro::test
