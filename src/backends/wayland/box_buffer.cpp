// The box's pixels in an anonymous memory file the compositor maps too.
#include "backends/wayland/box_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <limits>

namespace intro::wayland {

namespace {

constexpr int kBytesPerPixel = 4;
const char* const kMemoryName = "intro-message-box";

}  // namespace

void BoxBuffer::Released(void* data, wl_buffer*) { static_cast<BoxBuffer*>(data)->busy_ = false; }

std::unique_ptr<BoxBuffer> BoxBuffer::Make(wl_shm* shm, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  std::unique_ptr<BoxBuffer> made(new BoxBuffer());
  made->stride_ = width * kBytesPerPixel;
  made->size_ = static_cast<std::size_t>(made->stride_) * static_cast<std::size_t>(height);
  // The protocol gives a pool's size in 32 bits.
  if (made->size_ > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return nullptr;
  // Sealable, so a compositor that checks may be sure the file never shrinks under it.
  const int fd = memfd_create(kMemoryName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, static_cast<off_t>(made->size_)) != 0) {
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
  void* memory = mmap(nullptr, made->size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  made->pixels_ = static_cast<std::uint8_t*>(memory);
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(made->size_));
  made->buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, made->stride_, WL_SHM_FORMAT_ARGB8888);
  // The buffer keeps the memory shared; the pool and the file are not needed again.
  wl_shm_pool_destroy(pool);
  close(fd);
  static const wl_buffer_listener listener = {.release = &BoxBuffer::Released};
  wl_buffer_add_listener(made->buffer_, &listener, made.get());
  return made;
}

BoxBuffer::~BoxBuffer() {
  if (buffer_ != nullptr) wl_buffer_destroy(buffer_);
  if (pixels_ != nullptr) munmap(pixels_, size_);
}

}  // namespace intro::wayland
