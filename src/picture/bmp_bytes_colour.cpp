// BmpBytes: whole pictures as colour arrays and back, at the depths and with the fixed
// palettes of the class.

#include <algorithm>
#include <array>
#include <cstring>

#include "picture/bmp_bytes.h"
#include "picture/picture_format.h"

namespace tavrilo::picture {
namespace {

// The 4-bit palette in index order; entry 7 is grey 128 and entry 8 grey 192.
constexpr std::array<std::int32_t, 16> kPalette4 = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
    0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

void put_le32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint8_t index4(std::int32_t v) {
  for (std::uint8_t k = 0; k < 16; ++k) {
    if (kPalette4[k] == v) return k;
  }
  return 15;
}

std::uint8_t index8(std::int32_t v) {
  const std::int32_t grey = v & 0xFF;
  return grey * 0x010101 == v ? static_cast<std::uint8_t>(grey) : 255;
}

// Rows handled at a time between the row-major file and the column-major array.
constexpr std::size_t kBand = 16;

// One stored row as colour values (16-bit pixels all 0).
void decode_row(const std::uint8_t* row, const BmpBytes::Layout& l,
                const std::array<std::int32_t, 256>& palette, std::int32_t* out, std::int32_t width) {
  switch (l.bits) {
    case 24:
      for (std::int32_t x = 0; x < width; ++x, row += 3) out[x] = row[2] + 256 * row[1] + 65536 * row[0];
      break;
    case 32:
      for (std::int32_t x = 0; x < width; ++x, row += 4) {
        std::uint32_t v;
        std::memcpy(&v, row, 4);
        out[x] = static_cast<std::int32_t>(v);
      }
      break;
    case 16:
      std::fill(out, out + width, 0);  // no 16-bit pixel layout is read
      break;
    default: {
      const int bits = static_cast<int>(l.bits);
      const int per_byte = 8 / bits;
      const unsigned mask = (1u << bits) - 1;
      for (std::int32_t x = 0; x < width; ++x) {
        const unsigned byte = row[(static_cast<std::int64_t>(x) * bits) / 8];
        const int j = (x + 1) % per_byte;
        const unsigned index = j != 0 ? (byte >> (8 - bits * j)) & mask : byte & mask;
        out[x] = palette[index];
      }
    }
  }
}

void encode_row(const std::int32_t* in, std::int64_t width, std::int32_t bits, std::uint8_t* data) {
  switch (bits) {
    case 24:
    case 32: {
      const int step = bits / 8;
      std::uint8_t* p = data;
      for (std::int64_t x = 0; x < width; ++x, p += step) {
        const auto v = static_cast<std::uint32_t>(in[x]);
        // The value's lowest byte lands in the red place.
        p[0] = static_cast<std::uint8_t>(v >> 16);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v);
      }
      break;
    }
    case 8:
      for (std::int64_t x = 0; x < width; ++x) data[x] = index8(in[x]);
      break;
    case 4:
      for (std::int64_t x = 0; x < width; ++x) {
        const std::uint8_t k = index4(in[x]);
        data[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? k << 4 : k);
      }
      break;
    default:  // 1 bit: set for white only
      for (std::int64_t x = 0; x < width; ++x) {
        if (in[x] == 0xFFFFFF) data[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
  }
}

}  // namespace

bool BmpBytes::rows_fit(std::span<const std::uint8_t> bmp, const Layout& layout) {
  const std::int64_t rows = layout.height < 0 ? -layout.height : layout.height;
  if (layout.width < 1 || rows < 1 || layout.width > kMaxPicturePixels ||
      rows > kMaxPicturePixels || layout.width * rows > kMaxPicturePixels) {
    return false;
  }
  if (layout.data_offset < 0) return false;
  const std::int64_t end = layout.data_offset + layout.stride * rows;
  return end <= static_cast<std::int64_t>(bmp.size());
}

std::int16_t BmpBytes::to_colour_array(std::span<const std::uint8_t> bmp, ColourArray& out,
                                       platform::SellerPort& seller) {
  const auto found = layout(bmp);
  // Pixel rows that end beyond the bytes are refused as a whole: a short file could
  // otherwise claim a picture of any size and have it allocated.
  if (!found || !rows_fit(bmp, *found)) return 0;
  const Layout& l = *found;
  const auto width = static_cast<std::int32_t>(l.width);
  const auto rows = static_cast<std::int32_t>(l.height < 0 ? -l.height : l.height);

  // Palette entries as colour values; an entry beyond the bytes reads -1, as a single
  // pixel read does.
  std::array<std::int32_t, 256> palette{};
  if (l.bits <= 8) {
    for (std::int64_t k = 0; k < (std::int64_t{1} << l.bits); ++k) {
      const std::int64_t at = 14 + l.header_size + 4 * k;
      palette[static_cast<std::size_t>(k)] =
          at >= 0 && at + 3 <= static_cast<std::int64_t>(bmp.size())
              ? bmp[at + 2] + 256 * bmp[at + 1] + 65536 * bmp[at]
              : -1;
    }
  }

  // Rows are decoded a band at a time into a row-major buffer and the band is then
  // written column by column: the array is stored by columns, and writing it one pixel
  // a column apart would miss the cache on every pixel.
  ColourArray array(width, rows);
  std::int32_t* values = array.values().data();
  const auto column_step = static_cast<std::size_t>(rows);
  const auto w = static_cast<std::size_t>(width);
  // A band never holds more rows than the picture, so it is never larger than the array.
  std::vector<std::int32_t> band(std::min<std::size_t>(kBand, column_step) * w);
  for (std::int32_t y0 = 0; y0 < rows; y0 += static_cast<std::int32_t>(kBand)) {
    const auto count = static_cast<std::size_t>(std::min<std::int32_t>(static_cast<std::int32_t>(kBand), rows - y0));
    for (std::size_t k = 0; k < count; ++k) {
      const std::int64_t y = y0 + static_cast<std::int64_t>(k);
      const std::int64_t stored = l.height > 0 ? l.height - 1 - y : y;
      decode_row(bmp.data() + l.data_offset + stored * l.stride, l, palette, band.data() + k * w, width);
    }
    for (std::size_t x = 0; x < w; ++x) {
      std::int32_t* column = values + x * column_step + static_cast<std::size_t>(y0);
      for (std::size_t k = 0; k < count; ++k) column[k] = band[k * w + x];
    }
    seller.pump();
  }
  out = std::move(array);
  return static_cast<std::int16_t>(l.bits);
}

std::vector<std::uint8_t> BmpBytes::from_colour_array(const ColourArray& array,
                                                      std::int32_t bits, platform::SellerPort& seller) {
  if (array.empty()) return {};
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return {};
  const std::int64_t width = array.width();
  const std::int64_t height = array.height();
  const std::int64_t stride = ((width * bits + 31) / 32) * 4;
  const std::int64_t palette_bytes = bits <= 8 ? 4 * (std::int64_t{1} << bits) : 0;
  const std::int64_t data_bytes = stride * height;
  const std::int64_t file_size = 54 + palette_bytes + data_bytes;
  if (file_size > 0xFFFFFFFFll) return {};

  std::vector<std::uint8_t> out(static_cast<std::size_t>(file_size), 0);
  out[0] = 'B';
  out[1] = 'M';
  put_le32(out, 2, static_cast<std::uint32_t>(file_size));
  put_le32(out, 10, static_cast<std::uint32_t>(54 + palette_bytes));
  put_le32(out, 14, 40);
  put_le32(out, 18, static_cast<std::uint32_t>(width));
  put_le32(out, 22, static_cast<std::uint32_t>(height));
  out[26] = 1;
  out[28] = static_cast<std::uint8_t>(bits);
  put_le32(out, 34, static_cast<std::uint32_t>(data_bytes));
  if (bits == 1) {
    put_le32(out, 58, 0xFFFFFF);
  } else if (bits == 4) {
    for (std::size_t k = 0; k < 16; ++k) put_le32(out, 54 + 4 * k, static_cast<std::uint32_t>(kPalette4[k]));
  } else if (bits == 8) {
    for (std::uint32_t k = 0; k < 256; ++k) put_le32(out, 54 + 4 * k, k * 0x010101u);
  }

  const std::int32_t* values = array.values().data();
  const auto column_step = static_cast<std::size_t>(height);
  const auto w = static_cast<std::size_t>(width);
  std::uint8_t* data_start = out.data() + 54 + palette_bytes;
  // A band of rows is gathered from the columns into a row-major buffer, then encoded.
  std::vector<std::int32_t> band(std::min<std::size_t>(kBand, column_step) * w);
  for (std::int64_t y0 = 0; y0 < height; y0 += static_cast<std::int64_t>(kBand)) {
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(kBand), height - y0));
    for (std::size_t x = 0; x < w; ++x) {
      const std::int32_t* column = values + x * column_step + static_cast<std::size_t>(y0);
      for (std::size_t k = 0; k < count; ++k) band[k * w + x] = column[k];
    }
    for (std::size_t k = 0; k < count; ++k) {
      const std::int64_t y = y0 + static_cast<std::int64_t>(k);
      // The array's last row (the visible bottom) is stored first.
      encode_row(band.data() + k * w, width, bits, data_start + (height - 1 - y) * stride);
    }
    seller.pump();
  }
  return out;
}

}  // namespace tavrilo::picture
