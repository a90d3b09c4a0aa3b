// A small recursive reader of JSON text, strict enough to refuse a truncated answer.
#include "wayland_json.h"

#include <cctype>
#include <cstdlib>

namespace e2e {

namespace {

constexpr int kHexBase = 16;
constexpr unsigned kOneByteLimit = 0x80;
constexpr unsigned kTwoByteLimit = 0x800;
constexpr int kUnicodeDigits = 4;

class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  bool Value(JsonValue& out) {
    Skip();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') return Object(out);
    if (c == '[') return Array(out);
    if (c == '"') {
      out.kind = JsonValue::Kind::String;
      return String(out.text);
    }
    if (Word("true")) {
      out.kind = JsonValue::Kind::Bool;
      out.boolean = true;
      return true;
    }
    if (Word("false")) {
      out.kind = JsonValue::Kind::Bool;
      return true;
    }
    if (Word("null")) return true;
    return Number(out);
  }

  bool AtEnd() {
    Skip();
    return at_ == text_.size();
  }

 private:
  void Skip() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])) != 0) ++at_;
  }
  bool Take(char c) {
    Skip();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Word(const char* word) {
    const std::string w = word;
    if (text_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    return true;
  }
  bool Number(JsonValue& out) {
    const char* start = text_.c_str() + at_;
    char* end = nullptr;
    out.number = std::strtod(start, &end);
    if (end == start) return false;
    out.kind = JsonValue::Kind::Number;
    at_ += static_cast<std::size_t>(end - start);
    return true;
  }
  // A \u escape as UTF-8 (the tree's names are what matters; surrogate pairs stay apart).
  static void PutUtf8(std::string& out, unsigned code) {
    if (code < kOneByteLimit) {
      out += static_cast<char>(code);
    } else if (code < kTwoByteLimit) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          if (at_ + kUnicodeDigits > text_.size()) return false;
          PutUtf8(out,
                  static_cast<unsigned>(std::strtoul(text_.substr(at_, kUnicodeDigits).c_str(), nullptr, kHexBase)));
          at_ += kUnicodeDigits;
          break;
        }
        default:
          out += e;
          break;
      }
    }
    return false;
  }
  bool Array(JsonValue& out) {
    out.kind = JsonValue::Kind::Array;
    Take('[');
    if (Take(']')) return true;
    do {
      out.items.emplace_back();
      if (!Value(out.items.back())) return false;
    } while (Take(','));
    return Take(']');
  }
  bool Object(JsonValue& out) {
    out.kind = JsonValue::Kind::Object;
    Take('{');
    if (Take('}')) return true;
    do {
      Skip();
      std::string name;
      if (!String(name) || !Take(':')) return false;
      if (!Value(out.members[name])) return false;
    } while (Take(','));
    return Take('}');
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& name) const {
  static const JsonValue kNull;
  const auto found = members.find(name);
  return found == members.end() ? kNull : found->second;
}

std::optional<std::string> JsonValue::Text() const {
  if (kind != Kind::String) return std::nullopt;
  return text;
}

std::optional<double> JsonValue::Number() const {
  if (kind != Kind::Number) return std::nullopt;
  return number;
}

std::optional<JsonValue> ParseJson(const std::string& text) {
  Reader reader(text);
  JsonValue value;
  if (!reader.Value(value) || !reader.AtEnd()) return std::nullopt;
  return value;
}

}  // namespace e2e
