// An image whose pixels live in memory the program shares with a local X server
// (MIT-SHM): the program blends a frame straight into it and the server copies it
// into a pixmap of its own from there, with no copy through the connection. Made only
// where the server is on this machine and keeps 32-bit pixels in the program's byte
// order. The server reads the memory only while it handles a put, so the pixmap a
// window shows is never caught half written.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "backends/x11/display.h"

namespace intro::x11 {

class SharedFrame {
 public:
  // A width x height image of the connection's visual at depth, or null where the
  // server cannot share one.
  static std::unique_ptr<SharedFrame> Make(Connection& connection, std::int32_t width, std::int32_t height, int depth);
  ~SharedFrame();
  SharedFrame(const SharedFrame&) = delete;
  SharedFrame& operator=(const SharedFrame&) = delete;

  std::uint32_t* Pixels() { return pixels_; }
  std::size_t Stride() const { return stride_; }

  // Copies the image's width x height pixels at fromX, fromY into target at toX, toY.
  // With answer, the server says with an event once it has done so (and so every put
  // before it): from then on it no longer reads the memory.
  void Put(Drawable target, GC gc, std::int32_t fromX, std::int32_t fromY, std::int32_t toX, std::int32_t toY,
           std::int32_t width, std::int32_t height, bool answer);
  // Whether event is that answer.
  bool IsCompletion(const XEvent& event) const;

 private:
  SharedFrame(Connection& connection, std::int32_t width);

  Connection& c_;
  XShmSegmentInfo* segment_ = nullptr;
  void* attached_ = nullptr;
  bool serverAttached_ = false;
  std::uint32_t* pixels_ = nullptr;
  std::size_t stride_;
  XImage* image_ = nullptr;
  int completionType_ = 0;
};

}  // namespace intro::x11
