// The encodings a settings file may be in, as Windows' profile functions tell them
// apart: UTF-16 (little- or big-endian) when the file starts with its byte-order
// mark, else bytes (ANSI or UTF-8, a UTF-8 byte-order mark skipped). A UTF-16 file is
// read through a view of it as UTF-8, so the same line rules apply to both; offsets
// found in that view are mapped back to the file's own for a write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profile/profile_source.h"

namespace intro::profile {

enum class Encoding { Bytes, Utf16Le, Utf16Be };

// The two bytes that open a UTF-16 file.
constexpr std::size_t kUtf16MarkSize = 2;

// Looks at the first bytes of file; nullopt when they cannot be read.
std::optional<Encoding> DetectEncoding(ByteSource& file);

// A UTF-16 file (past its byte-order mark) seen as UTF-8. An unpaired surrogate reads
// as U+FFFD and an odd last byte is not read, as a text of whole code units. Reads
// are cheapest in order; an earlier offset starts the decoding over.
class Utf16AsUtf8 : public ByteSource {
 public:
  Utf16AsUtf8(ByteSource& file, Encoding encoding);
  std::int64_t ReadAt(std::uint64_t offset, char* data, std::size_t size) override;

  // The file offset of the character that starts at UTF-8 offset `at` of this view
  // (the end of the last whole code unit for the view's end); nullopt when the
  // file cannot be read or `at` falls inside a character.
  std::optional<std::uint64_t> FileOffset(std::uint64_t at);
  // True once a read found the file's last byte alone, half a code unit.
  bool OddLength() const { return odd_; }

 private:
  void Restart();
  // Decodes the next character into pending_; false at the end or on an error.
  bool Decode();
  // The next code unit; false at the end (or at an odd last byte) or on an error.
  bool NextUnit(std::uint16_t& unit);

  ByteSource& file_;
  Encoding encoding_;
  std::vector<char> chunk_;
  std::size_t chunkLength_ = 0;
  std::size_t chunkPos_ = 0;
  std::uint64_t fileOffset_ = 0;  // the file offset of the next unread byte of chunk_
  std::uint64_t readOffset_ = 0;  // the file offset of the next read into chunk_
  std::optional<std::uint16_t> pushedBack_;
  char pending_[4] = {};  // the UTF-8 bytes of the character being handed out
  std::size_t pendingLength_ = 0;
  std::size_t pendingPos_ = 0;
  std::uint64_t charFileOffset_ = 0;  // where in the file the pending character starts
  std::uint64_t viewOffset_ = 0;      // the view offset of pending_[pendingPos_]
  bool failed_ = false;
  bool odd_ = false;
};

// text (UTF-8) as UTF-16 in the given byte order, without a byte-order mark; false
// when text is not valid UTF-8.
bool EncodeUtf16(std::string_view text, Encoding encoding, std::string& out);

}  // namespace intro::profile
