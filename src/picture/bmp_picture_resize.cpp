// BmpPicture's resize by area averaging and its two joins.
//
// Resize. Each axis of m old and n new pixels is laid on a grid of m × n units: old pixel
// k covers units [k n, (k + 1) n), new pixel j covers [j m, (j + 1) m). Cutting the axis
// at every old and new border gives segments that each lie in one old and one new pixel.
// A new pixel's byte is the running sum, over its x segments and within each over its y
// segments, of old byte × (x length × y length) / w0 / h0, truncated at every addition.
// The segments of a new pixel are found by walking its units from old border to old
// border, so no cut list is built and sorted, and positions are 64-bit: m × n passes
// 2^31 on a tall picture (45,000 rows stretched to 48,000).

#include "picture/bmp_picture.h"

#include "platform/ui_hooks.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tavrilo::picture {
namespace {

constexpr std::size_t kHeaderSize = 54;

std::int64_t stride_of(std::int64_t width) {
  const std::int64_t rest = (3 * width) % 4;
  return 3 * width + (rest == 0 ? 0 : 4 - rest);
}

struct Segment {
  std::int64_t old_index;
  double length;  // in units; exact, lengths stay far below 2^53
};

// Appends the segments of new pixel `j` on an axis of m old and n new pixels.
void segments_of(std::int64_t j, std::int64_t m, std::int64_t n, std::vector<Segment>& out) {
  out.clear();
  std::int64_t position = j * m;
  const std::int64_t end = position + m;
  std::int64_t k = position / n;
  while (position < end) {
    const std::int64_t border = std::min(end, (k + 1) * n);
    out.push_back({k, static_cast<double>(border - position)});
    position = border;
    ++k;
  }
}

}  // namespace

std::int64_t BmpPicture::gcd(std::int64_t a, std::int64_t b) {
  while (b != 0) {
    const std::int64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

std::vector<std::int64_t> BmpPicture::resize_cuts(std::int64_t m, std::int64_t n) {
  std::vector<std::int64_t> cuts{0};
  if (m < 1 || n < 1) return cuts;
  cuts.reserve(static_cast<std::size_t>(1 + m + n - gcd(m, n)));
  // Two ascending sequences merged: the ends of old pixels (n i) and of new pixels (m j);
  // a border of both is taken once.
  std::int64_t i = 1, j = 1;
  while (i <= m || j <= n) {
    const std::int64_t old_end = i <= m ? n * i : INT64_MAX;
    const std::int64_t new_end = j <= n ? m * j : INT64_MAX;
    cuts.push_back(std::min(old_end, new_end));
    if (old_end <= new_end) ++i;
    if (new_end <= old_end) ++j;
  }
  return cuts;
}

void BmpPicture::resize(int new_width, int new_height) {
  if (new_width < 1 || new_height < 1 ||
      static_cast<std::int64_t>(new_width) * new_height > kMaxPicturePixels) {
    return;
  }
  try {
    Bytes out = make_blank_bmp(new_width, new_height, false);
    const std::int64_t w0 = pixel_width_;
    const std::int64_t h0 = pixel_height_;
    if (w0 >= 1 && h0 >= 1) {
      const std::int64_t W = new_width;
      const std::int64_t H = new_height;
      const std::size_t new_stride = static_cast<std::size_t>(stride_of(W));
      const double dw0 = static_cast<double>(w0);
      const double dh0 = static_cast<double>(h0);
      std::vector<Segment> ys, xs;
      std::vector<const std::uint8_t*> rows;
      for (std::int64_t ny = 0; ny < H; ++ny) {
        segments_of(ny, h0, H, ys);
        rows.clear();
        for (const Segment& s : ys) {
          rows.push_back(bmp_bytes_.data() + place(0, static_cast<int>(s.old_index)));
        }
        std::uint8_t* target = out.data() + kHeaderSize + new_stride * ny;
        for (std::int64_t nx = 0; nx < W; ++nx, target += 3) {
          segments_of(nx, w0, W, xs);
          int blue = 0, green = 0, red = 0;
          for (const Segment& sx : xs) {
            const std::size_t column = 3 * static_cast<std::size_t>(sx.old_index);
            for (std::size_t r = 0; r < ys.size(); ++r) {
              const double weight = sx.length * ys[r].length / dw0 / dh0;
              const std::uint8_t* p = rows[r] + column;
              blue = static_cast<int>(blue + p[0] * weight);
              green = static_cast<int>(green + p[1] * weight);
              red = static_cast<int>(red + p[2] * weight);
            }
          }
          target[0] = static_cast<std::uint8_t>(blue);
          target[1] = static_cast<std::uint8_t>(green);
          target[2] = static_cast<std::uint8_t>(red);
        }
        platform::ui_hooks().pump();
      }
    }
    load_bmp_owned(std::move(out));
  } catch (const std::bad_alloc&) {
    // Not enough memory for the new picture: the old one stays.
  }
}

Bytes BmpPicture::join_horizontal(const Bytes& first, const Bytes& second) {
  BmpPicture right;
  const bool second_loaded = right.load_any(second);
  if (!load_any(first) || !second_loaded || pixel_height_ != right.pixel_height_) return {};
  const std::int64_t w1 = pixel_width_;
  const std::int64_t w2 = right.pixel_width_;
  const std::int64_t h = pixel_height_;
  if ((w1 + w2) * h > kMaxPicturePixels) return {};
  Bytes joined = make_blank_bmp(static_cast<int>(w1 + w2), static_cast<int>(h), true);
  const std::size_t stride = static_cast<std::size_t>(stride_of(w1 + w2));
  for (std::int64_t y = 0; y < h; ++y) {
    std::uint8_t* row = joined.data() + kHeaderSize + stride * y;
    std::memcpy(row, bmp_bytes_.data() + place(0, static_cast<int>(y)), 3 * w1);
    std::memcpy(row + 3 * w1, right.bmp_bytes_.data() + right.place(0, static_cast<int>(y)),
                3 * w2);
  }
  // The object holds the joined picture as the codec re-encodes it; the caller gets the
  // bytes as built.
  load_any(joined);
  return joined;
}

Bytes BmpPicture::join_vertical(const Bytes& first, const Bytes& second) {
  BmpPicture top;
  const bool second_loaded = top.load_any(second);
  if (!load_any(first) || !second_loaded || pixel_width_ != top.pixel_width_) return {};
  const std::int64_t w = pixel_width_;
  const std::int64_t h1 = pixel_height_;
  const std::int64_t h2 = top.pixel_height_;
  if (w * (h1 + h2) > kMaxPicturePixels) return {};
  Bytes joined = make_blank_bmp(static_cast<int>(w), static_cast<int>(h1 + h2), true);
  const std::size_t stride = static_cast<std::size_t>(stride_of(w));
  // Stored row 0 is the bottom as seen: the first picture ends up below the second.
  for (std::int64_t y = 0; y < h1; ++y) {
    std::memcpy(joined.data() + kHeaderSize + stride * y,
                bmp_bytes_.data() + place(0, static_cast<int>(y)), 3 * w);
  }
  for (std::int64_t y = 0; y < h2; ++y) {
    std::memcpy(joined.data() + kHeaderSize + stride * (h1 + y),
                top.bmp_bytes_.data() + top.place(0, static_cast<int>(y)), 3 * w);
  }
  load_any(joined);
  return joined;
}

}  // namespace tavrilo::picture
