// The streaming line splitter of the settings files: reads in chunks at offsets,
// keeps each line's offsets and a bounded prefix of its name and value.
#include "profile/profile_lines.h"

#include <algorithm>
#include <cstring>

namespace intro::profile {
namespace {

constexpr char kLf = '\n';
constexpr char kCr = '\r';

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The last c in data[0, length), or null.
const char* LastOf(const char* data, std::size_t length, char c) {
  while (length > 0) {
    if (data[--length] == c) return data + length;
  }
  return nullptr;
}

}  // namespace

std::string_view EndingBytes(LineEnding ending) {
  switch (ending) {
    case LineEnding::Lf:
      return "\n";
    case LineEnding::CrLf:
      return "\r\n";
    case LineEnding::Cr:
      return "\r";
    case LineEnding::None:
      break;
  }
  return {};
}

LineReader::LineReader(ByteSource& source, std::size_t valueLimit)
    : source_(source), valueLimit_(valueLimit), chunk_(new char[kChunkSize]) {
  char mark[3] = {};
  std::size_t have = 0;
  while (have < sizeof mark) {
    const std::int64_t got = source_.ReadAt(have, mark + have, sizeof mark - have);
    if (got < 0) {
      failed_ = true;
      return;
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  if (std::string_view(mark, have) == kByteOrderMark) dataBegin_ = kByteOrderMark.size();
  offset_ = readOffset_ = dataBegin_;
}

bool LineReader::Refill() {
  const std::int64_t got = source_.ReadAt(readOffset_, chunk_.get(), kChunkSize);
  if (got < 0) failed_ = true;
  length_ = got > 0 ? static_cast<std::size_t>(got) : 0;
  pos_ = 0;
  readOffset_ += length_;
  return length_ > 0;
}

bool LineReader::Next(Line& line) {
  if (failed_) return false;
  line.begin = offset_;
  line.lead = line.trail = line.equals = line.nameEnd = line.valueBegin = kNone;
  line.lastBracket = line.bracketNameEnd = kNone;
  line.lastChar = 0;
  line.head.clear();
  line.value.clear();
  inContent_ = true;
  for (;;) {
    if (pos_ == length_ && !Refill()) {
      if (failed_) return false;
      if (offset_ == line.begin) return false;
      if (inContent_) line.contentEnd = offset_;
      Finish(line, LineEnding::None);  // the last line, without an ending
      return true;
    }
    // The run of this line within the chunk: up to its first CR or LF.
    const char* run = chunk_.get() + pos_;
    const std::size_t available = length_ - pos_;
    const void* lf = std::memchr(run, kLf, available);
    const std::size_t lfAt = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - run) : available;
    const void* cr = std::memchr(run, kCr, lfAt);
    const std::size_t length = cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - run) : lfAt;
    if (inContent_ && length > 0) {
      const void* nul = std::memchr(run, '\0', length);
      const std::size_t content =
          nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - run) : length;
      if (content > 0) Take(line, run, content);
      if (nul != nullptr) {
        inContent_ = false;
        line.contentEnd = offset_ + content;
      }
    }
    pos_ += length;
    offset_ += length;
    if (length == available) continue;  // the line goes on in the next chunk

    if (inContent_) line.contentEnd = offset_;
    const bool isCr = chunk_[pos_] == kCr;
    ++pos_;
    ++offset_;
    if (!isCr) {
      Finish(line, LineEnding::Lf);
      return true;
    }
    // A CR LF may be split between two chunks: look at the next byte either way.
    if (pos_ == length_) Refill();
    if (pos_ < length_ && chunk_[pos_] == kLf) {
      ++pos_;
      ++offset_;
      Finish(line, LineEnding::CrLf);
    } else {
      Finish(line, LineEnding::Cr);
    }
    return true;
  }
}

// Notes a run of content bytes (no NUL, CR or LF) that starts at offset_.
void LineReader::Take(Line& line, const char* run, std::size_t length) {
  const std::uint64_t base = offset_;
  std::size_t first = 0;
  while (first < length && IsBlank(run[first])) ++first;
  if (first < length) {
    std::size_t last = length - 1;
    while (IsBlank(run[last])) --last;
    if (line.lead == kNone) line.lead = base + first;
    if (line.equals == kNone) {
      const void* sign = std::memchr(run + first, '=', length - first);
      if (sign != nullptr) {
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(sign) - run);
        line.equals = base + at;
        // The name ends at the last non-blank byte before '=': in this run, or in
        // an earlier one, or nowhere (an empty name).
        std::size_t nameEnd = at;
        while (nameEnd > 0 && IsBlank(run[nameEnd - 1])) --nameEnd;
        line.nameEnd = nameEnd > 0 ? base + nameEnd : (line.trail != kNone ? line.trail : base + at);
        std::size_t value = at + 1;
        while (value < length && IsBlank(run[value])) ++value;
        if (value < length) line.valueBegin = base + value;
      }
    } else if (line.valueBegin == kNone) {
      line.valueBegin = base + first;
    }
    const char* bracket = LastOf(run, length, ']');
    if (bracket != nullptr) {
      const std::size_t at = static_cast<std::size_t>(bracket - run);
      line.lastBracket = base + at;
      std::size_t nameEnd = at;
      while (nameEnd > 0 && IsBlank(run[nameEnd - 1])) --nameEnd;
      line.bracketNameEnd = nameEnd > 0 ? base + nameEnd : (line.trail != kNone ? line.trail : base + at);
    }
    line.trail = base + last + 1;
    line.lastChar = run[last];
  }
  Keep(line.head, line.lead, kHeadLimit, run, length);
  Keep(line.value, line.valueBegin, valueLimit_, run, length);
}

// Appends to kept the bytes of the run from offset from on, up to limit bytes in all.
void LineReader::Keep(std::string& kept, std::uint64_t from, std::size_t limit, const char* run,
                      std::size_t length) const {
  if (from == kNone || kept.size() >= limit) return;
  const std::size_t skip = from > offset_ ? static_cast<std::size_t>(from - offset_) : 0;
  if (skip >= length) return;
  kept.append(run + skip, std::min(length - skip, limit - kept.size()));
}

void LineReader::Finish(Line& line, LineEnding ending) {
  line.end = offset_;
  line.ending = ending;
  // An empty value sits right after the '=': where a new value would go.
  if (line.equals != kNone && line.valueBegin == kNone) line.valueBegin = line.trail;
  if (firstEnding_ == LineEnding::None) firstEnding_ = ending;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool NamesMatch(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool SectionName(const Line& line, std::string_view& name) {
  const std::string_view kept = line.head;  // starts with the '['
  std::size_t start = 1;
  while (start < kept.size() && IsBlank(kept[start])) ++start;
  const std::uint64_t end = line.bracketNameEnd - line.lead;
  if (end <= start) {  // only blanks between the brackets
    name = {};
    return true;
  }
  if (end > kept.size()) return false;
  name = kept.substr(start, static_cast<std::size_t>(end) - start);
  return true;
}

bool KeyName(const Line& line, std::string_view& name) {
  const std::uint64_t end = line.HasValue() ? line.nameEnd : line.trail;
  const std::uint64_t length = end - line.lead;
  if (length > line.head.size()) return false;
  name = std::string_view(line.head).substr(0, static_cast<std::size_t>(length));
  return true;
}

}  // namespace intro::profile
