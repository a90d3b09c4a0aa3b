// The shared frame: a System V segment attached here and by the server, an image on
// it, and puts from it whose completion event says the server is done reading it.
#include "backends/x11/shared_frame.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>

#include "backends/x11/extension_libraries.h"

namespace intro::x11 {

namespace {

constexpr int kWordBits = 32;
constexpr int kOwnerOnly = 0600;

int NativeByteOrder() { return std::endian::native == std::endian::little ? LSBFirst : MSBFirst; }

}  // namespace

SharedFrame::SharedFrame(Connection& connection, std::int32_t width)
    : c_(connection), stride_(static_cast<std::size_t>(width)) {}

std::unique_ptr<SharedFrame> SharedFrame::Make(Connection& connection, std::int32_t width, std::int32_t height,
                                               int depth) {
  ::Display* d = connection.display;
  // Xext's library is loaded here, where a fade first needs a frame; without it the
  // frame goes through the connection, as without the extension.
  const XextCalls* xext = Xext();
  if (xext == nullptr || xext->XShmQueryExtension(d) == False || ImageByteOrder(d) != NativeByteOrder()) return nullptr;
  std::unique_ptr<SharedFrame> frame(new SharedFrame(connection, width));
  frame->segment_ = new XShmSegmentInfo{};
  frame->image_ = xext->XShmCreateImage(d, connection.visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                                        frame->segment_, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // Pixels written as 32-bit words in our order, rows without padding, are what the
  // server must read: anything else goes through the connection as before.
  if (frame->image_ == nullptr || frame->image_->bits_per_pixel != kWordBits ||
      static_cast<std::size_t>(frame->image_->bytes_per_line) != frame->stride_ * sizeof(std::uint32_t)) {
    return nullptr;
  }
  const std::size_t bytes = static_cast<std::size_t>(frame->image_->bytes_per_line) * static_cast<std::size_t>(height);
  frame->segment_->shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | kOwnerOnly);
  if (frame->segment_->shmid < 0) return nullptr;
  frame->attached_ = shmat(frame->segment_->shmid, nullptr, 0);
  if (frame->attached_ == reinterpret_cast<void*>(-1)) {
    frame->attached_ = nullptr;
    shmctl(frame->segment_->shmid, IPC_RMID, nullptr);
    return nullptr;
  }
  frame->segment_->shmaddr = static_cast<char*>(frame->attached_);
  frame->segment_->readOnly = True;
  frame->image_->data = frame->segment_->shmaddr;
  {
    // A server on another machine (or one that may not share memory with us) refuses
    // the segment: then the frame goes through the connection.
    ErrorTrap trap(d);
    xext->XShmAttach(d, frame->segment_);
    frame->serverAttached_ = !trap.Refused();
  }
  // Marked for removal once both sides have it (or failed to): the system frees it
  // when the program ends, however it ends.
  shmctl(frame->segment_->shmid, IPC_RMID, nullptr);
  if (!frame->serverAttached_) return nullptr;
  frame->pixels_ = static_cast<std::uint32_t*>(frame->attached_);
  frame->completionType_ = xext->XShmGetEventBase(d) + ShmCompletion;
  return frame;
}

SharedFrame::~SharedFrame() {
  ::Display* d = c_.display;
  // A frame is made only with Xext's library loaded.
  if (serverAttached_) {
    Xext()->XShmDetach(d, segment_);
    // The server must be done with the segment before it goes from here.
    XSync(d, False);
  }
  if (image_ != nullptr) {
    image_->data = nullptr;  // the segment's, not Xlib's to free
    XDestroyImage(image_);
  }
  if (attached_ != nullptr) shmdt(attached_);
  delete segment_;
}

void SharedFrame::Put(Drawable target, GC gc, std::int32_t fromX, std::int32_t fromY, std::int32_t toX,
                      std::int32_t toY, std::int32_t width, std::int32_t height, bool answer) {
  if (width <= 0 || height <= 0) return;
  Xext()->XShmPutImage(c_.display, target, gc, image_, fromX, fromY, toX, toY, static_cast<unsigned>(width),
                       static_cast<unsigned>(height), answer ? True : False);
}

bool SharedFrame::IsCompletion(const XEvent& event) const {
  return event.type == completionType_ &&
         reinterpret_cast<const XShmCompletionEvent&>(event).shmseg == segment_->shmseg;
}

}  // namespace intro::x11
