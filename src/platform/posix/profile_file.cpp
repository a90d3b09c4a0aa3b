// Opening a settings file without blocking, and reading it at offsets.
#include "platform/posix/profile_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace intro::posix {

SettingsDescriptor::SettingsDescriptor(const std::string& path) {
  // O_NONBLOCK: opening a FIFO without a writer would wait for one, for good.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
