/*
 * Tests the text conversions between GBK, UTF-8, Big5 and UTF-16, the traditional-to-simplified
 * mapping on GBK, and URL percent-encoding and decoding. Fixed cases run as parameterized tests
 * named after each case, and a failure prints both byte strings in hex and in readable form.
 * Property tests then send hundreds of seeded random GBK texts through round trips. They check
 * that decoding undoes encoding, that simplifying keeps the character count, and that a second
 * simplifying pass changes nothing.
 */
#include "web/encoding.h"

#include "platform/clock.h"
#include "support/gbk.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tavrilo::web {
namespace {

using test::hex_dump;
using test::readable;

// A literal's bytes, zero bytes included.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
  // N counts the literal's terminating zero, so N - 1 bytes keep inner zero bytes that a const
  // char* constructor would stop at.
  return std::string(literal, N - 1);
}

// Big5 bytes of 哈利‧波特: the name dot A1 45 is a Big5 character that GBK lacks.
const std::string kBig5Name = bytes("\xAB\xA2\xA7\x51\xA1\x45\xAA\x69\xAF\x53");
// Big5 bytes of 體育 and 中.
const std::string kBig5Sport = bytes("\xC5\xE9\xA8\x7C");
const std::string kBig5Middle = bytes("\xA4\xA4");

// Every converter is wrapped to the same signature, so free functions and lambdas that fix a code
// page or a flag fit one table.
struct ConversionCase {
  const char* name;
  std::function<std::string(std::string_view)> convert;
  std::string input;
  std::string expected;
};

// Lets gtest print a case by its name rather than by its raw bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, GivesTheExpectedBytes) {
  const ConversionCase& c = GetParam();
  std::string got = c.convert(c.input);
  EXPECT_EQ(got, c.expected) << "got " << hex_dump(got) << " (" << readable(got) << "), want "
                             << hex_dump(c.expected) << " (" << readable(c.expected) << ")";
}

// These wrappers call with the default code page; a pointer to the defaulted function itself could
// not leave that argument out.
std::string utf16_default(std::string_view s) { return utf16_from_multibyte(s); }
// UTF-16 throughout is little-endian, two bytes per unit, as the "a" cases below show ("a" becomes
// "a\0"); a zero unit ends the text.
std::string gbk_default(std::string_view s) { return multibyte_from_utf16(s); }

