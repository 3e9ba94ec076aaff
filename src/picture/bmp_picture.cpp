// BmpPicture: loading, the blank-picture builder, pixel access, crops, margins, the
// dark-pixel matrix, the mean filter, loading any format and saving into bytes.

#include "picture/bmp_picture.h"

#include "picture/byte_order.h"
#include "picture/codec_image.h"
#include "picture/hglobal_stream.h"
#include "picture/picture_codec.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

namespace tavrilo::picture {
namespace {

constexpr std::int32_t kPixelsPerMetre = 3780;  // 96 dots an inch
constexpr std::size_t kHeaderSize = 54;         // 14-byte file header, 40-byte info header

std::int64_t row_padding_of(std::int64_t width) {
  const std::int64_t rest = (3 * width) % 4;
  return rest == 0 ? 0 : 4 - rest;
}

// The bytes that re-encode the picture in a picture format; empty when that fails. A
// JPEG takes the codec's default quality.
Bytes reencode(const Bytes& bmp, int format) {
  if (bmp.empty()) return {};
  auto decoded = decode_picture(bmp);
  if (!decoded) return {};
  return encode_picture(*decoded, format, std::nullopt);
}

// The road load_bmp takes by the 32-bit value at offset 28: 24 keeps the bytes; 1, 4, 8,
// 16 and 32 convert them; kNotBmp for bytes that are no BMP file (too short to hold that
// value included); any other value refuses the file.
constexpr int kNotBmp = 0;
constexpr int kRefused = -1;

int road_of(const Bytes& bytes) {
  if (bytes.size() < 32 || bytes[0] != 'B' || bytes[1] != 'M') return kNotBmp;
  const std::uint32_t value = read_u32le(bytes.data() + 28);
  switch (value) {
    case 1: case 4: case 8: case 16: case 24: case 32: return static_cast<int>(value);
    default: return kRefused;
  }
}

}  // namespace

void BmpPicture::make_empty() {
  bmp_bytes_.clear();
  pixel_offset_ = image_size_ = row_stride_ = pixel_width_ = pixel_height_ = 0;
  row_padding_ = 0;
  dark_matrix_.clear();
  dark_integral_.clear();
}

bool BmpPicture::take_24bit(Bytes&& file) {
  if (file.size() < kHeaderSize) {
    make_empty();
    return false;
  }
  const std::int64_t offset = read_i32le(file.data() + 10);
  const std::int64_t width = read_i32le(file.data() + 18);
  const std::int64_t height = read_i32le(file.data() + 22);
  // Rows stored top-down (a negative height) are refused like sizes that no picture has;
  // pixel rows inside the header would let a pixel write change it. A side of 0 (what
  // deleting every row or column leaves) loads, but the other side is held to what a
  // picture one pixel wide or high may have: every operation still walks its rows.
  if (offset < static_cast<std::int64_t>(kHeaderSize) || width < 0 || height < 0 ||
      std::max<std::int64_t>(width, 1) * std::max<std::int64_t>(height, 1) > kMaxPicturePixels) {
    make_empty();
    return false;
  }
  const std::int64_t padding = row_padding_of(width);
  const std::int64_t stride = 3 * width + padding;
  const std::int64_t image = stride * height;
  if (offset + image > static_cast<std::int64_t>(file.size())) {
    make_empty();
    return false;
  }
  bmp_bytes_ = std::move(file);
  pixel_offset_ = static_cast<std::int32_t>(offset);
  pixel_width_ = static_cast<std::int32_t>(width);
  pixel_height_ = static_cast<std::int32_t>(height);
  row_padding_ = static_cast<std::int32_t>(padding);
  row_stride_ = static_cast<std::int32_t>(stride);
  image_size_ = static_cast<std::int32_t>(image);
  dark_matrix_.clear();
  dark_integral_.clear();
  return true;
}

bool BmpPicture::load_bmp(const Bytes& bytes) {
  try {
    const int road = road_of(bytes);
    if (road == 24) return take_24bit(Bytes(bytes));
    return load_converted(bytes, road);
  } catch (const std::bad_alloc&) {
    make_empty();
    return false;
  }
}

bool BmpPicture::load_bmp_owned(Bytes&& bytes) {
  try {
    const int road = road_of(bytes);
    if (road == 24) return take_24bit(std::move(bytes));
    return load_converted(bytes, road);
  } catch (const std::bad_alloc&) {
    make_empty();
    return false;
  }
}

bool BmpPicture::load_converted(const Bytes& bytes, int road) {
  switch (road) {
    case 1: return take_24bit(convert_1bit(bytes, *seller_));
    case 4: return take_24bit(convert_4bit(bytes, *seller_));
    case 8: return take_24bit(convert_8bit(bytes, *seller_));
    case 16: return take_24bit(convert_16bit(bytes));
    case 32: return take_24bit(convert_32bit(bytes));
    case kNotBmp:
      make_empty();
      return false;
    default:  // compressed, bit-field or unknown bit counts
      return false;
  }
}

Bytes BmpPicture::make_blank_bmp(int width, int height, bool white) {
  if (width < 0 || height < 0 ||
      static_cast<std::int64_t>(width) * height > kMaxPicturePixels) {
    return {};
  }
  const std::int64_t stride = 3 * static_cast<std::int64_t>(width) + row_padding_of(width);
  const std::int64_t image = stride * height;
  Bytes out(kHeaderSize + static_cast<std::size_t>(image), white ? 0xFF : 0x00);
  std::uint8_t* h = out.data();
  h[0] = 'B';
  h[1] = 'M';
  write_u32le(h + 2, static_cast<std::uint32_t>(kHeaderSize + image));
  write_u32le(h + 6, 0);
  write_u32le(h + 10, kHeaderSize);
  write_u32le(h + 14, 40);
  write_u32le(h + 18, static_cast<std::uint32_t>(width));
  write_u32le(h + 22, static_cast<std::uint32_t>(height));
  write_u16le(h + 26, 1);
  write_u16le(h + 28, 24);
  write_u32le(h + 30, 0);
  write_u32le(h + 34, static_cast<std::uint32_t>(image));
  write_u32le(h + 38, kPixelsPerMetre);
  write_u32le(h + 42, kPixelsPerMetre);
  write_u32le(h + 46, 0);
  write_u32le(h + 50, 0);
  return out;
}

int BmpPicture::get_pixel(int x, int y) const {
  if (!inside(x, y)) return 0;
  const std::uint8_t* p = bmp_bytes_.data() + place(x, y);
  return p[0] + 256 * p[1] + 65536 * p[2];
}

int BmpPicture::get_pixel_grey(int x, int y) const {
  if (!inside(x, y)) return 0;
  const std::uint8_t* p = bmp_bytes_.data() + place(x, y);
  return static_cast<int>(0.11 * p[0] + 0.59 * p[1] + 0.30 * p[2] + 0.5);
}

void BmpPicture::set_pixel(int x, int y, int colour) {
  if (!inside(x, y)) return;
  std::uint8_t* p = bmp_bytes_.data() + place(x, y);
  p[0] = static_cast<std::uint8_t>(colour & 255);
  p[1] = static_cast<std::uint8_t>((colour & 65280) / 256);
  p[2] = static_cast<std::uint8_t>((colour & 16711680) / 65536);
}

bool BmpPicture::crop(int x1, int y1, int x2, int y2) {
  if (!(x1 < x2 && y1 < y2)) return false;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, pixel_width_ - 1);
  y2 = std::min(y2, pixel_height_ - 1);
  // A rectangle that lies beyond the picture's right or top edge keeps nothing.
  if (x1 > x2 || y1 > y2) return false;
  const int new_width = x2 - x1 + 1;
  const int new_height = y2 - y1 + 1;
  Bytes out = make_blank_bmp(new_width, new_height, true);
  const std::size_t stride = static_cast<std::size_t>(3 * new_width + row_padding_of(new_width));
  for (int j = 0; j < new_height; ++j) {
    std::memcpy(out.data() + kHeaderSize + stride * j, bmp_bytes_.data() + place(x1, y1 + j),
                3 * static_cast<std::size_t>(new_width));
  }
  return load_bmp_owned(std::move(out));
}

