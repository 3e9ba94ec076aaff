#pragma once
// Gzip compression and decompression of byte strings, on zlib.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrilo::web {

// Decompression gives up (empty result) past this many output bytes: the largest answer
// the program reads this way is a page of a few megabytes, and a small hostile body must
// not expand into all of memory.
inline constexpr std::size_t kGzipMaxDecompressedBytes = 64 * 1024 * 1024;

// zlib level used by compression; zlib's own balance of speed and size.
inline constexpr int kGzipCompressionLevel = 6;

class GzipCodec {
 public:
  // Readies the codec: 1 when the linked zlib is one this program was built for, else 0.
  int gzip_codec_init();

  // The bytes of a gzip stream decompressed; consecutive gzip members are joined, bytes
  // after the last member are ignored. Empty when the codec is not ready, when the data
  // is damaged or cut short, or when it would expand beyond kGzipMaxDecompressedBytes.
  std::string gzip_codec_decompress(std::string_view bytes) const;

  // The bytes as one gzip member; empty only when the codec is not ready or zlib fails.
  std::string gzip_codec_compress(std::string_view bytes) const;

  // 1 after a successful gzip_codec_init.
  int ready = 0;
};

}  // namespace tavrilo::web
