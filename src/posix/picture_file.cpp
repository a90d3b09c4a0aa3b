// The picture file on POSIX: opened once without blocking, so a path swapped for
// a FIFO or a device after the existence test cannot stall the program in open;
// its type checked on the open descriptor (not the path, which may change again),
// then read blocking, as a regular file always is.
#include "pictures/picture_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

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
// A large store's pages are made present by up to this many threads at once, each
// for at least kLeastSharePerThread of it: the kernel zeroes and maps the pages of
// each part on a processor of its own, a 1920x1080 store in about 1 ms instead of
// 2.3 here. More threads than four gained nothing more (they wait on each other in
// the kernel), and a part under a megabyte costs less than a thread's start.
constexpr std::size_t kMostPreparingThreads = 4;
constexpr std::size_t kLeastSharePerThread = std::size_t{1} << 20;

// Small reads (libjpeg-turbo's source takes 256 bytes at a time) are served from a
// buffer filled a block at a time, not by a system call each; large ones (the other
// decoders read 16 KB at a time) go straight to the file. A read error met while
// filling the buffer counts only once the reader has taken the bytes before it, so
// the reader sees the same bytes, and the failure at the same place, as without it.
class DescriptorFile : public PictureFile {
 public:
  DescriptorFile(int descriptor, std::uint64_t length) : descriptor_(descriptor), length_(length) {}
  ~DescriptorFile() override { ::close(descriptor_); }
  DescriptorFile(const DescriptorFile&) = delete;
  DescriptorFile& operator=(const DescriptorFile&) = delete;

  std::size_t Read(unsigned char* into, std::size_t size) override {
    std::size_t total = Take(into, size);
    while (total < size && !failed_) {
      if (pendingFailure_) {
        failed_ = true;
        break;
      }
      if (size - total >= kDirectRead) {
        total += ReadFile(into + total, size - total, failed_);
        break;
      }
      Fill();
      if (held_ == 0 && !pendingFailure_) break;  // the end of the file
      total += Take(into + total, size - total);
    }
    return total;
  }

  std::uint64_t Length() const override { return length_; }

  void Rewind() override {
    if (held_ > 0 && bufferStart_ == 0) {
      at_ = 0;  // the buffer holds the file's start
      return;
    }
    Drop();
    if (::lseek(descriptor_, 0, SEEK_SET) != 0) failed_ = true;
  }

  void Skip(std::uint64_t count) override {
    // Never beyond the end: the offset stays within what off_t holds.
    std::uint64_t at = 0;
    if (held_ > 0) {
      at = bufferStart_ + at_;
    } else {
      const off_t now = ::lseek(descriptor_, 0, SEEK_CUR);
      if (now < 0) {
        failed_ = true;
        return;
      }
      at = static_cast<std::uint64_t>(now);
    }
    const std::uint64_t to = std::min(at + std::min(count, length_), length_);
    if (held_ > 0 && to <= bufferStart_ + held_) {
      at_ = static_cast<std::size_t>(to - bufferStart_);
      return;
    }
    // Past what the buffer holds: a failure met beyond its bytes is passed over, as
    // a seek passes over the bytes it skips.
    Drop();
    if (::lseek(descriptor_, static_cast<off_t>(to), SEEK_SET) < 0) failed_ = true;
  }

  bool Failed() const override { return failed_; }

 private:
  static constexpr std::size_t kBufferBytes = 16 * 1024;
  static constexpr std::size_t kDirectRead = 4 * 1024;  // a read this large skips the buffer

  // Up to size bytes from the file's current offset; failed set on a read error.
  std::size_t ReadFile(unsigned char* into, std::size_t size, bool& failed) {
    std::size_t total = 0;
    while (total < size && !failed) {
      const ssize_t got = ::read(descriptor_, into + total, std::min(size - total, kLargestRead));
      if (got == 0) break;
      if (got < 0) {
        if (errno != EINTR) failed = true;
        continue;
      }
      total += static_cast<std::size_t>(got);
    }
    return total;
  }

  // The buffer's bytes, from where the reader is; once they are all taken the
  // buffer is empty and the file's offset is the reader's again.
  std::size_t Take(unsigned char* into, std::size_t size) {
    const std::size_t count = std::min(size, held_ - at_);
    if (count > 0) std::memcpy(into, buffer_.get() + at_, count);
    at_ += count;
    if (at_ == held_) held_ = at_ = 0;
    return count;
  }

  // Refills the empty buffer from the file's offset.
  void Fill() {
    held_ = at_ = 0;
    const off_t now = ::lseek(descriptor_, 0, SEEK_CUR);
    if (now < 0) {
      pendingFailure_ = true;
      return;
    }
    if (!buffer_) buffer_ = std::make_unique<unsigned char[]>(kBufferBytes);
    bufferStart_ = static_cast<std::uint64_t>(now);
    held_ = ReadFile(buffer_.get(), kBufferBytes, pendingFailure_);
  }

  // Forgets the buffer: the file's offset is where its bytes end.
  void Drop() {
    held_ = at_ = 0;
    pendingFailure_ = false;
  }

  int descriptor_;
  std::uint64_t length_;
  bool failed_ = false;
  std::unique_ptr<unsigned char[]> buffer_;
  std::uint64_t bufferStart_ = 0;  // the file offset of buffer_[0]
  std::size_t held_ = 0;           // bytes in the buffer
  std::size_t at_ = 0;             // the next of them to hand out
  bool pendingFailure_ = false;    // the read that filled it failed after its bytes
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
  const auto populate = [](std::uintptr_t from, std::uintptr_t to) {
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, kPopulateWrite);
  };
  const std::size_t pages = (end - begin) / size;
  const std::size_t cores = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
  const std::size_t parts =
      std::clamp<std::size_t>((end - begin) / kLeastSharePerThread, 1, std::min(kMostPreparingThreads, cores));
  // Part i of the pages, whole pages each; this thread takes the first.
  const auto edge = [&](std::size_t i) { return begin + pages * i / parts * size; };
  std::vector<std::thread> helpers;
  helpers.reserve(parts - 1);
  for (std::size_t i = 1; i < parts; ++i) {
    try {
      helpers.emplace_back(populate, edge(i), edge(i + 1));
    } catch (const std::system_error&) {
      // No thread to be had: this thread makes that part present itself.
      populate(edge(i), edge(i + 1));
    }
  }
  populate(edge(0), edge(1));
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace intro
