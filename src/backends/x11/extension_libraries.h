// The X extension libraries only some starts call: Xext (window shapes, memory shared
// with the server), XFixes (following the compositing manager) and Xrender (pictures
// the server scales). A plain picture on a plain desktop needs none of them, so none is
// loaded with the program: each is loaded on its first call, by the functions the
// program takes from it. Loading the three with every start cost about 0.1 ms of it.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/shape.h>
// RENDER's error code, unused here, would hide the program's own fault of that name.
#undef BadPicture

namespace intro::x11 {

struct XextCalls {
  decltype(&::XShapeCombineMask) XShapeCombineMask;
  decltype(&::XShmQueryExtension) XShmQueryExtension;
  decltype(&::XShmCreateImage) XShmCreateImage;
  decltype(&::XShmAttach) XShmAttach;
  decltype(&::XShmDetach) XShmDetach;
  decltype(&::XShmPutImage) XShmPutImage;
  decltype(&::XShmGetEventBase) XShmGetEventBase;
};

struct XfixesCalls {
  decltype(&::XFixesQueryExtension) XFixesQueryExtension;
  decltype(&::XFixesQueryVersion) XFixesQueryVersion;
  decltype(&::XFixesSelectSelectionInput) XFixesSelectSelectionInput;
};

struct XrenderCalls {
  decltype(&::XRenderQueryExtension) XRenderQueryExtension;
  decltype(&::XRenderQueryVersion) XRenderQueryVersion;
  decltype(&::XRenderQueryFormats) XRenderQueryFormats;
  decltype(&::XRenderFindVisualFormat) XRenderFindVisualFormat;
  decltype(&::XRenderFindStandardFormat) XRenderFindStandardFormat;
  decltype(&::XRenderCreatePicture) XRenderCreatePicture;
  decltype(&::XRenderSetPictureTransform) XRenderSetPictureTransform;
  decltype(&::XRenderSetPictureFilter) XRenderSetPictureFilter;
  decltype(&::XRenderComposite) XRenderComposite;
  decltype(&::XRenderFreePicture) XRenderFreePicture;
};

// Each loads its library on the first call and gives its functions from then on; null
// where the library cannot be loaded (the package depends on all three, so only a
// damaged installation lacks one), which the caller treats as a server without the
// extension where it can.
const XextCalls* Xext();
const XfixesCalls* Xfixes();
const XrenderCalls* Xrender();

// Xext's functions for what cannot do without them (a see-through colour); throws a
// RuntimeError naming the library when it cannot be loaded.
const XextCalls& RequiredXext();

}  // namespace intro::x11
