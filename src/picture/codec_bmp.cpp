// The BMP decoder and encoder of the picture codec.
//
// Decoding reads the headers of 12, 40, 52, 56, 108 and 124 bytes, palettes of 1, 4 and 8
// bits, 16- and 32-bit pixels plain or with bit-field masks, 24-bit pixels, and rows
// stored bottom-up or top-down. Run-length and embedded JPEG/PNG files are not read.
// Every field is checked against the bytes before it is used.
//
// Encoding writes palette pictures as 1-, 4- or 8-bit files with their palette and every
// other picture as a 24-bit file with alpha laid over white: the 40-byte info header,
// rows bottom-up, each padded to 4 bytes.

#include "picture/byte_order.h"
#include "picture/picture_codec.h"

#include <bit>
#include <algorithm>
#include <cstring>

namespace tavrilo::picture::codec_detail {
namespace {

constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionBitFields = 3;
constexpr std::int32_t kPixelsPerMetre = 3780;  // 96 dots an inch

// One channel of a masked pixel, scaled to 0..255 by truncation: v × 255 / max.
class MaskChannel {
 public:
  explicit MaskChannel(std::uint32_t mask) : mask_(mask) {
    if (mask_ == 0) return;
    shift_ = std::countr_zero(mask_);
    const std::uint32_t max = mask_ >> shift_;
    if (max <= 0xFFFF) {
      table_.resize(max + 1);
      for (std::uint32_t v = 0; v <= max; ++v) table_[v] = scale(v, max);
    }
  }
  std::uint8_t operator()(std::uint32_t pixel) const {
    if (mask_ == 0) return 0;
    const std::uint32_t v = (pixel & mask_) >> shift_;
    return table_.empty() ? scale(v, mask_ >> shift_) : table_[v];
  }

 private:
  static std::uint8_t scale(std::uint32_t v, std::uint32_t max) {
    return static_cast<std::uint8_t>(static_cast<int>(static_cast<double>(v) * 255.0 / max));
  }
  std::uint32_t mask_;
  int shift_ = 0;
  std::vector<std::uint8_t> table_;
};

}  // namespace

namespace {

// What the headers say, every field checked against the bytes: the pixel rows named by
// `data_offset`, `stride` and `height` all lie inside the file.
struct BmpLayout {
  std::uint64_t data_offset = 0;
  std::uint32_t header_size = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool top_down = false;
  int bits = 0;
  std::uint32_t compression = kCompressionNone;
  std::uint32_t colours_used = 0;
  int palette_entry = 4;  // bytes a palette entry takes
  std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};  // red, green, blue: 5-5-5 by default
  std::uint64_t stride = 0;

