// What the settings-file logic reads from: bytes at an offset of an open file. Each
// platform gives its own (pread on POSIX, ReadFile at an offset on Windows), so the
// finding and splicing logic here includes no OS header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace intro::profile {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to size bytes at offset into data: how many were read (0 at the end of
  // the file), or -1 on a read error.
  virtual std::int64_t ReadAt(std::uint64_t offset, char* data, std::size_t size) = 0;
};

}  // namespace intro::profile
