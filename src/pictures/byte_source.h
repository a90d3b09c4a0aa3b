// A picture file's bytes as a decoder reads them: front to back, in blocks of the
// decoder's choosing, never held whole.
#pragma once

#include <cstddef>

namespace intro {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Copies up to size next bytes into into and returns how many it copied: fewer
  // only at the end of the file, 0 once there is nothing left or the file cannot
  // be read further.
  virtual std::size_t Read(unsigned char* into, std::size_t size) = 0;
};

}  // namespace intro
