#pragma once
// Reads and writes single pixels straight in the bytes of a BMP file. The class has no
// state: every call reads the header fields it needs from the bytes, so one object (or
// none: the operations are static) serves any number of pictures on any thread.
//
// Pixels are addressed (x, y) from 0 with y counted from the visible top, whatever the
// storage order. Colours: 1-, 4- and 8-bit pixels give their palette entry and 24-bit
// pixels their bytes as R + 256 x G + 65536 x B; a 32-bit pixel gives its four stored
// bytes as one little-endian signed integer; a 16-bit pixel inside the picture gives 0.
// -1 means no colour: no readable BMP, or a point outside the picture.
//
// Every position computed from the header is checked against the buffer: bytes that end
// before the field, palette entry or pixel that a call needs give -1 (reads) or an
// unchanged copy (writes), never a read or write outside the buffer.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavrilo::picture {

class BmpBytes {
 public:
  // The header of a readable BMP, as every call reads it.
  struct Layout {
    std::int64_t header_size = 0;  // info header size (offset 14)
    std::int64_t width = 0;
    std::int64_t height = 0;       // negative for a file stored top row first
    std::int64_t bits = 0;         // 1, 4, 8, 16, 24 or 32
    std::int64_t compression = 0;  // 0 or 3
    std::int64_t data_offset = 0;  // 14 + header size + masks or palette
    std::int64_t stride = 0;       // bytes per stored row
    std::int64_t rows_in_reach = 0;  // stored rows whose start fits any buffer
  };

  // The layout, or nothing unless the bytes start with "BM", hold the header fields,
  // name a compression of 0 or 3 and a bit count of 1, 4, 8, 16, 24 or 32.
  static std::optional<Layout> layout(std::span<const std::uint8_t> bmp);

  // The colour of pixel (x, y) of bytes whose layout is already known.
  static std::int32_t colour_at(std::span<const std::uint8_t> bmp, const Layout& layout,
                                std::int32_t x, std::int32_t y);

  // The colour value of pixel (x, y), or -1. Never changes the bytes.
  static std::int32_t pixel_colour(std::span<const std::uint8_t> bmp, std::int32_t x,
                                   std::int32_t y);

  // Writes the colour of pixel (x, y) into the caller's buffer where the depth allows
  // (24 and 32 bits) and returns a copy of the buffer as it then stands. Bytes that do
  // not start with "BM" give empty bytes; any other refusal gives an unchanged copy.
  static std::vector<std::uint8_t> set_pixel_colour(std::vector<std::uint8_t>& bmp,
                                                    std::int32_t x, std::int32_t y,
                                                    std::int32_t colour);
};

}  // namespace tavrilo::picture
