# The message box on Wayland (message_box.cpp and its box_*, text_library files),
# included by this folder's CMakeLists.txt once intro_backend_wayland, libwayland-client
# and the xdg-shell client header (xdg-shell-client-protocol.h) are there.

# The box's layout without Wayland or a text library: the unit tests link it too.
add_library(intro_wayland_box_logic STATIC ${CMAKE_CURRENT_LIST_DIR}/box_layout.cpp)
target_link_libraries(intro_wayland_box_logic PUBLIC intro_pixels PRIVATE intro_warnings)

# xdg-decoration from Debian's wayland-protocols: the box asks for the compositor's
# title bar, which shows its title. INTRO_WAYLAND_PROTOCOLS_DIR and INTRO_WAYLAND_SCANNER
# are the folder's.
set(intro_decoration_xml ${INTRO_WAYLAND_PROTOCOLS_DIR}/unstable/xdg-decoration/xdg-decoration-unstable-v1.xml)
set(intro_box_protocols_dir ${CMAKE_CURRENT_BINARY_DIR}/box_protocols)
add_custom_command(
  OUTPUT ${intro_box_protocols_dir}/xdg-decoration-unstable-v1-client-protocol.h
    ${intro_box_protocols_dir}/xdg-decoration-unstable-v1-protocol.c
  COMMAND ${CMAKE_COMMAND} -E make_directory ${intro_box_protocols_dir}
  COMMAND ${INTRO_WAYLAND_SCANNER} client-header ${intro_decoration_xml}
    ${intro_box_protocols_dir}/xdg-decoration-unstable-v1-client-protocol.h
  COMMAND ${INTRO_WAYLAND_SCANNER} private-code ${intro_decoration_xml}
    ${intro_box_protocols_dir}/xdg-decoration-unstable-v1-protocol.c
  DEPENDS ${intro_decoration_xml})
target_include_directories(intro_backend_wayland PRIVATE ${intro_box_protocols_dir})

target_sources(intro_backend_wayland PRIVATE
  ${intro_box_protocols_dir}/xdg-decoration-unstable-v1-protocol.c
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
