// Opening a settings file without blocking, and reading it at offsets.
#include "posix/profile_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace intro::posix {

namespace {
// O_NONBLOCK: opening a FIFO without a writer would wait for one, for good.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
}  // namespace

SettingsDescriptor::SettingsDescriptor(const std::string& path) { Open(AT_FDCWD, path.c_str(), kOpenFlags); }

SettingsDescriptor::SettingsDescriptor(int folder, const std::string& name) {
  Open(folder, name.c_str(), kOpenFlags | O_NOFOLLOW);
}

void SettingsDescriptor::Open(int folder, const char* name, int flags) {
  fd_ = ::openat(folder, name, flags);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  if (::fstat(fd_, &info_) != 0) {
    error_ = errno;
    ::close(fd_);
    fd_ = -1;
  }
}

SettingsDescriptor::~SettingsDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t DescriptorSource::ReadAt(std::uint64_t offset, char* data, std::size_t size) {
  for (;;) {
    const ssize_t got = ::pread(fd_, data, size, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace intro::posix
