# What `cmake --install` puts where on Linux (the program, its manual page and the sample
# splash) and the .deb CPack makes of it (`cpack -G DEB` in the build folder). The Windows
# program is packed as a zip instead (the package_win32 target). Tests and benchmarks are
# never installed.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)

install(TARGETS intro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page and the sample settings name where the sample is installed, which is only
# known at install time (`cmake --install --prefix`, CPack's /usr), so they are made then.
set(INTRO_SAMPLE_DIR ${CMAKE_INSTALL_DATADIR}/intro)
install(FILES ${PROJECT_SOURCE_DIR}/examples/splash.png DESTINATION ${INTRO_SAMPLE_DIR})
install(CODE "
  set(intro_version \"${PROJECT_VERSION}\")
  set(intro_sample_dir \"${INTRO_SAMPLE_DIR}\")
  set(intro_man_dir \"${CMAKE_INSTALL_MANDIR}/man1\")
  set(intro_source_dir \"${PROJECT_SOURCE_DIR}\")
  set(intro_staging_dir \"${CMAKE_CURRENT_BINARY_DIR}/install-staging\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/IntroInstallConfigured.cmake\")
")

# The .deb: dpkg-shlibdeps computes what the program needs (libc6, libx11-6, ...).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME intro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "the intro developers <intro@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# DESTDIR staging, so CMAKE_INSTALL_PREFIX is /usr while CPack installs and the installed
# sample names /usr/share/intro/splash.png, not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # intro_<version>_<arch>.deb, as apt expects
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary is the first line; CPack indents these lines as dpkg wants them.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "intro reads a settings file and shows the picture it names (BMP, PNG,
JPEG or GIF) in a borderless window above all others, centred on the screen,
fading in and out or with magenta see-through, and closes by itself after a
time the settings give. See intro(1); a sample is in /usr/share/intro.")
# The installed program carries no symbols.
set(CPACK_STRIP_FILES ON)
include(CPack)
