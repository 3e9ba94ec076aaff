// BmpPicture's geometry: rescale by percentages, turns and mirrors, centring on a canvas,
// trims of a white or black surround and the size of the picture turned by its diagonal.

#include "picture/bmp_picture.h"

#include "picture/byte_order.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavrilo::picture {
namespace {

// Offset at which the pixel rows start in buffers from make_blank_bmp, as in a BMP with a 14-byte
// file header and a 40-byte info header.
constexpr std::size_t kHeaderSize = 54;

// Bytes per row: 3 per pixel, rounded up to a multiple of 4. Width 5 gives 15, rest 3, so 16;
// width 4 gives 12 with no padding.
std::size_t stride_of(std::int64_t width) {
  const std::int64_t rest = (3 * width) % 4;
  return static_cast<std::size_t>(3 * width + (rest == 0 ? 0 : 4 - rest));
}

}  // namespace

// Both corners are inclusive, so x1 = 2 and x2 = 4 give 3 columns. It expects x1 <= x2 and y1 <=
// y2 inside the picture. Row j of the result is source row y1 + j, copied without its padding.
Bytes BmpPicture::cut_box(int x1, int y1, int x2, int y2) const {
  const int new_width = x2 - x1 + 1;
  const int new_height = y2 - y1 + 1;
  Bytes out = make_blank_bmp(new_width, new_height, true);
  const std::size_t stride = stride_of(new_width);
  for (int j = 0; j < new_height; ++j) {
    std::memcpy(out.data() + kHeaderSize + stride * j, bmp_bytes_.data() + place(x1, y1 + j),
                3 * static_cast<std::size_t>(new_width));
  }
  return out;
}

// Nearest-pixel rescale. A percentage of 0 keeps that side at 100%, and a negative one leaves the
// picture untouched.
void BmpPicture::scale_percent(int width_percent, int height_percent) {
  if (pixel_width_ < 1 || pixel_height_ < 1) return;
  if (width_percent < 0 || height_percent < 0) return;
  const double pw = width_percent == 0 ? 100 : width_percent;
  const double ph = height_percent == 0 ? 100 : height_percent;
  const double w2_real = std::floor(pixel_width_ * pw / 100);
  const double h2_real = std::floor(pixel_height_ * ph / 100);
  // A result under one pixel, or above kMaxPicturePixels in total, leaves the picture as it was.
  if (w2_real < 1 || h2_real < 1 || w2_real * h2_real > static_cast<double>(kMaxPicturePixels)) {
    return;
  }
  const std::int64_t w2 = static_cast<std::int64_t>(w2_real);
  const std::int64_t h2 = static_cast<std::int64_t>(h2_real);
  const std::size_t s2 = stride_of(w2);
  const std::size_t image = s2 * static_cast<std::size_t>(h2);
  const std::size_t offset = static_cast<std::size_t>(pixel_offset_);
  // The buffer starts zeroed, so skipped pixels and padding stay 0. Everything before
  // pixel_offset_ is carried over, and the size fields are patched below.
  Bytes out(offset + image, 0);
  std::memcpy(out.data(), bmp_bytes_.data(), offset);
  // The source column of each new column, from the same double arithmetic as the rows.
  std::vector<std::int32_t> source_x(static_cast<std::size_t>(w2));
  for (std::int64_t c = 0; c < w2; ++c) {
    // Column c reads source column floor(c / pw * 100); at 150% column 7 reads floor(4.67) = 4.
    // The clamp keeps the int32 cast in range, and out-of-range columns are skipped below.
    const std::int64_t sx = static_cast<std::int64_t>(std::floor((c / pw) * 100));
    source_x[c] = static_cast<std::int32_t>(std::clamp<std::int64_t>(sx, -1, pixel_width_));
  }
  for (std::int64_t r = 0; r < h2; ++r) {
    const std::int64_t sy = static_cast<std::int64_t>(std::floor((r / ph) * 100));
    if (sy < 0 || sy >= pixel_height_) continue;  // never for a valid picture; stays 0
    std::uint8_t* target = out.data() + offset + s2 * r;
    const std::uint8_t* source = bmp_bytes_.data() + place(0, static_cast<int>(sy));
    for (std::int64_t c = 0; c < w2; ++c) {
      const std::int32_t sx = source_x[c];
      if (sx < 0 || sx >= pixel_width_) continue;
      std::memcpy(target + 3 * c, source + 3 * static_cast<std::size_t>(sx), 3);
    }
  }
  // BMP header fields at offsets 2, 18, 22 and 34: file size, width, height and image size.
  write_u32le(out.data() + 2, static_cast<std::uint32_t>(out.size()));
  write_u32le(out.data() + 18, static_cast<std::uint32_t>(w2));
  write_u32le(out.data() + 22, static_cast<std::uint32_t>(h2));
  write_u32le(out.data() + 34, static_cast<std::uint32_t>(image));
  load_built(std::move(out));
}

