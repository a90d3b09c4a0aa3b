// The picture file on POSIX: opened once without blocking, so a path swapped for
// a FIFO or a device after the existence test cannot stall the program in open;
// its type checked on the open descriptor (not the path, which may change again),
// then read blocking, as a regular file always is.
#include "platform/picture/picture_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/errors.h"

namespace intro {
namespace {

constexpr std::size_t kLargestRead = std::size_t{1} << 30;
// Linux 5.14's advice to fault pages in for writing; older kernels refuse it.
#if defined(MADV_POPULATE_WRITE)
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;
#endif
// A store smaller than this is a few pages, not worth a system call.
constexpr std::size_t kSmallestPrepared = std::size_t{256} * 1024;

class DescriptorFile : public PictureFile {
 public:
  DescriptorFile(int descriptor, std::uint64_t length) : descriptor_(descriptor), length_(length) {}
  ~DescriptorFile() override { ::close(descriptor_); }
  DescriptorFile(const DescriptorFile&) = delete;
  DescriptorFile& operator=(const DescriptorFile&) = delete;

  std::size_t Read(unsigned char* into, std::size_t size) override {
    std::size_t total = 0;
    while (total < size && !failed_) {
      const ssize_t got = ::read(descriptor_, into + total, std::min(size - total, kLargestRead));
      if (got == 0) break;
      if (got < 0) {
        if (errno != EINTR) failed_ = true;
        continue;
      }
      total += static_cast<std::size_t>(got);
    }
    return total;
  }

  std::uint64_t Length() const override { return length_; }

  void Rewind() override {
    if (::lseek(descriptor_, 0, SEEK_SET) != 0) failed_ = true;
  }

  void Skip(std::uint64_t count) override {
    // Never beyond the end: the offset stays within what off_t holds.
    const off_t at = ::lseek(descriptor_, 0, SEEK_CUR);
    if (at < 0) {
      failed_ = true;
      return;
    }
    const std::uint64_t to = std::min(static_cast<std::uint64_t>(at) + std::min(count, length_), length_);
    if (::lseek(descriptor_, static_cast<off_t>(to), SEEK_SET) < 0) failed_ = true;
  }

  bool Failed() const override { return failed_; }

 private:
  int descriptor_;
  std::uint64_t length_;
  bool failed_ = false;
};

const char* WhatItIs(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "another kind of object";
}

}  // namespace

std::unique_ptr<PictureFile> OpenPictureFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO without a writer, or some devices, would otherwise
  // wait for good. O_NOCTTY: a terminal named as the picture does not become ours.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) throw RuntimeError(ErrorKind::BadPicture, path, "", "the file cannot be opened");
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) {
    ::close(descriptor);
    throw RuntimeError(ErrorKind::BadPicture, path, "", "the file cannot be read");
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(descriptor);
    throw RuntimeError(ErrorKind::BadPicture, path, "",
                       std::string("not a regular file but ") + WhatItIs(info.st_mode));
  }
  // A regular file's reads never wait on a writer; they block only as a disk does.
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(descriptor);
    throw RuntimeError(ErrorKind::BadPicture, path, "", "the file cannot be read");
  }
  return std::make_unique<DescriptorFile>(descriptor, static_cast<std::uint64_t>(info.st_size));
}

void PreparePixelStore(void* store, std::size_t bytes) {
  if (store == nullptr || bytes < kSmallestPrepared) return;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  // Only the whole pages inside the store: the ones at its edges may hold other data,
  // which the advice would not change either, but they are not the store's alone.
  const auto size = static_cast<std::uintptr_t>(page);
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(store) + size - 1) / size * size;
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(store) + bytes) / size * size;
  if (end <= begin) return;
  // Refused (an old kernel, no memory for it): the pages come as they are written.
  ::madvise(reinterpret_cast<void*>(begin), end - begin, kPopulateWrite);
}

}  // namespace intro
