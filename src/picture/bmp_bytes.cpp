#include "picture/bmp_bytes.h"

namespace tavrilo::picture {
namespace {

bool starts_bm(std::span<const std::uint8_t> bmp) {
  return bmp.size() >= 2 && bmp[0] == 'B' && bmp[1] == 'M';
}

// A little-endian field of `size` bytes at `at`, sign-extended; nothing when the bytes
// end before it.
std::optional<std::int64_t> field(std::span<const std::uint8_t> bmp, std::size_t at,
                                  std::size_t size) {
  if (at + size > bmp.size()) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = size; i-- > 0;) v = (v << 8) | bmp[at + i];
  if (size == 2) return static_cast<std::int16_t>(v);
  return static_cast<std::int32_t>(v);
}

bool inside(std::span<const std::uint8_t> bmp, std::int64_t at, std::int64_t count) {
  return at >= 0 && count >= 0 && at <= static_cast<std::int64_t>(bmp.size()) - count;
}

bool point_inside(const BmpBytes::Layout& layout, std::int64_t x, std::int64_t y) {
  const std::int64_t rows = layout.height < 0 ? -layout.height : layout.height;
  return x >= 0 && y >= 0 && x < layout.width && y < rows;
}

// Where pixel (x, y) starts in the file: the stored row of a bottom-up file counts from
// the visible bottom. A row that lies beyond any buffer gives -1, before the product of
// a hostile height and stride could overflow.
std::int64_t pixel_position(const BmpBytes::Layout& layout, std::int64_t x, std::int64_t y) {
  const std::int64_t stored_row = layout.height > 0 ? layout.height - 1 - y : y;
  if (stored_row > layout.rows_in_reach) return -1;
  return layout.data_offset + stored_row * layout.stride + (x * layout.bits) / 8;
}

}  // namespace

std::optional<BmpBytes::Layout> BmpBytes::layout(std::span<const std::uint8_t> bmp) {
  if (!starts_bm(bmp)) return std::nullopt;
  const auto header_size = field(bmp, 14, 4);
  const auto width = field(bmp, 18, 4);
  const auto height = field(bmp, 22, 4);
  const auto bits = field(bmp, 28, 2);
  const auto compression = field(bmp, 30, 4);
  if (!header_size || !width || !height || !bits || !compression) return std::nullopt;
  if (*compression != 0 && *compression != 3) return std::nullopt;

  Layout out;
  out.header_size = *header_size;
  out.width = *width;
  out.height = *height;
  out.bits = *bits;
  out.compression = *compression;
  std::int64_t extra = 0;
  switch (out.bits) {
    case 16:
    case 32:
      extra = out.compression == 3 ? 12 : 0;  // the three colour masks
      break;
    case 24:
      break;
    case 1:
    case 4:
    case 8: {
      const auto colours_used = field(bmp, 46, 4);
      if (!colours_used) return std::nullopt;
      extra = *colours_used != 0 ? 4 * *colours_used : 4 * (std::int64_t{1} << out.bits);
      break;
    }
    default:
      return std::nullopt;
  }
  // The offset field at 10 is not consulted: the pixels follow the palette or masks.
  out.data_offset = 14 + out.header_size + extra;
  out.stride = ((out.width * out.bits + 31) / 32) * 4;
  // No buffer reaches 2^40 bytes; rows beyond that are refused before any product.
  constexpr std::int64_t kFar = std::int64_t{1} << 40;
  out.rows_in_reach = out.stride > 0 ? kFar / out.stride : kFar;
  return out;
}

std::int32_t BmpBytes::colour_at(std::span<const std::uint8_t> bmp, const Layout& layout,
                                 std::int32_t x, std::int32_t y) {
  if (!point_inside(layout, x, y)) return -1;
  const std::int64_t at = pixel_position(layout, x, y);
  switch (layout.bits) {
    case 16:
      // No 16-bit pixel layout is read: every pixel inside the picture is 0.
      return 0;
    case 24:
      if (!inside(bmp, at, 3)) return -1;
      return bmp[at + 2] + 256 * bmp[at + 1] + 65536 * bmp[at];
    case 32: {
      if (!inside(bmp, at, 4)) return -1;
      const std::uint32_t v = bmp[at] | (std::uint32_t{bmp[at + 1]} << 8) |
                              (std::uint32_t{bmp[at + 2]} << 16) |
                              (std::uint32_t{bmp[at + 3]} << 24);
      return static_cast<std::int32_t>(v);
    }
    default: {  // 1, 4 or 8 bits: an index into the palette
      if (!inside(bmp, at, 1)) return -1;
      const std::int64_t per_byte = 8 / layout.bits;
      const std::int64_t j = (x + 1) % per_byte;
      const unsigned mask = (1u << layout.bits) - 1;
      const unsigned byte = bmp[at];
      const unsigned index =
          j != 0 ? (byte >> (8 - layout.bits * j)) & mask : byte & mask;
      const std::int64_t entry = 14 + layout.header_size + 4 * std::int64_t{index};
      if (!inside(bmp, entry, 3)) return -1;
      return bmp[entry + 2] + 256 * bmp[entry + 1] + 65536 * bmp[entry];
    }
  }
}

std::int32_t BmpBytes::pixel_colour(std::span<const std::uint8_t> bmp, std::int32_t x,
                                    std::int32_t y) {
  const auto found = layout(bmp);
  if (!found) return -1;
  return colour_at(bmp, *found, x, y);
}

std::vector<std::uint8_t> BmpBytes::set_pixel_colour(std::vector<std::uint8_t>& bmp,
                                                     std::int32_t x, std::int32_t y,
                                                     std::int32_t colour) {
  if (!starts_bm(bmp)) return {};
  const auto found = layout(bmp);
  if (!found || !point_inside(*found, x, y)) return bmp;
  const auto v = static_cast<std::uint32_t>(colour);
  const std::int64_t at = pixel_position(*found, x, y);
  if (found->bits == 32 && inside(bmp, at, 4)) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  } else if (found->bits == 24 && inside(bmp, at, 3)) {
    // The value's lowest byte is red and lands last; its highest byte is dropped.
    bmp[at + 2] = static_cast<std::uint8_t>(v & 255);
    bmp[at + 1] = static_cast<std::uint8_t>((v >> 8) & 255);
    bmp[at] = static_cast<std::uint8_t>((v >> 16) & 255);
  }
  return bmp;
}

}  // namespace tavrilo::picture
