// UTF-16 settings files: the byte-order marks, the streaming UTF-16 to UTF-8 view and
// the way back for the bytes a write puts in.
#include "profile/profile_encoding.h"

#include <algorithm>

#include "profile/profile_lines.h"

namespace intro::profile {
namespace {

constexpr unsigned char kLittleMark[kUtf16MarkSize] = {0xFF, 0xFE};
constexpr unsigned char kBigMark[kUtf16MarkSize] = {0xFE, 0xFF};
constexpr std::uint32_t kReplacement = 0xFFFD;
constexpr std::uint16_t kHighFirst = 0xD800;
constexpr std::uint16_t kLowFirst = 0xDC00;
constexpr std::uint16_t kSurrogateEnd = 0xE000;
constexpr std::uint32_t kSupplementaryFirst = 0x10000;
constexpr std::uint32_t kLastCodePoint = 0x10FFFF;
constexpr int kSurrogateBits = 10;
constexpr std::uint32_t kSurrogateMask = 0x3FF;

bool IsHigh(std::uint16_t unit) { return unit >= kHighFirst && unit < kLowFirst; }
bool IsLow(std::uint16_t unit) { return unit >= kLowFirst && unit < kSurrogateEnd; }

std::size_t PutUtf8(std::uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < kSupplementaryFirst) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

void PutUnit(std::uint16_t unit, Encoding encoding, std::string& out) {
  const char low = static_cast<char>(unit & 0xFF);
  const char high = static_cast<char>(unit >> 8);
  if (encoding == Encoding::Utf16Be) {
    out += high;
    out += low;
  } else {
    out += low;
    out += high;
  }
}

}  // namespace

std::optional<Encoding> DetectEncoding(ByteSource& file) {
  unsigned char mark[kUtf16MarkSize] = {};
  std::size_t have = 0;
  while (have < sizeof mark) {
    const std::int64_t got = file.ReadAt(have, reinterpret_cast<char*>(mark) + have, sizeof mark - have);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  if (have == sizeof mark && std::equal(mark, mark + sizeof mark, kLittleMark)) return Encoding::Utf16Le;
  if (have == sizeof mark && std::equal(mark, mark + sizeof mark, kBigMark)) return Encoding::Utf16Be;
  return Encoding::Bytes;
}

Utf16AsUtf8::Utf16AsUtf8(ByteSource& file, Encoding encoding) : file_(file), encoding_(encoding), chunk_(kChunkSize) {
  Restart();
}

void Utf16AsUtf8::Restart() {
  chunkLength_ = chunkPos_ = 0;
  fileOffset_ = readOffset_ = kUtf16MarkSize;
  pushedBack_.reset();
  pendingLength_ = pendingPos_ = 0;
  charFileOffset_ = kUtf16MarkSize;
  viewOffset_ = 0;
  failed_ = false;
}

bool Utf16AsUtf8::NextUnit(std::uint16_t& unit) {
  if (pushedBack_) {
    unit = *pushedBack_;
    pushedBack_.reset();
    fileOffset_ += 2;
    return true;
  }
  unsigned char bytes[2];
  for (std::size_t i = 0; i < 2; ++i) {
    if (chunkPos_ == chunkLength_) {
      const std::int64_t got = file_.ReadAt(readOffset_, chunk_.data(), chunk_.size());
      if (got < 0) {
        failed_ = true;
        return false;
      }
      chunkLength_ = static_cast<std::size_t>(got);
      chunkPos_ = 0;
      readOffset_ += chunkLength_;
      if (got == 0) {
        if (i == 1) odd_ = true;
        return false;
      }
    }
    bytes[i] = static_cast<unsigned char>(chunk_[chunkPos_++]);
  }
  unit = encoding_ == Encoding::Utf16Be ? static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1])
                                        : static_cast<std::uint16_t>(bytes[1] << 8 | bytes[0]);
  fileOffset_ += 2;
  return true;
}

bool Utf16AsUtf8::Decode() {
  charFileOffset_ = fileOffset_;
  std::uint16_t unit = 0;
  if (!NextUnit(unit)) return false;
  std::uint32_t cp = unit;
  if (IsHigh(unit)) {
    std::uint16_t next = 0;
    if (NextUnit(next)) {
      if (IsLow(next)) {
        cp = kSupplementaryFirst + ((static_cast<std::uint32_t>(unit - kHighFirst) << kSurrogateBits) |
                                    (static_cast<std::uint32_t>(next - kLowFirst) & kSurrogateMask));
      } else {
        pushedBack_ = next;
        fileOffset_ -= 2;
        cp = kReplacement;
      }
    } else {
      if (failed_) return false;
      cp = kReplacement;
    }
  } else if (IsLow(unit)) {
    cp = kReplacement;
  }
  pendingLength_ = PutUtf8(cp, pending_);
  pendingPos_ = 0;
  return true;
}

std::int64_t Utf16AsUtf8::ReadAt(std::uint64_t offset, char* data, std::size_t size) {
  if (offset < viewOffset_) Restart();
  std::size_t copied = 0;
  while (copied < size) {
    if (pendingPos_ == pendingLength_) {
      if (!Decode()) {
        if (failed_) return -1;
        break;
      }
    }
    if (viewOffset_ < offset) {  // skipping to the offset asked for
      const std::size_t skip =
          static_cast<std::size_t>(std::min<std::uint64_t>(offset - viewOffset_, pendingLength_ - pendingPos_));
      pendingPos_ += skip;
      viewOffset_ += skip;
      continue;
    }
    const std::size_t take = std::min(size - copied, pendingLength_ - pendingPos_);
    std::copy(pending_ + pendingPos_, pending_ + pendingPos_ + take, data + copied);
    pendingPos_ += take;
    viewOffset_ += take;
    copied += take;
  }
  return static_cast<std::int64_t>(copied);
}

std::optional<std::uint64_t> Utf16AsUtf8::FileOffset(std::uint64_t at) {
  Restart();
  while (viewOffset_ < at) {
    if (!Decode()) return std::nullopt;
    viewOffset_ += pendingLength_;
    pendingPos_ = pendingLength_;
  }
  if (viewOffset_ != at) return std::nullopt;
  // The character after `at` starts where the decoding stands now.
  return fileOffset_;
}

bool EncodeUtf16(std::string_view text, Encoding encoding, std::string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t cp = 0;
    std::uint32_t least = 0;
    if (lead < 0x80) {
      length = 1;
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      cp = lead & 0x1Fu;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      cp = lead & 0x0Fu;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      cp = lead & 0x07u;
      least = kSupplementaryFirst;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3Fu);
    }
    if (cp < least || cp > kLastCodePoint || (cp >= kHighFirst && cp < kSurrogateEnd)) return false;
    if (cp >= kSupplementaryFirst) {
      const std::uint32_t rest = cp - kSupplementaryFirst;
      PutUnit(static_cast<std::uint16_t>(kHighFirst + (rest >> kSurrogateBits)), encoding, out);
      PutUnit(static_cast<std::uint16_t>(kLowFirst + (rest & kSurrogateMask)), encoding, out);
    } else {
      PutUnit(static_cast<std::uint16_t>(cp), encoding, out);
    }
    i += length;
  }
  return true;
}

}  // namespace intro::profile
