#include "web/encoding.h"

#include "platform/codepage.h"

#include <optional>
#include <utility>
#include <vector>

namespace tavrilo::web {
namespace {

using platform::CodePage;

// A text ends at its first zero byte.
std::string_view text_of(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

std::string text_of(std::string&& text) {
  std::size_t end = text.find('\0');
  if (end != std::string::npos) text.resize(end);
  return std::move(text);
}

// UTF-16LE bytes up to the first zero unit. An odd last byte stays, so that the conversion
// marks the broken unit instead of dropping it silently.
std::string_view units_of(std::string_view utf16) {
  for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
    if (utf16[i] == 0 && utf16[i + 1] == 0) return utf16.substr(0, i);
  }
  return utf16;
}

// Converts with substitution, so a character the target lacks or a damaged input byte costs
// that character only and never the rest of the text.
std::string convert_keeping_rest(std::string_view input, CodePage from, CodePage to) {
  return platform::convert(input, from, to, true).value_or(std::string());
}

const std::string kZeroUnit(2, '\0');

// Base letter + combining mark → precomposed letter, for the precomposed letters GBK holds:
// the pinyin vowels with tone marks, ê, ü and its toned forms, ń ň, and Ё ё Й й. Text typed on
// systems that decompose accents would otherwise lose these letters to "?".
struct Composition {
  char16_t base;
  char16_t mark;
  char16_t composed;
};

constexpr Composition kGbkCompositions[] = {
    {u'a', 0x0300, 0x00E0}, {u'a', 0x0301, 0x00E1}, {u'a', 0x0304, 0x0101}, {u'a', 0x030C, 0x01CE},
    {u'e', 0x0300, 0x00E8}, {u'e', 0x0301, 0x00E9}, {u'e', 0x0302, 0x00EA}, {u'e', 0x0304, 0x0113},
    {u'e', 0x030C, 0x011B}, {u'i', 0x0300, 0x00EC}, {u'i', 0x0301, 0x00ED}, {u'i', 0x0304, 0x012B},
    {u'i', 0x030C, 0x01D0}, {u'n', 0x0301, 0x0144}, {u'n', 0x030C, 0x0148}, {u'o', 0x0300, 0x00F2},
    {u'o', 0x0301, 0x00F3}, {u'o', 0x0304, 0x014D}, {u'o', 0x030C, 0x01D2}, {u'u', 0x0300, 0x00F9},
    {u'u', 0x0301, 0x00FA}, {u'u', 0x0304, 0x016B}, {u'u', 0x0308, 0x00FC}, {u'u', 0x030C, 0x01D4},
    {0x00FC, 0x0300, 0x01DC}, {0x00FC, 0x0301, 0x01D8}, {0x00FC, 0x0304, 0x01D6},
    {0x00FC, 0x030C, 0x01DA}, {0x0415, 0x0308, 0x0401}, {0x0435, 0x0308, 0x0451},
    {0x0418, 0x0306, 0x0419}, {0x0438, 0x0306, 0x0439},
};

char16_t composed(char16_t base, char16_t mark) {
  for (const Composition& c : kGbkCompositions) {
    if (c.base == base && c.mark == mark) return c.composed;
  }
  return 0;
}

bool is_combining_mark(char16_t unit) { return unit >= 0x0300 && unit < 0x0370; }

// Joins base letter + combining mark pairs of UTF-16LE bytes that GBK holds precomposed.
std::string compose_for_gbk(std::string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  std::size_t whole = utf16.size() & ~std::size_t{1};
  for (std::size_t i = 0; i < whole; i += 2) {
    char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(utf16[i]) |
                                          (static_cast<unsigned char>(utf16[i + 1]) << 8));
    if (is_combining_mark(unit) && out.size() >= 2) {
      std::size_t last = out.size() - 2;
      char16_t base = static_cast<char16_t>(static_cast<unsigned char>(out[last]) |
                                            (static_cast<unsigned char>(out[last + 1]) << 8));
      if (char16_t joined = composed(base, unit)) {
        out[last] = static_cast<char>(joined & 0xFF);
        out[last + 1] = static_cast<char>(joined >> 8);
        continue;
      }
    }
    out += utf16.substr(i, 2);
  }
  out += utf16.substr(whole);
  return out;
}

// Bytes of one GBK character starting at `pos`: a lead byte with a byte after it makes two.
std::size_t gbk_char_length(std::string_view gbk, std::size_t pos) {
  unsigned char lead = static_cast<unsigned char>(gbk[pos]);
  return (lead >= 0x81 && lead <= 0xFE && pos + 1 < gbk.size()) ? 2 : 1;
}

bool has_non_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return true;
  }
  return false;
}