// Row y moves to row h-1-y. Rows are read from the untouched bmp_bytes_ and written to a copy,
// because swapping in one buffer would overwrite rows not yet read. Header and padding come along
// with the copy, since the size does not change.
void BmpPicture::flip_vertical_in_place() {
  if (pixel_width_ < 1 || pixel_height_ < 1) return;
  Bytes out = bmp_bytes_;
  const std::size_t length = 3 * static_cast<std::size_t>(pixel_width_);
  for (int y = 0; y < pixel_height_; ++y) {
    std::memcpy(out.data() + place(0, pixel_height_ - 1 - y), bmp_bytes_.data() + place(0, y),
                length);
  }
  bmp_bytes_ = std::move(out);
}

// Within each row, pixel x moves to w-1-x. Padding bytes keep their old values.
void BmpPicture::flip_horizontal_in_place() {
  if (pixel_width_ < 1 || pixel_height_ < 1) return;
  Bytes out = bmp_bytes_;
  const int w = pixel_width_;
  for (int y = 0; y < pixel_height_; ++y) {
    const std::uint8_t* source = bmp_bytes_.data() + place(0, y);
    std::uint8_t* target = out.data() + place(0, y);
    for (int x = 0; x < w; ++x) std::memcpy(target + 3 * (w - 1 - x), source + 3 * x, 3);
  }
  bmp_bytes_ = std::move(out);
}

namespace {

// The box of the pixels whose blue byte differs from `surround`; a scan that finds
// nothing gives 0, as the trims expect.
struct Box {
  // Inclusive corners of the content, in pixel columns and rows.
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

}  // namespace

// Both trims share one scan: every pixel is read once and the four edges are kept.
static Box content_box(const BmpPicture& picture, std::uint8_t surround) {
  Box box;
  const int w = picture.width();
  const int h = picture.height();
  const std::uint8_t* data = picture.bmp_bytes().data();
  const std::size_t stride = static_cast<std::size_t>(picture.row_stride());
  bool any = false;
  // The minima start past the far edge and the maxima at -1, so the first matching row sets all
  // four.
  int x_low = w, x_high = -1, y_low = h, y_high = -1;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = data + picture.pixel_offset() + stride * y;
    int first = -1, last = -1;
    for (int x = 0; x < w; ++x) {
      // Only the first byte of each pixel is compared, which is blue in BMP's BGR order.
      if (row[3 * x] != surround) {
        first = x;
        break;
      }
    }
    if (first < 0) continue;
    // The scan from the right stops at first, which is already known to differ, so last >= first.
    // With surround 255 and blue bytes 255,0,255,0,255, first is 1 and last is 3.
    for (int x = w - 1; x >= first; --x) {
      if (row[3 * x] != surround) {
        last = x;
        break;
      }
    }
    any = true;
    x_low = std::min(x_low, first);
    x_high = std::max(x_high, last);
    y_low = std::min(y_low, y);
    // Rows are visited upward, so the latest row with content is the highest.
    y_high = y;
  }
  // If no pixel differs, the box stays all 0, and the trims crop to (0,0,0,0).
  if (any) box = {x_low, y_low, x_high, y_high};
  return box;
}

bool BmpPicture::trim_black() {
  const Box box = content_box(*this, 0);
  return crop(box.x1, box.y1, box.x2, box.y2);
}

// Returns the left edge of the kept box when crop succeeds, and -1 when it does not.
int BmpPicture::trim_white() {
  const Box box = content_box(*this, 255);
  return crop(box.x1, box.y1, box.x2, box.y2) ? box.x1 : -1;
}

// Compares the sides at angles 2θ and 0, where θ = atan(h/w). |d·cos 0| = d is never smaller than
// |d·cos 2θ|, so the width is the diagonal, and the height is d·sin 2θ = 2wh/d. For a 3 × 4
// picture, d is 5 and the height is 4.8; both round half up to 5. An empty side gives 0 × 0.
void BmpPicture::rotated_size(int& width_out, int& height_out) const {
  if (pixel_width_ < 1 || pixel_height_ < 1) {
    width_out = height_out = 0;
    return;
  }
  const double w = pixel_width_;
  const double h = pixel_height_;
  const float d = static_cast<float>(std::sqrt(h * h + w * w));
  const float theta = static_cast<float>(std::atan(h / w));
  const float height_a = static_cast<float>(std::fabs(d * std::sin(2.0 * theta)));
  const float height_b = static_cast<float>(std::fabs(d * std::sin(0.0)));
  const float width_a = static_cast<float>(std::fabs(d * std::cos(2.0 * theta)));
  const float width_b = static_cast<float>(std::fabs(d * std::cos(0.0)));
  const float width = width_a > width_b ? width_a : width_b;
  const float height = height_a > height_b ? height_a : height_b;
  width_out = static_cast<int>(std::floor(static_cast<double>(width) + 0.5));
  height_out = static_cast<int>(std::floor(static_cast<double>(height) + 0.5));
}

namespace {

// Where source pixel (x, y) of a W × H picture goes in the new picture.
enum class Turn { kRotate90A, kMirrorDiagonal, kRotate180, kFlipVertical, kFlipHorizontal };

}  // namespace

