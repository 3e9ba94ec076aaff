// PixelImage: palette BMP files, pasting a 24-bit BMP at an offset, saving, pixel and
// channel access that tests its coordinates, taking another picture's pixels and
// sampling BMP bytes onto the current size.

#include <algorithm>
#include <array>
#include <fstream>

#include "picture/pixel_image.h"
#include "platform/program_folder.h"

namespace tavrilo::picture {
namespace {

// Pixel rows are taken to start here, after the 14-byte file header and the 40-byte info header.
// The paste and scaled readers use this offset and ignore the file's own data-offset field.
constexpr std::int64_t kHeaderSize = 54;

// A little-endian field; bytes beyond the end count as 0.
std::uint32_t le_or_zero(std::span<const std::uint8_t> bytes, std::int64_t at, int size) {
  // The value is built from the highest byte down, so the byte at `at` ends up lowest. For
  // example, bytes 36 00 00 00 at offset 10 give 54. A negative position also reads as 0.
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) {
    const std::int64_t k = at + i;
    v = (v << 8) | (k >= 0 && k < static_cast<std::int64_t>(bytes.size()) ? bytes[static_cast<std::size_t>(k)] : 0u);
  }
  return v;
}

// Each channel is shifted down two bits, and the mask stops bits from the next channel leaking in.
// For example, 0xFF8040 gives 0x3F2010. Four quarters sum to at most 252 per channel, so they
// never carry into a neighbour.
std::int32_t quarter(std::uint32_t v) { return static_cast<std::int32_t>((v >> 2) & 0x3F3F3F); }

// The span points into `s` itself, so it is valid only while that string lives. Callers keep the
// file contents in a local for the whole parse.
std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

bool PixelImage::read_bmp_any_depth(std::span<const std::uint8_t> file) {
  if (file.size() < static_cast<std::size_t>(kHeaderSize) || file[0] != 'B' || file[1] != 'M') return false;
  // Both sides are read as signed values, so a top-down file with negative height fails the side
  // test below.
  const auto width = static_cast<std::int32_t>(le_or_zero(file, 18, 4));
  const auto height = static_cast<std::int32_t>(le_or_zero(file, 22, 4));
  const auto bits = static_cast<std::int32_t>(le_or_zero(file, 28, 2));
  const auto compression = le_or_zero(file, 30, 4);
  const std::int64_t info_size = le_or_zero(file, 14, 4);
  const std::int64_t data_offset = le_or_zero(file, 10, 4);
  // Only what this reader understands: uncompressed 1, 4, 8 and 24 bits after an info
  // header of at least the classic 40 bytes.
  if (compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24) || info_size < 40) {
    return false;
  }
  if (bits == 24) {
    // The pixel data must begin after both headers. The 24-bit path is handed to `read_bmp24_at`
    // with the file's own offset.
    if (data_offset < 14 + info_size) return false;
    return read_bmp24_at(file, data_offset);
  }
  // The size is tested before the pixel vector is allocated, and the product is taken in 64 bits.
  if (width < 1 || height < 1 || static_cast<std::int64_t>(width) * height > kMaxPicturePixels) {
    return false;
  }
  // The palette holds the colours-used count of entries, or 2^bits when that is 0; a
  // larger count is no palette of this depth.
  const std::int64_t colours_used = le_or_zero(file, 46, 4);
  // For example, at 4 bits a colours-used count of 0 gives 16 entries, and a count of 17 is
  // refused.
  const std::int64_t entries = colours_used != 0 ? colours_used : (std::int64_t{1} << bits);
  if (entries > (std::int64_t{1} << bits)) return false;
  const std::int64_t palette_at = 14 + info_size;
  // The whole palette must end before the pixel data starts.
  if (data_offset < palette_at + 4 * entries) return false;
  // The palette is zero-filled, so a pixel index at or beyond `entries` (still at most 255 after
  // the mask) reads as 0.
  std::array<std::int32_t, 256> palette{};
  for (std::int64_t k = 0; k < entries; ++k) {
    // Taken whole: the reserved byte lands in bits 24..31.
    palette[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(le_or_zero(file, palette_at + 4 * k, 4));
  }

  // Each row is padded to a multiple of 32 bits. For example, width 10 at 4 bits is 40 bits,
  // rounded to 64 bits, so 8 bytes.
  const std::int64_t row_length = ((static_cast<std::int64_t>(width) * bits + 31) / 32) * 4;
  const unsigned mask = (1u << bits) - 1;
  std::vector<std::int32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(row_length), 0);
  for (std::int64_t i = 1; i <= height; ++i) {
    const std::int64_t start = data_offset + (i - 1) * row_length;
    // Bytes beyond the end of the file read as 0.
    const std::int64_t available =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(file.size()) - start, 0, row_length);
    std::fill(row.begin(), row.end(), 0);
    if (available > 0) std::copy_n(file.begin() + start, available, row.begin());
    // The file stores the bottom row first, so file row i becomes picture row height - i + 1.
    std::int32_t* out = pixels.data() + (height - i) * width;
    for (std::int64_t j = 0; j < width; ++j) {
      const std::int64_t bit = j * bits;
      const unsigned byte = row[static_cast<std::size_t>(bit / 8)];
      // Pixels are packed from the high bit of each byte. At 4 bits, column j = 3 starts at bit
      // 12: byte 1, shift 8 - 4 - 4 = 0, so it is the low nibble. At 1 bit, column 0 uses shift 7.
      const unsigned index = (byte >> (8 - bits - static_cast<int>(bit % 8))) & mask;
      out[j] = palette[index];
    }
  }
  // Members change only after the whole decode, so every earlier `return false` leaves the picture
  // as it was. The frequency flag is not touched here.
  width_ = width;
  height_ = height;
  pixels_ = std::move(pixels);
  build_header();
  return true;
}

