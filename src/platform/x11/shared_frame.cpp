// The shared frame: a System V segment attached here and by the server, a pixmap
// on it, and a one-pixel put whose completion event says the server is done with it.
#include "platform/x11/shared_frame.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>

namespace intro::x11 {

namespace {

constexpr int kWordBits = 32;
constexpr int kOwnerOnly = 0600;

int NativeByteOrder() { return std::endian::native == std::endian::little ? LSBFirst : MSBFirst; }

}  // namespace

SharedFrame::SharedFrame(Connection& connection, std::int32_t width)
    : c_(connection), stride_(static_cast<std::size_t>(width)) {}

std::unique_ptr<SharedFrame> SharedFrame::Make(Connection& connection, Window window, std::int32_t width,
                                               std::int32_t height, int depth) {
  ::Display* d = connection.display;
  int major = 0;
  int minor = 0;
  Bool sharedPixmaps = False;
  // Pixels written as 32-bit words in our order, rows without padding, are what the
  // server must read: anything else goes through the connection as before.
  if (XShmQueryVersion(d, &major, &minor, &sharedPixmaps) == 0 || sharedPixmaps == False ||
      XShmPixmapFormat(d) != ZPixmap || ImageByteOrder(d) != NativeByteOrder()) {
    return nullptr;
  }
  std::unique_ptr<SharedFrame> frame(new SharedFrame(connection, width));
  XShmSegmentInfo info{};
  frame->pixel_ = XShmCreateImage(d, connection.visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &info, 1, 1);
  if (frame->pixel_ == nullptr || frame->pixel_->bits_per_pixel != kWordBits) return nullptr;
  const std::size_t bytes = frame->stride_ * static_cast<std::size_t>(height) * sizeof(std::uint32_t);
  frame->shmId_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | kOwnerOnly);
  if (frame->shmId_ < 0) return nullptr;
  frame->attached_ = shmat(frame->shmId_, nullptr, 0);
  if (frame->attached_ == reinterpret_cast<void*>(-1)) {
    frame->attached_ = nullptr;
    return nullptr;
  }
  info.shmid = frame->shmId_;
  info.shmaddr = static_cast<char*>(frame->attached_);
  info.readOnly = False;
  frame->pixel_->data = info.shmaddr;
  frame->pixel_->obdata = reinterpret_cast<char*>(new XShmSegmentInfo(info));
  {
    // A server on another machine (or one that may not share memory with us) refuses
    // the segment: then the frame goes through the connection.
    ErrorTrap trap(d);
    XShmAttach(d, static_cast<XShmSegmentInfo*>(static_cast<void*>(frame->pixel_->obdata)));
    frame->serverAttached_ = !trap.Refused();
  }
  // Marked for removal once both sides have it: the system frees it when the
  // program ends, however it ends.
  shmctl(frame->shmId_, IPC_RMID, nullptr);
  if (!frame->serverAttached_) return nullptr;
  frame->pixels_ = static_cast<std::uint32_t*>(frame->attached_);
  frame->pixmap_ = XShmCreatePixmap(
      d, window, info.shmaddr, static_cast<XShmSegmentInfo*>(static_cast<void*>(frame->pixel_->obdata)),
      static_cast<unsigned>(width), static_cast<unsigned>(height), static_cast<unsigned>(depth));
  XGCValues values{};
  values.graphics_exposures = False;
  frame->gc_ = XCreateGC(d, frame->pixmap_, GCGraphicsExposures, &values);
  frame->completionType_ = XShmGetEventBase(d) + ShmCompletion;
  return frame;
}

SharedFrame::~SharedFrame() {
  ::Display* d = c_.display;
  if (gc_ != nullptr) XFreeGC(d, gc_);
  // The window may keep the pixmap as its background; the server frees it after.
  if (pixmap_ != None) XFreePixmap(d, pixmap_);
  if (pixel_ != nullptr) {
    auto* info = static_cast<XShmSegmentInfo*>(static_cast<void*>(pixel_->obdata));
    if (serverAttached_ && info != nullptr) {
      XShmDetach(d, info);
      // The server must be done with the segment before it goes from here.
      XSync(d, False);
    }
    delete info;
    pixel_->obdata = nullptr;
    pixel_->data = nullptr;
    XDestroyImage(pixel_);
  }
  if (attached_ != nullptr) shmdt(attached_);
}

void SharedFrame::RequestCompletion() { XShmPutImage(c_.display, pixmap_, gc_, pixel_, 0, 0, 0, 0, 1, 1, True); }

bool SharedFrame::IsCompletion(const XEvent& event) const {
  return event.type == completionType_ && reinterpret_cast<const XShmCompletionEvent&>(event).drawable == pixmap_;
}

}  // namespace intro::x11
