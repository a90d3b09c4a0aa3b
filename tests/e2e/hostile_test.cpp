// Hostile inputs run end to end: broken numbers in each setting, damaged, huge and oddly laid
// out settings files, pictures that cannot be read or claim to be enormous, and settings files
// that cannot be written. Whatever the input, the program shows its own prompt or the runtime's
// report, or displays; it never crashes or hangs, and it changes its settings file only by
// adding a missing hold time.
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <thread>

#include "e2e_case.h"
#include "polling.h"
#include "settings_meaning.h"

extern char** environ;

namespace e2e {
namespace {

using namespace std::string_literals;

constexpr int kFailed = 1;
constexpr int kRanToEnd = 0;
constexpr int kPictureWidth = 64;
constexpr int kPictureHeight = 48;
// The settings file beside the program, and the program folder, in names and expected texts.
const std::string kIni = "{ini}";
const std::string kDir = "{dir}";
const std::string kPictureName = "pic.bmp";
// Every setting there, so nothing is written: plain mode, 4 ms a tick, about a second in all.
const std::string kComplete = "[app]\nsplashpic=pic.bmp\nsplashtime=1\nholdtime=0\nstyle=0\n";
// No hold time: the program writes the interval of splashtime 1, 4 ms, as the hold time.
const std::string kWithoutHold = "[app]\nsplashpic=pic.bmp\nsplashtime=1\nstyle=0\n";
const std::string kHoldWritten = "holdtime=4";
// A missing splashpic names this file in the program folder.
const std::string kUndefinedPicture = kDir + "/(undefined)\n";
// The platform keeps one byte of the program's 255 for the terminating zero.
constexpr std::size_t kLongestValue = 254;
constexpr std::size_t kLongValue = 300;
constexpr std::size_t kHugeValue = 100000;
constexpr std::size_t kJunkBytes = 4096;
constexpr std::uint32_t kJunkSeed = 20240611;
const char* const kLaunchedSkip = "a launched program has a display of its own making";
// Standard error says this where the window would first be needed.
const std::string kNoDisplay = "no display";

// What the program leaves its user with.
enum class Ends {
  Prompt,     // its own start-up prompt, by its title
  Report,     // the runtime's report of a fault, titled with the program's name
  NoDisplay,  // start-up went through; without a display the program says there is none
  Displays,   // on the display: the splash runs to its end
};

enum class Kind { Bytes, Folder, Link, Fifo };

// A file a case starts with, in the program folder.
struct Entry {
  std::string name;  // kIni: the settings file
  Kind kind = Kind::Bytes;
  std::string bytes;  // Bytes: its content; Link: where it points
};

struct HostileCase {
  const char* name;
  std::vector<Entry> files;
  Ends ends;
  std::string title;                 // Prompt: the box's title
  std::vector<std::string> pieces;   // what standard error holds; kDir: the program folder
  std::optional<std::string> after;  // the settings file after the run; nullopt: every byte as before
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }



std::string Lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool StartsALine(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0 || text.find("\n" + start) != std::string::npos;
}

std::string PictureBytes() { return BmpBytes(PatternPicture(kPictureWidth, kPictureHeight)); }

Entry Ini(std::string bytes) { return {kIni, Kind::Bytes, std::move(bytes)}; }
Entry Picture(std::string bytes = PictureBytes()) { return {kPictureName, Kind::Bytes, std::move(bytes)}; }

// The same bytes for every run: a Mersenne Twister's output is fixed by its seed.
std::string RandomBytes(std::size_t count, std::uint32_t seed) {
  constexpr std::uint32_t kLowByte = 0xff;
  std::mt19937 engine(seed);
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(engine() & kLowByte);
  return bytes;
}

// Random bytes that stay on one line.
std::string RandomLine(std::size_t count, std::uint32_t seed) {
  std::string bytes = RandomBytes(count, seed);
  std::replace(bytes.begin(), bytes.end(), '\n', ' ');
  std::replace(bytes.begin(), bytes.end(), '\r', ' ');
  return bytes;
}

constexpr std::uint32_t kByteMask = 0xff;
constexpr int kBitsPerByte = 8;
constexpr int kBytesPerWord = 4;

// A 32-bit word's bytes, lowest first (BMP) or highest first (PNG).
std::string Little32(std::uint32_t value) {
  std::string bytes;
  for (int i = 0; i < kBytesPerWord; ++i) bytes += static_cast<char>((value >> (kBitsPerByte * i)) & kByteMask);
  return bytes;
}

std::string Big32(std::uint32_t value) {
  std::string bytes = Little32(value);
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

// PNG files of our own: 8-bit RGB, rows unfiltered, in uncompressed deflate blocks.
namespace png {

constexpr std::uint32_t kCrcStart = 0xFFFFFFFF;
constexpr std::uint32_t kCrcPolynomial = 0xEDB88320;
constexpr std::uint32_t kAdlerModulus = 65521;
constexpr int kAdlerHighShift = 16;
constexpr std::size_t kStoredBlockMax = 0xffff;
constexpr char kFinalStoredBlock = 1;
constexpr char kStoredBlock = 0;
constexpr char kBitDepth = 8;
constexpr char kColourRgb = 2;
constexpr char kFilterNone = 0;
constexpr int kRedShift = 16;
constexpr int kGreenShift = 8;
const std::string kSignature = "\x89PNG\r\n\x1a\n";
const std::string kZlibHeader = "\x78\x01";  // deflate, 32 KiB window, no dictionary
// Compression deflate, adaptive filters, no interlacing.
const std::string kHeaderMethods(3, '\0');
// One pixel of grey, after its row's filter byte.
const std::string kOnePixelRow = std::string(1, kFilterNone) + "\x7f\x7f\x7f";

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = kCrcStart;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < kBitsPerByte; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ kCrcPolynomial : crc >> 1;
  }
  return ~crc;
}

std::uint32_t Adler32(const std::string& bytes) {
  std::uint32_t low = 1;
  std::uint32_t high = 0;
  for (unsigned char byte : bytes) {
    low = (low + byte) % kAdlerModulus;
    high = (high + low) % kAdlerModulus;
  }
  return high << kAdlerHighShift | low;
}

std::string Chunk(const std::string& type, const std::string& data) {
  return Big32(static_cast<std::uint32_t>(data.size())) + type + data + Big32(Crc32(type + data));
}

std::string Zlib(const std::string& raw) {
  std::string out = kZlibHeader;
  std::size_t at = 0;
  do {
    const std::size_t size = std::min(kStoredBlockMax, raw.size() - at);
    out += at + size == raw.size() ? kFinalStoredBlock : kStoredBlock;
    // The block's length and its complement, two bytes each, lowest first.
    out += Little32(static_cast<std::uint32_t>(size | (~size & kStoredBlockMax) << (2 * kBitsPerByte)));
    out += raw.substr(at, size);
    at += size;
  } while (at < raw.size());
  return out + Big32(Adler32(raw));
}

std::string File(std::uint32_t width, std::uint32_t height, const std::string& rows) {
  const std::string header = Big32(width) + Big32(height) + kBitDepth + kColourRgb + kHeaderMethods;
  return kSignature + Chunk("IHDR", header) + Chunk("IDAT", Zlib(rows)) + Chunk("IEND", "");
}

std::string Of(const TestPicture& picture) {
  std::string rows;
  for (int y = 0; y < picture.height; ++y) {
    rows += kFilterNone;
    for (int x = 0; x < picture.width; ++x) {
      const std::uint32_t pixel = picture.At(x, y);
      rows += static_cast<char>((pixel >> kRedShift) & kByteMask);
      rows += static_cast<char>((pixel >> kGreenShift) & kByteMask);
      rows += static_cast<char>(pixel & kByteMask);
    }
  }
  return File(static_cast<std::uint32_t>(picture.width), static_cast<std::uint32_t>(picture.height), rows);
}

// A header that claims width x height, followed by one row of one pixel.
std::string Claiming(std::uint32_t width, std::uint32_t height) { return File(width, height, kOnePixelRow); }

}  // namespace png

std::string PngPicture() { return png::Of(PatternPicture(kPictureWidth, kPictureHeight)); }

// A small BMP whose header says it is width x height pixels (negative height: rows top down).
std::string BmpClaiming(std::int32_t width, std::int32_t height) {
  constexpr std::size_t kWidthAt = 18;
  constexpr std::size_t kHeightAt = 22;
  constexpr int kSmallSide = 2;
  std::string bytes = BmpBytes(PatternPicture(kSmallSide, kSmallSide));
  bytes.replace(kWidthAt, kBytesPerWord, Little32(static_cast<std::uint32_t>(width)));
  bytes.replace(kHeightAt, kBytesPerWord, Little32(static_cast<std::uint32_t>(height)));
  return bytes;
}

std::string FirstHalf(const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); }

