#pragma once
// Hex forms used by the maker-service exchange: compact lower-case hex (two digits a
// byte, no separators) and spaced upper-case hex (every pair followed by one blank).
// The codec holds no state: copies are interchangeable and calls from any thread are
// independent. The application object owns the instance its exchange uses.

#include <string>
#include <string_view>

namespace tavrilo::web {

class HexCodec {
 public:
  // Spaced hex → bytes, one byte a piece between single blanks: two blanks in a row give
  // a piece of its own (byte 0), a blank at the end none. A piece's first character is
  // the high digit and its last the low one; only "0"-"9" and "A"-"F" count, anything
  // else counts 0.
  std::string hex_codec_spaced_to_bytes(std::string_view spaced) const;

  // Compact hex → spaced upper-case hex; an odd last digit is dropped.
  std::string hex_codec_hex_to_spaced(std::string_view hex) const;

  // Text → compact lower-case hex, two digits for every byte (a zero byte too).
  std::string hex_codec_text_to_hex(std::string_view text) const;

  // Compact hex in either case → text, which ends at the first zero byte.
  std::string hex_codec_hex_to_text(std::string_view hex) const;

  // Spaced hex → compact lower-case hex: removes every blank, lower-cases the letters.
  std::string hex_codec_compact(std::string_view spaced) const;
};

}  // namespace tavrilo::web
