// The Windows program's platform: the real Windows functions and the runtime over Win32.
#include "platform/backend.h"

#include "backends/win32/forms_runtime.h"
#include "backends/win32/windows_api.h"

namespace intro {

// argc and argv are not used: the command-line text is taken from GetCommandLineA,
// as Windows keeps it, since the C runtime's argv has been unquoted and split.
Backend MakeBackend(int, char**) {
  Backend backend;
  auto runtime = std::make_unique<win32::Win32Runtime>();
  backend.api = std::make_unique<win32::Win32Api>(runtime.get());
  backend.runtime = std::move(runtime);
  return backend;
}

}  // namespace intro
