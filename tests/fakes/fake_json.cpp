/*
 * Parses JSON for the fakes into JsonValue trees, with strict grammar checks. Parser walks the
 * text with one cursor (at_) and records only the first error, and parse reports that error with
 * the byte offset where reading stopped. Strings must be valid UTF-8 and have their escapes
 * decoded, surrogate pairs included. Numbers are kept as their source text, and object members
 * keep their document order, duplicates included. json_parse creates a new Parser for each call,
 * and JsonValue's lookups then read the members that were parsed.
 */
#include "fakes/fake_json.h"

#include <cstdint>

namespace tavrilo::fakes {
namespace {

// read_value refuses any value more than 64 levels below the top one, which bounds the recursion
// of read_object and read_array.
constexpr int kDepthLimit = 64;

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<JsonValue> parse(std::string* error) {
    JsonValue value;
    skip_blanks();
    // The comma operator skips blanks after the value before the end check runs, so a trailing "
    // " passes while "1 2" fails with "trailing text".
    const bool ok = read_value(value, 0) && (skip_blanks(), at_ == text_.size() || fail("trailing text"));
    if (!ok) {
      // at_ is where reading stopped. For "[1,]" that is the "]" which failed as a number.
      if (error) *error = error_ + " at byte " + std::to_string(at_);
      return std::nullopt;
    }
    return value;
  }