void BmpPicture::whiten_margins(int left, int bottom, int right, int top) {
  if (pixel_width_ < 1 || pixel_height_ < 1) return;
  Bytes out = make_blank_bmp(pixel_width_, pixel_height_, true);
  const std::int64_t x_first = std::max(left, 0);
  const std::int64_t x_last = static_cast<std::int64_t>(pixel_width_) - std::max(right, 0) - 1;
  const std::int64_t y_first = std::max(bottom, 0);
  const std::int64_t y_last = static_cast<std::int64_t>(pixel_height_) - std::max(top, 0) - 1;
  const std::size_t stride = static_cast<std::size_t>(row_stride_);
  if (x_first <= x_last) {
    const std::size_t length = 3 * static_cast<std::size_t>(x_last - x_first + 1);
    for (std::int64_t y = y_first; y <= y_last; ++y) {
      std::memcpy(out.data() + kHeaderSize + stride * y + 3 * x_first,
                  bmp_bytes_.data() + place(static_cast<int>(x_first), static_cast<int>(y)),
                  length);
    }
  }
  load_bmp_owned(std::move(out));
}

void BmpPicture::build_dark_matrix() {
  dark_matrix_.assign(pixel_height_, std::vector<std::int32_t>(pixel_width_, 0));
  for (int y = 0; y < pixel_height_; ++y) {
    const std::uint8_t* p = bmp_bytes_.data() + place(0, y);
    std::vector<std::int32_t>& row = dark_matrix_[y];
    for (int x = 0; x < pixel_width_; ++x) row[x] = p[3 * x] < 255 ? 1 : 0;
  }
}

