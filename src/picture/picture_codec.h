#pragma once
// The picture codec: decodes JPEG (libjpeg-turbo), PNG (libpng), GIF (giflib), TIFF
// (libtiff) and BMP (our own code) into one in-memory form, and encodes that form as BMP,
// JPEG, GIF, TIFF or PNG. Nothing here keeps state between calls; every call may run on
// any thread.

#include "picture/hglobal_stream.h"
#include "picture/picture_format.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tavrilo::picture {

// A decoded picture. Rows run top-down. A picture kept as palette indices (palette
// sources of 1, 4 or 8 bits) has one index byte per pixel and a palette of exactly
// 2^index_bits entries; every other picture has four bytes per pixel: blue, green, red,
// alpha (255 when the source has no alpha).
struct DecodedPicture {
  int width = 0;
  int height = 0;
  int pixel_format = 0;  // the source's layout as a GDI+ pixel-format number
  bool has_alpha = false;
  int index_bits = 0;                  // 1, 4 or 8 when kept as indices, else 0
  std::vector<std::uint32_t> palette;  // entries 0x00RRGGBB
  std::unique_ptr<std::uint8_t[]> pixels;
  std::size_t pixel_capacity = 0;  // bytes behind `pixels`; set only by allocate

  int bytes_per_pixel() const { return index_bits ? 1 : 4; }
  std::size_t row_bytes() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(bytes_per_pixel());
  }
  std::uint8_t* row(int y) { return pixels.get() + row_bytes() * static_cast<std::size_t>(y); }
  const std::uint8_t* row(int y) const {
    return pixels.get() + row_bytes() * static_cast<std::size_t>(y);
  }

  // Sets the size and reserves the pixel rows (contents undefined; no alpha), keeping the
  // buffer it already has when that is large enough. False, with nothing reserved, when a side is
  // below 1 or the picture exceeds kMaxPicturePixels.
  bool allocate(std::int64_t w, std::int64_t h, int palette_bits = 0);

  // Row y as blue, green, red bytes (3 × width), alpha laid over white.
  void flat_row(int y, std::uint8_t* bgr) const;
  // Row y as blue, green, red, alpha bytes (4 × width), alpha kept.
  void bgra_row(int y, std::uint8_t* bgra) const;
};

// Decodes a picture file. nullopt when the bytes are no picture the codec reads, are
// truncated or damaged, or describe a picture beyond kMaxPicturePixels.
std::optional<DecodedPicture> decode_picture(std::span<const std::uint8_t> bytes);

// The same into `picture`, whose pixel buffer a JPEG reuses when it is large enough (the
// other formats replace it). False when `decode_picture` gives nothing; `picture` then
// holds nothing to use.
bool decode_picture_into(std::span<const std::uint8_t> bytes, DecodedPicture& picture);

// Encodes into `out` (written from its position). format: the picture format numbers,
// any other number BMP. jpeg_quality: 0..100; nullopt takes kJpegEncoding's default.
// False when encoding failed; `out` may then hold part of a file.
bool encode_picture(const DecodedPicture& picture, int format, std::optional<int> jpeg_quality,
                    MemoryStream& out);

// The same into new bytes; empty bytes when encoding failed.
Bytes encode_picture(const DecodedPicture& picture, int format, std::optional<int> jpeg_quality);

// The pixels `decode_picture` would give for the JPEG `encode_picture` would write (format
// JPEG, the given quality), made without writing or reading its entropy-coded data: for an
// intermediate JPEG whose pixels matter and whose bytes do not. `out`'s buffer is reused
// as `decode_picture_into` reuses it. False when encoding or decoding fails.
bool jpeg_round_trip(const DecodedPicture& picture, std::optional<int> jpeg_quality, DecodedPicture& out);

// Per-format decoders and encoders behind the routines above.
namespace codec_detail {
std::optional<DecodedPicture> decode_bmp(std::span<const std::uint8_t> bytes);
std::optional<DecodedPicture> decode_jpeg(std::span<const std::uint8_t> bytes);
bool decode_jpeg_into(std::span<const std::uint8_t> bytes, DecodedPicture& picture);
std::optional<DecodedPicture> decode_png(std::span<const std::uint8_t> bytes);
std::optional<DecodedPicture> decode_gif(std::span<const std::uint8_t> bytes);
std::optional<DecodedPicture> decode_tiff(std::span<const std::uint8_t> bytes);
// Width and height from a JPEG's header, without decoding its pixels; nullopt when the
// header cannot be read or gives a size the decoder refuses.
std::optional<std::pair<int, int>> jpeg_header_size(std::span<const std::uint8_t> bytes);
bool encode_bmp(const DecodedPicture& picture, MemoryStream& out);
bool encode_jpeg(const DecodedPicture& picture, int quality, MemoryStream& out);
// The pixels `decode_jpeg_into` would give for the JPEG `encode_jpeg` would write, made
// without writing or reading its entropy-coded data. False when either end refuses.
bool jpeg_round_trip(const DecodedPicture& picture, int quality, DecodedPicture& out);
bool encode_png(const DecodedPicture& picture, MemoryStream& out);
bool encode_gif(const DecodedPicture& picture, MemoryStream& out);
bool encode_tiff(const DecodedPicture& picture, MemoryStream& out);
}  // namespace codec_detail

}  // namespace tavrilo::picture
