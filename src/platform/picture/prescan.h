// Checks a compressed picture's structure before the decoder sees it, for the
// faults the decoder itself does not survive: a JPEG Huffman table that declares
// more codes than a table holds, and a PNG whose first image-data chunk is empty.
// The file is read front to back once, never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace intro {

// A picture file's bytes, read front to back.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  virtual int Next() = 0;  // the next byte, or -1 at the end
  virtual void Skip(std::uint64_t count) = 0;
};

// True when the bytes start like a JPEG or a PNG, the formats checked below.
bool NeedsPrescan(const unsigned char* head, std::size_t size);

// Why the decoder must not be given the file, or nothing when it is fine; bytes is
// at the file's start.
std::optional<std::string> PrescanFault(ByteReader& bytes);

// The same for bytes in memory.
std::optional<std::string> PrescanFault(const unsigned char* data, std::size_t size);

}  // namespace intro
