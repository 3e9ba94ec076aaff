#include "web/hex_codec.h"

#include "platform/clock.h"
#include "support/gbk.h"

#include <gtest/gtest.h>

namespace tavrilo::web {
namespace {

TEST(HexCodec, TextToHexAndBack) {
  const HexCodec codec;
  struct Case {
    std::string hex;
    std::string text;
  } cases[] = {
      {"4162", "Ab"},
      {"4a62", "Jb"},
      {"4A62", "Jb"},
      {"4162A", "Ab"},       // an odd last digit is ignored
      {"41006263", "A"},     // the text ends at a zero byte
      {"", ""},
      {"c9ccc6b7", "商品"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codec.hex_codec_hex_to_text(c.hex), c.text) << c.hex;
  }
  EXPECT_EQ(codec.hex_codec_text_to_hex("Ab"), "4162");
  EXPECT_EQ(codec.hex_codec_text_to_hex(""), "");
  EXPECT_EQ(codec.hex_codec_text_to_hex(std::string("\0\x0F\xFF", 3)), "000fff");
}

TEST(HexCodec, SpacedForms) {
  const HexCodec codec;
  EXPECT_EQ(codec.hex_codec_hex_to_spaced("4a62"), "4A 62 ");
  EXPECT_EQ(codec.hex_codec_hex_to_spaced("4a6"), "4A ");
  EXPECT_EQ(codec.hex_codec_compact("4A 62 FF "), "4a62ff");

  struct Case {
    std::string spaced;
    std::string bytes;
  } cases[] = {
      {"41  42", std::string("A\0B", 3)},  // two blanks: an empty piece, byte 0
      {"41 42 ", "AB"},                   // a closing blank adds nothing
      {" 41", std::string("\0A", 2)},
      {"4", "D"},                         // one character is both digits: 0x44
      {"4X", "@"},                        // anything else counts 0
      {"4a", "@"},                        // lower case is not read here
      {"4EF", "O"},                       // first and last character: 0x4F
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codec.hex_codec_spaced_to_bytes(c.spaced), c.bytes)
        << '[' << c.spaced << "] gave " << test::hex_dump(codec.hex_codec_spaced_to_bytes(c.spaced));
  }
}

TEST(HexCodec, RandomTextsRoundTrip) {
  const HexCodec codec;
  platform::Random random(1107);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const auto length = random.between(0, 80);
    for (int i = 0; i < length; ++i) text += static_cast<char>(random.between(1, 255));
    const std::string hex = codec.hex_codec_text_to_hex(text);
    ASSERT_EQ(hex.size(), 2 * text.size());
    ASSERT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    ASSERT_EQ(codec.hex_codec_hex_to_text(hex), text) << hex;
    ASSERT_EQ(codec.hex_codec_spaced_to_bytes(codec.hex_codec_hex_to_spaced(hex)), text);
  }
}

}  // namespace
}  // namespace tavrilo::web
