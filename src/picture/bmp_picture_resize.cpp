// BmpPicture's resize by area averaging and its two joins.
//
// Resize. Each axis of m old and n new pixels is laid on a grid of m × n units: old pixel
// k covers units [k n, (k + 1) n), new pixel j covers [j m, (j + 1) m). Cutting the axis
// at every old and new border gives segments that each lie in one old and one new pixel.
// A new pixel's byte is the running sum, over its x segments and within each over its y
// segments, of old byte × (x length × y length) / w0 / h0, truncated at every addition.
// The segments of a new pixel are found by walking its units from old border to old
// border, so no cut list is built and sorted, and positions are 64-bit: m × n passes
// 2^31 on a tall picture (45,000 rows stretched to 48,000). The x segments are tabled
// once; a weight depends only on the pair of lengths, and an axis has few distinct
// lengths (multiples of its common divisor), so the weights are tabled per distinct
// x length and y length pair.

#include "picture/bmp_picture.h"

#include "picture/area_resize.h"
#include "platform/cpu_features.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TAVRILO_RESIZE_AVX2 1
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

constexpr std::array<double, 256> kByteValues = [] {
  std::array<double, 256> values{};
  for (int v = 0; v < 256; ++v) values[v] = v;
  return values;
}();

// Beyond this many x segments the tables would take too much memory; such absurdly wide
// pictures walk their segments pixel by pixel instead.
constexpr std::int64_t kMaxTabledSegments = std::int64_t{1} << 22;

// One new pixel: over its x segments first..last-1 (the byte offsets of their old columns
// in `columns`) and, within each, over the rows of its y segments, every channel adds old
// byte × weight_of(segment, row) and truncates.
template <typename WeightOf>
inline void area_pixel(const std::uint8_t* const* rows, std::size_t y_count, const std::size_t* columns,
                       std::size_t first, std::size_t last, const WeightOf& weight_of, std::uint8_t* out,
                       bool alpha) {
#if defined(__SSE2__)
  // Blue and green travel together in one register, red in the low half of another;
  // each lane does the double arithmetic of one channel alone: add, then truncate.
  __m128d blue_green = _mm_setzero_pd();
  __m128d red = _mm_setzero_pd();
  for (std::size_t i = first; i < last; ++i) {
    const std::size_t column = columns[i];
    for (std::size_t r = 0; r < y_count; ++r) {
      const __m128d weight = _mm_set1_pd(weight_of(i, r));
      const std::uint8_t* p = rows[r] + column;
      const __m128d source_bg = _mm_set_pd(kByteValues[p[1]], kByteValues[p[0]]);
      const __m128d source_r = _mm_set_sd(kByteValues[p[2]]);
      blue_green = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_add_pd(blue_green, _mm_mul_pd(source_bg, weight))));
      red = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_add_pd(red, _mm_mul_pd(source_r, weight))));
    }
  }
  out[0] = static_cast<std::uint8_t>(_mm_cvtsd_si32(blue_green));
  out[1] = static_cast<std::uint8_t>(_mm_cvtsd_si32(_mm_unpackhi_pd(blue_green, blue_green)));
  out[2] = static_cast<std::uint8_t>(_mm_cvtsd_si32(red));
#else
  int blue = 0, green = 0, red = 0;
  for (std::size_t i = first; i < last; ++i) {
    const std::size_t column = columns[i];
    for (std::size_t r = 0; r < y_count; ++r) {
      const double weight = weight_of(i, r);
      const std::uint8_t* p = rows[r] + column;
      blue = static_cast<int>(blue + p[0] * weight);
      green = static_cast<int>(green + p[1] * weight);
      red = static_cast<int>(red + p[2] * weight);
    }
  }
  out[0] = static_cast<std::uint8_t>(blue);
  out[1] = static_cast<std::uint8_t>(green);
  out[2] = static_cast<std::uint8_t>(red);
#endif
  if (alpha) out[3] = 255;
}

// The x segments of every new column once: their old column's byte offset, the number
// of their length among the distinct x lengths, and where each new column's segments
// begin. A length is a whole number of units, at most the shorter axis.
struct XSegments {
  std::vector<std::size_t> columns;
  std::vector<std::uint32_t> length_ids;
  std::vector<double> lengths;     // distinct
  std::vector<std::size_t> first;  // one more than there are new columns
};