bool PixelImage::load_bmp_file_any_depth(const std::filesystem::path& path) {
  const auto contents = platform::read_file(path);
  // An unreadable file short-circuits, so `read_bmp_any_depth` is never called with absent
  // contents.
  const bool loaded = contents && read_bmp_any_depth(as_bytes(*contents));
  frequency_domain_ = 0;
  return loaded;
}

bool PixelImage::paste_bmp_file(const std::filesystem::path& path, int row_offset,
                                int column_offset) {
  // Only read: the source file is never opened for writing.
  const auto contents = platform::read_file(path);
  if (!contents) return false;
  return paste_bmp_bytes(as_bytes(*contents), row_offset, column_offset);
}

bool PixelImage::paste_bmp_bytes(std::span<const std::uint8_t> file, int a, int b) {
  // A header starting with "BM" exists only after `build_header`. The size test guards the two
  // indexed reads.
  if (header_.size() <= 2 || header_[0] != 'B' || header_[1] != 'M') return false;
  if (a < 0 || b < 0 || file.size() < 32) return false;
  // Going through int32 makes a value of 2^31 or more negative, so it fails the side test.
  const std::int64_t fw = static_cast<std::int32_t>(le_or_zero(file, 18, 4));
  const std::int64_t fh = static_cast<std::int32_t>(le_or_zero(file, 22, 4));
  // These four bytes also take in the low half of the compression field, so that half must be 0 as
  // well.
  if (le_or_zero(file, 28, 4) != 24) return false;
  if (fw < 1 || fh < 1 || fw * fh > kMaxPicturePixels) return false;
  // The block covers columns b+1..b+fw. For example, with width 100 and fw 30, b = 70 fits and b =
  // 71 is refused.
  if (fw + b > width_ || fh + a > height_) return false;
  // A pixel list that does not match the size would let the writes below run past its end.
  if (pixels_.size() != static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) return false;

  // Three bytes per pixel, rounded up to a multiple of 4. For example, fw 5 gives 15, which
  // becomes 18 & ~3 = 16.
  const std::int64_t stride = (3 * fw + 3) & ~std::int64_t{3};
  for (std::int64_t i = 1; i <= fh; ++i) {
    const std::int64_t start = kHeaderSize + (i - 1) * stride;
    // The bottom-up file row i lands on picture row a + fh - i + 1, shifted b columns right.
    std::int32_t* out = pixels_.data() + (a + fh - i) * width_ + b;
    for (std::int64_t j = 0; j < fw; ++j) {
      const std::int64_t at = start + 3 * j;
      const std::int64_t size = static_cast<std::int64_t>(file.size());
      // Bytes come in blue, green, red order. Any byte past the end of the file counts as 0.
      const std::int32_t blue = at < size ? file[at] : 0;
      const std::int32_t green = at + 1 < size ? file[at + 1] : 0;
      const std::int32_t red = at + 2 < size ? file[at + 2] : 0;
      out[j] = blue + 256 * green + 65536 * red;
    }
  }
  return true;
}

bool PixelImage::save_bmp_file(const std::filesystem::path& path) const {
  // A new file replaces any older one whole: bytes of a longer old file after the new
  // end would be read as part of the picture by tools that trust the file's length.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  // The stored header is written as it stands; it is not rebuilt here, so it reflects the last
  // `build_header`.
  out.write(reinterpret_cast<const char*>(header_.data()), static_cast<std::streamsize>(header_.size()));
  const std::int64_t stride = (3 * static_cast<std::int64_t>(width_) + 3) & ~std::int64_t{3};
  const bool pixels_match =
      pixels_.size() == static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  // With a mismatched pixel list or zero width, only the header is written.
  if (pixels_match && width_ > 0) {
    std::vector<char> row(static_cast<std::size_t>(stride), 0);
    // Rows are written from the bottom up, and the loop stops as soon as the stream fails.
    for (std::int64_t r = height_; r >= 1 && out; --r) {
      const std::int32_t* in = pixels_.data() + (r - 1) * width_;
      for (std::int64_t c = 0; c < width_; ++c) {
        const auto v = static_cast<std::uint32_t>(in[c]);
        // Only the first 3 × width bytes are overwritten, so the padding bytes keep the zeros they
        // were filled with.
        row[static_cast<std::size_t>(3 * c)] = static_cast<char>(v & 0xFF);
        row[static_cast<std::size_t>(3 * c + 1)] = static_cast<char>((v >> 8) & 0xFF);
        row[static_cast<std::size_t>(3 * c + 2)] = static_cast<char>((v >> 16) & 0xFF);
      }
      out.write(row.data(), static_cast<std::streamsize>(stride));
    }
  }
  out.close();
  // Closing flushes the buffer, so a failed write also shows up here.
  return !out.fail();
}

