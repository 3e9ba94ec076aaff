#include "market/json_text.h"

#include "web/text_routines.h"

#include <charconv>
#include <cstdio>

namespace tavrilo::market {

namespace {

bool gbk_lead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
bool gbk_trail(unsigned char byte) { return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE); }

constexpr std::size_t kNone = std::string_view::npos;

// Bytes of the character at `at`: 2 for a whole GBK character, else 1. A trail byte may
// equal "\", "{", "}", "[" or "]"; it belongs to its character and means nothing here.
std::size_t char_length(std::string_view text, std::size_t at) {
  return gbk_lead(static_cast<unsigned char>(text[at])) && at + 1 < text.size() &&
                 gbk_trail(static_cast<unsigned char>(text[at + 1]))
             ? 2
             : 1;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  return at;
}

// Just past the closing quote of the string that opens at `at`; kNone when it never closes.
std::size_t string_end(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size();) {
    const char c = text[i];
    if (c == '"') return i + 1;
    if (c == '\\') {
      if (i + 1 >= text.size()) return kNone;
      i += 1 + char_length(text, i + 1);
    } else {
      i += char_length(text, i);
    }
  }
  return kNone;
}

bool ends_bare_value(char c) {
  return is_blank(c) || c == ',' || c == ':' || c == '"' || c == '{' || c == '}' || c == '[' || c == ']';
}

// Just past the value that begins at `at`; kNone when no whole value begins there. Objects
// and arrays are matched bracket by bracket with a list of the closers still expected.
std::size_t value_end(std::string_view text, std::size_t at) {
  if (at >= text.size()) return kNone;
  const char first = text[at];
  if (first == '"') return string_end(text, at);
  if (first == '{' || first == '[') {
    std::string closers;
    for (std::size_t i = at; i < text.size();) {
      const char c = text[i];
      if (c == '"') {
        i = string_end(text, i);
        if (i == kNone) return kNone;
        continue;
      }
      if (c == '{' || c == '[') {
        closers.push_back(c == '{' ? '}' : ']');
      } else if (c == '}' || c == ']') {
        if (closers.back() != c) return kNone;
        closers.pop_back();
        if (closers.empty()) return i + 1;
      }
      i += char_length(text, i);
    }
    return kNone;
  }
  std::size_t i = at;
  while (i < text.size() && !ends_bare_value(text[i])) i += char_length(text, i);
  return i == at ? kNone : i;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends the escaped text to `out`.
void json_escape_append(std::string& out, std::string_view gbk) {
  for (std::size_t i = 0; i < gbk.size(); ++i) {
    const auto byte = static_cast<unsigned char>(gbk[i]);
    if (gbk_lead(byte) && i + 1 < gbk.size() && gbk_trail(static_cast<unsigned char>(gbk[i + 1]))) {
      out += gbk.substr(i, 2);
      ++i;
      continue;
    }
    // A byte that begins no whole character (a lead byte cut off at the end, a stray high
    // byte) would join whatever follows it, the closing quote included.
    if (byte >= 0x80) {
      out += '?';
      continue;
    }
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          out += escaped;
        } else {
          out += static_cast<char>(byte);
        }
    }
  }
}

}  // namespace

std::string json_escape_gbk(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size());
  json_escape_append(out, gbk);
  return out;
}

std::string json_string_gbk(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() + 2);
  out += '"';
  json_escape_append(out, gbk);
  out += '"';
  return out;
}

// ---- reading answers ---------------------------------------------------------------------

