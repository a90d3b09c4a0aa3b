// Fuzzes the settings reader: the input is a settings file, read for a few
// sections and keys with buffers of 0, 1 and 255 characters. Whatever the file
// holds, a read stays inside its buffer, ends its text with a zero at the count
// it returns, and gives the first characters of what a large buffer gets.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "posix/profile.h"

namespace {

using intro::fuzz::Require;

struct Lookup {
  const char* section;
  const char* key;
  const char* fallback;
};

// The program's own keys, other letter case, a default that shows, and names the
// reader must take as they are (empty, with blanks inside).
constexpr Lookup kLookups[] = {
    {"app", "splashpic", ""},  {"app", "holdtime", ""},
    {"APP", "SplashTime", ""}, {"app", "style", "(default)"},
    {"other", "key", ""},      {"", "", ""},
    {"app", "", ""},           {"a b", "c d", "x"},
};

// The buffer sizes the checks run with; the program itself reads with 255.
constexpr std::uint32_t kSizes[] = {0, 1, 255};
// Large enough for any value of an input within the -max_len the fuzz script uses.
constexpr std::uint32_t kWholeValueSize = 8192;

struct Read {
  std::uint32_t count;
  std::string text;
};

// Reads into a heap buffer of exactly size bytes, so a byte written past it is
// caught by the address sanitizer.
Read ReadInto(const Lookup& lookup, std::uint32_t size, const std::string& file) {
  std::unique_ptr<char[]> buffer(new char[size]);
  const std::uint32_t count = intro::posix::GetPrivateProfileString(lookup.section, lookup.key, lookup.fallback,
                                                                    buffer.get(), size, file.c_str());
  if (size == 0) {
    Require(count == 0, "a read into no buffer returns 0");
    return {count, {}};
  }
  Require(count <= size - 1, "the count leaves room for the terminating zero");
  Require(buffer[count] == '\0', "the text ends with a zero at the count");
  return {count, std::string(buffer.get(), count)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static intro::fuzz::ScratchFolder folder;
  static const std::string file = folder.File("settings.ini");
  intro::fuzz::WriteBytes(file, std::string(reinterpret_cast<const char*>(data), size));

  for (const Lookup& lookup : kLookups) {
    const Read whole = ReadInto(lookup, kWholeValueSize, file);
    Require(whole.text.find('\n') == std::string::npos, "a value holds no line feed");
    for (const std::uint32_t bufferSize : kSizes) {
      const Read cut = ReadInto(lookup, bufferSize, file);
      if (bufferSize == 0) continue;
      const std::size_t fits = bufferSize - 1;
      Require(cut.text == whole.text.substr(0, fits), "a small buffer gets the first characters of the value");
    }
  }
  return 0;
}
