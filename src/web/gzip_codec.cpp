#include "web/gzip_codec.h"

#include <zlib.h>

#include <algorithm>

namespace tavrilo::web {
namespace {

// Input is fed and output taken in pieces of this size.
constexpr std::size_t kPiece = 8192;

// zlib's window bits with 16 added: the gzip wrapper, not the zlib one.
constexpr int kGzipWindowBits = 16 + MAX_WBITS;

Bytef* bytes_of(const char* p) { return reinterpret_cast<Bytef*>(const_cast<char*>(p)); }

bool starts_gzip_member(std::string_view rest) {
  return rest.size() >= 2 && static_cast<unsigned char>(rest[0]) == 0x1f &&
         static_cast<unsigned char>(rest[1]) == 0x8b;
}

}  // namespace

int GzipCodec::gzip_codec_init() {
  // A zlib of another major version than the headers describe cannot be trusted with
  // the stream structures.
  ready = zlibVersion()[0] == ZLIB_VERSION[0] ? 1 : 0;
  return ready;
}

std::string GzipCodec::gzip_codec_decompress(std::string_view bytes) const {
  if (!ready) return {};
  z_stream z{};
  if (inflateInit2(&z, kGzipWindowBits) != Z_OK) return {};
  std::string result;
  char buffer[kPiece];
  std::size_t position = 0;
  bool complete = false;
  // Every round either takes input or gives output, and the output is bounded, so the
  // loop ends on any input: damaged or cut-short data stops it as a failure.
  for (;;) {
    const std::size_t piece = std::min(kPiece, bytes.size() - position);
    z.next_in = bytes_of(bytes.data() + position);
    z.avail_in = static_cast<uInt>(piece);
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = kPiece;
    const int status = inflate(&z, Z_NO_FLUSH);
    const std::size_t used = piece - z.avail_in;
    const std::size_t produced = kPiece - z.avail_out;
    position += used;
    if (produced > kGzipMaxDecompressedBytes - result.size()) break;
    result.append(buffer, produced);
    if (status == Z_STREAM_END) {
      if (!starts_gzip_member(bytes.substr(position))) {
        complete = true;
        break;
      }
      if (inflateReset(&z) != Z_OK) break;
      continue;
    }
    if (status != Z_OK || (used == 0 && produced == 0)) break;
  }
  inflateEnd(&z);
  return complete ? result : std::string();
}

std::string GzipCodec::gzip_codec_compress(std::string_view bytes) const {
  if (!ready) return {};
  z_stream z{};
  if (deflateInit2(&z, kGzipCompressionLevel, Z_DEFLATED, kGzipWindowBits, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return {};
  }
  std::string result;
  char buffer[kPiece];
  std::size_t position = 0;
  int flush = Z_NO_FLUSH;
  bool failed = false;
  while (flush != Z_FINISH && !failed) {
    const std::size_t piece = std::min(kPiece, bytes.size() - position);
    z.next_in = bytes_of(bytes.data() + position);
    z.avail_in = static_cast<uInt>(piece);
    position += piece;
    flush = position == bytes.size() ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = kPiece;
      if (deflate(&z, flush) == Z_STREAM_ERROR) {
        failed = true;
        break;
      }
      result.append(buffer, kPiece - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return failed ? std::string() : result;
}

}  // namespace tavrilo::web