constexpr std::int32_t kHugeSide = 100000;
constexpr std::int32_t kLargestSide = 16384;
constexpr std::int32_t kMostNegative = std::numeric_limits<std::int32_t>::min();

// Files that end the program before it needs a window, so standard error tells the whole story.
std::vector<HostileCase> FilesWithoutDisplay() {
  const std::string junk = RandomBytes(kJunkBytes, kJunkSeed);
  const std::string section = "\n" + kWithoutHold;
  const std::string cutPicture(kLongestValue, 'p');
  const std::string nulInside = "[app]\nsplashpic=pic.bmp\0none.bmp\nsplashtime=1\0abc\nstyle=0\n"s;
  const std::string duplicated =
      "[app]\nsplashpic=pic.bmp\nsplashpic=none.bmp\nsplashtime=1\nsplashtime=abc\nstyle=0\n"
      "[APP]\nsplashpic=gone.bmp\nsplashtime=0\nholdtime=abc\nstyle=x\n";
  return {
      // Settings files.
      {"BinaryFile", {Picture(), Ini(junk)}, Ends::Prompt, "Bad splashpic", {kUndefinedPicture}, {}},
      {"BinaryLineThenSection",
       {Picture(), Ini(RandomLine(kJunkBytes, kJunkSeed) + section)},
       Ends::NoDisplay,
       "",
       {},
       RandomLine(kJunkBytes, kJunkSeed) + section + kHoldWritten + "\n"},
      {"ZeroByteFile", {Picture(), Ini("")}, Ends::Prompt, "Bad splashpic", {kUndefinedPicture}, {}},
      {"SplashpicOf300Characters",
       {Picture(), Ini("[app]\nsplashpic=" + std::string(kLongValue, 'a') + "\nsplashtime=1\nstyle=0\n")},
       Ends::Prompt,
       "Bad splashpic",
       {kDir + "/" + std::string(kLongestValue, 'a') + "\n"},
       {}},
      {"SplashpicOf100000Characters",
       {Picture(), Ini("[app]\nsplashpic=" + std::string(kHugeValue, 'b') + "\nsplashtime=1\nstyle=0\n")},
       Ends::Prompt,
       "Bad splashpic",
       {kDir + "/" + std::string(kLongestValue, 'b') + "\n"},
       {}},
      // The first 254 characters name a picture that is there.
      {"LongSplashpicCutToAPicture",
       {{cutPicture, Kind::Bytes, PictureBytes()},
        Ini("[app]\nsplashpic=" + cutPicture + std::string(kLongValue - kLongestValue, 'q') +
            "\nsplashtime=1\nholdtime=0\nstyle=0\n")},
       Ends::NoDisplay,
       "",
       {},
       {}},
      // Cut to 254 zeros, the value is 0, and splashtime 0 divides by zero.
      {"SplashtimeOf300CharactersCutToZero",
       {Picture(), Ini("[app]\nsplashpic=pic.bmp\nsplashtime=" + std::string(kLongValue - 1, '0') + "1\nstyle=0\n")},
       Ends::Report,
       "",
       {"splashtime"},
       {}},
      // Cut to a 5 and blanks, the value reads as 5; whole, it would not be a number.
      {"HoldtimeOf100000CharactersCutToANumber",
       {Picture(),
        Ini("[app]\nsplashpic=pic.bmp\nsplashtime=1\nholdtime=5" + std::string(kHugeValue - 2, ' ') + "x\nstyle=0\n")},
       Ends::NoDisplay,
       "",
       {},
       {}},
      {"Utf8ByteOrderMark",
       {Picture(), Ini("\xEF\xBB\xBF" + kWithoutHold)},
       Ends::NoDisplay,
       "",
       {},
       "\xEF\xBB\xBF" + kWithoutHold + kHoldWritten + "\n"},
      {"CrOnlyLineEndings",
       {Picture(), Ini("[app]\rsplashpic=pic.bmp\rsplashtime=1\rstyle=0\r")},
       Ends::NoDisplay,
       "",
       {},
       "[app]\rsplashpic=pic.bmp\rsplashtime=1\rstyle=0\r" + kHoldWritten + "\r"},
      // The first and the last line end alike, so the new line can only end that way.
      {"MixedLineEndings",
       {Picture(), Ini("[app]\r\nsplashpic=pic.bmp\nsplashtime=1\rstyle=0\r\n")},
       Ends::NoDisplay,
       "",
       {},
       "[app]\r\nsplashpic=pic.bmp\nsplashtime=1\rstyle=0\r\n" + kHoldWritten + "\r\n"},
      // A value ends at its first NUL byte.
      {"NulBytesInsideLines", {Picture(), Ini(nulInside)}, Ends::NoDisplay, "", {}, nulInside + kHoldWritten + "\n"},
      // The first section and the first key win; the hold time of the second section is not
      // the first one's, so it is written into the first.
      {"DuplicateSectionsAndKeys",
       {Picture(), Ini(duplicated)},
       Ends::NoDisplay,
       "",
       {},
       ReplaceAll(duplicated, "style=0\n", "style=0\n" + kHoldWritten + "\n")},
      {"SectionHeaderWithoutBracket",
       {Picture(), Ini("[app\nsplashpic=pic.bmp\nsplashtime=1\nholdtime=0\nstyle=0\n")},
       Ends::Prompt,
       "Bad splashpic",
       {kUndefinedPicture},
       {}},
      {"KeysBeforeAnySectionAreNotApps",
       {Picture(), Ini("splashpic=none.bmp\nsplashtime=abc\nholdtime=x\n" + kComplete)},
       Ends::NoDisplay,
       "",
       {},
       {}},
      {"KeysWithoutAnySection",
       {Picture(), Ini("splashpic=pic.bmp\nsplashtime=1\nholdtime=0\nstyle=0\n")},
       Ends::Prompt,
       "Bad splashpic",
       {kUndefinedPicture},
       {}},
      // Settings that are no file: opening one to read could block for ever or never end.
      {"SettingsIsAFolder",
       {Picture(), {kIni, Kind::Folder, ""}},
       Ends::Prompt,
       "Bad Ini",
       {"Bad Ini-path specified\n"},
       {}},
      {"SettingsIsAFifo",
       {Picture(), {kIni, Kind::Fifo, ""}},
       Ends::Prompt,
       "Bad Ini",
       {"Bad Ini-path specified\n"},
       {}},
      {"SettingsIsDevZero",
       {Picture(), {kIni, Kind::Link, "/dev/zero"}},
       Ends::Prompt,
       "Bad Ini",
       {"Bad Ini-path specified\n"},
       {}},
      // Pictures.
      {"PictureOfRandomBytes",
       {Picture(RandomBytes(kJunkBytes, kJunkSeed)), Ini(kComplete)},
       Ends::Report,
       "",
       {kDir + "/pic.bmp"},
       {}},
      {"PictureBmpMarkThenRandomBytes",
       {Picture("BM" + RandomBytes(kJunkBytes, kJunkSeed)), Ini(kComplete)},
       Ends::Report,
       "",
       {kDir + "/pic.bmp"},
       {}},
      {"PictureTruncatedBmp",
       {Picture(FirstHalf(PictureBytes())), Ini(kComplete)},
       Ends::Report,
       "",
       {kDir + "/pic.bmp"},
       {}},
      // The whole PNG reads, so its cut-off half fails for the cut alone.
      {"PictureWholePng", {Picture(PngPicture()), Ini(kComplete)}, Ends::NoDisplay, "", {}, {}},
      {"PictureTruncatedPng",
       {Picture(FirstHalf(PngPicture())), Ini(kComplete)},
       Ends::Report,
       "",
       {kDir + "/pic.bmp"},
       {}},
      {"PictureOfZeroBytes", {Picture(""), Ini(kComplete)}, Ends::Report, "", {kDir + "/pic.bmp"}, {}},
      {"PictureBmpClaims100000Square",
       {Picture(BmpClaiming(kHugeSide, kHugeSide)), Ini(kComplete)},
       Ends::Report,
       "",
       {kDir + "/pic.bmp"},
       {}},
      {"PictureBmpClaimsNoPixels",
       {Picture(BmpClaiming(0, 0)), Ini(kComplete)},
       Ends::Report,
       "",
       {kDir + "/pic.bmp"},
       {}},
      {"PictureBmpClaimsMostNegativeHeight",
       {Picture(BmpClaiming(kPictureWidth, kMostNegative)), Ini(kComplete)},
       Ends::Report,
       "",
       {kDir + "/pic.bmp"},
       {}},
      {"PicturePngClaims100000Square",
       {Picture(png::Claiming(static_cast<std::uint32_t>(kHugeSide), static_cast<std::uint32_t>(kHugeSide))),
        Ini(kComplete)},
       Ends::Report,
       "",
       {kDir + "/pic.bmp"},
       {}},
      // Each side within what a decoder takes, a gigabyte of pixels together.
      {"PicturePngClaims16384Square",
       {Picture(png::Claiming(static_cast<std::uint32_t>(kLargestSide), static_cast<std::uint32_t>(kLargestSide))),
        Ini(kComplete)},
       Ends::Report,
       "",
       {kDir + "/pic.bmp"},
       {}},
      {"PictureIsAFolder",
       {{kPictureName, Kind::Folder, ""}, Ini(kComplete)},
       Ends::Prompt,
       "Bad splashpic",
       {kDir + "/pic.bmp\n"},
       {}},
      {"PictureIsASymlinkLoop",
       {{kPictureName, Kind::Link, "loop.bmp"}, {"loop.bmp", Kind::Link, kPictureName}, Ini(kComplete)},
       Ends::Prompt,
       "Bad splashpic",
       {kDir + "/pic.bmp\n"},
       {}},
      {"PictureIsAFifo",
       {{kPictureName, Kind::Fifo, ""}, Ini(kComplete)},
       Ends::Prompt,
       "Bad splashpic",
       {kDir + "/pic.bmp\n"},
       {}},
      {"PictureIsDevZero",
       {Ini("[app]\nsplashpic=/dev/zero\nsplashtime=1\nholdtime=0\nstyle=0\n")},
       Ends::Prompt,
       "Bad splashpic",
       {"\n/dev/zero\n"},
       {}},
  };
}