int BmpPicture::matrix_get(int x, int y) const {
  if (y < 1 || static_cast<std::size_t>(y) > dark_matrix_.size()) return 0;
  const std::vector<std::int32_t>& row = dark_matrix_[y - 1];
  if (x < 1 || static_cast<std::size_t>(x) > row.size()) return 0;
  return row[x - 1];
}

void BmpPicture::mean_filter(int n) {
  // An even size, 0 included, is raised by one; a negative size does nothing.
  if (n < 0 || pixel_width_ < 1 || pixel_height_ < 1) return;
  if (n % 2 == 0) n += 1;
  const int r = (n - 1) / 2;
  Bytes out = bmp_bytes_;
  if (n <= pixel_width_ && n <= pixel_height_) {
    const std::int64_t area = static_cast<std::int64_t>(n) * n;
    const int w = pixel_width_;
    // Sums over the window's rows, per column and channel, slid down one row at a time;
    // the window's sum then slides along the row. Whole numbers throughout, so the sums
    // are those of the window read pixel by pixel.
    std::vector<std::int64_t> columns(3 * static_cast<std::size_t>(w), 0);
    auto add_row = [&](int y, int sign) {
      const std::uint8_t* p = bmp_bytes_.data() + place(0, y);
      for (std::size_t i = 0; i < columns.size(); ++i) columns[i] += sign * p[i];
    };
    for (int y = 0; y < n - 1; ++y) add_row(y, 1);
    for (int y = r; y <= pixel_height_ - 1 - r; ++y) {
      add_row(y + r, 1);
      std::int64_t sum[3] = {0, 0, 0};
      for (int x = 0; x < n - 1; ++x) {
        for (int c = 0; c < 3; ++c) sum[c] += columns[3 * x + c];
      }
      std::uint8_t* target = out.data() + place(0, y);
      for (int x = r; x <= w - 1 - r; ++x) {
        for (int c = 0; c < 3; ++c) {
          sum[c] += columns[3 * (x + r) + c];
          target[3 * x + c] = static_cast<std::uint8_t>(sum[c] / area);
          sum[c] -= columns[3 * (x - r) + c];
        }
      }
      add_row(y - r, -1);
      seller_->pump();
    }
  }
  load_bmp_owned(std::move(out));
}

int BmpPicture::detect_format(const Bytes& bytes) {
  struct Pattern {
    std::vector<std::uint8_t> magic;
    int code;
  };
  static const Pattern kPatterns[] = {
      {{0x42, 0x4D}, 1},
      {{0x47, 0x49, 0x46}, 2},
      {{0xFF, 0xD8}, 3},
      {{0x89, 0x50, 0x4E, 0x47}, 4},
      {{0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x10, 0x10}, 5},
      {{0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x10, 0x10}, 5},
      {{0x49, 0x49}, 6},
      {{0x4D, 0x4D}, 6},
      {{0x00, 0x00, 0x02, 0x00, 0x00}, 7},
      {{0x00, 0x00, 0x10, 0x00, 0x00}, 7},
      {{0x0A}, 8},
      {{0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x20, 0x20}, 9},
  };
  for (const Pattern& pattern : kPatterns) {
    if (bytes.size() >= pattern.magic.size() &&
        std::equal(pattern.magic.begin(), pattern.magic.end(), bytes.begin())) {
      return pattern.code;
    }
  }
  return 0;
}

int BmpPicture::gdiplus_pixel_format(const Bytes& bytes) {
  if (bytes.empty()) return 0;
  HGlobalStream source;
  const MemoryStream* stream = source.open(bytes);
  const auto decoded = decode_picture(stream->view());
  return decoded ? decoded->pixel_format : 0;
}

bool BmpPicture::load_any(const Bytes& bytes) {
  if (bytes.size() <= 8) return false;
  if (detect_format(bytes) == 0) return false;
  // One decode serves both the source's pixel format and the BMP re-encoding.
  CodecImage image;
  if (!image.load_bytes(bytes)) {
    source_pixel_format_ = 0;
    return false;
  }
  source_pixel_format_ = image.pixel_format();
  Bytes bmp = image.encode(kFormatBmp);
  image.clear();
  return load_bmp_owned(std::move(bmp));
}

bool BmpPicture::save_bytes(Bytes& out, const std::string& format) const {
  std::string name = format;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  int code = 0;
  if (name == "bmp") {
    out = bmp_bytes_;
    return true;
  }
  if (name == "jpg") code = kFormatJpeg;
  if (name == "gif") code = kFormatGif;
  if (name == "tif" || name == "tiff") code = kFormatTiff;
  if (name == "png") code = kFormatPng;
  if (code == 0) return false;
  out = reencode(bmp_bytes_, code);
  return !out.empty();
}

}  // namespace tavrilo::picture