  const std::uint8_t* file_row(const std::uint8_t* b, int y) const {
    const std::uint64_t stored = top_down ? y : height - 1 - y;
    return b + data_offset + stored * stride;
  }
};

// The headers: the old core header or an info header, the size, the compression with its
// masks, the depth, and the rows inside the file. Nothing for a file that fails any test.
std::optional<BmpLayout> read_layout(std::span<const std::uint8_t> bytes) {
  const std::uint64_t size = bytes.size();
  const std::uint8_t* b = bytes.data();
  if (size < 26 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
  BmpLayout l;
  l.data_offset = read_u32le(b + 10);
  l.header_size = read_u32le(b + 14);

  if (l.header_size == 12) {  // the old core header: 16-bit sizes, 3-byte palette entries
    l.width = read_u16le(b + 18);
    l.height = read_u16le(b + 20);
    l.bits = read_u16le(b + 24);
    l.palette_entry = 3;
  } else if (l.header_size == 40 || l.header_size == 52 || l.header_size == 56 ||
             l.header_size == 108 || l.header_size == 124) {
    if (size < 14 + std::uint64_t{l.header_size}) return std::nullopt;
    l.width = read_i32le(b + 18);
    l.height = read_i32le(b + 22);
    l.bits = read_u16le(b + 28);
    l.compression = read_u32le(b + 30);
    l.colours_used = read_u32le(b + 46);
  } else {
    return std::nullopt;
  }

  l.top_down = l.height < 0;
  if (l.top_down) l.height = -l.height;
  if (l.width < 1 || l.height < 1 || l.width * l.height > kMaxPicturePixels) return std::nullopt;

  if (l.compression == kCompressionBitFields) {
    if (l.bits != 16 && l.bits != 32) return std::nullopt;
    // The masks follow a 40-byte header and lie inside the longer ones, at the same place.
    if (size < 14 + 40 + 12) return std::nullopt;
    l.masks[0] = read_u32le(b + 54);
    l.masks[1] = read_u32le(b + 58);
    l.masks[2] = read_u32le(b + 62);
  } else if (l.compression != kCompressionNone) {
    return std::nullopt;
  }
  if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 16 && l.bits != 24 && l.bits != 32) {
    return std::nullopt;
  }

  l.stride = ((static_cast<std::uint64_t>(l.width) * l.bits + 31) / 32) * 4;
  const std::uint64_t row_bytes = (static_cast<std::uint64_t>(l.width) * l.bits + 7) / 8;
  // The last row may lack its padding; every row's pixels must be there.
  // Pixel rows inside the headers are no BMP a writer makes.
  if (l.data_offset < 14 + std::uint64_t{l.header_size} || l.data_offset > size ||
      l.stride * static_cast<std::uint64_t>(l.height - 1) + row_bytes > size - l.data_offset) {
    return std::nullopt;
  }
  return l;
}

// Palette pictures: the palette and one index a pixel.
void read_indexed(std::span<const std::uint8_t> bytes, const BmpLayout& l, DecodedPicture& picture) {
  const std::uint64_t size = bytes.size();
  const std::uint8_t* b = bytes.data();
  // Palette: as many entries as the file says it uses, no more than the bits can name,
  // and only those that lie before the pixel rows and inside the file. Missing entries
  // stay black.
  const std::uint64_t palette_start = 14 + std::uint64_t{l.header_size};
  std::uint64_t entries = std::uint64_t{1} << l.bits;
  if (l.colours_used != 0 && l.colours_used < entries) entries = l.colours_used;
  if (l.data_offset > palette_start) {
    entries = std::min(entries, (l.data_offset - palette_start) / l.palette_entry);
  }
  if (palette_start >= size) {
    entries = 0;
  } else {
    entries = std::min(entries, (size - palette_start) / l.palette_entry);
  }
  for (std::uint64_t k = 0; k < entries; ++k) {
    const std::uint8_t* e = b + palette_start + k * l.palette_entry;
    picture.palette[k] = e[0] | (e[1] << 8) | (static_cast<std::uint32_t>(e[2]) << 16);
  }
  picture.pixel_format = l.bits == 1   ? PixelFormat1bppIndexed
                         : l.bits == 4 ? PixelFormat4bppIndexed
                                       : PixelFormat8bppIndexed;
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* in = l.file_row(b, y);
    std::uint8_t* out = picture.row(y);
    for (int x = 0; x < picture.width; ++x) {
      if (l.bits == 8) {
        out[x] = in[x];
      } else if (l.bits == 4) {
        const std::uint8_t v = in[x / 2];
        out[x] = (x % 2 == 0) ? (v >> 4) : (v & 15);
      } else {
        out[x] = (in[x / 8] >> (7 - x % 8)) & 1;
      }
    }
  }
}

// 24-bit pixels, and 32-bit ones without masks, read as RGB: their fourth byte is not
// alpha.
void read_plain(const std::uint8_t* b, const BmpLayout& l, DecodedPicture& picture) {
  const int step = l.bits / 8;
  picture.pixel_format = l.bits == 24 ? PixelFormat24bppRGB : PixelFormat32bppRGB;
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* in = l.file_row(b, y);
    std::uint8_t* out = picture.row(y);
    for (int x = 0; x < picture.width; ++x, in += step, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = 255;
    }
  }
}

