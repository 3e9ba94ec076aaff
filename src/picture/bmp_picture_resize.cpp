// BmpPicture's resize by area averaging and its two joins.
//
// Resize. Each axis of m old and n new pixels is laid on a grid of m × n units: old pixel
// k covers units [k n, (k + 1) n), new pixel j covers [j m, (j + 1) m). Cutting the axis
// at every old and new border gives segments that each lie in one old and one new pixel.
// A new pixel's byte is the running sum, over its x segments and within each over its y
// segments, of old byte × (x length × y length) / w0 / h0, truncated at every addition.
// The segments of a new pixel are found by walking its units from old border to old
// border, so no cut list is built and sorted, and positions are 64-bit: m × n passes
// 2^31 on a tall picture (45,000 rows stretched to 48,000). The x segments of a row are
// tabled once with their weights per y length, which recur from row to row.

#include "picture/bmp_picture.h"

#include "platform/ui_hooks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    if (pixel_width_ >= 1 && pixel_height_ >= 1) resize_into(out, new_width, new_height);
    load_bmp_owned(std::move(out));
  } catch (const std::bad_alloc&) {
    // Not enough memory for the new picture: the old one stays.
  }
}

namespace {

// Weights of the x segments of a whole row for one y segment length: (x length × y
// length) / w0 / h0 for every x segment. Rows with the same y lengths recur with the
// period of the y axis, so the tables are kept; a row has at most three distinct y
// lengths (a whole old row is n units, only the two ends are shorter).
class WeightCache {
 public:
  WeightCache(const std::vector<double>& x_lengths, double w0, double h0)
      : x_lengths_(x_lengths), w0_(w0), h0_(h0) {
    // At most 64 tables and about 64 MB of them, never fewer than one row needs. When the
    // lengths hardly recur (sizes with a small common divisor) the tables are simply
    // rebuilt, which costs what computing each weight where it is used would.
    max_tables_ = std::clamp<std::size_t>(
        (std::size_t{8} << 20) / std::max<std::size_t>(1, x_lengths.size()), 4, 64);
  }

  // Called before each row: makes room for the row's tables, so that no table a row
  // uses goes while the row is built.
  void start_row() {
    if (lengths_.size() + 3 > max_tables_) {
      lengths_.clear();
      tables_.clear();
    }
  }

  const double* weights(double y_length) {
    for (std::size_t k = 0; k < lengths_.size(); ++k) {
      if (lengths_[k] == y_length) return tables_[k].data();
    }
    std::vector<double> table(x_lengths_.size());
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = x_lengths_[i] * y_length / w0_ / h0_;
    lengths_.push_back(y_length);
    tables_.push_back(std::move(table));
    return tables_.back().data();
  }

 private:
  const std::vector<double>& x_lengths_;
  const double w0_, h0_;
  std::size_t max_tables_;
  std::vector<double> lengths_;
  std::vector<std::vector<double>> tables_;
};

constexpr std::array<double, 256> kByteValues = [] {
  std::array<double, 256> values{};
  for (int v = 0; v < 256; ++v) values[v] = v;
  return values;
}();

// Beyond this many x segments the tables would take too much memory; such absurdly wide
// pictures walk their segments pixel by pixel instead.
constexpr std::int64_t kMaxTabledSegments = std::int64_t{1} << 22;

}  // namespace

void BmpPicture::resize_into(Bytes& out, int new_width, int new_height) const {
  const std::int64_t w0 = pixel_width_;
  const std::int64_t h0 = pixel_height_;
  const std::int64_t W = new_width;
  const std::int64_t H = new_height;
  const std::size_t new_stride = static_cast<std::size_t>(stride_of(W));
  const double dw0 = static_cast<double>(w0);
  const double dh0 = static_cast<double>(h0);
  const std::int64_t x_count = w0 + W - gcd(w0, W);
  std::vector<Segment> ys, xs;
  std::vector<const std::uint8_t*> rows;

  if (x_count > kMaxTabledSegments) {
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
    return;
  }

  // The x segments of every new column once: their old column's byte offset and length,
  // and where each new column's segments begin.
  std::vector<std::size_t> x_columns;
  std::vector<double> x_lengths;
  std::vector<std::size_t> x_first(static_cast<std::size_t>(W) + 1, 0);
  x_columns.reserve(static_cast<std::size_t>(x_count));
  x_lengths.reserve(static_cast<std::size_t>(x_count));
  for (std::int64_t nx = 0; nx < W; ++nx) {
    x_first[nx] = x_columns.size();
    segments_of(nx, w0, W, xs);
    for (const Segment& s : xs) {
      x_columns.push_back(3 * static_cast<std::size_t>(s.old_index));
      x_lengths.push_back(s.length);
    }
  }
  x_first[W] = x_columns.size();

  WeightCache cache(x_lengths, dw0, dh0);
  std::vector<const double*> weights;
  for (std::int64_t ny = 0; ny < H; ++ny) {
    segments_of(ny, h0, H, ys);
    cache.start_row();
    rows.clear();
    weights.clear();
    for (const Segment& s : ys) {
      rows.push_back(bmp_bytes_.data() + place(0, static_cast<int>(s.old_index)));
      weights.push_back(cache.weights(s.length));
    }
    const std::size_t y_count = ys.size();
    std::uint8_t* target = out.data() + kHeaderSize + new_stride * ny;
    for (std::int64_t nx = 0; nx < W; ++nx, target += 3) {
      const std::size_t first = x_first[nx];
      const std::size_t last = x_first[nx + 1];
#if defined(__SSE2__)
      // Blue and green travel together in one register, red in the low half of another;
      // each lane does the double arithmetic of one channel alone: add, then truncate.
      __m128d blue_green = _mm_setzero_pd();
      __m128d red = _mm_setzero_pd();
      for (std::size_t i = first; i < last; ++i) {
        const std::size_t column = x_columns[i];
        for (std::size_t r = 0; r < y_count; ++r) {
          const __m128d weight = _mm_set1_pd(weights[r][i]);
          const std::uint8_t* p = rows[r] + column;
          const __m128d source_bg = _mm_set_pd(kByteValues[p[1]], kByteValues[p[0]]);
          const __m128d source_r = _mm_set_sd(kByteValues[p[2]]);
          blue_green = _mm_cvtepi32_pd(
              _mm_cvttpd_epi32(_mm_add_pd(blue_green, _mm_mul_pd(source_bg, weight))));
          red = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_add_pd(red, _mm_mul_pd(source_r, weight))));
        }
      }
      target[0] = static_cast<std::uint8_t>(_mm_cvtsd_si32(blue_green));
      target[1] = static_cast<std::uint8_t>(_mm_cvtsd_si32(_mm_unpackhi_pd(blue_green, blue_green)));
      target[2] = static_cast<std::uint8_t>(_mm_cvtsd_si32(red));
#else
      int blue = 0, green = 0, red = 0;
      for (std::size_t i = first; i < last; ++i) {
        const std::size_t column = x_columns[i];
        for (std::size_t r = 0; r < y_count; ++r) {
          const double weight = weights[r][i];
          const std::uint8_t* p = rows[r] + column;
          blue = static_cast<int>(blue + p[0] * weight);
          green = static_cast<int>(green + p[1] * weight);
          red = static_cast<int>(red + p[2] * weight);
        }
      }
      target[0] = static_cast<std::uint8_t>(blue);
      target[1] = static_cast<std::uint8_t>(green);
      target[2] = static_cast<std::uint8_t>(red);
#endif
    }
    platform::ui_hooks().pump();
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
