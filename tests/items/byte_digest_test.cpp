#include "items/byte_digest.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrilo::items {
namespace {

std::uint64_t digest_of(std::string_view bytes) {
  ByteDigest digest;
  digest.add(bytes);
  return digest.value();
}

// The xxHash64 values of these texts (seed 0), as its reference implementation gives
// them: every path of the mixing (no stripe, stripes, 8-, 4- and 1-byte tails) is taken.
TEST(ByteDigest, GivesTheReferenceValues) {
  struct Case {
    std::string_view text;
    std::uint64_t value;
  };
  const Case cases[] = {
      {"", 0xEF46DB3751D8E999ULL},
      {"a", 0xD24EC4F1A98C6E5BULL},
      {"abc", 0x44BC2CF5AD770999ULL},
      {"Nobody inspects the spammish repetition", 0xFBCEA83C8A378BF1ULL},
      {"The quick brown fox jumps over the lazy dog", 0x0B242D361FDA71BCULL},
      {"0123456789abcdef0123456789abcdef", 0x642A94958E71E6C5ULL},
      {"0123456789abcdef0123456789abcdefX", 0xCE5A102349511ECEULL},
  };
  for (const Case& c : cases) EXPECT_EQ(digest_of(c.text), c.value) << c.text;
}

// Bytes cut into parts anyhow give the digest of the whole; a value read in between does
// not disturb what follows; one byte changed anywhere changes the digest.
TEST(ByteDigest, PartsGiveTheDigestOfTheWhole) {
  platform::Random random(7);
  for (int round = 0; round < 200; ++round) {
    std::string bytes(static_cast<std::size_t>(random.between(0, 300)), '\0');
    for (char& byte : bytes) byte = static_cast<char>(random.between(0, 255));
    const std::uint64_t whole = digest_of(bytes);
    ByteDigest parts;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t take = std::min(bytes.size() - at, static_cast<std::size_t>(random.between(0, 70)));
      parts.add(std::string_view(bytes).substr(at, take));
      at += take;
      (void)parts.value();
    }
    EXPECT_EQ(parts.value(), whole) << "round " << round;
    EXPECT_EQ(parts.size(), bytes.size());
    if (!bytes.empty()) {
      bytes[static_cast<std::size_t>(random.between(0, static_cast<std::int64_t>(bytes.size()) - 1))] ^= 0x20;
      EXPECT_NE(digest_of(bytes), whole) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace tavrilo::items
