# Run by `cmake --install` (and CPack): writes the manual page and the sample settings with
# the sample's installed folder and the version in them, then installs both. The caller sets
# intro_version, intro_sample_dir and intro_man_dir (relative to the prefix),
# intro_source_dir and intro_staging_dir.
set(intro_sample_full_dir "${CMAKE_INSTALL_PREFIX}/${intro_sample_dir}")

# The sample settings name their picture by its installed path: a bare name would be looked
# for beside the program, in the binaries' folder.
file(READ "${intro_source_dir}/examples/intro.ini" intro_sample)
set(intro_bare_picture "\nsplashpic=splash.png\n")
string(FIND "${intro_sample}" "${intro_bare_picture}" intro_at)
if(intro_at EQUAL -1)
  message(FATAL_ERROR "examples/intro.ini has no line splashpic=splash.png to point at the installed picture")
endif()
string(REPLACE "${intro_bare_picture}" "\nsplashpic=${intro_sample_full_dir}/splash.png\n" intro_sample "${intro_sample}")
file(WRITE "${intro_staging_dir}/intro.ini" "${intro_sample}")

set(INTRO_VERSION "${intro_version}")
set(INTRO_SAMPLE_DIR "${intro_sample_full_dir}")
configure_file("${intro_source_dir}/packaging/intro.1.in" "${intro_staging_dir}/intro.1" @ONLY)

file(INSTALL DESTINATION "${intro_sample_full_dir}" TYPE FILE FILES "${intro_staging_dir}/intro.ini")
# Not compressed: Debian's manpages package owns man1/intro.1.gz (its introduction to user
# commands), and dpkg refuses to install a file another package owns.
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${intro_man_dir}" TYPE FILE FILES "${intro_staging_dir}/intro.1")
