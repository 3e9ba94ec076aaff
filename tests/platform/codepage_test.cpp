/*
 * Checks conversions between GBK, UTF-8 and UTF-16LE, the refusal or '?' substitution of input
 * that does not convert, and the traditional-to-simplified Chinese conversion.
 */
#include "platform/codepage.h"

#include "support/gbk.h"

#include <gtest/gtest.h>

namespace tavrilo::platform {
namespace {

TEST(CodePage, ConvertsBetweenGbkUtf8AndUtf16) {
  const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87";
  const std::string gbk = "\xD6\xD0\xCE\xC4";
  EXPECT_EQ(*convert(utf8, CodePage::Utf8, CodePage::Gbk), gbk);
  EXPECT_EQ(*convert(gbk, CodePage::Gbk, CodePage::Utf8), utf8);
  // UTF-16LE stores each code unit low byte first, so ASCII 'a' becomes 'a' followed by a zero
  // byte.
  EXPECT_EQ(*convert("a", CodePage::Gbk, CodePage::Utf16le), std::string("a\0", 2));
  EXPECT_EQ(*convert(std::string("-N\x87\x65", 4), CodePage::Utf16le, CodePage::Gbk), gbk);
  // Holds only while the compiler encodes narrow literals as GBK, so a build with another literal
  // encoding fails here.
  EXPECT_EQ(std::string("中文"), gbk) << "narrow literals are GBK";
}

TEST(CodePage, InvalidInputIsRefusedOrSubstitutedWithoutLosingTheRest) {
  const std::string broken_utf8 = "a\xFF" "b";
  EXPECT_FALSE(convert(broken_utf8, CodePage::Utf8, CodePage::Gbk).has_value());
  EXPECT_EQ(*convert(broken_utf8, CodePage::Utf8, CodePage::Gbk, true), "a?b");
  // U+20AC EURO SIGN exists in CP936 (0x80); U+1F600 does not.
  EXPECT_EQ(utf8_to_gbk("x\xF0\x9F\x98\x80y"), "x?y");
}

TEST(CodePage, TraditionalBecomesSimplified) {
  // 漢語 → 汉语 (UTF-8).
  EXPECT_EQ(traditional_to_simplified_utf8("\xE6\xBC\xA2\xE8\xAA\x9E" "ab"),
            "\xE6\xB1\x89\xE8\xAF\xAD" "ab");
  EXPECT_EQ(traditional_to_simplified_utf8(""), "");
}

}  // namespace
}  // namespace tavrilo::platform
