// Loaded with LD_PRELOAD into a writer run by the tests: a file system without unnamed
// files. open and openat with O_TMPFILE fail with EOPNOTSUPP, as on such a file system;
// every other open goes to the C library's own.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using OpenAtFunction = int (*)(int, const char*, int, ...);

bool Unnamed(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

// The mode argument is there when the flags ask to create a file.
mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || Unnamed(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

int OpenAt(int folder, const char* path, int flags, mode_t mode) {
  if (Unnamed(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  static const OpenAtFunction next = Next<OpenAtFunction>("openat");
  return next(folder, path, flags, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenAt(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenAt(AT_FDCWD, path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenAt(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenAt(folder, path, flags, mode);
}

}  // extern "C"
