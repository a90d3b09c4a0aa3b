# Run by `cmake --install` (and CPack): writes the manual page and the sample settings with
# the samples' installed folder and the version in them, the copyright file with LICENSE in
# it and the changelog, then installs them; the manual page and the changelog compressed,
# as Debian keeps them. The caller sets intro_version, intro_contact, intro_sample_dir,
# intro_man_dir and intro_doc_dir (relative to the prefix), intro_source_dir and
# intro_staging_dir.
set(intro_sample_full_dir "${CMAKE_INSTALL_PREFIX}/${intro_sample_dir}")
file(MAKE_DIRECTORY "${intro_staging_dir}")

# The sample settings name their picture by its installed path: a bare name would be looked
# for beside the program, in the binaries' folder.
foreach(intro_pair IN ITEMS "intro.ini:splash.png" "rounded.ini:rounded.png")
  string(REPLACE ":" ";" intro_pair "${intro_pair}")
  list(GET intro_pair 0 intro_settings)
  list(GET intro_pair 1 intro_picture)
  file(READ "${intro_source_dir}/examples/${intro_settings}" intro_sample)
  set(intro_bare_picture "\nsplashpic=${intro_picture}\n")
  string(FIND "${intro_sample}" "${intro_bare_picture}" intro_at)
  if(intro_at EQUAL -1)
    message(FATAL_ERROR "examples/${intro_settings} has no line splashpic=${intro_picture} to point at the installed picture")
  endif()
  string(REPLACE "${intro_bare_picture}" "\nsplashpic=${intro_sample_full_dir}/${intro_picture}\n" intro_sample "${intro_sample}")
  file(WRITE "${intro_staging_dir}/${intro_settings}" "${intro_sample}")
  file(INSTALL DESTINATION "${intro_sample_full_dir}" TYPE FILE FILES "${intro_staging_dir}/${intro_settings}")
endforeach()

# gzip -9n: the most compression and no name or time in the header, so the same page
# makes the same file.
find_program(intro_gzip gzip REQUIRED)
function(intro_install_gzipped source destination name)
  execute_process(COMMAND "${intro_gzip}" -9nc "${source}" OUTPUT_FILE "${intro_staging_dir}/${name}"
    RESULT_VARIABLE intro_gzip_status)
  if(NOT intro_gzip_status EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${source}")
  endif()
  file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${intro_staging_dir}/${name}")
endfunction()

set(INTRO_VERSION "${intro_version}")
set(INTRO_SAMPLE_DIR "${intro_sample_full_dir}")
set(INTRO_PACKAGE_CONTACT "${intro_contact}")
# Section 1x, the one of X programs: Debian's manpages package owns man1/intro.1.gz (its
# introduction to user commands), and dpkg refuses to install a file another package owns.
# `man 1x intro` opens this page; plain `man intro` opens it where manpages is not installed.
configure_file("${intro_source_dir}/packaging/intro.1x.in" "${intro_staging_dir}/intro.1x" @ONLY)
intro_install_gzipped("${intro_staging_dir}/intro.1x" "${CMAKE_INSTALL_PREFIX}/${intro_man_dir}" intro.1x.gz)

# The changelog of a package made from its own sources (a native one, in Debian's terms).
configure_file("${intro_source_dir}/packaging/changelog.in" "${intro_staging_dir}/changelog" @ONLY)
intro_install_gzipped("${intro_staging_dir}/changelog" "${CMAKE_INSTALL_PREFIX}/${intro_doc_dir}" changelog.gz)

# The copyright file in Debian's machine-readable form; LICENSE's permission text is its
# Expat licence, each line indented by one space and an empty line written " .".
file(READ "${intro_source_dir}/LICENSE" intro_license)
string(FIND "${intro_license}" "Permission is hereby granted" intro_at)
if(intro_at EQUAL -1)
  message(FATAL_ERROR "LICENSE has no MIT permission text")
endif()
string(SUBSTRING "${intro_license}" ${intro_at} -1 intro_license)
string(STRIP "${intro_license}" intro_license)
string(REPLACE "\n\n" "\n.\n" intro_license "${intro_license}")
string(REPLACE "\n" "\n " INTRO_LICENSE_TEXT " ${intro_license}")
configure_file("${intro_source_dir}/packaging/copyright.in" "${intro_staging_dir}/copyright" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${intro_doc_dir}" TYPE FILE FILES "${intro_staging_dir}/copyright")
