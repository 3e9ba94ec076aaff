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
// The routines that walk a whole picture let the seller's windows process their messages
// (`seller.pump()`) after each column or band of rows; work off the GUI thread passes the
// quiet port.
//
// Every position computed from the header is checked against the buffer: bytes that end
// before the field, palette entry or pixel that a call needs give -1 (reads) or an
// unchanged copy (writes), never a read or write outside the buffer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/seller_port.h"

namespace tavrilo::picture {

// A picture as one colour value per pixel, indexed [column][row] from 1 (row 1 is the
// visible top): element (i, j) holds pixel (i - 1, j - 1). Stored column by column.
class ColourArray {
 public:
  ColourArray() = default;
  ColourArray(std::int32_t width, std::int32_t height, std::int32_t fill = 0)
      : width_(width < 0 ? 0 : width), height_(height < 0 ? 0 : height),
        values_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill) {}

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  bool empty() const { return values_.empty(); }

  // No range test: i in 1..width, j in 1..height.
  std::int32_t& operator()(std::int32_t i, std::int32_t j) {
    return values_[index(i, j)];
  }
  std::int32_t operator()(std::int32_t i, std::int32_t j) const { return values_[index(i, j)]; }

  // The column-major values, column 1 first.
  std::vector<std::int32_t>& values() { return values_; }
  const std::vector<std::int32_t>& values() const { return values_; }

  bool operator==(const ColourArray&) const = default;

 private:
  std::size_t index(std::int32_t i, std::int32_t j) const {
    return static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(height_) +
           static_cast<std::size_t>(j - 1);
  }

  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::vector<std::int32_t> values_;
};

// A box of pixels: first column, first row (from the visible top), columns, rows.
struct PixelBox {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const PixelBox&) const = default;
};

// One connected region cut out of a picture: its bounding box as a colour array, the
// region's elements in their colours, every other element white (16777215).
struct RegionPicture {
  ColourArray pixels;
};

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

  // --- objects (the class has no state) -------------------------------------------------
  void destroy() {}
  BmpBytes copy() const { return {}; }

  // --- colour arrays --------------------------------------------------------------------
  // Decodes every pixel into `out` (replaced) and gives the bits per pixel; 0, with `out`
  // left as it was, for bytes that are no readable BMP, a side below 1, more than
  // kMaxPicturePixels pixels or pixel rows that end beyond the bytes.
  static std::int16_t to_colour_array(std::span<const std::uint8_t> bmp, ColourArray& out,
                                      platform::SellerPort& seller = platform::quiet_port());
  // A new bottom-up BMP file at 1, 4, 8, 24 (the default) or 32 bits with the fixed
  // palettes; empty for an empty array or any other depth.
  static std::vector<std::uint8_t> from_colour_array(const ColourArray& array,
                                                     std::int32_t bits = 24,
                                                     platform::SellerPort& seller = platform::quiet_port());

  // --- resize, depth conversion, speck removal ----------------------------------------
  // Bilinear resample to new_width x new_height as a 24-bit file; the caller's buffer
  // stays. Empty for undecodable bytes or a side below 1.
  static std::vector<std::uint8_t> resize(const std::vector<std::uint8_t>& bmp,
                                          std::int32_t new_width, std::int32_t new_height,
                                          platform::SellerPort& seller = platform::quiet_port());
  // The picture written at `bits` (grey at 8, nearest palette brightness at 4 and 1); the
  // caller's buffer is replaced by the result (empty for an unsupported depth). Undecodable
  // bytes give empty bytes and leave the buffer.
  static std::vector<std::uint8_t> convert_depth(std::vector<std::uint8_t>& bmp,
                                                 std::int32_t bits,
                                                 platform::SellerPort& seller = platform::quiet_port());
  // Whitens dark pixels without a dark neighbour, and pairs of dark pixels that only
  // touch each other; 24-bit result, also put into the caller's buffer.
  static std::vector<std::uint8_t> remove_specks(std::vector<std::uint8_t>& bmp,
                                                 platform::SellerPort& seller = platform::quiet_port());

  // --- black-and-white filters and thinning -------------------------------------------
  // Undecodable bytes give empty bytes and leave the caller's buffer as it was.
  static std::vector<std::uint8_t> binarize(std::vector<std::uint8_t>& bmp,
                                             platform::SellerPort& seller = platform::quiet_port());
  static std::vector<std::uint8_t> invert(std::vector<std::uint8_t>& bmp,
                                           platform::SellerPort& seller = platform::quiet_port());
  static std::vector<std::uint8_t> hollow_out(const std::vector<std::uint8_t>& bmp,
                                               platform::SellerPort& seller = platform::quiet_port());
  // Thins dark strokes in place, writing each deletion into the caller's buffer; returns
  // a copy of it. Only 24- and 32-bit pictures whose rows all lie in the bytes are
  // thinned; any other input comes back unchanged.
  static std::vector<std::uint8_t> thin(std::vector<std::uint8_t>& bmp,
                                         platform::SellerPort& seller = platform::quiet_port());

  // --- column blocks and black bounds --------------------------------------------------
  static std::int32_t column_blocks(std::span<const std::uint8_t> bmp,
                                    std::vector<PixelBox>& boxes,
                                    platform::SellerPort& seller = platform::quiet_port());
  static PixelBox black_bounds(std::span<const std::uint8_t> bmp,
                               platform::SellerPort& seller = platform::quiet_port());

  // --- connected regions ----------------------------------------------------------------
  static std::int32_t neighbour_mask(std::span<const std::uint8_t> bmp, std::int32_t x,
                                     std::int32_t y);
  static std::int32_t split_regions(std::span<const std::uint8_t> bmp,
                                    std::vector<RegionPicture>& regions,
                                    platform::SellerPort& seller = platform::quiet_port());
  static RegionPicture cut_region(ColourArray& array, std::int32_t i, std::int32_t j,
                                  platform::SellerPort& seller = platform::quiet_port());
  static void region_grow(ColourArray& array, std::int32_t i, std::int32_t j,
                          std::vector<std::int32_t>& keys, std::vector<std::int32_t>& colours,
                          platform::SellerPort& seller = platform::quiet_port());
  // The largest colour array whose point keys (row x 65536 + column) stay distinct.
  static constexpr std::int32_t kMaxRegionSide = 65535;

  // --- byte and array utilities ------------------------------------------------------
  static std::vector<std::uint8_t> bytes_max(std::vector<std::uint8_t>& a,
                                             std::vector<std::uint8_t>& b);
  static std::vector<std::uint8_t> bytes_min(std::vector<std::uint8_t>& a,
                                             std::vector<std::uint8_t>& b);
  static std::int32_t int_array_add_unique(std::vector<std::int32_t>& list, std::int32_t value);
  static std::vector<std::uint8_t> bytes_reverse(std::span<const std::uint8_t> bytes);

  // Whether the pixel rows of a readable layout lie wholly within the bytes (a side
  // below 1 or more than kMaxPicturePixels pixels counts as not).
  static bool rows_fit(std::span<const std::uint8_t> bmp, const Layout& layout);
};

}  // namespace tavrilo::picture
