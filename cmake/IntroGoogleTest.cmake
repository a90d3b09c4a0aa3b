# GoogleTest for the unit and end-to-end tests: GTest::gtest and GTest::gtest_main.
# On Linux the installed library (Debian: libgtest-dev). For the Windows program no
# GoogleTest is installed for the mingw target, so its sources (Debian: googletest) are
# built with the same compiler, and the tests test what ships.
if(WIN32)
  # Where the sources are: <prefix>/src/googletest on the build machine, for each of the
  # usual prefixes; -DINTRO_GOOGLETEST_SOURCE_DIR=... names another place.
  set(intro_source_prefixes)
  foreach(prefix IN LISTS CMAKE_SYSTEM_PREFIX_PATH)
    list(APPEND intro_source_prefixes ${prefix}/src)
  endforeach()
  find_path(INTRO_GOOGLETEST_SOURCE_DIR
    NAMES googletest/include/gtest/gtest.h
    PATHS ${intro_source_prefixes}
    PATH_SUFFIXES googletest
    NO_DEFAULT_PATH CMAKE_FIND_ROOT_PATH_BOTH)
  if(NOT INTRO_GOOGLETEST_SOURCE_DIR OR NOT EXISTS ${INTRO_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "The Windows tests build GoogleTest from its sources, which come with Debian's "
      "googletest package (apt-get install googletest), or set INTRO_GOOGLETEST_SOURCE_DIR")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${INTRO_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest)
  if(NOT GTest_FOUND)
    message(FATAL_ERROR "The tests need GoogleTest: Debian's libgtest-dev (apt-get install libgtest-dev)")
  endif()
  include(GoogleTest)
endif()