// In these cases damaged or unmappable input becomes '?' and conversion goes on, while a zero byte
// or zero UTF-16 unit ends the text. traditional_to_simplified instead leaves bytes it cannot read
// unchanged.
const ConversionCase kConversions[] = {
    // UTF-8 and GBK.
    {"Utf8ToGbk", gbk_from_utf8, "\xE4\xB8\xAD\xE6\x96\x87", "中文"},
    {"GbkToUtf8", utf8_from_gbk, "中文", "\xE4\xB8\xAD\xE6\x96\x87"},
    {"Utf8TextEndsAtZeroByte", gbk_from_utf8, bytes("\xE4\xB8\xAD\0\xE6\x96\x87"), "中"},
    {"Utf8DamagedByteKeepsTheRest", gbk_from_utf8, "a\xFF" "b\xE4\xB8\xAD", "a?b中"},
    {"Utf8CharacterGbkLacksKeepsTheRest", gbk_from_utf8, "x\xF0\x9F\x98\x80y", "x?y"},
    {"GbkLoneLeadByteAtEndKeepsTheFront", utf8_from_gbk, "ab\xD6", "ab?"},

    // Big5.
    {"Big5RawKeepsTraditional", gbk_from_big5_raw, kBig5Sport, "體育"},
    {"Big5Simplifies", gbk_from_big5, kBig5Sport + " ok", "体育 ok"},
    {"Big5AsciiUnchanged", gbk_from_big5, "<a href=\"x?y=1\">", "<a href=\"x?y=1\">"},
    {"Big5CharacterGbkLacksDoesNotEndTheText", gbk_from_big5_raw, kBig5Name + "!", "哈利?波特!"},
    {"Big5DamagedPairKeepsTheRest", gbk_from_big5, "\xA4\xA4\xFF" + kBig5Middle, "中?中"},

    // Traditional to simplified on GBK.
    {"Simplifies", traditional_to_simplified, "漢語 ab", "汉语 ab"},
    {"SimplifiedAndAsciiUnchanged", traditional_to_simplified, "中文abc?", "中文abc?"},
    {"DamagedByteStaysAndTheRestSimplifies", traditional_to_simplified, "漢\xFF語", "汉\xFF语"},
    {"LoneLeadByteAtEndStays", traditional_to_simplified, "漢語\xB0", "汉语\xB0"},
    {"UserDefinedCharacterStays", traditional_to_simplified, "\xAA\xA1漢", "\xAA\xA1汉"},

    // UTF-16 from a code page, and back.
    {"Utf16FromUtf8ByDefault", utf16_default, "\xE4\xB8\xAD", bytes("\x2D\x4E\0\0")},
    {"Utf16FromBig5",
     [](std::string_view s) { return utf16_from_multibyte(s, kCodePageBig5); }, kBig5Middle,
     bytes("\x2D\x4E\0\0")},
    {"Utf16FromGbk",
     [](std::string_view s) { return utf16_from_multibyte(s, kCodePageGbk); }, "中",
     bytes("\x2D\x4E\0\0")},
    {"Utf16OfEmptyTextIsTheZeroUnit", utf16_default, "", bytes("\0\0")},
    {"Utf16FromUnknownCodePageIsEmpty",
     [](std::string_view s) { return utf16_from_multibyte(s, 1252); }, "abc", ""},
    {"MultibyteIsGbkByDefaultAndEndsAtZeroUnit", gbk_default, bytes("\x2D\x4E\0\0a\0"), "中"},
    {"MultibyteToUtf8",
     [](std::string_view s) { return multibyte_from_utf16(s, kCodePageUtf8); },
     bytes("\x2D\x4E" "a\0"), "\xE4\xB8\xAD" "a"},
    {"MultibyteOddLastByteIsMarked", gbk_default, bytes("a\0b"), "a?"},

    // GBK and UTF-16.
    {"Utf16FromGbkDroppingTerminator", [](std::string_view s) { return utf16_from_gbk(s, true); },
     "a", bytes("a\0")},
    {"Utf16FromGbkKeepingTerminator", [](std::string_view s) { return utf16_from_gbk(s, false); },
     "a", bytes("a\0\0\0")},
    {"Utf16FromEmptyGbkIsEmpty", [](std::string_view s) { return utf16_from_gbk(s, false); }, "",
     ""},
    {"GbkFromUtf16EndsAtZeroUnit", gbk_from_utf16, bytes("\x2D\x4E\0\0\x87\x65"), "中"},
    {"GbkFromUtf16ComposesToneMarks", gbk_from_utf16,
     bytes("l\0u\0\x08\x03\x0C\x03 \0e\0\x01\x03"), "lǚ é"},
    {"GbkFromUtf16MarkWithoutPrecomposedForm", gbk_from_utf16, bytes("x\0\x01\x03y\0"), "x?y"},
    {"GbkFromUtf16LoneSurrogate", gbk_from_utf16, bytes("\x00\xD8" "a\0"), "?a"},

    // UTF-8 bytes.
    {"Utf8BytesKeepZeroAndAddNoTerminator", utf16_from_utf8_bytes, bytes("a\0b"),
     bytes("a\0\0\0b\0")},
    {"Utf8BytesToGbkEndAtZero", gbk_from_utf8_bytes, bytes("\xE4\xB8\xAD\0\xE6\x96\x87"), "中"},
    {"Utf8BytesToGbk", gbk_from_utf8_bytes, "\xE4\xB8\xAD\xE6\x96\x87", "中文"},
};