// Simplifies a GBK text only when it decodes whole and its simplified form fits GBK whole.
std::optional<std::string> simplify_whole(std::string_view gbk) {
  auto utf8 = platform::convert(gbk, CodePage::Gbk, CodePage::Utf8, false);
  if (!utf8) return std::nullopt;
  return platform::convert(platform::traditional_to_simplified_utf8(*utf8), CodePage::Utf8,
                           CodePage::Gbk, false);
}

// A text that does not simplify whole (damaged bytes, a simplified form GBK lacks) is split
// in halves at a character boundary until the part that cannot be mapped is one character,
// which stays as it was. Intact parts keep their phrase context and a long page costs only a
// few conversions per bad spot.
std::string simplify_keeping_unmappable(std::string_view gbk) {
  if (!has_non_ascii(gbk)) return std::string(gbk);
  if (auto simplified = simplify_whole(gbk)) return std::move(*simplified);
  std::size_t middle = 0;
  while (middle < gbk.size() / 2) middle += gbk_char_length(gbk, middle);
  if (middle == 0 || middle >= gbk.size()) return std::string(gbk);
  return simplify_keeping_unmappable(gbk.substr(0, middle)) +
         simplify_keeping_unmappable(gbk.substr(middle));
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool is_url_safe(unsigned char c) {
  return c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

}  // namespace

std::string gbk_from_utf8(std::string_view utf8) {
  return text_of(convert_keeping_rest(text_of(utf8), CodePage::Utf8, CodePage::Gbk));
}

std::string utf8_from_gbk(std::string_view gbk) {
  return text_of(convert_keeping_rest(text_of(gbk), CodePage::Gbk, CodePage::Utf8));
}

std::string gbk_from_big5(std::string_view big5) {
  return traditional_to_simplified(gbk_from_big5_raw(big5));
}

std::string gbk_from_big5_raw(std::string_view big5) {
  // A Big5 character that GBK lacks (the name dot ‧, some symbols) becomes "?" rather than
  // ending the text there.
  return text_of(convert_keeping_rest(text_of(big5), CodePage::Big5, CodePage::Gbk));
}

std::string traditional_to_simplified(std::string_view gbk) {
  return text_of(simplify_keeping_unmappable(text_of(gbk)));
}

std::string utf16_from_multibyte(std::string_view text, int code_page) {
  auto from = platform::code_page_from_number(code_page);
  if (!from) return std::string();
  std::string_view source = text_of(text);
  std::string utf16;
  if (!source.empty()) {
    auto converted = platform::convert(source, *from, CodePage::Utf16le, true);
    if (!converted) return std::string();
    utf16 = std::move(*converted);
  }
  return utf16 + kZeroUnit;
}

std::string multibyte_from_utf16(std::string_view utf16, int code_page) {
  auto to = platform::code_page_from_number(code_page);
  if (!to) return std::string();
  return text_of(convert_keeping_rest(units_of(utf16), CodePage::Utf16le, *to));
}

std::string utf16_from_gbk(std::string_view gbk, bool drop_terminator) {
  std::string_view text = text_of(gbk);
  if (text.empty()) return std::string();
  std::string utf16 = utf16_from_multibyte(text, kCodePageGbk);
  if (drop_terminator && utf16.size() >= 2) utf16.resize(utf16.size() - 2);
  return utf16;
}

std::string gbk_from_utf16(std::string_view utf16) {
  return text_of(
      convert_keeping_rest(compose_for_gbk(units_of(utf16)), CodePage::Utf16le, CodePage::Gbk));
}

std::string utf16_from_utf8_bytes(std::string_view utf8) {
  return convert_keeping_rest(utf8, CodePage::Utf8, CodePage::Utf16le);
}

std::string gbk_from_utf8_bytes(std::string_view utf8) {
  return gbk_from_utf16(utf16_from_utf8_bytes(utf8));
}

std::string url_encode(std::string_view text, bool keep_safe, bool utf8_first) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string source = utf8_first ? utf8_from_gbk(text) : std::string(text_of(text));
  std::string out;
  out.reserve(source.size() * 3);
  for (unsigned char c : source) {
    if (keep_safe && is_url_safe(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string url_decode(std::string_view text, bool from_utf8) {
  std::string_view source = text_of(text);
  std::string out;
  out.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    int high = -1;
    int low = -1;
    if (source[i] == '%' && i + 2 < source.size()) {
      high = hex_digit_value(source[i + 1]);
      low = hex_digit_value(source[i + 2]);
    }
    if (high < 0 || low < 0) {
      // Plain bytes, and a "%" that starts no escape (a literal percent sign in a value),
      // are kept as they are.
      out += source[i];
      continue;
    }
    char byte = static_cast<char>(high * 16 + low);
    if (byte != '\0') out += byte;
    i += 2;
  }
  return from_utf8 ? gbk_from_utf8(out) : out;
}

}  // namespace tavrilo::web