int PixelImage::pixel_checked(int row, int column) const {
  if (row < 1 || row > height_ || column < 1 || column > width_) return 0;
  return pixel(row, column);
}

int PixelImage::channel(int row, int column, int channel) const {
  if (row < 1 || row > height_ || column < 1 || column > width_ || channel < 0 || channel > 2) return 0;
  // Channel 0 reads bits 16..23 (red), 1 reads bits 8..15, and 2 reads bits 0..7. For example,
  // 0x112233 gives 0x22 for channel 1.
  return (static_cast<std::uint32_t>(pixel(row, column)) >> ((2 - channel) * 8)) & 0xFF;
}

void PixelImage::set_pixel_checked(int row, int column, int colour) {
  if (row >= 1 && row <= height_ && column >= 1 && column <= width_) set_pixel(row, column, colour);
}

bool PixelImage::set_channel(int row, int column, int value, int channel) {
  if (row < 1 || row > height_ || column < 1 || column > width_ || channel < 0 || channel > 2) return false;
  const int shift = (2 - channel) * 8;
  const std::uint32_t v = static_cast<std::uint32_t>(pixel(row, column)) & 0xFFFFFFu;
  const std::uint32_t kept = v & ~(0xFFu << shift);
  set_pixel(row, column, static_cast<int>(kept | ((static_cast<std::uint32_t>(value) & 0xFF) << shift)));
  return true;
}

bool PixelImage::assign_pixels(const PixelImage& other) {
  height_ = other.height();
  width_ = other.width();
  // Height and width are already taken even when this returns false, while the pixels stay as they
  // were.
  if (static_cast<std::int64_t>(height_) * width_ == 0) return false;
  // Assigning to itself keeps the pixels and only rebuilds the header.
  if (&other != this) pixels_ = other.pixels_;
  build_header();
  return true;
}

bool PixelImage::load_bmp_bytes_scaled(std::span<const std::uint8_t> bytes) {
  // Sizes are read through `le_or_zero`, so a short buffer gives 0 instead of reading out of
  // range.
  const std::int64_t sh = static_cast<std::int32_t>(le_or_zero(bytes, 22, 4));
  const std::int64_t sw = static_cast<std::int32_t>(le_or_zero(bytes, 18, 4));
  // Only the low byte of the bit-count field is tested.
  if (bytes.size() < 29 || bytes[28] != 24) return false;
  if (sh < 1 || sw < 1 || height_ < 1 || width_ < 1) return false;
  if (pixels_.size() != static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) return false;
  const std::int64_t row_length = ((sw * 24 + 31) / 32) * 4;
  // This is source rows per picture row. For example, 200 source rows onto 100 gives ty 2, and row
  // i = 3 samples y0 6 and y1 7.
  const double ty = static_cast<double>(sh) / height_;
  const double tx = static_cast<double>(sw) / width_;
  const auto source = [&](std::int64_t y, std::int64_t x) {
    // Four bytes are read at a blue-green-red triple. The fourth byte lands in bits 24..31, which
    // `quarter` masks away.
    return le_or_zero(bytes, kHeaderSize + y * row_length + 3 * x, 4);
  };
  for (std::int64_t i = 0; i < height_; ++i) {
    const auto y0 = static_cast<std::int64_t>(ty * static_cast<double>(i));
    const auto y1 = static_cast<std::int64_t>(ty * (static_cast<double>(i) + 0.5));
    for (std::int64_t j = 0; j < width_; ++j) {
      const auto x0 = static_cast<std::int64_t>(tx * static_cast<double>(j));
      const auto x1 = static_cast<std::int64_t>(tx * (static_cast<double>(j) + 0.5));
      const std::int32_t colour = quarter(source(y0, x0)) + quarter(source(y0, x1)) +
                                  quarter(source(y1, x0)) + quarter(source(y1, x1));
      // Source row 0 is the bottom of the file, so i counts up from the picture's last row.
      set_pixel(static_cast<int>(height_ - i), static_cast<int>(j + 1), colour);
    }
  }
  return true;
}

}  // namespace tavrilo::picture
