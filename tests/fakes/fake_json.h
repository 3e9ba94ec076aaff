#pragma once
// A strict JSON reader for the fakes (RFC 8259): the fake back-end refuses a body that a
// real JSON parser would refuse, so the program's JSON is checked by something other than
// the code that wrote it. Texts are UTF-8; members keep their order and duplicates.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrilo::fakes {

struct JsonValue {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::string text;  // a string's UTF-8 value, or a number as written
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  bool is_string() const { return kind == Kind::string; }
  bool is_number() const { return kind == Kind::number; }
  bool is_object() const { return kind == Kind::object; }
  bool is_array() const { return kind == Kind::array; }
  // The first member named `key` (UTF-8); nullptr when absent or not an object.
  const JsonValue* find(std::string_view key) const;
  // How many members are named `key`.
  std::size_t count(std::string_view key) const;
  // The member names in order (UTF-8).
  std::vector<std::string> keys() const;
  // A string member's value, or "" when it is absent or no string.
  std::string string_at(std::string_view key) const;
};

// The value of the whole text, or nothing (with the reason in `error`) when the text is
// not exactly one JSON value: bad UTF-8, a raw control character in a string, an unknown
// escape, a lone surrogate, a malformed number, trailing text, nesting deeper than 64.
std::optional<JsonValue> json_parse(std::string_view utf8, std::string* error = nullptr);

}  // namespace tavrilo::fakes