// Files whose outcome comes after the window is made: they run on the display.
std::vector<HostileCase> FilesOnDisplay() {
  const std::string duplicated =
      "[app]\nsplashpic=pic.bmp\nsplashpic=none.bmp\nsplashtime=1\nsplashtime=abc\nstyle=0\nstyle=x\n"
      "[APP]\nsplashpic=gone.bmp\nsplashtime=0\nholdtime=abc\nstyle=1\n";
  return {
      // The first style wins: plain mode.
      {"DuplicateSectionsAndKeys",
       {Picture(), Ini(duplicated)},
       Ends::Displays,
       "",
       {},
       ReplaceAll(duplicated, "style=x\n", "style=x\n" + kHoldWritten + "\n")},
      // A hold handed to a sleep as an unsigned count would last for weeks; -1 is Windows' INFINITE.
      {"HoldMinusOneInFade",
       {Picture(), Ini("[app]\nsplashpic=pic.bmp\nsplashtime=1\nholdtime=-1\nstyle=1\n")},
       Ends::Displays,
       "",
       {},
       {}},
      {"HoldMostNegativeInFade",
       {Picture(), Ini("[app]\nsplashpic=pic.bmp\nsplashtime=1\nholdtime=-32768\nstyle=1\n")},
       Ends::Displays,
       "",
       {},
       {}},
  };
}

