/*
 * Tests the RC4 cipher. rc4_transform applies a key's stream to a whole string, while an Rc4
 * object keeps its place in the stream so that successive apply calls continue it.
 */
#include "platform/rc4.h"

#include "support/gbk.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrilo::platform {
namespace {

// Turns each pair of hex digits into one byte. A final odd digit is ignored, and a pair with no
// leading hex digit makes std::stoi throw.
std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

// Key streams from RFC 6229 (section 2): the cipher applied to zero bytes, read at a
// few offsets, so that both the key schedule and the stream past its first turns count.
TEST(Rc4, KeyStreamMatchesPublishedVectors) {
  struct Case {
    const char* name;
    std::string key_hex;
    std::size_t offset;
    std::string stream_hex;
  } cases[] = {
      {"40-bit key at 0", "0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {"40-bit key at 16", "0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
      {"40-bit key at 4080", "0102030405", 4080, "068326a2118416d21f9d04b2cd1ca050"},
      {"40-bit key at 4096", "0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
      {"56-bit key at 240", "01020304050607", 240, "914f02531c9218810df60f67e338154c"},
      {"128-bit key at 0", "0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {"128-bit key at 1520", "0102030405060708090a0b0c0d0e0f10", 1520,
       "b40110c4190b5622a96116b0017ed297"},
      {"256-bit key at 0", "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0,
       "eaa6bd25880bf93d3f5d1e4ca2611d91"},
      {"256-bit key at 4096", "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20",
       4096, "f3e4c0a2e02d1d01f7f0a74618af2b48"},
      {"40-bit key 2 at 0", "833222772a", 0, "80ad97bdc973df8a2e879e92a497efda"},
  };
  for (const auto& c : cases) {
    // Encrypting offset + 16 zero bytes yields the raw key stream, since XOR with zero leaves each
    // byte as it is. Only the 16 bytes at offset are compared.
    const std::string stream = rc4_transform(from_hex(c.key_hex), std::string(c.offset + 16, '\0'));
    EXPECT_EQ(test::hex_dump(stream.substr(c.offset)), test::hex_dump(from_hex(c.stream_hex)))
        << c.name;
  }
}

TEST(Rc4, StreamContinuesAcrossCallsAndUndoesItself) {
  const std::string key = "Key";
  const std::string plain = "Plaintext of some length, GBK too: 商品";
  // Splitting the text after 7 bytes and applying the stream to both pieces must match one whole
  // transform. Applying the same key again restores the text.
  Rc4 pieces(key);
  const std::string first = pieces.apply(std::string_view(plain).substr(0, 7));
  const std::string rest = pieces.apply(std::string_view(plain).substr(7));
  const std::string whole = rc4_transform(key, plain);
  EXPECT_EQ(first + rest, whole);
  EXPECT_EQ(rc4_transform(key, whole), plain);
  // The classic "Key"/"Plaintext" example.
  EXPECT_EQ(test::hex_dump(rc4_transform("Key", "Plaintext")),
            test::hex_dump(from_hex("bbf316e8d940af0ad3")));
}

// An empty key gives the same stream as a single zero byte, and empty input gives empty output.
TEST(Rc4, EmptyKeyActsAsOneZeroByte) {
  EXPECT_EQ(rc4_transform("", "abc"), rc4_transform(std::string(1, '\0'), "abc"));
  EXPECT_EQ(rc4_transform("k", ""), "");
}

}  // namespace
}  // namespace tavrilo::platform
