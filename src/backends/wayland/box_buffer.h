// A buffer of the message box in the compositor's shared memory (wl_shm): 32-bit
// premultiplied ARGB, the format every compositor takes and Cairo draws into.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <memory>

namespace intro::wayland {

class BoxBuffer {
 public:
  // A buffer of width x height pixels on shm, its requests and events on shm's
  // queue; null when the memory cannot be had.
  static std::unique_ptr<BoxBuffer> Make(wl_shm* shm, int width, int height);
  ~BoxBuffer();
  BoxBuffer(const BoxBuffer&) = delete;
  BoxBuffer& operator=(const BoxBuffer&) = delete;

  wl_buffer* Buffer() const { return buffer_; }
  std::uint8_t* Pixels() const { return pixels_; }
  int Stride() const { return stride_; }
  // Whether the compositor may still read it: from its attach to its release.
  bool Busy() const { return busy_; }
  void MarkBusy() { busy_ = true; }

 private:
  BoxBuffer() = default;
  static void Released(void* data, wl_buffer* buffer);

  wl_buffer* buffer_ = nullptr;
  std::uint8_t* pixels_ = nullptr;
  std::size_t size_ = 0;
  int stride_ = 0;
  bool busy_ = false;
};

}  // namespace intro::wayland