// A case folder with its files written, a run watched to its end, and what is left afterwards.
class Hostile : public E2eCase {
 protected:
  std::string Fill(const std::string& text) const {
    return ReplaceAll(ReplaceAll(text, kDir, folder_.ProgramDir().string()), kIni, Program().SettingsName());
  }

  void WriteFiles(const std::vector<Entry>& files) {
    for (const Entry& entry : files) {
      const std::filesystem::path path = folder_.ProgramDir() / Fill(entry.name);
      switch (entry.kind) {
        case Kind::Bytes:
          WriteBytes(path, entry.bytes);
          break;
        case Kind::Folder:
          std::filesystem::create_directories(path);
          break;
        case Kind::Link:
          std::filesystem::create_symlink(entry.bytes, path);
          break;
        case Kind::Fifo:
          ASSERT_EQ(mkfifo(path.c_str(), S_IRUSR | S_IWUSR), 0) << path;
          break;
      }
    }
    names_ = Names(folder_.ProgramDir());
  }

  static std::set<std::string> Names(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder)) names.insert(item.path().filename().string());
    return names;
  }

  // The settings file holds what it must, and the folder holds what it held: no file of
  // the writer's own is left behind.
  void ExpectFilesAfter(const HostileCase& c) const {
    for (const Entry& entry : c.files) {
      if (entry.name != kIni || entry.kind != Kind::Bytes) continue;
      EXPECT_EQ(SettingsFileMismatch(ReadBytes(SettingsPath()), entry.bytes, c.after.value_or(entry.bytes)),
                std::nullopt);
    }
    EXPECT_EQ(Names(folder_.ProgramDir()), names_) << "the run left files behind in its folder, or took some away";
  }

  // Standard error of a run without a display: a line under the right title, the pieces, and
  // "no display" only where start-up went through.
  void ExpectStandardError(const HostileCase& c, const std::string& err) const {
    const std::string text = WithoutCarriageReturns(err);
    const std::string title = c.ends == Ends::Prompt ? c.title : Program().name;
    EXPECT_TRUE(StartsALine(text, title + ":")) << "no line starts with the title " << title;
    for (const std::string& piece : c.pieces)
      EXPECT_NE(text.find(WithoutCarriageReturns(Fill(piece))), std::string::npos) << "no piece " << Fill(piece);
    const bool saysNoDisplay = Lowered(text).find(kNoDisplay) != std::string::npos;
    EXPECT_EQ(saysNoDisplay, c.ends == Ends::NoDisplay) << "whether it got as far as needing the display";
  }

  void RunWithoutDisplay(const HostileCase& c) {
    WriteFiles(c.files);
    if (!HasFatalFailure()) RunWrittenWithoutDisplay(c);
  }

  // The same once the case's files are there.
  void RunWrittenWithoutDisplay(const HostileCase& c) {
    RunningProgram run(folder_, Launch{});
    const std::optional<int> status = run.WaitForExit();
    const std::string err = run.Stderr();
    SCOPED_TRACE("stderr: " + err);
    // A status of 128 and more is a signal; none at all is a hang.
    EXPECT_EQ(status, kFailed);
    ExpectStandardError(c, err);
    ExpectFilesAfter(c);
  }

  void RunOnDisplay(const HostileCase& c) {
    WriteFiles(c.files);
    if (HasFatalFailure()) return;
    XObserver observer(SharedServer().Display());
    auto run = Start(observer, SharedServer().Display());
    const RunOutcome outcome = DriveToEnd(*run, observer, before_);
    SCOPED_TRACE(Describe(outcome));
    switch (c.ends) {
      case Ends::Displays:
        EXPECT_EQ(outcome.status, kRanToEnd);
        EXPECT_TRUE(outcome.boxTitles.empty());
        EXPECT_TRUE(outcome.splashShown);
        break;
      case Ends::Prompt:
      case Ends::Report:
        EXPECT_EQ(outcome.status, kFailed);
        EXPECT_EQ(outcome.boxTitles, std::vector<std::string>{c.ends == Ends::Prompt ? c.title : Program().name});
        // Start-up ended before the window was shown.
        EXPECT_FALSE(outcome.splashShown);
        break;
      case Ends::NoDisplay:
        ADD_FAILURE() << "a case on the display cannot end for want of one";
        break;
    }
    ExpectFilesAfter(c);
  }

 private:
  std::set<std::string> names_;
};

class HostileFilesWithoutDisplay : public Hostile, public ::testing::WithParamInterface<HostileCase> {};
class HostileFilesOnDisplay : public Hostile, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileFilesWithoutDisplay, EndsAsItShould) {
  if (!Program().launcher.empty()) GTEST_SKIP() << kLaunchedSkip;
  RunWithoutDisplay(GetParam());
}

TEST_P(HostileFilesOnDisplay, EndsAsItShould) { RunOnDisplay(GetParam()); }

std::string CaseName(const ::testing::TestParamInfo<HostileCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Hostile, HostileFilesWithoutDisplay, ::testing::ValuesIn(FilesWithoutDisplay()), CaseName);
INSTANTIATE_TEST_SUITE_P(Hostile, HostileFilesOnDisplay, ::testing::ValuesIn(FilesOnDisplay()), CaseName);

