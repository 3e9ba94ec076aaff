/*
 * Converts between compact hex, spaced upper-case hex and bytes. text_to_hex writes the spaced
 * form and then compacts it. hex_to_text goes the other way through hex_to_spaced and
 * spaced_to_bytes, so both directions pass through the spaced form.
 */
#include "web/hex_codec.h"

namespace tavrilo::web {
namespace {

// A digit of the spaced form, which the codec writes in upper case only.
int spaced_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Lower-case letters count 0 here. hex_to_text still reads them correctly, because hex_to_spaced
  // upper-cases the digits first.
  return 0;
}

char to_upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char to_lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string piece_byte(std::string_view piece) {
  if (piece.empty()) return std::string(1, '\0');
  // Only the first and last characters are read: "4" gives 16 × 4 + 4 = 0x44, and "4A1" gives
  // 0x41.
  const int value = 16 * spaced_digit(piece.front()) + spaced_digit(piece.back());
  return std::string(1, static_cast<char>(value & 0xFF));
}

}  // namespace

std::string HexCodec::hex_codec_spaced_to_bytes(std::string_view spaced) const {
  std::string bytes;
  std::size_t start = 0;
  while (start < spaced.size()) {
    const std::size_t blank = spaced.find(' ', start);
    // The last piece has no blank after it. A text that ends with a blank leaves start at its
    // size, so no extra piece is made.
    if (blank == std::string_view::npos) {
      bytes += piece_byte(spaced.substr(start));
      break;
    }
    bytes += piece_byte(spaced.substr(start, blank - start));
    start = blank + 1;
  }
  return bytes;
}

std::string HexCodec::hex_codec_hex_to_spaced(std::string_view hex) const {
  std::string spaced;
  spaced.reserve(hex.size() / 2 * 3);
  // The test i + 1 < size drops an odd last digit: "abc" gives "AB ".
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    spaced += to_upper_ascii(hex[i]);
    spaced += to_upper_ascii(hex[i + 1]);
    spaced += ' ';
  }
  return spaced;
}

std::string HexCodec::hex_codec_text_to_hex(std::string_view text) const {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string spaced;
  spaced.reserve(text.size() * 3);
  for (unsigned char c : text) {
    // The high nibble comes first: byte 0xE4 gives "E4 ", which compacts to "e4".
    spaced += kDigits[c >> 4];
    spaced += kDigits[c & 15];
    spaced += ' ';
  }
  return hex_codec_compact(spaced);
}

std::string HexCodec::hex_codec_hex_to_text(std::string_view hex) const {
  std::string bytes = hex_codec_spaced_to_bytes(hex_codec_hex_to_spaced(hex));
  const auto zero = bytes.find('\0');
  // The text stops at the first zero byte: "410042" gives "A".
  if (zero != std::string::npos) bytes.resize(zero);
  return bytes;
}

std::string HexCodec::hex_codec_compact(std::string_view spaced) const {
  std::string compact;
  compact.reserve(spaced.size());
  for (char c : spaced) {
    if (c != ' ') compact += to_lower_ascii(c);
  }
  return compact;
}

}  // namespace tavrilo::web
