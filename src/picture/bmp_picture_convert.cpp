// BmpPicture's converters from 1-, 4-, 8-, 16- and 32-bit BMP files to the 24-bit form.
//
// They read the layout the codec's BMP encoder writes: a 40-byte info header, the palette
// or nothing right after it, the pixel rows right after that. Each checks that the file
// holds every byte it will read before it builds anything, and gives empty bytes when it
// does not.

#include "picture/bmp_picture.h"

#include "picture/byte_order.h"

#include <algorithm>
#include <array>
#include <optional>

namespace tavrilo::picture {
namespace {

constexpr std::int64_t kHeaderSize = 54;

struct SourceSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// The width and height at offsets 18 and 22; nullopt for a file too short to hold the
// header, a size below 1 (rows stored top-down included) or one beyond the limit.
std::optional<SourceSize> source_size(const Bytes& bytes) {
  if (static_cast<std::int64_t>(bytes.size()) < kHeaderSize) return std::nullopt;
  const std::int64_t width = read_i32le(bytes.data() + 18);
  const std::int64_t height = read_i32le(bytes.data() + 22);
  if (width < 1 || height < 1 || width * height > kMaxPicturePixels) return std::nullopt;
  return SourceSize{width, height};
}

std::int64_t padding_to_4(std::int64_t row_bytes) {
  return row_bytes % 4 == 0 ? 0 : 4 - row_bytes % 4;
}

// Whether rows of `row_bytes` read bytes each, `stride` apart from `start`, all lie inside
// the file (the last row's padding need not be there).
bool rows_inside(const Bytes& bytes, std::int64_t start, std::int64_t stride,
                 std::int64_t row_bytes, std::int64_t height) {
  return start >= 0 &&
         start + stride * (height - 1) + row_bytes <= static_cast<std::int64_t>(bytes.size());
}

Bytes convert_palette(const Bytes& bytes, int bits, platform::SellerPort& seller) {
  const auto size = source_size(bytes);
  if (!size) return {};
  const auto [w, h] = *size;
  std::int64_t colours = read_i32le(bytes.data() + 46);
  if (colours < 1) colours = std::int64_t{1} << bits;
  const std::int64_t row_bytes = bits == 8 ? w : bits == 4 ? (w + 1) / 2 : (w + 7) / 8;
  const std::int64_t stride = row_bytes + padding_to_4(row_bytes);
  // The rows follow the palette; the file's own pixel-data offset is not read.
  const std::int64_t rows_start = kHeaderSize + 4 * colours;
  if (!rows_inside(bytes, rows_start, stride, row_bytes, h)) return {};

  // Every index the bits can name: its palette entry, or black beyond the palette.
  std::array<std::uint8_t, 3 * 256> palette{};
  const std::int64_t entries = std::min<std::int64_t>(colours, std::int64_t{1} << bits);
  for (std::int64_t k = 0; k < entries; ++k) {
    const std::uint8_t* e = bytes.data() + kHeaderSize + 4 * k;
    palette[3 * k] = e[0];
    palette[3 * k + 1] = e[1];
    palette[3 * k + 2] = e[2];
  }

  Bytes out = BmpPicture::make_blank_bmp(static_cast<int>(w), static_cast<int>(h), true);
  const std::int64_t out_stride = 3 * w + padding_to_4(3 * w);
  const int per_byte = 8 / bits;
  for (std::int64_t y = 0; y < h; ++y) {
    const std::uint8_t* in = bytes.data() + rows_start + stride * y;
    std::uint8_t* target = out.data() + kHeaderSize + out_stride * y;
    for (std::int64_t x = 0; x < w; ++x) {
      const std::uint8_t byte = in[x / per_byte];
      int index;
      if (bits == 8) {
        index = byte;
      } else if (bits == 4) {
        index = x % 2 == 0 ? byte >> 4 : byte & 15;
      } else {
        index = BmpPicture::bit_of(byte, static_cast<int>(x % 8) + 1);
      }
      target[3 * x] = palette[3 * index];
      target[3 * x + 1] = palette[3 * index + 1];
      target[3 * x + 2] = palette[3 * index + 2];
    }
    seller.pump();
  }
  return out;
}

// trunc(v × 255 / max) in double precision, for every v up to max.
template <int kMax>
constexpr std::array<std::uint8_t, kMax + 1> scale_table() {
  std::array<std::uint8_t, kMax + 1> table{};
  for (int v = 0; v <= kMax; ++v) {
    table[v] = static_cast<std::uint8_t>(static_cast<int>(static_cast<double>(v) * 255 / kMax));
  }
  return table;
}

}  // namespace

int BmpPicture::bit_of(int byte, int position) {
  static constexpr int kMasks[] = {128, 64, 32, 16, 8, 4, 2, 1};
  if (position < 1 || position > 8) return 0;
  const int mask = kMasks[position - 1];
  return (byte & mask) / mask;
}

Bytes BmpPicture::convert_1bit(const Bytes& bytes, platform::SellerPort& seller) {
  return convert_palette(bytes, 1, seller);
}
Bytes BmpPicture::convert_4bit(const Bytes& bytes, platform::SellerPort& seller) {
  return convert_palette(bytes, 4, seller);
}
Bytes BmpPicture::convert_8bit(const Bytes& bytes, platform::SellerPort& seller) {
  return convert_palette(bytes, 8, seller);
}

Bytes BmpPicture::convert_16bit(const Bytes& bytes) const {
  return convert_16bit(bytes, source_pixel_format_, *seller_);
}

Bytes BmpPicture::convert_32bit(const Bytes& bytes) const {
  return convert_32bit(bytes, source_pixel_format_, *seller_);
}

Bytes BmpPicture::convert_16bit(const Bytes& bytes, int source_pixel_format, platform::SellerPort& seller) {
  const auto size = source_size(bytes);
  if (!size) return {};
  const auto [w, h] = *size;
  const std::int64_t stride = 2 * w + padding_to_4(2 * w);
  // The 4-byte words between the info header and the rows: the colour masks of a masked
  // file.
  const std::int64_t gap = static_cast<std::int64_t>(bytes.size()) - stride * h - kHeaderSize;
  const std::int64_t words = gap > 0 ? gap / 4 : 0;
  const bool rgb565 = source_pixel_format == PixelFormat16bppRGB565;
  const std::int64_t rows_start = kHeaderSize + (rgb565 ? 4 * words : 0);
  if (!rows_inside(bytes, rows_start, stride, 2 * w, h)) return {};

  Bytes out = make_blank_bmp(static_cast<int>(w), static_cast<int>(h), true);
  if (source_pixel_format != PixelFormat16bppRGB555 &&
      source_pixel_format != PixelFormat16bppARGB1555 && !rgb565) {
    return out;
  }
  static constexpr auto kFive = scale_table<31>();
  static constexpr auto kSix = scale_table<63>();
  const std::int64_t out_stride = 3 * w + padding_to_4(3 * w);
  for (std::int64_t y = 0; y < h; ++y) {
    const std::uint8_t* in = bytes.data() + rows_start + stride * y;
    std::uint8_t* target = out.data() + kHeaderSize + out_stride * y;
    for (std::int64_t x = 0; x < w; ++x, in += 2, target += 3) {
      const int lo = in[0];
      const int hi = in[1];
      if (rgb565) {
        target[0] = kFive[lo & 31];
        target[1] = kSix[(hi & 7) * 8 + (lo >> 5)];
        target[2] = kFive[hi >> 3];
      } else {
        // The top bit (the alpha bit of ARGB1555) is not read.
        target[0] = kFive[lo & 31];
        target[1] = kFive[(hi & 3) * 8 + (lo >> 5)];
        target[2] = kFive[(hi & 127) >> 2];
      }
    }
    seller.pump();
  }
  return out;
}

Bytes BmpPicture::convert_32bit(const Bytes& bytes, int source_pixel_format, platform::SellerPort& seller) {
  const auto size = source_size(bytes);
  if (!size) return {};
  const auto [w, h] = *size;
  const std::int64_t gap = static_cast<std::int64_t>(bytes.size()) - 4 * w * h - kHeaderSize;
  const std::int64_t words = gap > 0 ? gap / 4 : 0;
  const std::int64_t rows_start = kHeaderSize + 4 * words;
  if (!rows_inside(bytes, rows_start, 4 * w, 4 * w, h)) return {};

  Bytes out = make_blank_bmp(static_cast<int>(w), static_cast<int>(h), true);
  const bool plain = source_pixel_format == PixelFormat32bppRGB;
  const bool premultiplied = source_pixel_format == PixelFormat32bppPARGB;
  const bool straight = source_pixel_format == PixelFormat32bppARGB;
  if (!plain && !premultiplied && !straight) return out;
  const std::int64_t out_stride = 3 * w + padding_to_4(3 * w);
  for (std::int64_t y = 0; y < h; ++y) {
    const std::uint8_t* in = bytes.data() + rows_start + 4 * w * y;
    std::uint8_t* target = out.data() + kHeaderSize + out_stride * y;
    for (std::int64_t x = 0; x < w; ++x, in += 4, target += 3) {
      const int a = in[3];
      for (int c = 0; c < 3; ++c) {
        if (plain) {
          target[c] = in[c];
        } else if (premultiplied) {
          target[c] = static_cast<std::uint8_t>((in[c] * a) >> 8);
        } else {
          target[c] = static_cast<std::uint8_t>(lay_over_white(in[c], a));
        }
      }
    }
    seller.pump();
  }
  return out;
}

}  // namespace tavrilo::picture
