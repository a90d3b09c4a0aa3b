# What the Linux program's Wayland backend builds on: libwayland-client, the
# wayland-scanner that turns protocol files into C, and the protocol files Debian's
# wayland-protocols ships. Found once, so a missing one stops configure naming the
# Debian package to install. intro_wayland_protocol(<target> <xml>) adds a protocol's
# client header and code to a target; the code is C, as the scanner writes it.
enable_language(C)
find_package(PkgConfig)
set(intro_missing_wayland)
if(NOT PKG_CONFIG_FOUND)
  list(APPEND intro_missing_wayland pkgconf)
else()
  pkg_check_modules(INTRO_WAYLAND_CLIENT QUIET wayland-client)
  pkg_check_modules(INTRO_WAYLAND_SCANNER QUIET wayland-scanner)
  pkg_check_modules(INTRO_WAYLAND_PROTOCOLS QUIET wayland-protocols)
  if(NOT INTRO_WAYLAND_CLIENT_FOUND OR NOT INTRO_WAYLAND_SCANNER_FOUND)
    list(APPEND intro_missing_wayland libwayland-dev)
  endif()
  if(NOT INTRO_WAYLAND_PROTOCOLS_FOUND)
    list(APPEND intro_missing_wayland wayland-protocols)
  endif()
endif()
if(INTRO_WAYLAND_SCANNER_FOUND)
  pkg_get_variable(intro_wayland_scanner_path wayland-scanner wayland_scanner)
  find_program(INTRO_WAYLAND_SCANNER NAMES wayland-scanner HINTS ${intro_wayland_scanner_path})
  if(NOT INTRO_WAYLAND_SCANNER)
    list(APPEND intro_missing_wayland libwayland-bin)
  endif()
endif()
if(intro_missing_wayland)
  list(REMOVE_DUPLICATES intro_missing_wayland)
  list(JOIN intro_missing_wayland " " intro_missing_wayland)
  message(FATAL_ERROR "The Linux program's Wayland backend needs packages that are missing: apt-get install ${intro_missing_wayland}")
endif()
pkg_get_variable(INTRO_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
# The core protocol's description (wayland.xml), which libwayland-dev ships beside the scanner.
pkg_get_variable(INTRO_WAYLAND_CORE_DIR wayland-scanner pkgdatadir)

# With CODE_ONLY, only the code: the core protocol's header comes with libwayland-dev.
function(intro_wayland_protocol target xml)
  cmake_parse_arguments(PARSE_ARGV 2 arg "CODE_ONLY" "" "")
  get_filename_component(name ${xml} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/protocols)
  set(header ${dir}/${name}-client-protocol.h)
  set(code ${dir}/${name}-protocol.c)
  if(NOT arg_CODE_ONLY)
    add_custom_command(OUTPUT ${header} COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${INTRO_WAYLAND_SCANNER} client-header ${xml} ${header} DEPENDS ${xml} VERBATIM)
    target_sources(${target} PRIVATE ${header})
  endif()
  add_custom_command(OUTPUT ${code} COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${INTRO_WAYLAND_SCANNER} private-code ${xml} ${code} DEPENDS ${xml} VERBATIM)
  target_sources(${target} PRIVATE ${code})
  target_include_directories(${target} SYSTEM PRIVATE ${dir})
endfunction()
