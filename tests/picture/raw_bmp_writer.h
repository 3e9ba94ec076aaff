#pragma once
// Builds BMP file bytes field by field for the picture tests, so that a test can write
// exactly the header it needs, a hostile one included.

#include <cstdint>
#include <functional>
#include <vector>

namespace tavrilo::picture::testing {

struct RawBmp {
  std::int32_t width = 1;
  std::int32_t height = 1;  // negative: rows stored top first
  std::int16_t bits = 24;
  std::int32_t compression = 0;
  std::int32_t colours_used = 0;
  std::int32_t header_size = 40;
  std::int32_t data_offset_field = 0;   // 0: the offset the layout gives
  std::vector<std::uint8_t> between;    // palette or masks, written after the info header
  std::vector<std::uint8_t> rows;       // the stored rows, already padded
};

inline void put_le(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v, int size) {
  for (int i = 0; i < size; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::vector<std::uint8_t> build_bmp(const RawBmp& b) {
  const std::size_t info = b.header_size >= 40 ? static_cast<std::size_t>(b.header_size) : 40;
  std::vector<std::uint8_t> out(14 + info, 0);
  out[0] = 'B';
  out[1] = 'M';
  const std::size_t offset = 14 + info + b.between.size();
  put_le(out, 2, static_cast<std::uint32_t>(offset + b.rows.size()), 4);
  put_le(out, 10, b.data_offset_field != 0 ? static_cast<std::uint32_t>(b.data_offset_field)
                                           : static_cast<std::uint32_t>(offset), 4);
  put_le(out, 14, static_cast<std::uint32_t>(b.header_size), 4);
  put_le(out, 18, static_cast<std::uint32_t>(b.width), 4);
  put_le(out, 22, static_cast<std::uint32_t>(b.height), 4);
  put_le(out, 26, 1, 2);
  put_le(out, 28, static_cast<std::uint16_t>(b.bits), 2);
  put_le(out, 30, static_cast<std::uint32_t>(b.compression), 4);
  put_le(out, 34, static_cast<std::uint32_t>(b.rows.size()), 4);
  put_le(out, 46, static_cast<std::uint32_t>(b.colours_used), 4);
  out.insert(out.end(), b.between.begin(), b.between.end());
  out.insert(out.end(), b.rows.begin(), b.rows.end());
  return out;
}

// A bottom-up 24-bit BMP with a 54-byte header; colour(x, y) gives (R, G, B) packed as
// R x 65536 + G x 256 + B for column x and visible row y from the top.
inline std::vector<std::uint8_t> bmp24(int width, int height,
                                       const std::function<std::uint32_t(int, int)>& colour) {
  const std::size_t stride = (3 * static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
  RawBmp b;
  b.width = width;
  b.height = height;
  b.rows.assign(stride * static_cast<std::size_t>(height), 0);
  for (int y = 0; y < height; ++y) {
    const std::size_t row = static_cast<std::size_t>(height - 1 - y) * stride;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = colour(x, y);
      b.rows[row + 3 * static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(c);
      b.rows[row + 3 * static_cast<std::size_t>(x) + 1] = static_cast<std::uint8_t>(c >> 8);
      b.rows[row + 3 * static_cast<std::size_t>(x) + 2] = static_cast<std::uint8_t>(c >> 16);
    }
  }
  return build_bmp(b);
}

}  // namespace tavrilo::picture::testing
