#include "web/record_scrambler.h"

#include "platform/clock.h"
#include "platform/seller_port.h"
#include "support/concat.h"
#include "support/gbk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace tavrilo::web {
namespace {

// md5("abc") = 900150983cd24fb0d6963f7d28e17f72: characters 3 to 11, upper-cased.
const std::string kAbcCheck = "0150983CD";

// A random GBK text: ASCII, line breaks and double-byte characters, no zero byte.
std::string random_gbk_text(platform::Random& random) {
  std::string text;
  const auto pieces = random.between(0, 60);
  for (int i = 0; i < pieces; ++i) {
    switch (random.between(0, 3)) {
      case 0: text += static_cast<char>(random.between(0x01, 0x7F)); break;
      case 1: text += random.between(0, 1) ? "\r\n" : "\n"; break;
      default: {
        text += static_cast<char>(random.between(0x81, 0xFE));
        auto trail = random.between(0x40, 0xFE);
        if (trail == 0x7F) trail = 0x5C;
        text += static_cast<char>(trail);
      }
    }
  }
  return text;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(RecordScrambler, LineIsMaskedHexBodyAndKeyCheck) {
  const std::string line = encipher_text("A\x01", "abc");
  const std::string body = hex_from_bytes(std::string{static_cast<char>('A' ^ kScrambleMask),
                                                      static_cast<char>(0x01 ^ kScrambleMask)});
  EXPECT_EQ(line, body + kAbcCheck);
  EXPECT_EQ(encipher_text("", "abc"), kAbcCheck);
  EXPECT_EQ(decipher_text(kAbcCheck, "abc"), "");
}

TEST(RecordScrambler, RandomGbkTextsComeBackUnderTheirKey) {
  platform::Random random(20140503);
  for (int round = 0; round < 300; ++round) {
    const std::string plain = random_gbk_text(random);
    const std::string key = random_gbk_text(random);
    const std::string line = encipher_text(plain, key);

    ASSERT_EQ(line.size(), 2 * plain.size() + kScrambleCheckLength);
    const std::string body = line.substr(0, 2 * plain.size());
    ASSERT_TRUE(std::all_of(body.begin(), body.end(),
                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)) ||
                                                (c >= 'A' && c <= 'F'); }))
        << body;
    ASSERT_EQ(decipher_text(line, key), plain) << test::readable(plain);
    // The body may come back in lower case; the check stays as written.
    ASSERT_EQ(decipher_text(lower(body) + line.substr(body.size()), key), plain);
  }
}