// splashpic swapped between a picture and a FIFO while the program starts: the path may
// be a picture when the program tests that it exists and a FIFO when it opens it. Each
// run ends at once, whichever it met (a picture, a path that is no file at either of
// start-up's tests, or a FIFO refused on its open descriptor): none waits for a writer
// that never comes. The FIFO reaches the open in a few runs out of a hundred.
using HostileSwappedPicture = Hostile;
constexpr int kSwapRuns = 60;

TEST_F(HostileSwappedPicture, AFifoSwappedInAfterTheExistenceTestNeverHangs) {
  if (!Program().launcher.empty()) GTEST_SKIP() << kLaunchedSkip;
  const std::filesystem::path dir = folder_.ProgramDir();
  WriteBytes(dir / "real.bmp", PictureBytes());
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), S_IRUSR | S_IWUSR), 0);
  std::filesystem::create_symlink("real.bmp", dir / kPictureName);
  WriteSettings(kComplete);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    // A new link renamed over the old one: the name always exists, its target flips.
    for (bool fifo = true; !stop; fifo = !fifo) {
      std::error_code ignored;
      std::filesystem::remove(dir / "swap", ignored);
      std::filesystem::create_symlink(fifo ? "fifo" : "real.bmp", dir / "swap", ignored);
      std::filesystem::rename(dir / "swap", dir / kPictureName, ignored);
    }
  });
  std::map<std::string, int> met;
  for (int run = 0; run < kSwapRuns; ++run) {
    RunningProgram program(folder_, Launch{});
    const std::optional<int> status = program.WaitForExit();
    const std::string err = program.Stderr();
    EXPECT_EQ(status, kFailed) << "run " << run << " (no status: it hung): " << err;
    const std::string lowered = Lowered(err);
    const char* outcome = lowered.find("a fifo") != std::string::npos          ? "FIFO refused on open"
                          : lowered.find("bad splashpic") != std::string::npos ? "no file at the first test"
                          : lowered.find("missing image") != std::string::npos ? "no file at the second test"
                          : lowered.find(kNoDisplay) != std::string::npos      ? "picture decoded"
                                                                               : nullptr;
    EXPECT_NE(outcome, nullptr) << "run " << run << " ended otherwise: " << err;
    if (outcome != nullptr) ++met[outcome];
  }
  stop = true;
  swapper.join();
  for (const auto& [outcome, runs] : met) std::cout << "  " << outcome << ": " << runs << " runs\n";
}

// Numbers: each text as splashtime, as holdtime and as style, with what each makes of it. A
// number is optional blanks, a sign, digits with one decimal point, an exponent; it is rounded
// halves to the even one into -32768..32767. splashtime 0 divides by zero, a negative one
// gives an interval the timer refuses, and from 7652 on the interval overflows.
enum class AsHoldtime { Refused, Kept, Missing };

struct NumberRow {
  const char* name;
  std::string text;             // what follows the '=' in the file
  std::optional<int> interval;  // as splashtime: the timer interval, written back as the hold time
  AsHoldtime holdtime;
  bool styleDisplays;  // as style: the display runs to its end; false: refused
};

void PrintTo(const NumberRow& row, std::ostream* out) { *out << row.name; }

constexpr std::optional<int> kRefused = std::nullopt;
constexpr bool kStyleRuns = true;
constexpr bool kStyleRefused = false;
constexpr AsHoldtime kHoldRefused = AsHoldtime::Refused;
constexpr AsHoldtime kHoldKept = AsHoldtime::Kept;

const std::vector<NumberRow> kNumbers = {
    {"Letters", "abc", kRefused, kHoldRefused, kStyleRefused},
    {"Empty", "", kRefused, AsHoldtime::Missing, kStyleRefused},
    {"Exponent", "1e3", 4282, kHoldKept, kStyleRuns},
    // Rounds to 0.
    {"TinyExponent", "1e-9", kRefused, kHoldKept, kStyleRuns},
    {"ExponentBeyondDouble", "1e400", kRefused, kHoldRefused, kStyleRefused},
    {"MinusZero", "-0", kRefused, kHoldKept, kStyleRuns},
    {"PlusSign", "+5", 21, kHoldKept, kStyleRuns},
    // The quotes keep the blanks that the settings file would trim.
    {"QuotedBlanks", "\" 5 \"", 21, kHoldKept, kStyleRuns},
    {"TwoNumbers", "5 5", kRefused, kHoldRefused, kStyleRefused},
    {"CHex", "0x10", kRefused, kHoldRefused, kStyleRefused},
    {"BasicHex", "&H10", kRefused, kHoldRefused, kStyleRefused},
    {"CommaInCLocale", "1,5", kRefused, kHoldRefused, kStyleRefused},
    {"ArabicDigits", "\xD9\xA1\xD9\xA2", kRefused, kHoldRefused, kStyleRefused},
    {"NaN", "NaN", kRefused, kHoldRefused, kStyleRefused},
    {"Infinity", "inf", kRefused, kHoldRefused, kStyleRefused},
    {"TwentyTwoDigits", "9999999999999999999999", kRefused, kHoldRefused, kStyleRefused},
    {"BelowInt16", "-32769", kRefused, kHoldRefused, kStyleRefused},
    {"AboveInt16", "32768", kRefused, kHoldRefused, kStyleRefused},
    {"Int16Max", "32767", kRefused, kHoldKept, kStyleRuns},
    {"Int16Min", "-32768", kRefused, kHoldKept, kStyleRuns},
    {"LongestSplash", "7651", 32764, kHoldKept, kStyleRuns},
    {"IntervalOverflows", "7652", kRefused, kHoldKept, kStyleRuns},
    {"MinusOne", "-1", kRefused, kHoldKept, kStyleRuns},
    {"IntervalUnderflows", "-7652", kRefused, kHoldKept, kStyleRuns},
    // Halves go to the even neighbour: 0.5 to 0, 4.5 to 4, -32768.5 to -32768, 32767.5 to 32768.
    {"HalfToEvenZero", "0.5", kRefused, kHoldKept, kStyleRuns},
    {"HalfToEvenFour", "4.5", 17, kHoldKept, kStyleRuns},
    {"HalfToInt16Min", "-32768.5", kRefused, kHoldKept, kStyleRuns},
    {"HalfPastInt16Max", "32767.5", kRefused, kHoldRefused, kStyleRefused},
};

std::string RowName(const ::testing::TestParamInfo<NumberRow>& param) { return param.param.name; }

