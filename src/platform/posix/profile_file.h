// A settings file opened once, without blocking, its type checked on the open
// descriptor: a FIFO swapped in for the file, a device or a folder is refused at
// once instead of hanging the program in open or read.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/profile/profile_source.h"

namespace intro::posix {

class SettingsDescriptor {
 public:
  explicit SettingsDescriptor(const std::string& path);
  SettingsDescriptor(const SettingsDescriptor&) = delete;
  SettingsDescriptor& operator=(const SettingsDescriptor&) = delete;
  ~SettingsDescriptor();

  int Fd() const { return fd_; }
  int Error() const { return error_; }  // errno of a failed open
  // Open, and a regular file.
  bool IsRegular() const { return fd_ >= 0 && S_ISREG(info_.st_mode); }
  const struct stat& Info() const { return info_; }

 private:
  int fd_ = -1;
  int error_ = 0;
  struct stat info_ {};
};

// pread on a descriptor, resuming after signals.
class DescriptorSource : public profile::ByteSource {
 public:
  explicit DescriptorSource(int fd) : fd_(fd) {}
  std::int64_t ReadAt(std::uint64_t offset, char* data, std::size_t size) override;

 private:
  int fd_;
};

}  // namespace intro::posix
