// Checks a compressed picture's structure before the decoder sees it, for the
// faults the decoder itself does not survive: a JPEG Huffman table that declares
// more codes than a table holds, and a PNG whose first image-data chunk is empty.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace intro {

// True when the bytes start like a JPEG or a PNG, the formats checked below.
bool NeedsPrescan(const unsigned char* head, std::size_t size);

// Why the decoder must not be given these bytes, or nothing when they are fine.
std::optional<std::string> PrescanFault(const unsigned char* data, std::size_t size);

}  // namespace intro