// What the report shows of the value: the file's text, or that there is none.
std::vector<std::string> ReportPieces(const std::string& setting, const std::string& text) {
  if (text.empty()) return {setting};
  return {setting, text};
}

class HostileSplashtime : public Hostile, public ::testing::WithParamInterface<NumberRow> {};
class HostileHoldtime : public Hostile, public ::testing::WithParamInterface<NumberRow> {};
class HostileStyle : public Hostile, public ::testing::WithParamInterface<NumberRow> {};

TEST_P(HostileSplashtime, ReadsAsTheRulesSay) {
  if (!Program().launcher.empty()) GTEST_SKIP() << kLaunchedSkip;
  const NumberRow& row = GetParam();
  const std::string settings = "[app]\nsplashpic=pic.bmp\nsplashtime=" + row.text + "\nstyle=0\n";
  HostileCase c{row.name, {Picture(), Ini(settings)}, Ends::Report, "", ReportPieces("splashtime", row.text), {}};
  if (row.interval) {
    c.ends = Ends::NoDisplay;
    c.pieces.clear();
    c.after = settings + "holdtime=" + std::to_string(*row.interval) + "\n";
  }
  RunWithoutDisplay(c);
}

TEST_P(HostileHoldtime, ReadsAsTheRulesSay) {
  if (!Program().launcher.empty()) GTEST_SKIP() << kLaunchedSkip;
  const NumberRow& row = GetParam();
  const std::string settings = "[app]\nsplashpic=pic.bmp\nsplashtime=1\nholdtime=" + row.text + "\nstyle=0\n";
  HostileCase c{row.name, {Picture(), Ini(settings)}, Ends::NoDisplay, "", {}, {}};
  if (row.holdtime == AsHoldtime::Refused) {
    c.ends = Ends::Report;
    c.pieces = ReportPieces("holdtime", row.text);
  } else if (row.holdtime == AsHoldtime::Missing) {
    c.after = "[app]\nsplashpic=pic.bmp\nsplashtime=1\n" + kHoldWritten + "\nstyle=0\n";
  }
  RunWithoutDisplay(c);
}

// The style is read once the window is made, so these run on the display.
TEST_P(HostileStyle, ReadsAsTheRulesSay) {
  const NumberRow& row = GetParam();
  const std::string settings = "[app]\nsplashpic=pic.bmp\nsplashtime=1\nholdtime=0\nstyle=" + row.text + "\n";
  RunOnDisplay({row.name, {Picture(), Ini(settings)}, row.styleDisplays ? Ends::Displays : Ends::Report, "", {}, {}});
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileSplashtime, ::testing::ValuesIn(kNumbers), RowName);
INSTANTIATE_TEST_SUITE_P(Hostile, HostileHoldtime, ::testing::ValuesIn(kNumbers), RowName);
INSTANTIATE_TEST_SUITE_P(Hostile, HostileStyle, ::testing::ValuesIn(kNumbers), RowName);

// A settings file the program cannot write: it goes on as if the hold time had been written,
// and the file keeps every byte.
using HostileUnwritable = Hostile;

// Gives the folder or file its permission bits back at the end, so the case folder can go.
class PermissionsBack {
 public:
  PermissionsBack(std::filesystem::path path, std::filesystem::perms now) : path_(std::move(path)) {
    was_ = std::filesystem::status(path_).permissions();
    std::filesystem::permissions(path_, now);
  }
  ~PermissionsBack() {
    std::error_code ignored;
    std::filesystem::permissions(path_, was_, ignored);
  }
  PermissionsBack(const PermissionsBack&) = delete;
  PermissionsBack& operator=(const PermissionsBack&) = delete;

 private:
  std::filesystem::path path_;
  std::filesystem::perms was_{};
};

using std::filesystem::perms;
constexpr perms kReadOnlyFile = perms::owner_read | perms::group_read | perms::others_read;
constexpr perms kReadOnlyFolder = kReadOnlyFile | perms::owner_exec | perms::group_exec | perms::others_exec;

const HostileCase kUnwritable{"Unwritable", {Picture(), Ini(kWithoutHold)}, Ends::NoDisplay, "", {}, {}};

TEST_F(HostileUnwritable, ReadOnlyFileIsLeftAlone) {
  if (!Program().launcher.empty()) GTEST_SKIP() << kLaunchedSkip;
  WriteFiles(kUnwritable.files);
  const PermissionsBack readOnly(SettingsPath(), kReadOnlyFile);
  RunWrittenWithoutDisplay(kUnwritable);
}

TEST_F(HostileUnwritable, FileInReadOnlyFolderIsLeftAlone) {
  if (!Program().launcher.empty()) GTEST_SKIP() << kLaunchedSkip;
  WriteFiles(kUnwritable.files);
  const PermissionsBack readOnly(folder_.ProgramDir(), kReadOnlyFolder);
  RunWrittenWithoutDisplay(kUnwritable);
}

