// Gzip decompression takes answers from the network: any bytes must give a result or
// nothing, within the output bound.
#include "web/gzip_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrilo::web::GzipCodec codec;
  codec.gzip_codec_init();
  const auto result =
      codec.gzip_codec_decompress(std::string_view(reinterpret_cast<const char*>(data), size));
  if (result.size() > tavrilo::web::kGzipMaxDecompressedBytes) std::abort();
  return 0;
}
