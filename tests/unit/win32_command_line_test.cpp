// The Windows program's application facts: the text after the program's own name
// on its command line, and its folder and name from its module path.
#include <gtest/gtest.h>

#include "backends/win32/app_facts.h"

namespace intro::win32 {
namespace {

struct CommandCase {
  const char* line;
  const char* text;
};

TEST(Win32CommandText, IsWhatFollowsTheProgramsName) {
  const CommandCase cases[] = {
      // No text, or only blanks after the name.
      {"intro.exe", ""},
      {"C:\\Apps\\intro.exe   ", ""},
      {"\"C:\\My Apps\\intro.exe\"", ""},
      {"\"C:\\My Apps\\intro.exe\" \t ", ""},
      {"", ""},
      // An unquoted name ends at the first blank, a space or a tab.
      {"intro.exe cfg.ini", "cfg.ini"},
      {"intro.exe\tcfg.ini", "cfg.ini"},
      {"C:\\Apps\\intro.exe    conf\\cfg.ini", "conf\\cfg.ini"},
      // A quoted name ends at its closing quote, blanks inside it and all.
      {"\"C:\\My Apps\\intro.exe\" cfg.ini", "cfg.ini"},
      {"\"C:\\My Apps\\intro.exe\"cfg.ini", "cfg.ini"},
      // A name that only has a quote inside is not quoted: it ends at the blank.
      {"C:\\a\"b\\intro.exe cfg.ini", "cfg.ini"},
      // A quote that never closes takes the whole line as the name.
      {"\"C:\\My Apps\\intro.exe cfg.ini", ""},
      // The text itself is kept as it is: quotes, inner and trailing blanks, case.
      {"intro.exe \"C:\\My Settings\\cfg.ini\"", "\"C:\\My Settings\\cfg.ini\""},
      {"intro.exe a b  c ", "a b  c "},
      {"intro.exe \"unclosed", "\"unclosed"},
      {"intro.exe CFG.INI", "CFG.INI"},
      {"intro.exe /s cfg.ini", "/s cfg.ini"},
  };
  for (const CommandCase& c : cases) {
    EXPECT_EQ(CommandText(c.line), c.text) << "command line: [" << c.line << "]";
  }
}

struct ModuleCase {
  const char* path;
  const char* folder;
  const char* name;
};

TEST(Win32ModulePath, GivesTheFolderWithoutSeparatorAndTheNameWithoutExtension) {
  const ModuleCase cases[] = {
      {"C:\\Apps\\intro.exe", "C:\\Apps", "intro"},
      {"C:\\My Apps\\Splash\\intro.exe", "C:\\My Apps\\Splash", "intro"},
      // Only the last extension goes; a name with dots keeps the others.
      {"C:\\Apps\\intro.v2.exe", "C:\\Apps", "intro.v2"},
      {"C:\\Apps\\INTRO.EXE", "C:\\Apps", "INTRO"},
      {"C:\\Apps\\intro", "C:\\Apps", "intro"},
      // A folder with a dot does not cut the name.
      {"C:\\v1.5\\intro", "C:\\v1.5", "intro"},
      // In the root of a drive the folder is the drive, so a join gives C:\name.
      {"C:\\intro.exe", "C:", "intro"},
      {"\\\\server\\share\\intro.exe", "\\\\server\\share", "intro"},
      // '/' is not Windows' separator in a module path.
      {"C:\\Apps/x\\intro.exe", "C:\\Apps/x", "intro"},
      {"intro.exe", "", "intro"},
  };
  for (const ModuleCase& c : cases) {
    const ModuleName module = SplitModulePath(c.path);
    EXPECT_EQ(module.folder, c.folder) << c.path;
    EXPECT_EQ(module.name, c.name) << c.path;
  }
}

}  // namespace
}  // namespace intro::win32
