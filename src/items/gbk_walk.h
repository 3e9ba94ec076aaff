#pragma once
// Character stepping over GBK texts for the record rules: a byte of 0x80 or more followed
// by a further byte is one double-byte character, every other byte is a character of its
// own. Cutting a text anywhere but at such a boundary would leave half a character whose
// lead byte then swallows whatever follows it (in a record line, the "|" separator).

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrilo::items::detail {

// Length in bytes (1 or 2) of the character that begins at `at`.
inline std::size_t gbk_char_length(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]) >= 0x80 && at + 1 < text.size() ? 2 : 1;
}

// Byte position where the text's last character begins (0 for an empty text).
inline std::size_t gbk_last_char_start(std::string_view text) {
  std::size_t at = 0;
  std::size_t last = 0;
  while (at < text.size()) {
    last = at;
    at += gbk_char_length(text, at);
  }
  return last;
}

// True when the text ends in a lead byte that has no partner.
inline bool gbk_ends_in_half_char(std::string_view text) {
  if (text.empty()) return false;
  const std::size_t last = gbk_last_char_start(text);
  return last + 1 == text.size() && static_cast<unsigned char>(text[last]) >= 0x80;
}

// The text as a JSON string: double quotes around it, and a backslash before every
// single-byte double quote and backslash (a trail byte 0x5C inside a double-byte
// character is part of that character and stays as it is).
inline std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = gbk_char_length(text, at);
    if (length == 1 && (text[at] == '"' || text[at] == '\\')) out += '\\';
    out.append(text.substr(at, length));
    at += length;
  }
  out += '"';
  return out;
}

}  // namespace tavrilo::items::detail