XSegments table_x_segments(std::int64_t w0, std::int64_t W, std::size_t in_bytes, std::int64_t x_count) {
  XSegments x;
  std::vector<std::int32_t> id_of(static_cast<std::size_t>(std::min(w0, W)) + 1, -1);
  x.first.assign(static_cast<std::size_t>(W) + 1, 0);
  x.columns.reserve(static_cast<std::size_t>(x_count));
  x.length_ids.reserve(static_cast<std::size_t>(x_count));
  std::vector<Segment> xs;
  for (std::int64_t nx = 0; nx < W; ++nx) {
    x.first[nx] = x.columns.size();
    segments_of(nx, w0, W, xs);
    for (const Segment& s : xs) {
      std::int32_t& id = id_of[static_cast<std::size_t>(s.length)];
      if (id < 0) {
        id = static_cast<std::int32_t>(x.lengths.size());
        x.lengths.push_back(s.length);
      }
      x.columns.push_back(in_bytes * static_cast<std::size_t>(s.old_index));
      x.length_ids.push_back(static_cast<std::uint32_t>(id));
    }
  }
  x.first[W] = x.columns.size();
  return x;
}

// One weight table per distinct y length, each over the distinct x lengths and a last
// weight 0 for a padding segment, made when a row first meets the y length and kept;
// past kMaxTableDoubles doubles the tables are dropped and made again as rows need them.
class WeightTables {
 public:
  WeightTables(const std::vector<double>& x_lengths, std::int64_t h0, std::int64_t H, double dw0, double dh0)
      : x_lengths_(x_lengths),
        stride_(x_lengths.size() + 1),
        dw0_(dw0),
        dh0_(dh0),
        table_of_(static_cast<std::size_t>(std::min(h0, H)) + 1, -1) {
    tables_.reserve(std::min(kMaxTableDoubles, stride_ * 8));
  }

  // The padding segment's place in every table.
  std::uint32_t padding_id() const { return static_cast<std::uint32_t>(x_lengths_.size()); }

  // The weight rows of one new row's y segments, in their order: row r, x length id k
  // weighs [r][k].
  const double* const* rows_for(const std::vector<Segment>& ys) {
    if (tables_.size() + ys.size() * stride_ > kMaxTableDoubles) {
      for (const std::int64_t length : tabled_) table_of_[static_cast<std::size_t>(length)] = -1;
      tabled_.clear();
      tables_.clear();
    }
    offsets_.clear();
    for (const Segment& s : ys) {
      const auto length = static_cast<std::int64_t>(s.length);
      std::int32_t& table = table_of_[static_cast<std::size_t>(length)];
      if (table < 0) {
        table = static_cast<std::int32_t>(tables_.size() / stride_);
        tabled_.push_back(length);
        for (const double x_length : x_lengths_) tables_.push_back(x_length * s.length / dw0_ / dh0_);
        tables_.push_back(0.0);
      }
      offsets_.push_back(static_cast<std::size_t>(table) * stride_);
    }
    // Pointers only once every table of the row is made: making one may move the others.
    pointers_.clear();
    for (const std::size_t offset : offsets_) pointers_.push_back(tables_.data() + offset);
    return pointers_.data();
  }

 private:
  static constexpr std::size_t kMaxTableDoubles = std::size_t{1} << 20;
  const std::vector<double>& x_lengths_;
  const std::size_t stride_;
  const double dw0_;
  const double dh0_;
  std::vector<std::int32_t> table_of_;  // by y length
  std::vector<std::int64_t> tabled_;    // the y lengths that have a table
  std::vector<double> tables_;
  std::vector<std::size_t> offsets_;
  std::vector<const double*> pointers_;
};