// A picture with a side of 0 turns into one with the sides exchanged (0 × W from W × 0).
static void rebuild_turned(const BmpPicture& source, Turn turn, Bytes& out) {
  const int w = source.width();
  const int h = source.height();
  // Only the two diagonal turns exchange the sides.
  const bool swapped = turn == Turn::kRotate90A || turn == Turn::kMirrorDiagonal;
  const int w2 = swapped ? h : w;
  const int h2 = swapped ? w : h;
  out = BmpPicture::make_blank_bmp(w2, h2, true);
  const std::size_t stride2 = stride_of(w2);
  const std::uint8_t* data = source.bmp_bytes().data();
  const std::size_t stride = static_cast<std::size_t>(source.row_stride());
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = data + source.pixel_offset() + stride * y;
    for (int x = 0; x < w; ++x) {
      int x2 = x, y2 = y;
      switch (turn) {
        // For a 3 × 2 source, pixel (0,0) goes to (1,0) and pixel (2,1) goes to (0,2) in the new 2
        // × 3 picture.
        case Turn::kRotate90A: x2 = h - 1 - y; y2 = x; break;
        case Turn::kMirrorDiagonal: x2 = y; y2 = x; break;
        case Turn::kRotate180: x2 = w - 1 - x; y2 = h - 1 - y; break;
        case Turn::kFlipVertical: y2 = h - 1 - y; break;
        case Turn::kFlipHorizontal: x2 = w - 1 - x; break;
      }
      // Each pixel is copied on its own into rows of the new stride. Padding is left as
      // make_blank_bmp wrote it.
      std::memcpy(out.data() + kHeaderSize + stride2 * y2 + 3 * static_cast<std::size_t>(x2),
                  row + 3 * static_cast<std::size_t>(x), 3);
    }
  }
}

// Each of these five wrappers does nothing on an empty buffer. Otherwise the rebuilt copy replaces
// the picture through load_built.
void BmpPicture::rotate_90_a() {
  if (bmp_bytes_.empty()) return;
  Bytes out;
  rebuild_turned(*this, Turn::kRotate90A, out);
  load_built(std::move(out));
}

void BmpPicture::mirror_diagonal() {
  if (bmp_bytes_.empty()) return;
  Bytes out;
  rebuild_turned(*this, Turn::kMirrorDiagonal, out);
  load_built(std::move(out));
}

void BmpPicture::rotate_180() {
  if (bmp_bytes_.empty()) return;
  Bytes out;
  rebuild_turned(*this, Turn::kRotate180, out);
  load_built(std::move(out));
}

// Unlike flip_vertical_in_place, this builds a fresh blank picture, so the header and padding come
// from make_blank_bmp rather than from the old bytes.
void BmpPicture::flip_vertical() {
  if (bmp_bytes_.empty()) return;
  Bytes out;
  rebuild_turned(*this, Turn::kFlipVertical, out);
  load_built(std::move(out));
}

void BmpPicture::flip_horizontal() {
  if (bmp_bytes_.empty()) return;
  Bytes out;
  rebuild_turned(*this, Turn::kFlipHorizontal, out);
  load_built(std::move(out));
}

// A canvas with a side under 1, or with more than kMaxPicturePixels pixels, leaves the picture
// unchanged. The canvas keeps whatever make_blank_bmp fills it with outside the picture.
void BmpPicture::center_on_canvas(int canvas_width, int canvas_height) {
  if (canvas_width < 1 || canvas_height < 1 ||
      static_cast<std::int64_t>(canvas_width) * canvas_height > kMaxPicturePixels) {
    return;
  }
  Bytes canvas = make_blank_bmp(canvas_width, canvas_height, true);
  // Adding 0.5 before truncation rounds the margin half up. A canvas of 10 around a picture of 4
  // gives 3.5, so left = 3. A picture wider than the canvas gives a negative margin, which the max
  // clamps to 0.
  const double spare_x = (static_cast<double>(canvas_width) - pixel_width_) / 2 + 0.5;
  const double spare_y = (static_cast<double>(canvas_height) - pixel_height_) / 2 + 0.5;
  const int left = std::max(0, static_cast<int>(spare_x));
  const int bottom = std::max(0, static_cast<int>(spare_y));
  // Only the part of the picture that falls on the canvas is copied: a canvas smaller
  // than the picture keeps its lower-left part rather than writing past its rows.
  const int columns = std::min(pixel_width_, canvas_width - left);
  const int rows = std::min(pixel_height_, canvas_height - bottom);
  const std::size_t stride = stride_of(canvas_width);
  // Canvas row bottom + y receives picture row y, starting left pixels in.
  for (int y = 0; y < rows; ++y) {
    std::memcpy(canvas.data() + kHeaderSize + stride * (bottom + y) + 3 * static_cast<std::size_t>(left),
                bmp_bytes_.data() + place(0, y), 3 * static_cast<std::size_t>(std::max(columns, 0)));
  }
  // The canvas replaces the picture through load_any rather than load_built.
  load_any(canvas);
}

}  // namespace tavrilo::picture
