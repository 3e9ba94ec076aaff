/*
 * Holds a 24-bit picture as one int per pixel, B + 256 × G + 65536 × R, in rows from the top,
 * together with a 54-byte BMP header kept in step with its size. The read routines fill it from
 * BMP bytes whose pixels start at a given offset, turning the stored bottom-up rows top-down, and
 * to_bmp_bytes writes them back bottom-up under that header. Each call that changes the size
 * (read, set_canvas, transpose) rebuilds the header. Both rotations are composed of transpose and
 * mirror_horizontal, which work through the 1-based pixel accessors.
 */
#include "picture/pixel_image.h"

#include <algorithm>
#include <utility>

#include "platform/program_folder.h"

namespace tavrilo::picture {
namespace {

constexpr std::size_t kHeaderSize = 54;

// Bytes per stored row: three a pixel, raised to the next multiple of 4.
std::int64_t stride_of(std::int64_t width) { return (3 * width + 3) & ~std::int64_t{3}; }

// Needs four bytes from `at`; the cast makes a field of 2^31 or more negative, which the size test
// then refuses.
std::int32_t read_le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
  return static_cast<std::int32_t>(v);
}

void put_le32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put_le16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

void PixelImage::init() {
  height_ = 0;
  width_ = 0;
  pixels_.clear();
  frequency_domain_ = 0;
}

bool PixelImage::read_bmp24(std::span<const std::uint8_t> file) {
  return read_bmp24_at(file, static_cast<std::int64_t>(kHeaderSize));
}

bool PixelImage::read_bmp24_at(std::span<const std::uint8_t> file, std::int64_t data_offset) {
  // The size fields end at offset 26; a shorter file has no size to read.
  if (file.size() < 26) return false;
  const std::int64_t width = read_le32(file, 18);
  const std::int64_t height = read_le32(file, 22);
  // Both sides are tested, not just their product: a negative width times a negative
  // height would pass a product test and then index backwards.
  if (width < 1 || height < 1 || width * height > kMaxPicturePixels) return false;

  const std::int64_t stride = stride_of(width);
  // Zero-filled, so rows the file is too short to hold stay black.
  std::vector<std::int32_t> pixels(static_cast<std::size_t>(width * height), 0);
  for (std::int64_t i = 1; i <= height; ++i) {
    const std::int64_t row_start = data_offset + (i - 1) * stride;
    const std::int64_t available =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(file.size()) - row_start, 0, stride);
    if (available == 0) break;  // every later row lies beyond the end too: it stays black
    const std::uint8_t* row = file.data() + row_start;
    // File rows run bottom-up: with height 3, the first stored row (i = 1) lands in pixel row 2,
    // the bottom one.
    std::int32_t* out = pixels.data() + (height - i) * width;
    for (std::int64_t j = 0; j < width; ++j) {
      // A byte beyond the end of what was read counts as 0.
      const std::int64_t at = 3 * j;
      const std::int32_t b = at < available ? row[at] : 0;
      const std::int32_t g = at + 1 < available ? row[at + 1] : 0;
      const std::int32_t r = at + 2 < available ? row[at + 2] : 0;
      out[j] = b + 256 * g + 65536 * r;
    }
  }
  width_ = static_cast<std::int32_t>(width);
  height_ = static_cast<std::int32_t>(height);
  pixels_ = std::move(pixels);
  // The header is rebuilt from the new size, not copied from the file, so a source with another
  // header length still gives a 54-byte one.
  build_header();
  return true;
}

void PixelImage::build_header() {
  const std::int64_t stride = stride_of(width_);
  const auto image_size = static_cast<std::uint32_t>(stride * height_);
  std::vector<std::uint8_t> header(kHeaderSize, 0);
  header[0] = 'B';
  header[1] = 'M';
  put_le32(header, 2, image_size + static_cast<std::uint32_t>(kHeaderSize));
  put_le32(header, 10, static_cast<std::uint32_t>(kHeaderSize));
  // Info header length 40; the height at 22 is positive, which marks the rows as stored bottom-up;
  // compression at 30 stays 0.
  put_le32(header, 14, 40);
  put_le32(header, 18, static_cast<std::uint32_t>(width_));
  put_le32(header, 22, static_cast<std::uint32_t>(height_));
  put_le16(header, 26, 1);
  put_le16(header, 28, 24);
  put_le32(header, 34, image_size);
  header_ = std::move(header);
}

