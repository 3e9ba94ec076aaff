#include "web/gzip_codec.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <random>

namespace tavrilo::web {
namespace {

GzipCodec ready_codec() {
  GzipCodec codec;
  EXPECT_EQ(codec.gzip_codec_init(), 1);
  return codec;
}

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A gzip stream made by zlib directly, so that decompression is checked against another
// compressor than our own.
std::string zlib_gzip(const std::string& data, int level = 9) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Raw deflate data for `zeros` zero bytes that stands on its own (it ends byte-aligned
// and refers to nothing before it), or the final empty block when `zeros` is 0.
std::string raw_zeros(std::size_t zeros) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  const std::string in(zeros, '\0');
  std::string out(deflateBound(&z, zeros) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, zeros ? Z_FULL_FLUSH : Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void append_le32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// A valid gzip stream of `total` zero bytes, a thousandth of its size or less, put
// together from independent pieces so that gigabytes cost nothing to make.
std::string zero_bomb(std::uint64_t total) {
  constexpr std::size_t kMiB = 1 << 20;
  const std::string piece = raw_zeros(kMiB);
  const std::string zero_mib(kMiB, '\0');
  const uLong piece_crc = crc32(0, reinterpret_cast<const Bytef*>(zero_mib.data()), kMiB);
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  uLong crc = crc32(0, nullptr, 0);
  for (std::uint64_t i = 0; i < total / kMiB; ++i) {
    out += piece;
    crc = crc32_combine(crc, piece_crc, kMiB);
  }
  if (const std::size_t rest = total % kMiB) {
    out += raw_zeros(rest);
    crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(zero_mib.data()), rest), rest);
  }
  out += raw_zeros(0);
  append_le32(out, static_cast<std::uint32_t>(crc));
  append_le32(out, static_cast<std::uint32_t>(total));
  return out;
}

// Long runs that compress well, built in place: GCC 12 warns of a copy out of bounds on
// `std::string(n, c) + ...` (a false positive).
std::string shrinking_text() {
  std::string text(200000, 'a');
  text += "商品标题";
  text.append(5000, 'b');
  return text;
}

TEST(GzipCodec, RoundTripsAnyBytes) {
  const GzipCodec codec = ready_codec();
  struct Case {
    const char* what;
    std::string data;
  } cases[] = {
      {"nothing", ""},
      {"one byte", "x"},
      {"just under a piece", random_bytes(8191, 1)},
      {"one piece", random_bytes(8192, 2)},
      {"just over a piece", random_bytes(8193, 3)},
      {"many pieces of noise", random_bytes(300000, 4)},
      {"text that shrinks a lot", shrinking_text()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string packed = codec.gzip_codec_compress(c.data);
    ASSERT_GE(packed.size(), 18u);
    EXPECT_EQ(packed.substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(codec.gzip_codec_decompress(packed), c.data);
  }
}

TEST(GzipCodec, DecompressesWhatAnotherCompressorMade) {
  const GzipCodec codec = ready_codec();
  const std::string noise = random_bytes(50000, 5);  // compressed, far more than one piece
  EXPECT_GT(zlib_gzip(noise).size(), 8192u);
  EXPECT_EQ(codec.gzip_codec_decompress(zlib_gzip(noise)), noise);

  const std::string page(3 << 20, 'p');  // output many times a piece
  EXPECT_EQ(codec.gzip_codec_decompress(zlib_gzip(page)), page);

  // Members one after another are joined; bytes after the last one are left alone.
  EXPECT_EQ(codec.gzip_codec_decompress(zlib_gzip("first ") + zlib_gzip("second")), "first second");
  EXPECT_EQ(codec.gzip_codec_decompress(zlib_gzip("body") + "\r\n"), "body");
}

TEST(GzipCodec, DamagedInputGivesNothing) {
  const GzipCodec codec = ready_codec();
  const std::string data = random_bytes(40000, 6) + std::string(40000, 'z');
  const std::string good = zlib_gzip(data);
  const auto flipped = [&](std::size_t at) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x55);
    return bad;
  };
  std::string zlib_wrapped(1000, '\0');
  uLongf zlib_size = zlib_wrapped.size();
  compress(reinterpret_cast<Bytef*>(zlib_wrapped.data()), &zlib_size,
           reinterpret_cast<const Bytef*>("hello"), 5);
  zlib_wrapped.resize(zlib_size);

  struct Case {
    const char* what;
    std::string input;
  } cases[] = {
      {"nothing", ""},
      {"not gzip at all", "<html>plain page</html>"},
      {"only the header", good.substr(0, 10)},
      {"cut in the middle", good.substr(0, good.size() / 2)},
      {"cut inside the trailer", good.substr(0, good.size() - 3)},
      {"cut before the trailer", good.substr(0, good.size() - 8)},
      {"damaged compressed data", flipped(good.size() / 2)},
      {"wrong checksum", flipped(good.size() - 6)},
      {"wrong length", flipped(good.size() - 2)},
      {"zlib wrapper instead of gzip", zlib_wrapped},
      {"damaged second member", zlib_gzip("one") + zlib_gzip("two").substr(0, 15)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codec.gzip_codec_decompress(c.input), "") << c.what;
  }
}

TEST(GzipCodec, ExpansionIsBounded) {
  const GzipCodec codec = ready_codec();
  const std::string at_limit = zero_bomb(kGzipMaxDecompressedBytes);
  const std::string result = codec.gzip_codec_decompress(at_limit);
  EXPECT_EQ(result.size(), kGzipMaxDecompressedBytes);
  EXPECT_EQ(result.find_first_not_of('\0'), std::string::npos);

  EXPECT_EQ(codec.gzip_codec_decompress(zero_bomb(kGzipMaxDecompressedBytes + 1)), "");
  // A megabyte that would expand to a gigabyte stops at the limit.
  const std::string bomb = zero_bomb(std::uint64_t{1} << 30);
  EXPECT_LT(bomb.size(), 2u << 20);
  EXPECT_EQ(codec.gzip_codec_decompress(bomb), "");
}

TEST(GzipCodec, UnreadyCodecGivesNothing) {
  const GzipCodec unready;
  EXPECT_EQ(unready.ready, 0);
  EXPECT_EQ(unready.gzip_codec_compress("data"), "");
  EXPECT_EQ(unready.gzip_codec_decompress(zlib_gzip("data")), "");
  GzipCodec copy = ready_codec();
  EXPECT_EQ(GzipCodec(copy).gzip_codec_decompress(zlib_gzip("data")), "data");
}

}  // namespace
}  // namespace tavrilo::web
