// One of the splash's buffers: its pixels in memory the compositor shares (wl_shm,
// a sealed memfd), 32-bit words in the picture's own layout (ARGB8888 premultiplied,
// or XRGB8888 where every pixel is opaque). The compositor reads it from the commit
// it is attached in until it releases it; the program writes it only in between.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <functional>

namespace intro::wayland {

class ShmBuffer {
 public:
  // Throws RuntimeError(PlatformFailure) when the memory cannot be had.
  ShmBuffer(wl_shm* shm, std::int32_t width, std::int32_t height, bool opaque, std::function<void()> released);
  ~ShmBuffer();
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;

  std::uint32_t* Pixels() { return pixels_; }
  wl_buffer* Buffer() { return buffer_; }
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  bool Opaque() const { return opaque_; }
  // Attached and committed, and not yet released.
  bool Busy() const { return busy_; }
  void MarkBusy() { busy_ = true; }
  void Released();

 private:
  std::int32_t width_;
  std::int32_t height_;
  bool opaque_;
  bool busy_ = false;
  std::uint32_t* pixels_ = nullptr;
  std::size_t bytes_ = 0;
  wl_buffer* buffer_ = nullptr;
  std::function<void()> released_;
};

}  // namespace intro::wayland
