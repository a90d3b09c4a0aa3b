// Picture inputs that only meet one of the decoder faults already reported that
// random inputs meet most often, each kept as a reproducer under
// fuzz/regressions/picture_fuzz. While fuzzing (scripts/fuzz.sh sets
// INTRO_FUZZ_SKIP_KNOWN; a replay never does) such inputs are passed over, so the
// fuzzer spends its time looking for new faults instead of meeting these again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace intro::fuzz {

// The bytes as the decoder reads them: past the end it sees zeros.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint32_t At(std::size_t at) const { return at < size_ ? data_[at] : 0; }
  std::uint32_t Big16(std::size_t at) const { return At(at) << 8 | At(at + 1); }
  std::uint32_t Big32(std::size_t at) const { return Big16(at) << 16 | Big16(at + 2); }
  std::size_t Size() const { return size_; }
  bool Has(std::size_t at, const char* text) const {
    const std::size_t length = std::strlen(text);
    return at + length <= size_ && std::memcmp(data_ + at, text, length) == 0;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// stb_image 2.27 copies an empty first PNG data chunk (IDAT) to a null pointer,
// undefined even with no bytes to copy (png-empty-first-idat.png).
inline bool HasEmptyFirstPngData(const Bytes& bytes) {
  constexpr std::size_t kSignature = 8;
  constexpr std::size_t kChunkHead = 8;    // length, type
  constexpr std::size_t kChunkFrame = 12;  // length, type, checksum
  if (!bytes.Has(0, "\x89PNG\r\n\x1a\n")) return false;
  for (std::size_t at = kSignature; at + kChunkHead <= bytes.Size();) {
    const std::uint32_t length = bytes.Big32(at);
    if (bytes.Has(at + 4, "IDAT")) return length == 0;
    if (length > bytes.Size()) return false;
    at += kChunkFrame + length;
  }
  return false;
}

inline bool SkipKnownPictureFaults() {
  static const bool skip = std::getenv("INTRO_FUZZ_SKIP_KNOWN") != nullptr;
  return skip;
}

inline bool MeetsKnownPictureFault(const std::uint8_t* data, std::size_t size) {
  const Bytes bytes(data, size);
  return HasEmptyFirstPngData(bytes);
}

}  // namespace intro::fuzz
