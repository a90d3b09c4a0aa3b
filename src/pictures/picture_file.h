// A picture file as the decoders read it: opened once by the platform, its bytes
// read front to back with a step back to the start, its length known from the
// open file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pictures/byte_source.h"

namespace intro {

class PictureFile : public ByteSource {
 public:
  // The file's length in bytes when it was opened.
  virtual std::uint64_t Length() const = 0;
  // Back to the first byte.
  virtual void Rewind() = 0;
  // Passes over count bytes; past the end, reads give nothing.
  virtual void Skip(std::uint64_t count) = 0;
  // True once a read failed for a reason other than the file's end.
  virtual bool Failed() const = 0;
};

// Opens the picture at path for reading, once. A path that is not a regular file
// (a folder, a FIFO, a device) is refused at once, never waited on, whatever it
// was when the program last looked. Throws RuntimeError(BadPicture) naming path,
// with the reason. Each platform has its own (posix/picture_file.cpp on Linux).
std::unique_ptr<PictureFile> OpenPictureFile(const std::string& path);

// Makes the memory pages of a new pixel store, bytes long at store, present in one
// step (a large store in parts, on several threads at once), before the decoder
// writes every one of them: page by page, on first write, they cost about twice as
// long, and a decoded picture's store is the largest memory the program touches.
// Changes no byte; a system that cannot do it leaves the pages to come as they are
// written.
void PreparePixelStore(void* store, std::size_t bytes);

}  // namespace intro