// Sizes below 0 count as 0. With `keep` the overlap at the top left is copied and the rest is
// black: 3 × 4 (height × width) set to 2 × 5 keeps rows 1–2, columns 1–4, and column 5 is black.
bool PixelImage::set_canvas(int new_height, int new_width, int keep, int /*spare*/) {
  const std::int32_t h = std::max(new_height, 0);
  const std::int32_t w = std::max(new_width, 0);
  const auto count = static_cast<std::size_t>(h) * static_cast<std::size_t>(w);
  std::vector<std::int32_t> pixels(count, 0);
  if (keep != 0 && count != 0) {
    const std::int32_t rows = std::min(height_, h);
    const std::int32_t columns = std::min(width_, w);
    for (std::int32_t r = 0; r < rows; ++r) {
      std::copy_n(pixels_.begin() + static_cast<std::ptrdiff_t>(r) * width_, columns,
                  pixels.begin() + static_cast<std::ptrdiff_t>(r) * w);
    }
  }
  pixels_ = std::move(pixels);
  height_ = h;
  width_ = w;
  build_header();
  return true;
}

Bytes PixelImage::to_bmp_bytes() const {
  const std::int64_t count = static_cast<std::int64_t>(width_) * height_;
  // Gives nothing for an empty picture or when pixels and header no longer match the size.
  if (count == 0 || static_cast<std::int64_t>(pixels_.size()) != count ||
      header_.size() != kHeaderSize) {
    return {};
  }
  const std::int64_t stride = stride_of(width_);
  Bytes out(static_cast<std::size_t>(stride * height_) + kHeaderSize, 0);
  std::copy(header_.begin(), header_.end(), out.begin());
  for (std::int64_t r = 1; r <= height_; ++r) {
    // Pixel row r from the top goes to stored row height − r, restoring the bottom-up order
    // read_bmp24_at undid.
    std::uint8_t* row = out.data() + kHeaderSize + stride * (height_ - r);
    const std::int32_t* in = pixels_.data() + (r - 1) * width_;
    for (std::int64_t c = 0; c < width_; ++c) {
      const auto v = static_cast<std::uint32_t>(in[c]);
      row[3 * c] = static_cast<std::uint8_t>(v & 0xFF);
      row[3 * c + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
      row[3 * c + 2] = static_cast<std::uint8_t>((v >> 16) & 0xFF);
    }
  }
  return out;
}

bool PixelImage::load_bmp_file(const std::filesystem::path& path) {
  const auto contents = platform::read_file(path);
  bool loaded = false;
  if (contents) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(contents->data());
    loaded = read_bmp24({data, contents->size()});
  }
  // Cleared whether or not the file was read.
  frequency_domain_ = 0;
  return loaded;
}

// The result is dropped: on failure the previous contents stay, so callers start from init() and
// test the width, as picture_rotate_90_clockwise does.
void PixelImage::load_bmp_bytes(std::span<const std::uint8_t> bytes) { read_bmp24(bytes); }

void PixelImage::mirror_horizontal() {
  for (int r = 1; r <= height_; ++r) {
    for (int j = 1; j <= width_ / 2; ++j) {
      const int left = pixel(r, j);
      set_pixel(r, j, pixel(r, width_ - j + 1));
      set_pixel(r, width_ - j + 1, left);
    }
  }
}

void PixelImage::flip_vertical() {
  for (int i = 1; i <= height_ / 2; ++i) {
    for (int c = 1; c <= width_; ++c) {
      const int top = pixel(i, c);
      set_pixel(i, c, pixel(height_ - i + 1, c));
      set_pixel(height_ - i + 1, c, top);
    }
  }
}

void PixelImage::transpose() {
  // The result is written straight into a new array rather than by swapping inside a
  // square canvas of the longer side: a long thin picture would need a square of
  // (longer side)^2 pixels, far beyond the pixel limit.
  const std::int32_t w0 = width_;
  const std::int32_t h0 = height_;
  std::vector<std::int32_t> turned(pixels_.size(), 0);
  for (std::int64_t r = 0; r < w0; ++r) {
    // Old column r becomes new row r: a picture 2 wide and 3 tall becomes 3 wide and 2 tall, its
    // old top row now the left column.
    for (std::int64_t c = 0; c < h0; ++c) turned[r * h0 + c] = pixels_[c * w0 + r];
  }
  pixels_ = std::move(turned);
  height_ = w0;
  width_ = h0;
  build_header();
}

void PixelImage::rotate_90_clockwise() {
  // The transpose puts the old top row in the left column; the mirror moves it to the right, which
  // is a clockwise turn.
  transpose();
  mirror_horizontal();
}

void PixelImage::rotate_90_counterclockwise() {
  // Mirroring first puts the old right column on the left, and the transpose then makes it the top
  // row.
  mirror_horizontal();
  transpose();
}

}  // namespace tavrilo::picture