// Each case's name becomes its test name, so the names must be distinct and usable as gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(Encoding, Conversion, testing::ValuesIn(kConversions),
                         [](const auto& info) { return std::string(info.param.name); });

// Shared by the encode and decode tables. Decoding reads only first_flag, and its cases leave
// second_flag false.
struct UrlCase {
  const char* name;
  std::string input;
  bool first_flag;
  bool second_flag;
  std::string expected;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

class UrlEncode : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlEncode, Encodes) {
  const UrlCase& c = GetParam();
  EXPECT_EQ(url_encode(c.input, c.first_flag, c.second_flag), c.expected);
}

// first_flag: keep safe characters; second_flag: UTF-8 first.
const UrlCase kEncodes[] = {
    {"OnlyLettersDigitsDashDotKept", "a-b.c_d~e/f", true, true, "a-b.c%5Fd%7Ee%2Ff"},
    {"EveryByteWithoutKeep", "AZ", false, false, "%41%5A"},
    {"ChineseAsUtf8Escapes", "中 /9", true, true, "%E4%B8%AD%20%2F9"},
    {"ChineseAsGbkEscapes", "中a", true, false, "%D6%D0a"},
    {"ControlByteGetsLeadingZero", "\t", false, false, "%09"},
    {"TextEndsAtZeroByte", bytes("a\0b"), false, false, "%61"},
    {"Empty", "", true, true, ""},
};

INSTANTIATE_TEST_SUITE_P(Encoding, UrlEncode, testing::ValuesIn(kEncodes),
                         [](const auto& info) { return std::string(info.param.name); });

// With no flags given, nothing is kept and Chinese goes out as GBK, as in EveryByteWithoutKeep:
// "a" itself becomes %61.
TEST(UrlEncode, DefaultsEscapeEveryByteOfTheGbkText) {
  EXPECT_EQ(url_encode("a中"), "%61%D6%D0");
}

class UrlDecode : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlDecode, Decodes) {
  const UrlCase& c = GetParam();
  std::string got = url_decode(c.input, c.first_flag);
  EXPECT_EQ(got, c.expected) << hex_dump(got);
}

// first_flag: from UTF-8.
const UrlCase kDecodes[] = {
    {"Utf8EscapesLowerCase", "%e4%b8%ad", true, false, "中"},
    {"GbkEscapes", "%D6%D0x", false, false, "中x"},
    {"EscapedPercent", "100%25", false, false, "100%"},
    {"PercentAtEnd", "50%", false, false, "50%"},
    {"PercentWithOneDigitAtEnd", "%4", false, false, "%4"},
    {"PercentBeforeNonHex", "%G1x", false, false, "%G1x"},
    {"SecondDigitNonHex", "%4G", false, false, "%4G"},
    {"PercentBeforeEscape", "%%41", false, false, "%A"},
    {"ZeroEscapeGivesNothing", "a%00b", false, false, "ab"},
    {"PlusStaysPlus", "a+b", false, false, "a+b"},
    {"DamagedUtf8KeepsTheRest", "%FFabc%E4%B8%AD", true, false, "?abc中"},
    {"TextEndsAtZeroByte", bytes("%41\0%42"), false, false, "A"},
};

INSTANTIATE_TEST_SUITE_P(Encoding, UrlDecode, testing::ValuesIn(kDecodes),
                         [](const auto& info) { return std::string(info.param.name); });