 private:
  // Keeps only the first reason, so failures reported while returning up the recursion cannot
  // overwrite it. It always returns false, which lets callers write "return fail(...)".
  bool fail(const char* why) {
    if (error_.empty()) error_ = why;
    return false;
  }
  // Only the four JSON whitespace characters count as blanks. Any other byte stops the skip and is
  // left for the grammar to judge.
  void skip_blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' || text_[at_] == '\n')) {
      ++at_;
    }
  }
  bool literal(std::string_view word) {
    // substr stops at the end of the text, so a cut word such as "tru" mismatches. A longer word
    // such as "truex" matches the prefix and leaves "x" for the caller to refuse.
    if (text_.substr(at_, word.size()) != word) return fail("unknown literal");
    at_ += word.size();
    return true;
  }

  // Dispatches on the first byte. Anything that no case names is tried as a number, so a stray
  // byte fails as "bad number".
  bool read_value(JsonValue& value, int depth) {
    if (depth > kDepthLimit) return fail("nested too deep");
    if (at_ >= text_.size()) return fail("value expected");
    switch (text_[at_]) {
      case '{': return read_object(value, depth);
      case '[': return read_array(value, depth);
      case '"':
        value.kind = JsonValue::Kind::string;
        return read_string(value.text);
      case 't':
        value.kind = JsonValue::Kind::boolean;
        value.boolean = true;
        return literal("true");
      case 'f':
        value.kind = JsonValue::Kind::boolean;
        return literal("false");
      case 'n':
        value.kind = JsonValue::Kind::null;
        return literal("null");
      default:
        value.kind = JsonValue::Kind::number;
        return read_number(value.text);
    }
  }

  bool read_object(JsonValue& value, int depth) {
    value.kind = JsonValue::Kind::object;
    // Steps over the "{" that read_value has already seen.
    ++at_;
    skip_blanks();
    if (at_ < text_.size() && text_[at_] == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      skip_blanks();
      std::string key;
      // After a comma this demands another name, so a trailing comma as in {"a":1,} fails here.
      if (at_ >= text_.size() || text_[at_] != '"') return fail("member name expected");
      if (!read_string(key)) return false;
      skip_blanks();
      if (at_ >= text_.size() || text_[at_] != ':') return fail("':' expected");
      ++at_;
      skip_blanks();
      JsonValue member;
      if (!read_value(member, depth + 1)) return false;
      // Members stay in the order read, and a repeated key adds another entry rather than
      // replacing the first.
      value.members.emplace_back(std::move(key), std::move(member));
      skip_blanks();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == '}') {
        ++at_;
        return true;
      }
      return fail("',' or '}' expected");
    }
  }

  bool read_array(JsonValue& value, int depth) {
    value.kind = JsonValue::Kind::array;
    ++at_;
    skip_blanks();
    if (at_ < text_.size() && text_[at_] == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      skip_blanks();
      JsonValue item;
      // A trailing comma as in [1,] reaches read_value at "]" and fails as "bad number".
      if (!read_value(item, depth + 1)) return false;
      value.items.push_back(std::move(item));
      skip_blanks();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == ']') {
        ++at_;
        return true;
      }
      return fail("',' or ']' expected");
    }
  }

  // Follows the JSON grammar: an optional "-", then either a single "0" or a run of digits, then
  // an optional fraction and an optional exponent. "+1", "1." and "1e" all fail. For "01" only "0"
  // is read, and the "1" fails in the caller.
  bool read_number(std::string& out) {
    const std::size_t start = at_;
    auto digit = [&]() { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; };
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    if (!digit()) return fail("bad number");
    // This read is in bounds because digit() has just confirmed a digit at at_.
    if (text_[at_] == '0') {
      ++at_;
    } else {
      while (digit()) ++at_;
    }
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (!digit()) return fail("bad number");
      while (digit()) ++at_;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!digit()) return fail("bad number");
      while (digit()) ++at_;
    }
    out.assign(text_.substr(start, at_ - start));
    return true;
  }

  // Encodes one code point as 1 to 4 UTF-8 bytes. For example, 0xE9 becomes 0xC0|3 and 0x80|0x29,
  // giving 0xC3 0xA9.
  static void append_utf8(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool read_hex4(std::uint32_t& unit) {
    // Checks that all four digits are present before any is read. Letters of either case are
    // accepted, so "00e9" and "00E9" both give 0xE9.
    if (at_ + 4 > text_.size()) return fail("short \\u escape");
    unit = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text_[at_++];
      unit <<= 4;
      if (c >= '0' && c <= '9') unit |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') unit |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') unit |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return fail("bad \\u escape");
    }
    return true;
  }

  // One UTF-8 sequence, checked for shortest form and range.
  bool read_utf8_char(std::string& out) {
    // Lead bytes 0x80–0xC1 and 0xF5 and above are refused outright. Starting 2-byte forms at 0xC2
    // already rules out their overlong encodings, and the check after the loop handles the longer
    // forms.
    const auto b0 = static_cast<unsigned char>(text_[at_]);
    int extra;
    std::uint32_t cp;
    if (b0 < 0x80) {
      out += static_cast<char>(b0);
      ++at_;
      return true;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      extra = 1;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      extra = 2;
      cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      extra = 3;
      cp = b0 & 0x07;
    } else {
      return fail("bad UTF-8");
    }
    // The last continuation byte, at at_ + extra, has to lie inside the text.
    if (at_ + static_cast<std::size_t>(extra) >= text_.size()) return fail("cut UTF-8");
    for (int k = 1; k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(text_[at_ + static_cast<std::size_t>(k)]);
      if ((b & 0xC0) != 0x80) return fail("bad UTF-8");
      cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong 3- and 4-byte forms, code points above 0x10FFFF, and encoded surrogates.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return fail("bad UTF-8");
    }
    // Once checked, the bytes are copied through unchanged rather than re-encoded.
    out.append(text_.substr(at_, static_cast<std::size_t>(extra) + 1));
    at_ += static_cast<std::size_t>(extra) + 1;
    return true;
  }

  bool read_string(std::string& out) {
    // The caller has already checked that at_ is on a quote.
    ++at_;  // the opening quote
    for (;;) {
      if (at_ >= text_.size()) return fail("unterminated string");
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return fail("control character in string");
      if (c != '\\') {
        if (!read_utf8_char(out)) return false;
        continue;
      }
      if (++at_ >= text_.size()) return fail("unterminated escape");
      const char e = text_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t unit;
          if (!read_hex4(unit)) return false;
          if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone low surrogate");
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (text_.substr(at_, 2) != "\\u") return fail("lone high surrogate");
            at_ += 2;
            std::uint32_t low;
            if (!read_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("bad surrogate pair");
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(unit, out);
          break;
        }
        default: return fail("unknown escape");
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string error_;
};

}  // namespace

// Returns the first member with this key, so with duplicate keys the earlier value wins. Any kind
// other than an object gives nullptr.
const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind != Kind::object) return nullptr;
  for (const auto& [name, value] : members) {
    if (name == key) return &value;
  }
  return nullptr;
}

// Counts every member with this key, so a count above 1 reveals duplicates that find hides.
std::size_t JsonValue::count(std::string_view key) const {
  std::size_t n = 0;
  for (const auto& member : members) n += member.first == key ? 1 : 0;
  return n;
}

// Lists names in document order, repeats included.
std::vector<std::string> JsonValue::keys() const {
  std::vector<std::string> out;
  for (const auto& member : members) out.push_back(member.first);
  return out;
}

// Gives an empty string when the key is missing or its value is not a string, so these cases
// cannot be told apart from a real "".
std::string JsonValue::string_at(std::string_view key) const {
  const JsonValue* value = find(key);
  return value && value->is_string() ? value->text : std::string();
}

// A new Parser is used for each call, so no cursor or error carries over. error may be null when
// the caller needs no message.
std::optional<JsonValue> json_parse(std::string_view utf8, std::string* error) {
  return Parser(utf8).parse(error);
}

}  // namespace tavrilo::fakes
