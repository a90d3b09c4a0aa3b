# The message box on Wayland (message_box.cpp and its box_*, text_library files),
# included by this folder's CMakeLists.txt once intro_backend_wayland, libwayland-client
# and the xdg-shell client header (xdg-shell-client-protocol.h) are there.

# The box's layout without Wayland or a text library: the unit tests link it too.
add_library(intro_wayland_box_logic STATIC ${CMAKE_CURRENT_LIST_DIR}/box_layout.cpp)
target_link_libraries(intro_wayland_box_logic PUBLIC intro_pixels PRIVATE intro_warnings)

target_sources(intro_backend_wayland PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/box_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/box_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/box_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/box_wait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_box.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_library.cpp
)
# Pango and Cairo (text_library.h) and libxkbcommon (box_keys.h) are loaded when a box
# is shown, never linked: their headers only, for the functions' types.
find_package(PkgConfig REQUIRED)
pkg_check_modules(INTRO_PANGOCAIRO REQUIRED pangocairo)
pkg_check_modules(INTRO_XKBCOMMON REQUIRED xkbcommon)
target_include_directories(intro_backend_wayland SYSTEM PRIVATE ${INTRO_PANGOCAIRO_INCLUDE_DIRS}
  ${INTRO_XKBCOMMON_INCLUDE_DIRS})
target_link_libraries(intro_backend_wayland PRIVATE intro_wayland_box_logic ${CMAKE_DL_LIBS})