// A small file system mounted for the case, unmounted at its end.
constexpr const char* kSmallMountOptions = "size=64k";
class SmallMount {
 public:
  explicit SmallMount(std::filesystem::path at) : at_(std::move(at)) {
    std::filesystem::create_directories(at_);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, kSmallMountOptions) == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallMount(const SmallMount&) = delete;
  SmallMount& operator=(const SmallMount&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_;
};

// Writes to a file until the file system has no room left; false if it never ran out.
bool FillUp(const std::filesystem::path& file) {
  constexpr std::size_t kBlock = 4096;
  const std::string block(kBlock, 'x');
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return false;
  bool full = false;
  while (!full) {
    const ssize_t put = ::write(fd, block.data(), block.size());
    if (put < 0) full = errno == ENOSPC;
    if (put < 0 && !full) break;
  }
  ::close(fd);
  return full;
}

TEST_F(HostileUnwritable, FileOnFullDiskIsLeftAlone) {
  if (!Program().launcher.empty()) GTEST_SKIP() << kLaunchedSkip;
  const std::filesystem::path disk = folder_.Root() / "full";
  const SmallMount mount(disk);
  if (!mount.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << mount.Why();
  WritePicture(kPictureName, PatternPicture(kPictureWidth, kPictureHeight));
  // The picture is named by its whole path, since the settings file is not beside the program.
  const std::string settings =
      "[app]\nsplashpic=" + (folder_.ProgramDir() / kPictureName).string() + "\nsplashtime=1\nstyle=0\n";
  const std::filesystem::path file = disk / "cfg.ini";
  WriteBytes(file, settings);
  ASSERT_TRUE(FillUp(disk / "filler")) << "the small file system never filled up";
  const std::set<std::string> names = Names(disk);

  RunningProgram run(folder_, Launch{{file.string()}, {}, std::nullopt});
  const std::optional<int> status = run.WaitForExit();
  const std::string err = run.Stderr();
  SCOPED_TRACE("stderr: " + err);
  EXPECT_EQ(status, kFailed);
  ExpectStandardError({"FullDisk", {}, Ends::NoDisplay, "", {}, {}}, err);
  EXPECT_EQ(ReadBytes(file), settings);
  EXPECT_EQ(Names(disk), names) << "the run left files behind on the full disk";
}

// Runs that need what the shared runner does not give: an environment of the case's own, and
// the program's peak memory, read from /proc while it runs. (wait4's ru_maxrss would not do:
// it counts what the forked child held of the test process before the program replaced it.)
class MeasuredRun {
 public:
  MeasuredRun(const CaseFolder& folder, const std::optional<std::string>& display,
              const std::vector<std::string>& environment)
      : stderr_(folder.OutputDir() / "measured-stderr.txt") {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      const bool ours = text.rfind("DISPLAY=", 0) == 0 || text.rfind("LC_", 0) == 0 || text.rfind("LANG=", 0) == 0 ||
                        text.rfind("LOCPATH=", 0) == 0;
      if (!ours) env.push_back(text);
    }
    if (display) env.push_back("DISPLAY=" + *display);
    env.push_back("LC_ALL=C");
    // A later entry of the same name is the one getenv finds last; keep only the case's own.
    for (const std::string& entry : environment) {
      const std::string name = entry.substr(0, entry.find('=') + 1);
      env.erase(std::remove_if(env.begin(), env.end(), [&name](const std::string& e) { return e.rfind(name, 0) == 0; }),
                env.end());
      env.push_back(entry);
    }
    const std::string program = folder.ProgramPath().string();
    const std::string cwd = folder.ProgramDir().string();
    std::vector<char*> args{const_cast<char*>(program.c_str()), nullptr};
    std::vector<char*> vars;
    for (std::string& entry : env) vars.push_back(entry.data());
    vars.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("cannot fork for the program");
    if (pid_ == 0) {
      // As the shared runner does: a group of its own, and no life beyond the test process.
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      constexpr int kExecFailed = 127;
      const int err = open(stderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, S_IRUSR | S_IWUSR);
      const int none = open("/dev/null", O_RDWR);
      if (err < 0 || none < 0 || chdir(cwd.c_str()) != 0) _exit(kExecFailed);
      dup2(none, STDIN_FILENO);
      dup2(none, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      execve(args[0], args.data(), vars.data());
      _exit(kExecFailed);
    }
    setpgid(pid_, pid_);
  }
  ~MeasuredRun() {
    if (!status_) Kill();
  }
  MeasuredRun(const MeasuredRun&) = delete;
  MeasuredRun& operator=(const MeasuredRun&) = delete;

  bool Exited() {
    if (status_) return true;
    constexpr int kSignalBase = 128;
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : kSignalBase + WTERMSIG(raw);
    return true;
  }
  // Notes the program's peak resident size so far (VmHWM), while it has not ended. Until the
  // exec the child is a copy of the test process, whose size says nothing of the program.
  void SamplePeak() {
    constexpr std::size_t kCommandNameMax = 15;  // the kernel keeps this much of a program's name
    if (status_) return;
    const std::optional<std::string> status = ReadBytes("/proc/" + std::to_string(pid_) + "/status");
    if (!status || status->rfind("Name:\t" + Program().fileName.substr(0, kCommandNameMax) + "\n", 0) != 0) return;
    const std::string label = "\nVmHWM:";
    const std::size_t at = status->find(label);
    if (at == std::string::npos) return;
    peakKilobytes_ = std::max(peakKilobytes_, std::strtol(status->c_str() + at + label.size(), nullptr, 10));
  }
  // The exit status; nullopt when the program outlived the hang bound and was killed.
  std::optional<int> WaitForExit() {
    if (PollUntil([this] { return Exited(); }, kPollStep, ProgramBound())) return status_;
    Kill();
    return std::nullopt;
  }
  void Kill() {
    if (status_) return;
    kill(-pid_, SIGKILL);
    PollUntil([this] { return Exited(); });
  }
  // The largest peak sampled: the program's own, once it has been sampled after start-up.
  long PeakKilobytes() const { return peakKilobytes_; }
  std::string Stderr() const { return ReadBytes(stderr_).value_or(""); }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  long peakKilobytes_ = 0;
  std::filesystem::path stderr_;
};

// A locale whose decimal separator is a comma: de_DE.UTF-8 where it is installed, else made by
// localedef once into a folder that later runs reuse. nullopt, with why, when neither works.
std::optional<std::vector<std::string>> CommaLocale(std::string& why) {
  const std::string name = "de_DE.UTF-8";
  if (locale_t installed = newlocale(LC_NUMERIC_MASK, name.c_str(), static_cast<locale_t>(nullptr))) {
    freelocale(installed);
    return std::vector<std::string>{"LC_ALL=" + name};
  }
  const std::filesystem::path store = std::filesystem::temp_directory_path() / "intro-e2e-locales";
  const std::filesystem::path made = store / name;
  if (!std::filesystem::exists(made / "LC_NUMERIC")) {
    std::filesystem::create_directories(store);
    std::string pattern = (store / "making-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      why = "cannot make a folder for the locale";
      return std::nullopt;
    }
    const std::filesystem::path making = std::filesystem::path(pattern) / name;
    // localedef answers 1 for mere warnings; the compiled locale is what counts.
    const std::string command = "localedef -i de_DE -f UTF-8 '" + making.string() + "' >/dev/null 2>&1";
    [[maybe_unused]] const int ignored = std::system(command.c_str());
    std::error_code raced;  // another case may have made it meanwhile: either copy serves
    if (std::filesystem::exists(making / "LC_NUMERIC")) std::filesystem::rename(making, made, raced);
    std::filesystem::remove_all(pattern, raced);
  }
  if (!std::filesystem::exists(made / "LC_NUMERIC")) {
    why = "de_DE.UTF-8 is not installed and localedef cannot make it (Debian: locales)";
    return std::nullopt;
  }
  return std::vector<std::string>{"LOCPATH=" + store.string(), "LC_ALL=" + name};
}

struct LocaleRow {
  const char* name;
  std::string splashtime;
  int interval;
};

void PrintTo(const LocaleRow& row, std::ostream* out) { *out << row.name; }

// With a comma as the decimal separator: 2,5 reads as 2 (interval 9), 4,5 as 4 (interval 17).
const std::vector<LocaleRow> kCommaRows = {{"TwoAndAHalf", "2,5", 9}, {"FourAndAHalf", "4,5", 17}};

class HostileCommaLocale : public Hostile, public ::testing::WithParamInterface<LocaleRow> {};

TEST_P(HostileCommaLocale, ReadsTheCommaAsTheDecimalSeparator) {
  if (!Program().launcher.empty()) GTEST_SKIP() << kLaunchedSkip;
  std::string why;
  const std::optional<std::vector<std::string>> locale = CommaLocale(why);
  if (!locale) GTEST_SKIP() << why;
  const std::string settings = "[app]\nsplashpic=pic.bmp\nsplashtime=" + GetParam().splashtime + "\nstyle=0\n";
  const HostileCase c{GetParam().name,
                      {Picture(), Ini(settings)},
                      Ends::NoDisplay,
                      "",
                      {},
                      settings + "holdtime=" + std::to_string(GetParam().interval) + "\n"};
  WriteFiles(c.files);
  MeasuredRun run(folder_, std::nullopt, *locale);
  const std::optional<int> status = run.WaitForExit();
  SCOPED_TRACE("stderr: " + run.Stderr());
  EXPECT_EQ(status, kFailed);
  ExpectStandardError(c, run.Stderr());
  ExpectFilesAfter(c);
}

std::string LocaleRowName(const ::testing::TestParamInfo<LocaleRow>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Hostile, HostileCommaLocale, ::testing::ValuesIn(kCommaRows), LocaleRowName);

// What a run on the display did, watched as DriveToEnd watches the shared runner's runs.
struct Watched {
  std::optional<int> status;
  bool splashShown = false;
  std::vector<std::string> boxTitles;
};

Watched WatchToEnd(MeasuredRun& run, XObserver& observer, const std::set<Window>& before) {
  constexpr std::chrono::milliseconds kPressAgainAfter{500};
  Watched watched;
  std::map<Window, std::chrono::steady_clock::time_point> boxes;
  const auto giveUp = std::chrono::steady_clock::now() + ProgramBound();
  while (!run.Exited()) {
    run.SamplePeak();
    const auto now = std::chrono::steady_clock::now();
    if (now >= giveUp) {
      run.Kill();  // hung: it leaves no status
      return watched;
    }
    for (Window w : observer.NewProgramWindows(before)) {
      const bool splash = observer.HasType(w, kSplashType);
      const std::string title = observer.Title(w);
      // A window that went while it was being looked at (the splash closing) told
      // nothing true about itself.
      if (!observer.Viewable(w)) continue;
      if (splash) {
        watched.splashShown = true;
        continue;
      }
      if (!boxes.contains(w)) watched.boxTitles.push_back(title);
      if (!boxes.contains(w) || now - boxes[w] >= kPressAgainAfter) {
        observer.PressReturnOver(w);
        boxes[w] = now;
      }
    }
    std::this_thread::sleep_for(kPollStep);
  }
  watched.status = run.WaitForExit();
  return watched;
}

// A gigabyte of settings file: holes, with a padding section every mebibyte, and the program's
// section at its end. The program reads it as it reads a small one, in a few MB more at most.
using HostileHugeSettings = Hostile;

constexpr off_t kGigabyte = off_t{1} << 30;
constexpr off_t kMebibyte = off_t{1} << 20;
constexpr long kMemoryAllowanceKilobytes = 4096;
const std::string kPadding = "; padding\n[pad]\nkey=value\n";
const std::string kTail = "\n" + kComplete;

bool WriteAt(int fd, const std::string& bytes, off_t at) {
  return ::pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
}

bool MakeGigabyteSettings(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return false;
  bool written = ::ftruncate(fd, kGigabyte) == 0;
  const off_t tailAt = kGigabyte - static_cast<off_t>(kTail.size());
  for (off_t at = kMebibyte; written && at + static_cast<off_t>(kPadding.size()) < tailAt; at += kMebibyte)
    written = WriteAt(fd, kPadding, at);
  written = written && WriteAt(fd, kTail, tailAt);
  return ::close(fd) == 0 && written;
}

std::string TailOf(const std::filesystem::path& path, std::size_t count) {
  std::string bytes(count, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t got = ::pread(fd, bytes.data(), count, kGigabyte - static_cast<off_t>(count));
  ::close(fd);
  return got == static_cast<ssize_t>(count) ? bytes : std::string();
}

TEST_F(HostileHugeSettings, GigabyteFileDisplaysInSmallMemory) {
  if (!Program().launcher.empty()) GTEST_SKIP() << "a launched program's memory is its launcher's";
  WritePicture(kPictureName, PatternPicture(kPictureWidth, kPictureHeight));
  XObserver observer(SharedServer().Display());
  const auto runOnce = [&] {
    const std::set<Window> before = observer.AllWindows();
    MeasuredRun run(folder_, SharedServer().Display(), {});
    const Watched watched = WatchToEnd(run, observer, before);
    EXPECT_EQ(watched.status, kRanToEnd);
    EXPECT_TRUE(watched.splashShown);
    EXPECT_TRUE(watched.boxTitles.empty()) << "first box: " << watched.boxTitles.front();
    return run.PeakKilobytes();
  };

  WriteSettings(kComplete);
  const long small = runOnce();
  ASSERT_TRUE(MakeGigabyteSettings(SettingsPath()));
  struct stat was {};
  ASSERT_EQ(::stat(SettingsPath().c_str(), &was), 0);
  const long huge = runOnce();
  ASSERT_GT(small, 0) << "the program's memory was never sampled";
  ASSERT_GT(huge, 0) << "the program's memory was never sampled";
  std::cout << "peak memory: " << small << " KB with a small settings file, " << huge << " KB with 1 GB\n";
  EXPECT_LE(huge, small + kMemoryAllowanceKilobytes);

  // The file is too large to compare whole: it is the same file, not rewritten, its size and
  // its end as they were.
  struct stat now {};
  ASSERT_EQ(::stat(SettingsPath().c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, was.st_ino);
  EXPECT_EQ(now.st_size, was.st_size);
  EXPECT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
  EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
  EXPECT_EQ(TailOf(SettingsPath(), kTail.size()), kTail);
}

}  // namespace
}  // namespace e2e
