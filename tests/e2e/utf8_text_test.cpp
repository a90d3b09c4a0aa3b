// Names with letters beyond ASCII read right: a settings path under /josé/Begrüßung/
// shows in the message box in those very letters (its pixels equal the line drawn
// with the box's font from the expected characters), and goes to standard error as
// the UTF-8 bytes it is, whatever the locale (the cases run the program in the C one).

// GoogleTest, through e2e_case.h, comes before Xlib's own headers: Xlib defines None
// as a macro, which GoogleTest uses as a name.
// clang-format off
#include "e2e_case.h"
#include "polling.h"
// clang-format on

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {
namespace {

// The box's font, its look and its layout: the prompt's first line starts kPadding
// from the box's left and top edges, the next one a line's height below it.
const char* const kUnicodeFont = "-misc-fixed-medium-r-semicondensed--13-*-*-*-*-*-iso10646-1";
constexpr std::uint32_t kFace = 0xF0F0F0;
constexpr std::uint32_t kInk = 0x000000;
constexpr int kPadding = 16;
constexpr int kFailed = 1;
// The folders of the missing settings file, as the user named them (UTF-8), and as
// the characters they are.
const char* const kFolders = "jos\xC3\xA9/Begr\xC3\xBC\xC3\x9Fung";
const char16_t* const kFolderCharacters = u"jos\u00E9/Begr\u00FC\u00DFung";
const char* const kFileName = "intro.ini";

// What the box must show: text drawn with font in its ink on its face colour, in a
// picture width pixels wide and one line high.
std::vector<std::uint32_t> DrawnLine(::Display* d, XFontStruct* font, const std::u16string& text, int width) {
  const int height = font->ascent + font->descent;
  const Window root = DefaultRootWindow(d);
  const Pixmap pixmap = XCreatePixmap(d, root, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                      static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))));
  XGCValues values{};
  values.font = font->fid;
  values.foreground = kFace;
  GC gc = XCreateGC(d, pixmap, GCFont | GCForeground, &values);
  XFillRectangle(d, pixmap, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSetForeground(d, gc, kInk);
  std::vector<XChar2b> glyphs;
  for (const char16_t c : text) glyphs.push_back({static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c)});
  XDrawString16(d, pixmap, gc, 0, font->ascent, glyphs.data(), static_cast<int>(glyphs.size()));
  XImage* image =
      XGetImage(d, pixmap, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  std::vector<std::uint32_t> pixels;
  for (int y = 0; image != nullptr && y < height; ++y)
    for (int x = 0; x < width; ++x) pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
  if (image != nullptr) XDestroyImage(image);
  XFreeGC(d, gc);
  XFreePixmap(d, pixmap);
  return pixels;
}

class Utf8Names : public E2eCase {
 protected:
  std::filesystem::path MissingSettings() const { return folder_.Root() / kFolders / kFileName; }
  std::u16string MissingSettingsCharacters() const {
    const std::string root = folder_.Root().string();  // ASCII: the temporary folder's own name
    return std::u16string(root.begin(), root.end()) + u"/" + kFolderCharacters + u"/" +
           std::u16string(kFileName, kFileName + std::char_traits<char>::length(kFileName));
  }
};

TEST_F(Utf8Names, TheMessageBoxDrawsTheLettersOfThePath) {
  if (Program().windows) GTEST_SKIP() << "the X11 program's own box; Windows draws its boxes itself";
  XvfbServer server(kScreen);
  XObserver observer(server.Display());
  ::Display* d = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(d, nullptr);
  XFontStruct* font = XLoadQueryFont(d, kUnicodeFont);
  if (font == nullptr) {
    XCloseDisplay(d);
    GTEST_SKIP() << "the server has no Unicode \"fixed\" (Debian's xfonts-base)";
  }

  const std::unique_ptr<RunningProgram> run =
      Start(observer, server.Display(), Launch{{MissingSettings().string()}, {}, server.Display()});
  const std::optional<Window> box = WaitForFirstWindow(*run, observer, before_);
  ASSERT_TRUE(box) << Describe(DriveToEnd(*run, observer, before_));
  const std::optional<Rect> place = observer.Geometry(*box);
  ASSERT_TRUE(place);

  // The path is the prompt's second line. Compared beyond its end too: a letter drawn as
  // two (its bytes as Latin-1) would run on past it.
  const int lineHeight = font->ascent + font->descent;
  const int charWidth = XTextWidth(font, "x", 1);
  constexpr int kBeyond = 8;  // characters compared after the line's end
  const int length = static_cast<int>(MissingSettingsCharacters().size());
  const int width = std::min(place->width - kPadding, charWidth * (length + kBeyond));
  const std::vector<std::uint32_t> due = DrawnLine(d, font, MissingSettingsCharacters(), width);
  std::string difference = "never looked at";
  PollUntil(
      [&] {
        if (!observer.Viewable(*box)) return true;
        const std::vector<std::uint32_t> own = observer.OwnPixels(*box, place->width, place->height);
        if (own.empty()) return true;
        difference.clear();
        for (int y = 0; y < lineHeight && difference.empty(); ++y) {
          for (int x = 0; x < width; ++x) {
            const std::uint32_t seen =
                own[static_cast<std::size_t>((kPadding + lineHeight + y) * place->width + kPadding + x)];
            const std::uint32_t expected = due[static_cast<std::size_t>(y * width + x)];
            if (seen != expected) {
              difference = "the line differs at " + std::to_string(x) + "," + std::to_string(y);
              break;
            }
          }
        }
        return difference.empty();
      },
      kPollStep, ProgramBound());
  EXPECT_EQ(difference, "");
  XFreeFont(d, font);
  XCloseDisplay(d);

  const RunOutcome outcome = DriveToEnd(*run, observer, before_);
  EXPECT_EQ(outcome.status, kFailed) << Describe(outcome);
  EXPECT_EQ(outcome.boxTitles, std::vector<std::string>{"Bad Ini"}) << Describe(outcome);
}

TEST_F(Utf8Names, StandardErrorHasThePathsBytesAsTheyAre) {
  if (!Program().launcher.empty()) GTEST_SKIP() << "a launcher has a display of its own";
  // No display: the box's title and prompt go to standard error.
  RunningProgram run(folder_, Launch{{MissingSettings().string()}, {}, std::nullopt});
  EXPECT_EQ(run.WaitForExit(), kFailed);
  const std::string path = MissingSettings().string();
  EXPECT_EQ(WithoutCarriageReturns(run.Stderr()),
            "intro: looked for the settings file at " + path + "\nBad Ini: Bad Ini path specified: \n" + path + "\n");
}

}  // namespace
}  // namespace e2e
