// Files held in memory, for the tests, the fuzz targets and the benchmarks: a
// picture's bytes read as a picture file and decoded as the program decodes a file,
// and a settings file's bytes read as the settings logic reads a file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "pictures/decode.h"
#include "pictures/picture_file.h"
#include "profile/profile_source.h"

namespace intro::test {

// Bytes already in memory, read as a picture file.
class MemoryFile : public PictureFile {
 public:
  MemoryFile(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t Read(unsigned char* into, std::size_t size) override {
    const std::size_t count = std::min(size, size_ - at_);
    if (count > 0) std::memcpy(into, data_ + at_, count);
    at_ += count;
    return count;
  }
  std::uint64_t Length() const override { return size_; }
  void Rewind() override { at_ = 0; }
  void Skip(std::uint64_t count) override {
    at_ += static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - at_));
  }
  bool Failed() const override { return false; }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// DecodePicture on bytes in memory; name is what errors call it.
inline Picture DecodePictureBytes(const unsigned char* data, std::size_t size, const std::string& name, double dpiX,
                                  double dpiY) {
  MemoryFile file(data, size);
  return DecodePictureFile(file, name, dpiX, dpiY);
}

// A run of bytes in memory read as a settings file.
class MemorySource : public profile::ByteSource {
 public:
  MemorySource(const char* data, std::size_t size) : data_(data), size_(size) {}
  std::int64_t ReadAt(std::uint64_t offset, char* data, std::size_t size) override {
    if (offset >= size_) return 0;
    const std::size_t count = std::min<std::size_t>(size, static_cast<std::size_t>(size_ - offset));
    std::memcpy(data, data_ + offset, count);
    return static_cast<std::int64_t>(count);
  }

 private:
  const char* data_;
  std::size_t size_;
};

}  // namespace intro::test
