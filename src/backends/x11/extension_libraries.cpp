// The extension libraries, loaded with dlopen on their first need, their functions
// found by name. A library loaded stays for the program's life.
#include "backends/x11/extension_libraries.h"

#include <dlfcn.h>

#include <optional>
#include <string>

#include "platform/errors.h"

namespace intro::x11 {

namespace {

const char* const kXextLibrary = "libXext.so.6";
const char* const kXfixesLibrary = "libXfixes.so.3";
const char* const kXrenderLibrary = "libXrender.so.1";

// What loading a library told: its handle, or why there is none.
struct Loaded {
  void* handle = nullptr;
  std::string why;
};

Loaded Load(const char* soname) {
  // Its own names stay its own: nothing else in the program looks them up.
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return {nullptr, why != nullptr ? why : "not found"};
  }
  return {handle, {}};
}

// Sets f to the function name of the library, and ok to false where it has none.
template <typename F>
void Find(void* handle, const char* name, F& f, bool& ok) {
  f = reinterpret_cast<F>(dlsym(handle, name));
  if (f == nullptr) ok = false;
}

struct XextLoad {
  XextCalls calls{};
  bool ok = false;
  std::string why;
};

const XextLoad& XextLoaded() {
  static const XextLoad loaded = [] {
    XextLoad l;
    const Loaded library = Load(kXextLibrary);
    l.why = library.why;
    if (library.handle == nullptr) return l;
    void* h = library.handle;
    l.ok = true;
    Find(h, "XShapeCombineMask", l.calls.XShapeCombineMask, l.ok);
    Find(h, "XShmQueryExtension", l.calls.XShmQueryExtension, l.ok);
    Find(h, "XShmCreateImage", l.calls.XShmCreateImage, l.ok);
    Find(h, "XShmAttach", l.calls.XShmAttach, l.ok);
    Find(h, "XShmDetach", l.calls.XShmDetach, l.ok);
    Find(h, "XShmPutImage", l.calls.XShmPutImage, l.ok);
    Find(h, "XShmGetEventBase", l.calls.XShmGetEventBase, l.ok);
    if (!l.ok) l.why = "a function is missing";
    return l;
  }();
  return loaded;
}

}  // namespace

const XextCalls* Xext() {
  const XextLoad& loaded = XextLoaded();
  return loaded.ok ? &loaded.calls : nullptr;
}

const XextCalls& RequiredXext() {
  const XextLoad& loaded = XextLoaded();
  if (!loaded.ok) throw RuntimeError(ErrorKind::PlatformFailure, kXextLibrary, "cannot be loaded", loaded.why);
  return loaded.calls;
}

const XfixesCalls* Xfixes() {
  static const std::optional<XfixesCalls> loaded = []() -> std::optional<XfixesCalls> {
    void* h = Load(kXfixesLibrary).handle;
    if (h == nullptr) return std::nullopt;
    XfixesCalls calls{};
    bool ok = true;
    Find(h, "XFixesQueryExtension", calls.XFixesQueryExtension, ok);
    Find(h, "XFixesQueryVersion", calls.XFixesQueryVersion, ok);
    Find(h, "XFixesSelectSelectionInput", calls.XFixesSelectSelectionInput, ok);
    if (!ok) return std::nullopt;
    return calls;
  }();
  return loaded ? &*loaded : nullptr;
}

const XrenderCalls* Xrender() {
  static const std::optional<XrenderCalls> loaded = []() -> std::optional<XrenderCalls> {
    void* h = Load(kXrenderLibrary).handle;
    if (h == nullptr) return std::nullopt;
    XrenderCalls calls{};
    bool ok = true;
    Find(h, "XRenderQueryExtension", calls.XRenderQueryExtension, ok);
    Find(h, "XRenderQueryVersion", calls.XRenderQueryVersion, ok);
    Find(h, "XRenderQueryFormats", calls.XRenderQueryFormats, ok);
    Find(h, "XRenderFindVisualFormat", calls.XRenderFindVisualFormat, ok);
    Find(h, "XRenderFindStandardFormat", calls.XRenderFindStandardFormat, ok);
    Find(h, "XRenderCreatePicture", calls.XRenderCreatePicture, ok);
    Find(h, "XRenderSetPictureTransform", calls.XRenderSetPictureTransform, ok);
    Find(h, "XRenderSetPictureFilter", calls.XRenderSetPictureFilter, ok);
    Find(h, "XRenderComposite", calls.XRenderComposite, ok);
    Find(h, "XRenderFreePicture", calls.XRenderFreePicture, ok);
    if (!ok) return std::nullopt;
    return calls;
  }();
  return loaded ? &*loaded : nullptr;
}

}  // namespace intro::x11
