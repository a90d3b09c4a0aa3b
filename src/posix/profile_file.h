// A settings file opened once, without blocking, its type checked on the open
// descriptor: a FIFO swapped in for the file, a device or a folder is refused at
// once instead of hanging the program in open or read.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "profile/profile_source.h"

namespace intro::posix {

class SettingsDescriptor {
 public:
  explicit SettingsDescriptor(const std::string& path);
  // The entry name of the open folder `folder`, a symbolic link not followed: a
  // link there fails to open (ELOOP).
  SettingsDescriptor(int folder, const std::string& name);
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

  void Open(int folder, const char* name, int flags);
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
