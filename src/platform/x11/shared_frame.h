// A pixmap whose pixels live in memory the program shares with a local X server
// (MIT-SHM): the program writes a frame's pixels straight into it and the server
// reads them from there, with no copy through the connection. Made only where the
// server is on this machine and keeps 32-bit pixels in the program's byte order.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/x11/display.h"

namespace intro::x11 {

class SharedFrame {
 public:
  // A width x height pixmap of depth, or null where the server cannot share one.
  static std::unique_ptr<SharedFrame> Make(Connection& connection, Window window, std::int32_t width,
                                           std::int32_t height, int depth);
  ~SharedFrame();
  SharedFrame(const SharedFrame&) = delete;
  SharedFrame& operator=(const SharedFrame&) = delete;

  Pixmap Id() const { return pixmap_; }
  // Row y's first pixel; rows are Stride() pixels apart.
  std::uint32_t* Row(std::int32_t y) { return pixels_ + static_cast<std::size_t>(y) * stride_; }
  std::size_t Stride() const { return stride_; }

  // Asks the server to say, with an event, once it has handled every request sent
  // before: from then on it no longer reads the pixels those requests drew from.
  void RequestCompletion();
  // Whether event is that answer.
  bool IsCompletion(const XEvent& event) const;

 private:
  SharedFrame(Connection& connection, std::int32_t width);

  Connection& c_;
  int shmId_ = -1;
  void* attached_ = nullptr;
  bool serverAttached_ = false;
  std::uint32_t* pixels_ = nullptr;
  std::size_t stride_;
  Pixmap pixmap_ = None;
  GC gc_ = nullptr;
  XImage* pixel_ = nullptr;  // the frame's first pixel as an image, put back on itself to be answered
  int completionType_ = 0;
};

}  // namespace intro::x11
