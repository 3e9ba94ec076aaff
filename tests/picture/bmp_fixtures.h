#pragma once
// A small BMP writer for picture tests: files of 1, 4, 8, 16, 24 and 32 bits, short or
// full palettes, bit-field masks, 40-, 108- and 124-byte info headers, rows stored
// bottom-up or top-down, and knobs that break a file on purpose (a colours-used field, a
// data offset or a length that lies). Header-only and independent of the program's code,
// so that it checks that code rather than repeating it.
//
// Pixels are given row by row as the picture is SEEN, top row first. Their meaning
// depends on the bit count:
//   1, 4, 8 bits: palette indices;
//   16 bits:      the raw 16-bit value;
//   24 bits:      a colour 0xRRGGBB;
//   32 bits:      the raw 32-bit value, stored little-endian (0xAARRGGBB gives the bytes
//                 blue, green, red, alpha).

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrilo::test::bmp {

using Bytes = std::vector<std::uint8_t>;

struct BmpSpec {
  int width = 1;
  int height = 1;
  int bits = 24;
  bool top_down = false;               // stores rows top-down with a negative height
  std::uint32_t compression = 0;       // 0 none, 3 bit fields
  int header_size = 40;                // 40, 108 or 124
  std::vector<std::uint32_t> masks;    // red, green, blue[, alpha]; written after a 40-byte
                                       // header, inside a longer one
  std::vector<std::uint32_t> palette;  // entries 0x00RRGGBB, written after header and masks
  std::int64_t colours_used = -1;      // -1: the palette's size; else written as given
  std::int64_t data_offset = -1;       // -1: right after the palette; else written as given
  std::int64_t cut_to = -1;            // -1: the whole file; else only its first bytes
};

inline void put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Bytes of one stored row (with zero padding to 4 bytes).
inline std::size_t row_stride(int width, int bits) {
  return ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
}

inline Bytes write_bmp(const BmpSpec& spec, const std::vector<std::uint32_t>& seen_pixels) {
  const std::size_t stride = row_stride(spec.width, spec.bits);
  const std::size_t header_end = 14 + static_cast<std::size_t>(spec.header_size);
  const std::size_t masks_bytes = spec.header_size == 40 ? 4 * spec.masks.size() : 0;
  const std::size_t palette_start = header_end + masks_bytes;
  const std::size_t pixels_start =
      spec.data_offset >= 0 ? static_cast<std::size_t>(spec.data_offset)
                            : palette_start + 4 * spec.palette.size();
  const std::size_t image = stride * spec.height;
  Bytes b(std::max(pixels_start, palette_start + 4 * spec.palette.size()) + image, 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, static_cast<std::uint32_t>(b.size()));
  put32(b, 10, static_cast<std::uint32_t>(pixels_start));
  put32(b, 14, static_cast<std::uint32_t>(spec.header_size));
  put32(b, 18, static_cast<std::uint32_t>(spec.width));
  put32(b, 22, static_cast<std::uint32_t>(spec.top_down ? -spec.height : spec.height));
  put16(b, 26, 1);
  put16(b, 28, static_cast<std::uint32_t>(spec.bits));
  put32(b, 30, spec.compression);
  put32(b, 34, static_cast<std::uint32_t>(image));
  put32(b, 38, 2835);
  put32(b, 42, 2835);
  put32(b, 46, static_cast<std::uint32_t>(spec.colours_used >= 0 ? spec.colours_used
                                                                  : spec.palette.size()));
  for (std::size_t i = 0; i < spec.masks.size(); ++i) put32(b, 54 + 4 * i, spec.masks[i]);
  for (std::size_t i = 0; i < spec.palette.size(); ++i) {
    put32(b, palette_start + 4 * i, spec.palette[i]);
  }
  for (int row = 0; row < spec.height; ++row) {
    const int stored = spec.top_down ? row : spec.height - 1 - row;
    std::uint8_t* out = b.data() + pixels_start + stride * stored;
    for (int x = 0; x < spec.width; ++x) {
      const std::uint32_t v = seen_pixels.at(static_cast<std::size_t>(row) * spec.width + x);
      switch (spec.bits) {
        case 1: out[x / 8] |= static_cast<std::uint8_t>((v & 1) << (7 - x % 8)); break;
        case 4: out[x / 2] |= static_cast<std::uint8_t>((v & 15) << (x % 2 == 0 ? 4 : 0)); break;
        case 8: out[x] = static_cast<std::uint8_t>(v); break;
        case 16:
          out[2 * x] = static_cast<std::uint8_t>(v);
          out[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
          break;
        case 24:
          out[3 * x] = static_cast<std::uint8_t>(v);
          out[3 * x + 1] = static_cast<std::uint8_t>(v >> 8);
          out[3 * x + 2] = static_cast<std::uint8_t>(v >> 16);
          break;
        case 32:
          for (int i = 0; i < 4; ++i) out[4 * x + i] = static_cast<std::uint8_t>(v >> (8 * i));
          break;
        default: break;
      }
    }
  }
  if (spec.cut_to >= 0 && static_cast<std::size_t>(spec.cut_to) < b.size()) {
    b.resize(static_cast<std::size_t>(spec.cut_to));
  }
  return b;
}

// A plain 24-bit file whose seen pixel (x, row from the top) is colour(x, row).
inline Bytes bmp24(int width, int height, const std::function<std::uint32_t(int, int)>& colour) {
  std::vector<std::uint32_t> pixels;
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) pixels.push_back(colour(x, row));
  }
  BmpSpec spec;
  spec.width = width;
  spec.height = height;
  return write_bmp(spec, pixels);
}

// A 24-bit file of one colour.
inline Bytes bmp24_filled(int width, int height, std::uint32_t colour) {
  return bmp24(width, height, [colour](int, int) { return colour; });
}

// A test colour that differs from pixel to pixel and uses all three channels.
inline std::uint32_t pattern_colour(int x, int row) {
  return (static_cast<std::uint32_t>(x * 37 + row * 11) & 0xFF) << 16 |
         (static_cast<std::uint32_t>(x * 5 + row * 71) & 0xFF) << 8 |
         (static_cast<std::uint32_t>(x * 113 + row * 3 + 7) & 0xFF);
}

}  // namespace tavrilo::test::bmp
