# The message box on Wayland (message_box.cpp and its box_*, text_library files),
# included by this folder's CMakeLists.txt once intro_backend_wayland is defined. It
# needs from the folder only the xdg-shell protocol's code (xdg_wm_base_interface and
# the rest) compiled into intro_backend_wayland; everything else it finds itself.

# The box's layout without Wayland or a text library: the unit tests link it too.
add_library(intro_wayland_box_logic STATIC ${CMAKE_CURRENT_LIST_DIR}/box_layout.cpp)
target_link_libraries(intro_wayland_box_logic PUBLIC intro_pixels PRIVATE intro_warnings)

enable_language(C)  # wayland-scanner's protocol code
find_package(PkgConfig REQUIRED)
pkg_get_variable(intro_box_protocols_data wayland-protocols pkgdatadir)
if(NOT intro_box_protocols_data)
  message(FATAL_ERROR "The Wayland message box needs Debian's wayland-protocols")
endif()
find_program(INTRO_BOX_WAYLAND_SCANNER wayland-scanner REQUIRED)

# From Debian's wayland-protocols: xdg-shell's client header (its code is the
# folder's), and xdg-decoration, with which the box asks for the compositor's title
# bar, where its title shows.
set(intro_box_protocols_dir ${CMAKE_CURRENT_BINARY_DIR}/box_protocols)
set(intro_box_shell_xml ${intro_box_protocols_data}/stable/xdg-shell/xdg-shell.xml)
set(intro_box_decoration_xml ${intro_box_protocols_data}/unstable/xdg-decoration/xdg-decoration-unstable-v1.xml)
add_custom_command(
  OUTPUT ${intro_box_protocols_dir}/xdg-shell-client-protocol.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${intro_box_protocols_dir}
  COMMAND ${INTRO_BOX_WAYLAND_SCANNER} client-header ${intro_box_shell_xml}
    ${intro_box_protocols_dir}/xdg-shell-client-protocol.h
  DEPENDS ${intro_box_shell_xml})
add_custom_command(
  OUTPUT ${intro_box_protocols_dir}/xdg-decoration-unstable-v1-client-protocol.h
    ${intro_box_protocols_dir}/xdg-decoration-unstable-v1-protocol.c
  COMMAND ${CMAKE_COMMAND} -E make_directory ${intro_box_protocols_dir}
  COMMAND ${INTRO_BOX_WAYLAND_SCANNER} client-header ${intro_box_decoration_xml}
    ${intro_box_protocols_dir}/xdg-decoration-unstable-v1-client-protocol.h
  COMMAND ${INTRO_BOX_WAYLAND_SCANNER} private-code ${intro_box_decoration_xml}
    ${intro_box_protocols_dir}/xdg-decoration-unstable-v1-protocol.c
  DEPENDS ${intro_box_decoration_xml})
target_include_directories(intro_backend_wayland BEFORE PRIVATE ${intro_box_protocols_dir})

target_sources(intro_backend_wayland PRIVATE
  ${intro_box_protocols_dir}/xdg-shell-client-protocol.h
  ${intro_box_protocols_dir}/xdg-decoration-unstable-v1-client-protocol.h
  ${intro_box_protocols_dir}/xdg-decoration-unstable-v1-protocol.c
  ${CMAKE_CURRENT_LIST_DIR}/box_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/box_cursor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/box_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/box_seat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/box_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/box_wait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_box.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_library.cpp
)
# Pango and Cairo (text_library.h), libxkbcommon (box_keys.h) and libwayland-cursor
# (box_cursor.h) are loaded when a box is shown, never linked: their headers only, for
# the functions' types.
pkg_check_modules(INTRO_PANGOCAIRO REQUIRED pangocairo)
pkg_check_modules(INTRO_XKBCOMMON REQUIRED xkbcommon)
target_include_directories(intro_backend_wayland SYSTEM PRIVATE ${INTRO_PANGOCAIRO_INCLUDE_DIRS}
  ${INTRO_XKBCOMMON_INCLUDE_DIRS})
# libwayland-client itself is loaded when the program connects (client_library.cpp).
target_link_libraries(intro_backend_wayland PRIVATE intro_wayland_box_logic ${CMAKE_DL_LIBS})
