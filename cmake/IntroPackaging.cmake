# What `cmake --install` puts where on Linux (the program, its manual page, the samples, the
# copyright file and the changelog) and the .deb CPack makes of it (`cpack -G DEB` in the
# build folder). The Windows program is packed as a zip instead (the package_win32 target).
# Tests and benchmarks are never installed.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)

install(TARGETS intro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page and the sample settings name where the samples are installed, which is
# only known at install time (`cmake --install --prefix`, CPack's /usr), so they are made
# then, with the copyright file and the changelog.
set(INTRO_SAMPLE_DIR ${CMAKE_INSTALL_DATADIR}/intro)
install(FILES ${PROJECT_SOURCE_DIR}/examples/splash.png ${PROJECT_SOURCE_DIR}/examples/rounded.png
  ${PROJECT_SOURCE_DIR}/examples/rounded@2x.png DESTINATION ${INTRO_SAMPLE_DIR})
# The address that answers for the package, in its control data, copyright file and changelog.
# example.org is reserved for examples: whoever publishes the package sets their own.
set(INTRO_PACKAGE_CONTACT "the intro developers <intro@example.org>" CACHE STRING
  "Maintainer of the .deb: a name and a mail address")
# Why the program carries a linked-in library (packaging/lintian-overrides), for lintian.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME intro)
install(CODE "
  set(intro_version \"${PROJECT_VERSION}\")
  set(intro_contact \"${INTRO_PACKAGE_CONTACT}\")
  set(intro_sample_dir \"${INTRO_SAMPLE_DIR}\")
  set(intro_man_dir \"${CMAKE_INSTALL_MANDIR}/man1\")
  set(intro_doc_dir \"${CMAKE_INSTALL_DATADIR}/doc/intro\")
  set(intro_source_dir \"${PROJECT_SOURCE_DIR}\")
  set(intro_staging_dir \"${CMAKE_CURRENT_BINARY_DIR}/install-staging\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/IntroInstallConfigured.cmake\")
")

# The .deb: dpkg-shlibdeps computes what the program needs (libc6, libx11-6, ...).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME intro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${INTRO_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# DESTDIR staging, so CMAKE_INSTALL_PREFIX is /usr while CPack installs and the installed
# sample names /usr/share/intro/splash.png, not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # intro_<version>_<arch>.deb, as apt expects
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Libraries the program loads on their first need (dlopen), which dpkg-shlibdeps
# cannot see; it adds what the program links to these: the X extensions, and
# libwayland-client, loaded when the program first connects to a Wayland compositor.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libxext6, libxfixes3, libxrender1, libwayland-client0")
# On X11 the message boxes draw their text in the server's Unicode "fixed" font; without
# it they fall back to its Latin-1 form and show other letters as "?". On Wayland a box is
# drawn with Pango and Cairo, its keys read through libxkbcommon and its pointer from
# libwayland-cursor, each loaded when a box is shown: without Pango and Cairo the box's
# text goes to standard error, without the others keys are read as evdev codes and the
# pointer keeps the compositor's image.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xfonts-base, libpangocairo-1.0-0, libxkbcommon0, libwayland-cursor0")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary is the first line; CPack indents these lines as dpkg wants them.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "intro reads a settings file and shows the picture it names (BMP, PNG,
JPEG or GIF) in a borderless window above all others, centred on the screen,
fading in and out, with magenta see-through or plainly, and closes by itself
after a time the settings give. A picture's transparency shows what is under
it; on a scaled desktop the picture is scaled with it. See intro(1x); samples
are in /usr/share/intro.")
# The installed program carries no symbols.
set(CPACK_STRIP_FILES ON)
include(CPack)