std::vector<std::string_view> json_array_elements(std::string_view answer, std::string_view name, bool* whole) {
  std::vector<std::string_view> elements;
  if (whole != nullptr) *whole = false;
  // A string followed by ":" names a member; every other string is skipped whole.
  std::size_t at = 0;
  std::size_t array_at = kNone;
  while (at < answer.size() && array_at == kNone) {
    if (answer[at] != '"') {
      at += char_length(answer, at);
      continue;
    }
    const std::size_t end = string_end(answer, at);
    if (end == kNone) return elements;
    const std::size_t colon = skip_blanks(answer, end);
    if (colon < answer.size() && answer[colon] == ':') {
      const std::size_t value = skip_blanks(answer, colon + 1);
      if (value < answer.size() && answer[value] == '[' && json_string_text(answer.substr(at, end - at)) == name) {
        array_at = value;
      }
    }
    at = end;
  }
  if (array_at == kNone) return elements;
  // The array closes, and so does the value the whole answer is: only then did the list come
  // to its end rather than to the end of what arrived.
  const auto closed = [&](std::size_t array_end) {
    if (whole == nullptr || array_end == kNone) return;
    const std::size_t first = skip_blanks(answer, 0);
    const std::size_t answer_end = value_end(answer, first);
    *whole = answer_end != kNone && skip_blanks(answer, answer_end) == answer.size();
  };
  at = skip_blanks(answer, array_at + 1);
  if (at < answer.size() && answer[at] == ']') {
    closed(at + 1);
    return elements;
  }
  for (;;) {
    const std::size_t end = value_end(answer, at);
    if (end == kNone) return elements;
    elements.push_back(answer.substr(at, end - at));
    at = skip_blanks(answer, end);
    if (at < answer.size() && answer[at] == ']') {
      closed(at + 1);
      return elements;
    }
    if (at >= answer.size() || answer[at] != ',') return elements;
    at = skip_blanks(answer, at + 1);
  }
}

std::optional<long long> json_whole_number(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  long long number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (value.empty() || error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return number;
}

std::optional<std::vector<JsonMember>> json_object_members(std::string_view object) {
  std::vector<JsonMember> members;
  std::size_t at = skip_blanks(object, 0);
  if (at >= object.size() || object[at] != '{') return std::nullopt;
  at = skip_blanks(object, at + 1);
  if (at < object.size() && object[at] == '}') {
    if (skip_blanks(object, at + 1) != object.size()) return std::nullopt;
    return members;
  }
  for (;;) {
    if (at >= object.size() || object[at] != '"') return std::nullopt;
    const std::size_t name_end = string_end(object, at);
    if (name_end == kNone) return std::nullopt;
    std::optional<std::string> name = json_string_text(object.substr(at, name_end - at));
    at = skip_blanks(object, name_end);
    if (!name || at >= object.size() || object[at] != ':') return std::nullopt;
    at = skip_blanks(object, at + 1);
    const std::size_t end = value_end(object, at);
    if (end == kNone) return std::nullopt;
    members.push_back({std::move(*name), object.substr(at, end - at)});
    at = skip_blanks(object, end);
    if (at < object.size() && object[at] == ',') {
      at = skip_blanks(object, at + 1);
      continue;
    }
    if (at >= object.size() || object[at] != '}' || skip_blanks(object, at + 1) != object.size()) return std::nullopt;
    return members;
  }
}

int json_escape_unit(std::string_view inside, std::size_t at) {
  int unit = 0;
  for (std::size_t k = at + 2; k < at + 6 && unit >= 0; ++k) {
    const int digit = k < inside.size() ? hex_value(inside[k]) : -1;
    unit = digit < 0 ? -1 : unit * 16 + digit;
  }
  return unit;
}

std::optional<std::string> json_string_text(std::string_view value) {
  if (value.empty() || value.front() != '"' || string_end(value, 0) != value.size()) return std::nullopt;
  const std::string_view inside = value.substr(1, value.size() - 2);
  std::string out;
  std::string units;  // consecutive \u units as UTF-16LE, converted together (surrogate pairs)
  const auto flush = [&] {
    if (units.empty()) return;
    out += web::ansi_from_utf16(units);
    units.clear();
  };
  for (std::size_t i = 0; i < inside.size();) {
    if (inside[i] != '\\') {
      flush();
      const std::size_t length = char_length(inside, i);
      out.append(inside.substr(i, length));
      i += length;
      continue;
    }
    // A whole string has a character after every backslash.
    const char escaped = inside[i + 1];
    if (escaped == 'u') {
      const int unit = json_escape_unit(inside, i);
      if (unit < 0) {
        i += 2;  // no four digits: the "\u" alone goes
        continue;
      }
      // A zero unit stands for nothing (it would end the text at the conversion).
      if (unit != 0) {
        units.push_back(static_cast<char>(unit & 0xFF));
        units.push_back(static_cast<char>(unit >> 8));
      }
      i += 6;
      continue;
    }
    flush();
    const std::size_t length = char_length(inside, i + 1);
    switch (escaped) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      default: out.append(inside.substr(i + 1, length)); break;  // \" \\ \/ and any other: the character
    }
    i += 1 + length;
  }
  flush();
  return out;
}

}  // namespace tavrilo::market
