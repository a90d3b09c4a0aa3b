// What a compositor's IPC answers with, read: JSON values (objects, arrays, strings,
// numbers, true, false, null), enough to walk sway's tree of nodes.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  // The member of an object, or null when it has none (or is no object).
  const JsonValue& operator[](const std::string& name) const;
  // The text of a string, the number of a number; nullopt for any other kind.
  std::optional<std::string> Text() const;
  std::optional<double> Number() const;
  bool True() const { return kind == Kind::Bool && boolean; }
};

// The value the text holds; nullopt when it is not JSON as a whole.
std::optional<JsonValue> ParseJson(const std::string& text);

}  // namespace e2e
