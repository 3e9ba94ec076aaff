#include "market/json_text.h"

#include <cstdio>

namespace tavrilo::market {

namespace {

bool gbk_lead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
bool gbk_trail(unsigned char byte) { return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE); }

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

}  // namespace tavrilo::market
