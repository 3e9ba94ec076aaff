/*
 * Decodes picture bytes into one DecodedPicture form, choosing the decoder by the bytes' leading
 * signature, and encodes that form by format number. Each entry point turns a std::bad_alloc from
 * the per-format code into a plain failure, so callers only test a bool, an optional or empty
 * bytes. DecodedPicture::allocate is the one place pixel memory is reserved, and it keeps an
 * existing buffer that is large enough. The row converters turn either pixel layout into BGR or
 * BGRA for encoders.
 */
#include "picture/picture_codec.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>

namespace tavrilo::picture {

// Every field is reset before the checks, so a refused size leaves a 0 x 0 picture with no stale
// palette or alpha flag.
bool DecodedPicture::allocate(std::int64_t w, std::int64_t h, int palette_bits) {
  palette.clear();
  width = height = 0;
  index_bits = 0;
  has_alpha = false;
  // The product is checked in 64 bits before the size_t cast, so large sides cannot overflow into
  // a small allocation.
  if (w < 1 || h < 1 || w > kMaxPicturePixels || h > kMaxPicturePixels ||
      w * h > kMaxPicturePixels) {
    pixels.reset();
    pixel_capacity = 0;
    return false;
  }
  const std::size_t per_pixel = palette_bits ? 1 : 4;
  const std::size_t needed = static_cast<std::size_t>(w * h) * per_pixel;
  // The buffer is reused when it is big enough. For example, 1000 x 1000 BGRA needs 4,000,000
  // bytes, and a later 800 x 800 picture reuses those bytes. The old buffer is freed before the
  // new one is made, so both are never held at once.
  if (!pixels || pixel_capacity < needed) {
    pixels.reset();
    pixel_capacity = 0;
    pixels = std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[needed]);
    if (!pixels) return false;
    pixel_capacity = needed;
  }
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  index_bits = palette_bits;
  // The palette gets 2^bits zeroed entries, for example 16 for 4 bits, so any index byte is in
  // range.
  if (palette_bits) palette.assign(std::size_t{1} << palette_bits, 0);
  return true;
}

void DecodedPicture::flat_row(int y, std::uint8_t* bgr) const {
  const std::uint8_t* in = row(y);
  if (index_bits) {
    for (int x = 0; x < width; ++x) {
      // Palette entries are 0x00RRGGBB, so the lowest byte is blue, which matches BGR order.
      const std::uint32_t c = palette[in[x]];
      bgr[3 * x] = static_cast<std::uint8_t>(c);
      bgr[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
      bgr[3 * x + 2] = static_cast<std::uint8_t>(c >> 16);
    }
    return;
  }
  for (int x = 0; x < width; ++x, in += 4, bgr += 3) {
    const int a = in[3];
    // Without alpha the fourth byte is ignored, so only a picture flagged with alpha is blended.
    if (a == 255 || !has_alpha) {
      bgr[0] = in[0];
      bgr[1] = in[1];
      bgr[2] = in[2];
    } else {
      bgr[0] = static_cast<std::uint8_t>(lay_over_white(in[0], a));
      bgr[1] = static_cast<std::uint8_t>(lay_over_white(in[1], a));
      bgr[2] = static_cast<std::uint8_t>(lay_over_white(in[2], a));
    }
  }
}

void DecodedPicture::bgra_row(int y, std::uint8_t* bgra) const {
  const std::uint8_t* in = row(y);
  if (!index_bits) {
    // The four-byte layout is already BGRA, so the row is copied whole.
    std::memcpy(bgra, in, row_bytes());
    return;
  }
  for (int x = 0; x < width; ++x) {
    const std::uint32_t c = palette[in[x]];
    bgra[4 * x] = static_cast<std::uint8_t>(c);
    bgra[4 * x + 1] = static_cast<std::uint8_t>(c >> 8);
    bgra[4 * x + 2] = static_cast<std::uint8_t>(c >> 16);
    // Palette pixels carry no alpha and come out opaque.
    bgra[4 * x + 3] = 255;
  }
}

namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> magic) {
  if (bytes.size() < magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), bytes.begin());
}

}  // namespace

std::optional<DecodedPicture> decode_picture(std::span<const std::uint8_t> bytes) {
  try {
    // Only the signature decides the format; bytes matching none of these give nullopt. TIFF is
    // accepted in both byte orders, with 42 or 43 as the version.
    if (starts_with(bytes, {'B', 'M'})) return codec_detail::decode_bmp(bytes);
    if (starts_with(bytes, {0xFF, 0xD8})) return codec_detail::decode_jpeg(bytes);
    if (starts_with(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
      return codec_detail::decode_png(bytes);
    }
    if (starts_with(bytes, {'G', 'I', 'F', '8'})) return codec_detail::decode_gif(bytes);
    if (starts_with(bytes, {'I', 'I', 42, 0}) || starts_with(bytes, {'M', 'M', 0, 42}) ||
        starts_with(bytes, {'I', 'I', 43, 0}) || starts_with(bytes, {'M', 'M', 0, 43})) {
      return codec_detail::decode_tiff(bytes);
    }
  } catch (const std::bad_alloc&) {
    // A picture within the size limit that still does not fit in memory: not decodable.
  }
  return std::nullopt;
}

bool decode_picture_into(std::span<const std::uint8_t> bytes, DecodedPicture& picture) {
  // Only JPEG decodes into the caller's buffer. Other formats decode into a new picture that is
  // moved in, replacing that buffer.
  if (starts_with(bytes, {0xFF, 0xD8})) {
    try {
      return codec_detail::decode_jpeg_into(bytes, picture);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  auto decoded = decode_picture(bytes);
  if (!decoded) return false;
  picture = std::move(*decoded);
  return true;
}

bool encode_picture(const DecodedPicture& picture, int format, std::optional<int> jpeg_quality,
                    MemoryStream& out) {
  if (!picture.pixels || picture.width < 1 || picture.height < 1) return false;
  try {
    switch (format) {
      case kFormatJpeg: {
        int quality = jpeg_quality.value_or(kJpegEncoding.default_quality);
        if (quality < 0) quality = 0;
        if (quality > 100) quality = 100;
        return codec_detail::encode_jpeg(picture, quality, out);
      }
      case kFormatGif: return codec_detail::encode_gif(picture, out);
      case kFormatTiff: return codec_detail::encode_tiff(picture, out);
      case kFormatPng: return codec_detail::encode_png(picture, out);
      default: return codec_detail::encode_bmp(picture, out);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool jpeg_round_trip(const DecodedPicture& picture, std::optional<int> jpeg_quality, DecodedPicture& out) {
  if (!picture.pixels || picture.width < 1 || picture.height < 1) return false;
  // The quality is clamped the same way as in encode_picture, so the pixels match what that JPEG
  // would decode to.
  const int quality = std::clamp(jpeg_quality.value_or(kJpegEncoding.default_quality), 0, 100);
  try {
    return codec_detail::jpeg_round_trip(picture, quality, out);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

Bytes encode_picture(const DecodedPicture& picture, int format, std::optional<int> jpeg_quality) {
  HGlobalStream holder;
  MemoryStream* stream = holder.open();
  // On failure the partly written stream is dropped and empty bytes are returned.
  if (!encode_picture(picture, format, jpeg_quality, *stream)) return {};
  return stream->release();
}

}  // namespace tavrilo::picture
