// A splash buffer in shared memory (shm_buffer.h).
#include "backends/wayland/shm_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/errors.h"

namespace intro::wayland {

namespace {

constexpr std::int32_t kBytesPerPixel = 4;

const wl_buffer_listener kBufferListener = {
    [](void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->Released(); },
};

[[noreturn]] void Fail(const char* what) {
  throw RuntimeError(ErrorKind::PlatformFailure, "The splash's buffer", what, std::strerror(errno));
}

}  // namespace

ShmBuffer::ShmBuffer(wl_shm* shm, std::int32_t width, std::int32_t height, bool opaque, std::function<void()> released)
    : width_(width), height_(height), opaque_(opaque), released_(std::move(released)) {
  const std::int32_t stride = width * kBytesPerPixel;
  bytes_ = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  // Sealed against shrinking: the compositor maps the memory and must never find it
  // cut short under it.
  const int fd = memfd_create("intro-splash", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) Fail("cannot be made");
  if (ftruncate(fd, static_cast<off_t>(bytes_)) != 0) {
    close(fd);
    Fail("cannot be sized");
  }
  fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
  void* memory = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    close(fd);
    Fail("cannot be mapped");
  }
  pixels_ = static_cast<std::uint32_t*>(memory);
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(bytes_));
  buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, stride,
                                      opaque ? WL_SHM_FORMAT_XRGB8888 : WL_SHM_FORMAT_ARGB8888);
  // The buffer keeps the pool's memory; neither the pool nor the descriptor is needed.
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_buffer_add_listener(buffer_, &kBufferListener, this);
}

ShmBuffer::~ShmBuffer() {
  if (buffer_ != nullptr) wl_buffer_destroy(buffer_);
  if (pixels_ != nullptr) munmap(pixels_, bytes_);
}

void ShmBuffer::Released() {
  busy_ = false;
  if (released_) released_();
}

}  // namespace intro::wayland