#if defined(TAVRILO_RESIZE_AVX2)
// One addition of a new pixel from a four-byte source pixel, all channels in one
// register: the same double arithmetic per channel as the two-register road (multiply,
// add, truncate), so the bytes are the same. The sums stay between 0 and 256, where
// rounding toward zero in double gives exactly what truncating to an integer and back
// gives, in one instruction instead of two. The fourth lane carries the fourth byte
// along unused.
__attribute__((target("avx2"), always_inline)) inline __m256d avx2_step(__m256d sum, const std::uint8_t* p,
                                                                        const double* weight_at) {
  const __m256d weight = _mm256_broadcast_sd(weight_at);
  std::int32_t pixel;
  std::memcpy(&pixel, p, 4);
  const __m256d source = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(pixel)));
  return _mm256_round_pd(_mm256_add_pd(sum, _mm256_mul_pd(source, weight)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

__attribute__((target("avx2"), always_inline)) inline void avx2_store(__m256d sum, std::uint8_t* target,
                                                                     std::size_t out_bytes) {
  const __m128i channels = _mm256_cvttpd_epi32(sum);
  target[0] = static_cast<std::uint8_t>(_mm_cvtsi128_si32(channels));
  target[1] = static_cast<std::uint8_t>(_mm_extract_epi32(channels, 1));
  target[2] = static_cast<std::uint8_t>(_mm_extract_epi32(channels, 2));
  if (out_bytes == 4) target[3] = 255;
}

// One row of new pixels from four-byte source pixels (which can be read four bytes at a
// time without passing a row's end).
__attribute__((target("avx2"))) void resize_row_avx2(const std::uint8_t* const* rows,
                                                     const double* const* row_weights, std::size_t y_count,
                                                     const std::size_t* x_columns,
                                                     const std::uint32_t* x_length_ids,
                                                     const std::size_t* x_first, std::int64_t width,
                                                     std::uint8_t* out, std::size_t out_bytes) {
  for (std::int64_t nx = 0; nx < width; ++nx, out += out_bytes) {
    __m256d sum = _mm256_setzero_pd();
    for (std::size_t i = x_first[nx]; i < x_first[nx + 1]; ++i) {
      for (std::size_t r = 0; r < y_count; ++r) {
        sum = avx2_step(sum, rows[r] + x_columns[i], &row_weights[r][x_length_ids[i]]);
      }
    }
    avx2_store(sum, out, out_bytes);
  }
}

// The same for columns of exactly two x segments each (padded with zero weights).
__attribute__((target("avx2"))) void resize_row_avx2_two(const std::uint8_t* const* rows,
                                                         const double* const* row_weights, std::size_t y_count,
                                                         const std::size_t* columns, const std::uint32_t* ids,
                                                         std::int64_t width, std::uint8_t* out,
                                                         std::size_t out_bytes) {
  // Four new pixels side by side: four independent chains of additions, each in its own
  // order, keep the processor busy while the others wait on their truncations. Each chain
  // is a variable of its own, so that all four stay in registers.
  std::int64_t nx = 0;
  for (; nx + 4 <= width; nx += 4, out += 4 * out_bytes, columns += 8, ids += 8) {
    __m256d first = _mm256_setzero_pd();
    __m256d second = _mm256_setzero_pd();
    __m256d third = _mm256_setzero_pd();
    __m256d fourth = _mm256_setzero_pd();
    for (std::size_t k = 0; k < 2; ++k) {
      for (std::size_t r = 0; r < y_count; ++r) {
        const std::uint8_t* row = rows[r];
        const double* weights = row_weights[r];
        first = avx2_step(first, row + columns[k], &weights[ids[k]]);
        second = avx2_step(second, row + columns[2 + k], &weights[ids[2 + k]]);
        third = avx2_step(third, row + columns[4 + k], &weights[ids[4 + k]]);
        fourth = avx2_step(fourth, row + columns[6 + k], &weights[ids[6 + k]]);
      }
    }
    avx2_store(first, out, out_bytes);
    avx2_store(second, out + out_bytes, out_bytes);
    avx2_store(third, out + 2 * out_bytes, out_bytes);
    avx2_store(fourth, out + 3 * out_bytes, out_bytes);
  }
  for (; nx < width; ++nx, out += out_bytes, columns += 2, ids += 2) {
    __m256d sum = _mm256_setzero_pd();
    for (std::size_t k = 0; k < 2; ++k) {
      for (std::size_t r = 0; r < y_count; ++r) sum = avx2_step(sum, rows[r] + columns[k], &row_weights[r][ids[k]]);
    }
    avx2_store(sum, out, out_bytes);
  }
}

// When no new column has more than two x segments (any stretch across), every column
// gets exactly two, the second of weight 0 where it has one: adding 0 to a whole number
// and truncating changes nothing, and a loop of fixed length runs without mispredicted
// branches. False, nothing filled, when a column has more.
bool pad_to_pairs(const XSegments& x, std::int64_t W, std::uint32_t padding_id, std::vector<std::size_t>& columns,
                  std::vector<std::uint32_t>& ids) {
  for (std::int64_t nx = 0; nx < W; ++nx) {
    if (x.first[nx + 1] - x.first[nx] > 2) return false;
  }
  columns.resize(2 * static_cast<std::size_t>(W));
  ids.resize(2 * static_cast<std::size_t>(W));
  for (std::int64_t nx = 0; nx < W; ++nx) {
    const std::size_t first = x.first[nx], count = x.first[nx + 1] - first;
    const std::size_t at = 2 * static_cast<std::size_t>(nx);
    columns[at] = x.columns[first];
    ids[at] = x.length_ids[first];
    columns[at + 1] = count == 2 ? x.columns[first + 1] : x.columns[first];
    ids[at + 1] = count == 2 ? x.length_ids[first + 1] : padding_id;
  }
  return true;
}
#endif

// The road for absurdly wide pictures: every new pixel walks its own x segments and
// computes its weights as it goes.
void area_resize_untabled(const AreaResizeRows& source, const AreaResizeTarget& target,
                          platform::SellerPort& seller) {
  const std::int64_t w0 = source.width, h0 = source.height, W = target.width, H = target.height;
  const std::size_t in_bytes = static_cast<std::size_t>(source.pixel_bytes);
  const std::size_t out_bytes = static_cast<std::size_t>(target.pixel_bytes);
  const double dw0 = static_cast<double>(w0);
  const double dh0 = static_cast<double>(h0);
  std::vector<Segment> ys, xs;
  std::vector<const std::uint8_t*> rows;
  std::vector<std::size_t> columns;
  for (std::int64_t ny = 0; ny < H; ++ny) {
    segments_of(ny, h0, H, ys);
    rows.clear();
    for (const Segment& s : ys) rows.push_back(source.rows[s.old_index]);
    std::uint8_t* out = target.rows[ny];
    for (std::int64_t nx = 0; nx < W; ++nx, out += out_bytes) {
      segments_of(nx, w0, W, xs);
      columns.clear();
      for (const Segment& s : xs) columns.push_back(in_bytes * static_cast<std::size_t>(s.old_index));
      const auto weight_of = [&](std::size_t i, std::size_t r) { return xs[i].length * ys[r].length / dw0 / dh0; };
      area_pixel(rows.data(), ys.size(), columns.data(), 0, xs.size(), weight_of, out, out_bytes == 4);
    }
    seller.pump();
  }
}

}  // namespace

void BmpPicture::resize_into(Bytes& out, int new_width, int new_height) const {
  std::vector<const std::uint8_t*> source_rows(static_cast<std::size_t>(pixel_height_));
  for (int y = 0; y < pixel_height_; ++y) source_rows[static_cast<std::size_t>(y)] = bmp_bytes_.data() + place(0, y);
  const std::size_t new_stride = static_cast<std::size_t>(stride_of(new_width));
  std::vector<std::uint8_t*> target_rows(static_cast<std::size_t>(new_height));
  for (int y = 0; y < new_height; ++y) {
    target_rows[static_cast<std::size_t>(y)] = out.data() + kHeaderSize + new_stride * static_cast<std::size_t>(y);
  }
  area_resize({source_rows.data(), pixel_width_, pixel_height_, 3}, {target_rows.data(), new_width, new_height, 3},
              *seller_);
}

void area_resize(const AreaResizeRows& source, const AreaResizeTarget& target, platform::SellerPort& seller) {
  const std::int64_t w0 = source.width, h0 = source.height, W = target.width, H = target.height;
  const std::int64_t x_count = w0 + W - BmpPicture::gcd(w0, W);
  if (x_count > kMaxTabledSegments) {
    area_resize_untabled(source, target, seller);
    return;
  }
  const std::size_t in_bytes = static_cast<std::size_t>(source.pixel_bytes);
  const std::size_t out_bytes = static_cast<std::size_t>(target.pixel_bytes);
  const XSegments x = table_x_segments(w0, W, in_bytes, x_count);
  WeightTables tables(x.lengths, h0, H, static_cast<double>(w0), static_cast<double>(h0));
#if defined(TAVRILO_RESIZE_AVX2)
  std::vector<std::size_t> padded_columns;
  std::vector<std::uint32_t> padded_ids;
  const bool avx2 = in_bytes == 4 && platform::cpu_has_avx2();
  const bool padded = avx2 && pad_to_pairs(x, W, tables.padding_id(), padded_columns, padded_ids);
#endif
  std::vector<Segment> ys;
  std::vector<const std::uint8_t*> rows;
  for (std::int64_t ny = 0; ny < H; ++ny) {
    segments_of(ny, h0, H, ys);
    rows.clear();
    for (const Segment& s : ys) rows.push_back(source.rows[s.old_index]);
    const double* const* row_weights = tables.rows_for(ys);
    const std::size_t y_count = ys.size();
    std::uint8_t* out = target.rows[ny];
#if defined(TAVRILO_RESIZE_AVX2)
    if (padded) {
      resize_row_avx2_two(rows.data(), row_weights, y_count, padded_columns.data(), padded_ids.data(), W, out,
                          out_bytes);
    } else if (avx2) {
      resize_row_avx2(rows.data(), row_weights, y_count, x.columns.data(), x.length_ids.data(), x.first.data(), W,
                      out, out_bytes);
    } else
#endif
    {
      const auto weight_of = [&](std::size_t i, std::size_t r) { return row_weights[r][x.length_ids[i]]; };
      for (std::int64_t nx = 0; nx < W; ++nx, out += out_bytes) {
        area_pixel(rows.data(), y_count, x.columns.data(), x.first[nx], x.first[nx + 1], weight_of, out,
                   out_bytes == 4);
      }
    }
    seller.pump();
  }
}

Bytes BmpPicture::join_horizontal(const Bytes& first, const Bytes& second) {
  BmpPicture right(*seller_);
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
  BmpPicture top(*seller_);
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
