# Finds stb's single-file libraries, stb_image.h and stb_image_write.h (Debian: libstb-dev),
# and defines Stb::Stb, a target of headers only. The headers are plain C, the same for
# every target, so a cross build also takes them from the build machine.
find_path(Stb_IMAGE_INCLUDE_DIR NAMES stb_image.h PATH_SUFFIXES stb CMAKE_FIND_ROOT_PATH_BOTH)
find_path(Stb_IMAGE_WRITE_INCLUDE_DIR NAMES stb_image_write.h PATH_SUFFIXES stb CMAKE_FIND_ROOT_PATH_BOTH)
mark_as_advanced(Stb_IMAGE_INCLUDE_DIR Stb_IMAGE_WRITE_INCLUDE_DIR)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Stb
  REQUIRED_VARS Stb_IMAGE_INCLUDE_DIR Stb_IMAGE_WRITE_INCLUDE_DIR
  REASON_FAILURE_MESSAGE "stb_image.h and stb_image_write.h come with Debian's libstb-dev (apt-get install libstb-dev)")

if(Stb_FOUND AND NOT TARGET Stb::Stb)
  add_library(Stb::Stb INTERFACE IMPORTED)
  # System headers: their warnings are not ours to fix.
  set_target_properties(Stb::Stb PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${Stb_IMAGE_INCLUDE_DIR};${Stb_IMAGE_WRITE_INCLUDE_DIR}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${Stb_IMAGE_INCLUDE_DIR};${Stb_IMAGE_WRITE_INCLUDE_DIR}")
endif()