TEST(RecordScrambler, DamagedOrForeignLinesGiveTheEmptyText) {
  const std::string line = encipher_text("账号|密码", "abc");
  const std::string body = line.substr(0, line.size() - kScrambleCheckLength);
  struct Case {
    const char* what;
    std::string line;
    std::string key;
  } cases[] = {
      {"other key", line, "abd"},
      {"end cut off", line.substr(0, line.size() - 1), "abc"},
      {"shorter than the check", kAbcCheck.substr(1), "abc"},
      {"check in lower case", body + lower(kAbcCheck), "abc"},
      {"non-hex digit in the body", test::concat("G", body.substr(1), kAbcCheck), "abc"},
      {"blank in the body", body.substr(0, 2) + " " + body.substr(3) + kAbcCheck, "abc"},
      {"odd body", body.substr(1) + kAbcCheck, "abc"},
      {"empty line", "", "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decipher_text(c.line, c.key), "") << c.what;
  }
}

// Digits are read many at a time: a character just outside the digit ranges spoils the
// line wherever it stands, at the start, inside a stretch read at once or in the last few.
TEST(RecordScrambler, ACharacterThatIsNoDigitSpoilsTheLineAnywhere) {
  std::string plain;
  for (int i = 0; i < 91; ++i) plain += static_cast<char>(i % 2 ? 0xB0 + i % 40 : 'a' + i % 26);
  const std::string line = encipher_text(plain, "k");
  const std::size_t body = 2 * plain.size();
  ASSERT_EQ(decipher_text(line, "k"), plain);
  for (const char bad : {'/', ':', '@', 'G', '`', 'g', ' ', '\0', '\x80', '\xC1', '\xE6'}) {
    for (std::size_t at = 0; at < body; ++at) {
      std::string damaged = line;
      damaged[at] = bad;
      ASSERT_EQ(decipher_text(damaged, "k"), "") << "character " << int(static_cast<unsigned char>(bad)) << " at " << at;
    }
  }
}

TEST(RecordScrambler, PlainTextEndsAtAZeroByte) {
  const std::string plain("ab\0cd", 5);
  EXPECT_EQ(decipher_text(encipher_text(plain, "k"), "k"), "ab");
  // Wherever the zero stands in a longer text: among the bytes made many at a time or in
  // the last few; a second zero changes nothing.
  const std::string text(100, 'x');
  for (const std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{31}, std::size_t{32}, std::size_t{63},
                               std::size_t{64}, std::size_t{80}, std::size_t{95}, std::size_t{99}}) {
    std::string zeroed = text;
    zeroed[at] = '\0';
    if (at + 10 < zeroed.size()) zeroed[at + 10] = '\0';
    EXPECT_EQ(decipher_text(encipher_text(zeroed, "k"), "k"), text.substr(0, at)) << "zero at " << at;
  }
}

TEST(HexTextToBytes, ReadsPairsFromTheFirstCharacter) {
  struct Case {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"", ""},
      {"41ff00", std::string("A\xFF\0", 3)},
      {"4a4A", "JJ"},
      {"414", "A\x04"},   // a last single digit is a byte of its own
      {"4G", ""},         // not a hex digit: the whole text is refused
      {"41 42", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex_text_to_bytes(c.text), c.bytes) << c.text;
  }
  EXPECT_EQ(hex_from_bytes(std::string("\x00\x0F\xA5", 3)), "000FA5");
}

TEST(HexTextToBytes, LetsWindowsRunDuringLongTexts) {
  platform::ScriptedSellerPort seller;
  const std::string bytes = hex_text_to_bytes(std::string(2 * 20000, 'a'), seller);
  EXPECT_EQ(bytes, std::string(20000, '\xAA'));
  EXPECT_GE(seller.pumps(), 4u);
  EXPECT_LE(seller.pumps(), 20u);

  // Deciphering a long line pumps through the same seller.
  platform::ScriptedSellerPort deciphering;
  const std::string plain(20000, 'x');
  EXPECT_EQ(decipher_text(encipher_text(plain, "k"), "k", deciphering), plain);
  EXPECT_GE(deciphering.pumps(), 4u);
}

TEST(HexDigitsValue, ShortTextsInEitherCase) {
  struct Case {
    std::string text;
    std::int64_t value;
  } cases[] = {
      {"", 0},      {"0", 0},  {"f", 15},   {"Ff", 255},       {"1a2B", 0x1A2B},
      {"FFFFFFFF", 0xFFFFFFFF}, {"g", -1}, {"1 2", -1}, {"-1", -1}, {"100000000", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex_digits_value(c.text), c.value) << c.text;
  }
}

TEST(CryptoHashHex, KnownDigestsInUpperCase) {
  EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(crypto_hash_hex("abc", kCalgMd5, 16), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(crypto_hash_hex("abc", kCalgSha1, 20), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(crypto_hash_hex("", kCalgMd5, 64), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(crypto_hash_hex("abc", 0x800C, 32), "");  // an algorithm not offered
  EXPECT_EQ(crypto_hash_hex("abc", kCalgSha1, 16), "");  // no room for the digest
  EXPECT_EQ(crypto_hash_hex("abc", kCalgMd5, 0), "");
}

}  // namespace
}  // namespace tavrilo::web
