# Cross-compiles the 32-bit Windows program (PE32, i386) with Debian's mingw-w64 compilers.
#
# The posix-threads variant is used: GoogleTest (built with the same compiler for the
# unit tests, so they test what ships) needs std::mutex and std::condition_variable,
# which GCC 12's win32 thread model lacks. With -static, winpthreads is linked into
# the program (about 30 KB) instead of coming as libwinpthread-1.dll. The runtime
# (libgcc, libstdc++) is linked statically too, so intro.exe needs only the DLLs
# every Windows has.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(INTRO_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${INTRO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${INTRO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${INTRO_MINGW_PREFIX}-windres)
set(CMAKE_AR ${INTRO_MINGW_PREFIX}-ar CACHE FILEPATH "archiver")
set(CMAKE_RANLIB ${INTRO_MINGW_PREFIX}-ranlib CACHE FILEPATH "archive indexer")

# Headers and libraries come from the mingw sysroot only; programs (windres, the
# compilers) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${INTRO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Small code: each function and datum in its own section so the linker can drop the
# unused ones.
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG -ffunction-sections -fdata-sections" CACHE STRING "flags of a Release build")
set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG -ffunction-sections -fdata-sections" CACHE STRING "flags of a Release build")
# No DLL beyond the system's: the C++ runtime goes into the program itself.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--gc-sections")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
