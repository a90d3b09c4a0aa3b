// The program's folder and name from its path, and the command-line text.
#include <gtest/gtest.h>

#include <vector>

#include "posix/app_facts.h"
#include "posix/files.h"

namespace intro::posix {
namespace {

TEST(X11AppFacts, FolderAndNameComeFromTheProgramsPath) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  };
  const Case cases[] = {
      {"/opt/intro/intro", "/opt/intro", "intro"},
      {"/opt/intro/intro.bin", "/opt/intro", "intro"},
      {"/opt/my.apps/splash.v2.run", "/opt/my.apps", "splash.v2"},  // only the last extension goes
      {"/opt/my.apps/splash", "/opt/my.apps", "splash"},            // a dot in the folder is not one
      {"/opt/.intro", "/opt", ".intro"},                            // a leading dot starts no extension
      {"/opt/intro.", "/opt", "intro"},
      {"/intro", "/", "intro"},
      {"intro", ".", "intro"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(ExeNameOf(c.path), c.name) << c.path;
  }
}

TEST(X11AppFacts, CommandIsTheArgumentsJoinedWithBlanks) {
  struct Case {
    std::vector<const char*> argv;
    const char* command;
  };
  const Case cases[] = {
      {{"intro"}, ""},
      {{"intro", "cfg.ini"}, "cfg.ini"},
      {{"intro", "my", "cfg.ini"}, "my cfg.ini"},
      {{"intro", "/tmp/a b/cfg.ini"}, "/tmp/a b/cfg.ini"},  // one argument with a blank stays as it is
      {{"intro", "\"quoted\""}, "\"quoted\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandText(static_cast<int>(c.argv.size()), c.argv.data()), c.command) << c.command;
  }
  EXPECT_EQ(CommandText(0, nullptr), "");
}

}  // namespace
}  // namespace intro::posix
