/*
 * Converts GBK test text to UTF-8 for messages and bodies, with a hex dump where the bytes do not
 * convert.
 */
#include "support/gbk.h"

#include "platform/codepage.h"

namespace tavrilo::test {

std::string readable(std::string_view gbk) {
  auto utf8 = platform::convert(gbk, platform::CodePage::Gbk, platform::CodePage::Utf8, false);
  if (utf8) return *utf8;
  return hex_dump(gbk);
}

std::string u8(std::string_view gbk) { return platform::gbk_to_utf8(gbk); }

std::string hex_dump(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    // Each byte gives two uppercase hex digits, high half first, with spaces between bytes: 0x0A
    // 0xFF gives "0A FF".
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace tavrilo::test