// 16-bit pixels, and 32-bit ones with masks: each channel cut out by its mask and scaled.
void read_masked(const std::uint8_t* b, const BmpLayout& l, DecodedPicture& picture) {
  const MaskChannel red(l.masks[0]), green(l.masks[1]), blue(l.masks[2]);
  if (l.bits == 16) {
    if (l.masks[0] == 0x7C00 && l.masks[1] == 0x03E0 && l.masks[2] == 0x001F) {
      picture.pixel_format = PixelFormat16bppRGB555;
    } else if (l.masks[0] == 0xF800 && l.masks[1] == 0x07E0 && l.masks[2] == 0x001F) {
      picture.pixel_format = PixelFormat16bppRGB565;
    } else {
      picture.pixel_format = PixelFormat24bppRGB;
    }
  } else {
    picture.pixel_format = PixelFormat32bppRGB;
  }
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* in = l.file_row(b, y);
    std::uint8_t* out = picture.row(y);
    for (int x = 0; x < picture.width; ++x, out += 4) {
      std::uint32_t pixel;
      if (l.bits == 16) {
        pixel = read_u16le(in + 2 * x);
      } else {
        pixel = read_u32le(in + 4 * x);
      }
      out[0] = blue(pixel);
      out[1] = green(pixel);
      out[2] = red(pixel);
      out[3] = 255;
    }
  }
}

}  // namespace

std::optional<DecodedPicture> decode_bmp(std::span<const std::uint8_t> bytes) {
  const std::optional<BmpLayout> layout = read_layout(bytes);
  if (!layout) return std::nullopt;
  const BmpLayout& l = *layout;
  DecodedPicture picture;
  if (!picture.allocate(l.width, l.height, l.bits <= 8 ? l.bits : 0)) return std::nullopt;
  if (l.bits <= 8) {
    read_indexed(bytes, l, picture);
  } else if (l.bits == 24 || (l.bits == 32 && l.compression == kCompressionNone)) {
    read_plain(bytes.data(), l, picture);
  } else {
    read_masked(bytes.data(), l, picture);
  }
  return picture;
}

bool encode_bmp(const DecodedPicture& picture, MemoryStream& out) {
  const int bits = picture.index_bits ? picture.index_bits : 24;
  const std::uint32_t palette_entries = picture.index_bits ? (1u << picture.index_bits) : 0;
  const std::uint64_t stride = ((static_cast<std::uint64_t>(picture.width) * bits + 31) / 32) * 4;
  const std::uint64_t image_size = stride * static_cast<std::uint64_t>(picture.height);
  const std::uint64_t data_offset = 54 + 4 * std::uint64_t{palette_entries};
  const std::uint64_t file_size = data_offset + image_size;
  if (file_size > 0xFFFFFFFFu) return false;

  std::uint8_t header[54] = {};
  header[0] = 'B';
  header[1] = 'M';
  write_u32le(header + 2, static_cast<std::uint32_t>(file_size));
  write_u32le(header + 10, static_cast<std::uint32_t>(data_offset));
  write_u32le(header + 14, 40);
  write_u32le(header + 18, static_cast<std::uint32_t>(picture.width));
  write_u32le(header + 22, static_cast<std::uint32_t>(picture.height));
  write_u16le(header + 26, 1);
  write_u16le(header + 28, static_cast<std::uint32_t>(bits));
  write_u32le(header + 30, kCompressionNone);
  write_u32le(header + 34, static_cast<std::uint32_t>(image_size));
  write_u32le(header + 38, kPixelsPerMetre);
  write_u32le(header + 42, kPixelsPerMetre);
  write_u32le(header + 46, palette_entries);
  out.reserve(static_cast<std::size_t>(out.tell() + file_size));
  if (!out.write(header, sizeof header)) return false;
  for (std::uint32_t k = 0; k < palette_entries; ++k) {
    const std::uint32_t c = picture.palette[k];
    const std::uint8_t entry[4] = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                                   static_cast<std::uint8_t>(c >> 16), 0};
    if (!out.write(entry, 4)) return false;
  }

  std::vector<std::uint8_t> row(static_cast<std::size_t>(stride) + 4, 0);
  for (int y = picture.height - 1; y >= 0; --y) {
    std::fill(row.begin(), row.end(), 0);
    if (picture.index_bits) {
      const std::uint8_t* in = picture.row(y);
      const int per_byte = 8 / bits;
      for (int x = 0; x < picture.width; ++x) {
        const int shift = 8 - bits * (x % per_byte + 1);
        row[x / per_byte] |= static_cast<std::uint8_t>((in[x] & ((1 << bits) - 1)) << shift);
      }
    } else {
      picture.flat_row(y, row.data());
    }
    if (!out.write(row.data(), static_cast<std::size_t>(stride))) return false;
  }
  return true;
}

}  // namespace tavrilo::picture::codec_detail