// Random GBK texts: ASCII (no zero byte), the GB2312 symbol rows of punctuation and full-width
// forms, GB2312 hanzi, and the GBK extension areas below and above them.
std::string random_gbk_text(platform::Random& random) {
  // Each area gives an inclusive range for the lead byte and one for the trail byte, and the two
  // are drawn independently.
  struct Area {
    int lead_low, lead_high, trail_low, trail_high;
  };
  static const Area kAreas[] = {
      {0xA1, 0xA1, 0xA1, 0xFE}, {0xA3, 0xA3, 0xA1, 0xFE}, {0xB0, 0xD6, 0xA1, 0xFE},
      {0xD8, 0xF7, 0xA1, 0xFE}, {0x81, 0xA0, 0x40, 0xFE}, {0xAA, 0xFD, 0x40, 0xA0},
  };
  std::string text;
  auto length = random.between(0, 40);
  for (int i = 0; i < length; ++i) {
    // A pick of 0 to 5 names an area of kAreas, and 6 draws an ASCII byte from 1 up. No zero byte
    // appears, so no conversion cuts the text short.
    auto pick = random.between(0, 6);
    if (pick == 6) {
      text += static_cast<char>(random.between(1, 0x7F));
      continue;
    }
    const Area& area = kAreas[pick];
    int trail;
    do {
      trail = static_cast<int>(random.between(area.trail_low, area.trail_high));
    } while (trail == 0x7F);
    text += static_cast<char>(random.between(area.lead_low, area.lead_high));
    text += static_cast<char>(trail);
  }
  return text;
}

// Each round trip must give back the GBK text exactly, both with and without the UTF-16
// terminator. The fixed seed makes a failure repeat, and the trace shows its hex.
TEST(EncodingProperty, GbkSurvivesUtf8AndUtf16RoundTrips) {
  platform::Random random(20240611);
  for (int round = 0; round < 500; ++round) {
    std::string gbk = random_gbk_text(random);
    SCOPED_TRACE(hex_dump(gbk));
    EXPECT_EQ(gbk_from_utf8(utf8_from_gbk(gbk)), gbk);
    EXPECT_EQ(gbk_from_utf8_bytes(utf8_from_gbk(gbk)), gbk);
    EXPECT_EQ(gbk_from_utf16(utf16_from_gbk(gbk, true)), gbk);
    EXPECT_EQ(gbk_from_utf16(utf16_from_gbk(gbk, false)), gbk);
    EXPECT_EQ(multibyte_from_utf16(utf16_from_multibyte(gbk, kCodePageGbk)), gbk);
  }
}

TEST(EncodingProperty, UrlDecodeUndoesUrlEncode) {
  platform::Random random(77);
  for (int round = 0; round < 500; ++round) {
    std::string gbk = random_gbk_text(random);
    SCOPED_TRACE(hex_dump(gbk));
    // Each encoding is decoded with the matching choice: UTF-8 escapes with the UTF-8 flag, and
    // GBK escapes with the default.
    EXPECT_EQ(url_decode(url_encode(gbk, true, true), true), gbk);
    EXPECT_EQ(url_decode(url_encode(gbk, true, false)), gbk);
    EXPECT_EQ(url_decode(url_encode(gbk)), gbk);
  }
}

// A byte from 0x81 up, other than 0xFF, counts as one character with the byte after it; any other
// byte counts alone, as does a lead byte at the very end. For example, "\xFF" "\xB0\xA1" "a"
// counts 3.
std::size_t gbk_character_count(std::string_view gbk) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < gbk.size(); ++count) {
    unsigned char lead = static_cast<unsigned char>(gbk[i]);
    i += (lead >= 0x81 && lead != 0xFF && i + 1 < gbk.size()) ? 2 : 1;
  }
  return count;
}

TEST(EncodingProperty, SimplifyingKeepsEveryCharacter) {
  platform::Random random(5);
  for (int round = 0; round < 300; ++round) {
    std::string gbk = random_gbk_text(random);
    if (round % 3 == 0) gbk = "\xFF" + gbk;  // a damaged byte must not cost the rest
    SCOPED_TRACE(hex_dump(gbk));
    std::string simplified = traditional_to_simplified(gbk);
    // Simplifying swaps characters one for one, so the count holds and a second pass finds nothing
    // left to change.
    EXPECT_EQ(gbk_character_count(simplified), gbk_character_count(gbk));
    EXPECT_EQ(traditional_to_simplified(simplified), simplified);
  }
}

}  // namespace
}  // namespace tavrilo::web
