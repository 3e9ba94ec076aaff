#include "web/maker_codec.h"

#include "support/gbk.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrilo::web {
namespace {

bool lower_hex_only(const std::string& text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A text of `length` bytes mixing ASCII, GBK and the separators.
std::string sample_text(std::size_t length) {
  const std::string pattern = "tok|zqv|商品A|b\r\n";
  std::string text;
  while (text.size() < length) text += pattern;
  text.resize(length);
  return text;
}

// Encoded values worked out step by step outside this code, with the default settings.
TEST(MakerCodec, KnownEncodingsUnderTheDefaultKeys) {
  const MakerCodec codec;
  EXPECT_EQ(codec.maker_codec_encrypt("tok|zqv|ab"), "ce6569f6152b8b252f7c");
  EXPECT_EQ(codec.encode("tok|zqv|ab"), "63563698923673662353232683262353136366936353");
  // The program reads answers under the answer key.
  EXPECT_EQ(test::readable(codec.decode("46169398926693833336632663463646565373938366")),
            test::readable("商品|zqv|1"));
}

TEST(MakerCodec, EncodedLengthIsFourTimesTheBytesPlusTheFrame) {
  const MakerCodec codec;
  for (std::size_t n = 0; n <= 40; ++n) {
    const std::string encoded = codec.encode(sample_text(n));
    EXPECT_EQ(encoded.size(), 4 * n + 4) << n;
    EXPECT_TRUE(lower_hex_only(encoded)) << n << " " << encoded;
  }
}

// With one key for both directions, decoding undoes encoding whatever L mod 3 and L mod 2
// are; lengths 0 to 40 pass through every remainder several times.
TEST(MakerCodec, RoundTripUnderOneKey) {
  MakerServiceSettings settings;
  settings.answer_key = settings.request_key;
  const MakerCodec codec(settings);
  for (std::size_t n = 0; n <= 40; ++n) {
    const std::string plain = sample_text(n);
    EXPECT_EQ(test::readable(codec.decode(codec.encode(plain))), test::readable(plain)) << n;
  }
  const std::string long_text = sample_text(5000);
  EXPECT_EQ(codec.decode(codec.encode(long_text)), long_text);
}

TEST(MakerCodec, UnshuffleUndoesShuffleForEveryLength) {
  const MakerCodec codec;
  for (std::size_t n = 0; n <= 30; ++n) {
    std::string hex;
    for (std::size_t i = 0; i < n; ++i) hex += "0123456789abcdef"[(i * 7) % 16];
    EXPECT_EQ(codec.maker_codec_unshuffle(codec.maker_codec_shuffle(hex)), hex) << hex;
  }
}

TEST(MakerCodec, ProgramAndServiceReadEachOther) {
  const MakerCodec program;
  const MakerCodec service = program.service_side();
  const std::string request = "tk123|zqv|看看这个宝贝能否加载哦|zqv|https://item.example/1.htm";
  EXPECT_EQ(test::readable(service.decode(program.encode(request))), test::readable(request));
  const std::string answer = "成功|zqv|8f00b204e9800998";
  EXPECT_EQ(test::readable(program.decode(service.encode(answer))), test::readable(answer));
  // Reading an answer with the request key gives something else.
  EXPECT_NE(program.decode(program.encode(answer)), answer);
}

TEST(MakerCodec, DecodingDamagedTextsStaysInBounds) {
  const MakerCodec codec;
  for (const std::string damaged : {"", "a", "ab", "abc", "abcd", "abcde", "zz", "not hex at all!",
                                    "\xC9\xCC\xC6\xB7", "8929"}) {
    const std::string plain = codec.decode(damaged);
    EXPECT_LE(plain.size(), damaged.size()) << damaged;
  }
  EXPECT_EQ(codec.decode(""), "");
  EXPECT_EQ(codec.maker_codec_unshuffle("abcd"), "");  // the frame alone holds nothing
}

TEST(MakerCodec, HexConversionsInsideTheCodec) {
  struct Case {
    const char* name;
    std::string hex;
    std::string bytes;
  } cases[] = {
      {"either case", "4a4B", "JK"},
      {"non-hex counts 0", "zz41", std::string("\0A", 2)},
      {"odd last digit ignored", "414", "A"},
      {"empty", "", ""},
      {"high bytes", "c9ccc6b7", "商品"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test::hex_dump(codec_hex_to_bytes(c.hex)), test::hex_dump(c.bytes)) << c.name;
  }
  EXPECT_EQ(codec_bytes_to_hex(std::string("\x00\x0f\xab", 3)), "000FAB");
  EXPECT_EQ(codec_bytes_to_hex(""), "");
}

TEST(MakerCodec, FrameOfOtherSettingsIsUsedAndDropped) {
  MakerServiceSettings settings;
  settings.frame_prefix = "0a";
  settings.frame_suffix = "ff";
  settings.answer_key = settings.request_key;
  const MakerCodec codec(settings);
  const std::string encoded = codec.encode("abc");
  EXPECT_EQ(codec.decode(encoded), "abc");
  // The frame rides inside the reordered text: the same keys with the default frame
  // write another text.
  MakerServiceSettings default_frame;
  default_frame.request_key = settings.request_key;
  EXPECT_NE(encoded, MakerCodec(default_frame).encode("abc"));
}

}  // namespace
}  // namespace tavrilo::web

namespace tavrilo::web {
namespace {

TEST(MakerServiceSettings, ComeFromTheHostsFileWithTheSharedDefaults) {
  const MakerServiceSettings defaults;
  const auto from_defaults = maker_service_settings(platform::Hosts());
  EXPECT_EQ(from_defaults.request_key, defaults.request_key);
  EXPECT_EQ(from_defaults.answer_key, defaults.answer_key);
  EXPECT_EQ(from_defaults.frame_prefix, defaults.frame_prefix);
  EXPECT_EQ(from_defaults.frame_suffix, defaults.frame_suffix);
  EXPECT_EQ(from_defaults.category_file_key, defaults.category_file_key);

  const auto hosts = platform::Hosts::parse("maker.request_key = abc123\nmaker.frame_suffix = 7f\n", ".");
  const auto changed = maker_service_settings(hosts);
  EXPECT_EQ(changed.request_key, "abc123");
  EXPECT_EQ(changed.frame_suffix, "7f");
  EXPECT_EQ(changed.answer_key, defaults.answer_key);

  // Both sides of the exchange agree when both read the same file.
  MakerCodec program(changed);
  MakerCodec service = program.service_side();
  EXPECT_EQ(program.decode(service.encode("hello")), "hello");
}

}  // namespace
}  // namespace tavrilo::web
