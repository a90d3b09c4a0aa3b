// The keys that dismiss the Wayland message box: read through the keyboard's keymap
// where there is one (a virtual keyboard's own map puts any key at any code), as
// evdev codes where there is none or it cannot be read.
#include "backends/wayland/box_keys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <string>

namespace intro::wayland {
namespace {

// A keymap as a virtual keyboard brings one: its codes given out in the order it
// needs its keys, so the first (a letter here) sits at evdev's Escape and Return at
// evdev's 1 key. A keymap's codes are evdev's plus 8.
const char* const kVirtualKeyboardMap = R"(xkb_keymap {
  xkb_keycodes "virtual" { minimum = 8; maximum = 255; <K1> = 9; <K2> = 10; <K3> = 36; <K4> = 65; };
  xkb_types "virtual" { };
  xkb_compatibility "virtual" { };
  xkb_symbols "virtual" {
    key <K1> { [ a ] };
    key <K2> { [ Return ] };
    key <K3> { [ b ] };
    key <K4> { [ Escape ] };
  };
};
)";

// A file holding text and its ending NUL, as the compositor passes a keymap.
int KeymapFile(const std::string& text) {
  const int fd = memfd_create("keymap", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, text.c_str(), text.size() + 1), static_cast<ssize_t>(text.size() + 1));
  return fd;
}

bool Closed(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

struct KeyCase {
  std::uint32_t code;
  bool dismisses;
};

TEST(WaylandBoxKeys, WithoutAKeymapTheCodesAreEvdevs) {
  const KeyCase cases[] = {{KEY_ENTER, true}, {KEY_KPENTER, true}, {KEY_ESC, true}, {KEY_SPACE, true},
                           {KEY_A, false},    {KEY_TAB, false},    {KEY_F1, false}, {KEY_LEFTSHIFT, false}};
  BoxKeys keys;
  for (const KeyCase& c : cases) EXPECT_EQ(keys.Dismisses(c.code), c.dismisses) << c.code;
}

TEST(WaylandBoxKeys, AKeyboardsOwnMapSaysWhichKeyIsWhich) {
  // The codes as the virtual keyboard's map has them, evdev's meaning beside each.
  const KeyCase cases[] = {
      {1, false},   // 'a', at evdev's Escape
      {2, true},    // Return, at evdev's 1
      {28, false},  // 'b', at evdev's Enter
      {57, true},   // Escape, at evdev's Space
      {96, false},  // nothing, at evdev's keypad Enter
  };
  BoxKeys keys;
  const int fd = KeymapFile(kVirtualKeyboardMap);
  keys.TakeKeymap(WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                  static_cast<std::uint32_t>(std::string(kVirtualKeyboardMap).size() + 1));
  EXPECT_TRUE(Closed(fd));
  for (const KeyCase& c : cases) EXPECT_EQ(keys.Dismisses(c.code), c.dismisses) << c.code;
  keys.TakeModifiers(0, 0, 0, 0);  // no modifier changes which key is which
  for (const KeyCase& c : cases) EXPECT_EQ(keys.Dismisses(c.code), c.dismisses) << c.code;
}

TEST(WaylandBoxKeys, AKeymapThatCannotBeReadLeavesTheEvdevCodes) {
  struct Case {
    const char* name;
    std::uint32_t format;
    std::string text;
  };
  const Case cases[] = {
      {"no keymap", WL_KEYBOARD_KEYMAP_FORMAT_NO_KEYMAP, ""},
      {"not a keymap", WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, "this is not a keymap"},
      {"an empty file", WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxKeys keys;
    // Another keyboard's readable map first: the unreadable one replaces it.
    const int first = KeymapFile(kVirtualKeyboardMap);
    keys.TakeKeymap(WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, first,
                    static_cast<std::uint32_t>(std::string(kVirtualKeyboardMap).size() + 1));
    const int fd = KeymapFile(c.text);
    keys.TakeKeymap(c.format, fd, static_cast<std::uint32_t>(c.text.size() + 1));
    EXPECT_TRUE(Closed(fd));
    EXPECT_TRUE(keys.Dismisses(KEY_ESC));
    EXPECT_TRUE(keys.Dismisses(KEY_ENTER));
    EXPECT_FALSE(keys.Dismisses(2));
  }
}

}  // namespace
}  // namespace intro::wayland
