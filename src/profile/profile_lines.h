// Splits a settings file into lines while streaming through it in fixed chunks,
// keeping of each line only its offsets and a bounded prefix: what the INI rules
// look at. So a file or a line of any length is read in constant memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "profile/profile_source.h"

namespace intro::profile {

// An offset that is not there (no '=' on the line, say).
constexpr std::uint64_t kNone = UINT64_MAX;
// How much of the file is read at a time.
constexpr std::size_t kChunkSize = 64 * 1024;
// How much of a line is kept from its first non-blank byte: enough for any
// section or key name the program asks for; a longer name matches nothing.
constexpr std::size_t kHeadLimit = 4096;
// The UTF-8 byte-order mark, skipped at the start of a file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

enum class LineEnding { None, Lf, CrLf, Cr };

// The bytes of a line ending, as written into the file.
std::string_view EndingBytes(LineEnding ending);

// Space and tab are the blanks trimmed around names and values.
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One line. Offsets are from the start of the file. The content is the line up to
// its first NUL byte or its line ending, whichever comes first; a NUL ends the
// content as it would end a C string, and the bytes after it count for nothing.
struct Line {
  std::uint64_t begin = 0;       // the line's first byte
  std::uint64_t contentEnd = 0;  // where the content ends
  std::uint64_t end = 0;         // just past the line ending
  LineEnding ending = LineEnding::None;
  std::uint64_t lead = kNone;            // the content's first non-blank byte
  std::uint64_t trail = kNone;           // just past its last non-blank byte
  std::uint64_t equals = kNone;          // the first '='
  std::uint64_t nameEnd = kNone;         // just past the last non-blank byte before that '='
  std::uint64_t valueBegin = kNone;      // the first non-blank byte after it; trail when the value is empty
  std::uint64_t lastBracket = kNone;     // the last ']'
  std::uint64_t bracketNameEnd = kNone;  // just past the last non-blank byte before that ']'
  char lastChar = 0;                     // the last non-blank byte
  std::string head;                      // the content from lead, at most kHeadLimit bytes
  std::string value;                     // the content from valueBegin, at most the reader's value limit

  bool IsBlankLine() const { return lead == kNone; }
  bool IsComment() const { return !IsBlankLine() && head.front() == ';'; }
  // `[name]`: a '[' first and a ']' somewhere after it; text after the last ']' is ignored.
  bool IsSectionHeader() const { return !IsBlankLine() && head.front() == '[' && lastBracket != kNone; }
  // Anything else that is not blank names a key, with or without '='.
  bool IsKey() const { return !IsBlankLine() && !IsComment() && !IsSectionHeader(); }
  bool HasValue() const { return equals != kNone; }
};

// Reads lines from a file, from its start (past a UTF-8 byte-order mark). LF, CR LF
// and a lone CR each end a line.
class LineReader {
 public:
  // valueLimit: how many bytes of each value to keep in Line::value.
  LineReader(ByteSource& source, std::size_t valueLimit);

  // Reads the next line into line; false at the end of the file or on a read error.
  bool Next(Line& line);

  bool Failed() const { return failed_; }
  // Where the lines start: past the byte-order mark, if any.
  std::uint64_t DataBegin() const { return dataBegin_; }
  // The offset of the next byte to read: the file's end once Next returned false.
  std::uint64_t Offset() const { return offset_; }
  // The first line ending read so far; None while there was none.
  LineEnding FirstEnding() const { return firstEnding_; }

 private:
  bool Refill();
  void Take(Line& line, const char* run, std::size_t length);
  void Keep(std::string& kept, std::uint64_t from, std::size_t limit, const char* run, std::size_t length) const;
  void Finish(Line& line, LineEnding ending);

  ByteSource& source_;
  std::size_t valueLimit_;
  // Left uninitialised: only what a read put there is looked at, so a small file
  // touches one page of it rather than all 64 KB.
  std::unique_ptr<char[]> chunk_;
  std::size_t length_ = 0;        // bytes in chunk_
  std::size_t pos_ = 0;           // next byte of chunk_ to look at
  std::uint64_t offset_ = 0;      // the file offset of chunk_[pos_]
  std::uint64_t readOffset_ = 0;  // the file offset of the next read
  std::uint64_t dataBegin_ = 0;
  bool inContent_ = true;  // no NUL yet on this line
  bool failed_ = false;
  LineEnding firstEnding_ = LineEnding::None;
};

// Blanks trimmed from both ends.
std::string_view TrimBlanks(std::string_view text);

// Section and key names match without regard to ASCII letter case.
bool NamesMatch(std::string_view a, std::string_view b);

// The name a header line gives its section: from the first non-blank byte after
// '[' to the last one before the last ']'. False when it does not end within the
// kept prefix (such a name matches nothing).
bool SectionName(const Line& line, std::string_view& name);

// The name a key line gives its key; false when longer than the kept prefix.
bool KeyName(const Line& line, std::string_view& name);

}  // namespace intro::profile
