#pragma once
// Conversions between the code pages the program meets (GBK in memory, UTF-8 and Big5 from
// the network, UTF-16LE for the platform) and the URL encoder and decoder.
//
// A "text" argument ends at its first zero byte, and every text result stops at its first
// zero byte, because texts are zero-terminated wherever they travel. "Bytes" (UTF-16LE, or
// UTF-8 read from a buffer) may hold zero bytes and keep their whole length.
//
// Nothing here reports an error: a character the target code page lacks becomes "?", damaged
// input is replaced character by character, and the rest of the text is always kept. Only a
// code page we do not convert gives the empty result.

#include <string>
#include <string_view>

namespace tavrilo::web {

inline constexpr int kCodePageGbk = 936;
inline constexpr int kCodePageBig5 = 950;
inline constexpr int kCodePageUtf8 = 65001;
// The system code page is GBK wherever the program runs.
inline constexpr int kSystemCodePage = kCodePageGbk;

std::string gbk_from_utf8(std::string_view utf8);
std::string utf8_from_gbk(std::string_view gbk);

// Big5 to GBK with traditional characters made simplified.
std::string gbk_from_big5(std::string_view big5);
// Big5 to GBK, characters unchanged.
std::string gbk_from_big5_raw(std::string_view big5);
// Traditional Chinese characters of a GBK text replaced by simplified ones; everything else,
// damaged bytes included, stays as it was.
std::string traditional_to_simplified(std::string_view gbk);

// The text in `code_page` as UTF-16LE bytes ending with one zero unit.
std::string utf16_from_multibyte(std::string_view text, int code_page = kCodePageUtf8);
// UTF-16LE bytes, up to the first zero unit, as a text in `code_page`.
std::string multibyte_from_utf16(std::string_view utf16, int code_page = kSystemCodePage);

// GBK text as UTF-16LE bytes, with or without the final zero unit; the empty text gives
// empty bytes.
std::string utf16_from_gbk(std::string_view gbk, bool drop_terminator);
// UTF-16LE bytes, up to the first zero unit, as GBK. A letter written as base letter plus
// combining mark becomes GBK's precomposed letter where GBK has one (pinyin tone marks).
std::string gbk_from_utf16(std::string_view utf16);

// All the given UTF-8 bytes as UTF-16LE bytes; no zero unit is added.
std::string utf16_from_utf8_bytes(std::string_view utf8);
std::string gbk_from_utf8_bytes(std::string_view utf8);

// Percent-encodes every byte ("%" and two upper-case hex digits). With `keep_safe`, "-", ".",
// digits and ASCII letters pass unchanged; with `utf8_first`, the GBK text is converted to
// UTF-8 before its bytes are taken.
std::string url_encode(std::string_view text, bool keep_safe = false, bool utf8_first = false);
// Undoes "%" and two hex digits (either case); with `from_utf8`, the decoded bytes are then
// read as UTF-8 and converted to GBK. A "%" without two hex digits after it stays as it is;
// "%00" gives nothing, since a text cannot hold a zero byte.
std::string url_decode(std::string_view text, bool from_utf8 = false);

}  // namespace tavrilo::web
