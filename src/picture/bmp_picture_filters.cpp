// BmpPicture's colour and neighbourhood filters: contrast, inversion, median, maximum and
// minimum windows, the adaptive threshold, whitening by colour or grey and keeping the
// most frequent colours or grey levels.
//
// Every count, sum and sort key that can pass 2^31 on a large picture is 64-bit; below
// that the results are those of 32-bit arithmetic.

#include "picture/bmp_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace tavrilo::picture {
namespace {

// grey 11-59-30 without the half: 0.11 B + 0.59 G + 0.30 R, truncated.
inline int grey_115930(const std::uint8_t* p) {
  return static_cast<int>(0.11 * p[0] + 0.59 * p[1] + 0.30 * p[2]);
}

// grey by byte position: 0.299 on the first byte (blue), 0.114 on the third (red).
inline int grey_by_position(const std::uint8_t* p) {
  return static_cast<int>(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2] + 0.5);
}

inline std::int32_t colour_of(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16; }

inline void put_colour(std::uint8_t* p, std::int32_t colour) {
  p[0] = static_cast<std::uint8_t>(colour);
  p[1] = static_cast<std::uint8_t>(colour >> 8);
  p[2] = static_cast<std::uint8_t>(colour >> 16);
}

// The window size of the window filters: 3 when not given, even sizes raised by one;
// 0 for a negative size (nothing is done).
int window_size(int n) {
  if (n < 0) return 0;
  return n % 2 == 0 ? n + 1 : n;
}

}  // namespace

void BmpPicture::contrast(int amount) {
  const float c = static_cast<float>((static_cast<double>(amount) + 100) / 100);
  const float f = static_cast<float>(static_cast<double>(c) * c);
  std::array<std::uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    const double t = ((v / 255.0 - 0.5) * f + 0.5) * 255;
    // Clamped before the conversion, so that a huge amount (an infinite factor) is safe.
    table[v] = t >= 255 ? 255 : t <= 0 ? 0 : static_cast<std::uint8_t>(static_cast<int>(t));
  }
  for (int y = 0; y < pixel_height_; ++y) {
    std::uint8_t* p = bmp_bytes_.data() + place(0, y);
    for (int i = 0; i < 3 * pixel_width_; ++i) p[i] = table[p[i]];
  }
}

void BmpPicture::invert() {
  for (int y = 0; y < pixel_height_; ++y) {
    std::uint8_t* p = bmp_bytes_.data() + place(0, y);
    for (int i = 0; i < 3 * pixel_width_; ++i) p[i] = static_cast<std::uint8_t>(255 - p[i]);
  }
}

namespace {

// Median of three, with min and max, on floats: colour integers below 2^24 are exact in
// single precision and the float forms vectorise.
inline float min_f(float a, float b) { return b < a ? b : a; }
inline float max_f(float a, float b) { return a < b ? b : a; }
inline float median3(float a, float b, float c) {
  return max_f(min_f(a, b), min_f(max_f(a, b), c));
}

}  // namespace

void BmpPicture::median_filter(int n, std::stop_token stop) {
  n = window_size(n);
  const int w = pixel_width_;
  const int h = pixel_height_;
  if (n <= 1 || n > w || n > h) return;  // nothing is processed
  const int half = (n - 1) / 2;
  Bytes out = bmp_bytes_;
  if (n == 3) {
    // Each column of three is sorted once per row (low, middle, high); the median of the
    // nine is then the median of the highest low, the middle middle and the lowest high.
    std::vector<float> rows[3];
    std::vector<float> low(w), mid(w), high(w);
    for (auto& row : rows) row.resize(w);
    auto load_row = [&](int y, std::vector<float>& row) {
      const std::uint8_t* p = bmp_bytes_.data() + place(0, y);
      for (int x = 0; x < w; ++x) row[x] = static_cast<float>(colour_of(p + 3 * x));
    };
    load_row(0, rows[0]);
    load_row(1, rows[1]);
    for (int y = 1; y < h - 1; ++y) {
      if (stop.stop_requested()) return;
      std::vector<float>& below = rows[(y - 1) % 3];
      std::vector<float>& same = rows[y % 3];
      std::vector<float>& above = rows[(y + 1) % 3];
      load_row(y + 1, above);
      for (int x = 0; x < w; ++x) {
        const float a = below[x], b = same[x], c = above[x];
        const float lo = min_f(a, b), hi = max_f(a, b);
        low[x] = min_f(lo, c);
        high[x] = max_f(hi, c);
        mid[x] = max_f(lo, min_f(hi, c));
      }
      std::uint8_t* target = out.data() + place(0, y);
      for (int x = 1; x < w - 1; ++x) {
        const float highest_low = max_f(max_f(low[x - 1], low[x]), low[x + 1]);
        const float lowest_high = min_f(min_f(high[x - 1], high[x]), high[x + 1]);
        const float middle = median3(mid[x - 1], mid[x], mid[x + 1]);
        put_colour(target + 3 * x, static_cast<std::int32_t>(median3(highest_low, middle, lowest_high)));
      }
    }
  } else {
    const std::size_t area = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    std::vector<std::int32_t> window(area);
    for (int y = half; y <= h - 1 - half; ++y) {
      if (stop.stop_requested()) return;
      std::uint8_t* target = out.data() + place(0, y);
      for (int x = half; x <= w - 1 - half; ++x) {
        std::size_t k = 0;
        for (int wy = y - half; wy <= y + half; ++wy) {
          const std::uint8_t* p = bmp_bytes_.data() + place(x - half, wy);
          for (int i = 0; i < n; ++i) window[k++] = colour_of(p + 3 * i);
        }
        auto middle = window.begin() + static_cast<std::ptrdiff_t>((area + 1) / 2 - 1);
        std::nth_element(window.begin(), middle, window.end());
        put_colour(target + 3 * x, *middle);
      }
    }
  }
  bmp_bytes_ = std::move(out);
}

namespace {

// The maximum and minimum filters pick the window pixel of the highest (lowest) grey,
// the first in window order among equals. Window order is the order of (y, x) for every
// window, so a key of grey and place decides the same way in every window, and the
// window's best key is found separably: first along each row, then along each column.
void extreme_filter(const std::uint8_t* data, std::size_t offset, std::size_t stride, int w,
                    int h, int n, bool highest, Bytes& out, const std::stop_token& stop,
                    bool& stopped) {
  const int half = (n - 1) / 2;
  const std::int64_t place_limit = static_cast<std::int64_t>(w) * h;
  // Key: grey × 2^40 ∓ place, so that a larger key is always the better pixel.
  auto key_of = [&](int x, int y) -> std::int64_t {
    const int grey = grey_115930(data + offset + stride * y + 3 * static_cast<std::size_t>(x));
    const std::int64_t where = static_cast<std::int64_t>(y) * w + x;
    return highest ? (static_cast<std::int64_t>(grey) << 40) + (place_limit - where)
                   : (static_cast<std::int64_t>(255 - grey) << 40) + (place_limit - where);
  };
  // Best key along each row's windows, for the rows of the current window.
  const int columns = w - 2 * half;
  std::vector<std::vector<std::int64_t>> row_best(n, std::vector<std::int64_t>(columns));
  std::vector<std::int64_t> keys(w);
  auto fill = [&](int y, std::vector<std::int64_t>& best) {
    for (int x = 0; x < w; ++x) keys[x] = key_of(x, y);
    for (int x = half; x <= w - 1 - half; ++x) {
      std::int64_t b = keys[x - half];
      for (int i = x - half + 1; i <= x + half; ++i) b = std::max(b, keys[i]);
      best[x - half] = b;
    }
  };
  for (int y = 0; y < n - 1; ++y) fill(y, row_best[y % n]);
  for (int y = half; y <= h - 1 - half; ++y) {
    if (stop.stop_requested()) {
      stopped = true;
      return;
    }
    fill(y + half, row_best[(y + half) % n]);
    std::uint8_t* target = out.data() + offset + stride * y;
    for (int c = 0; c < columns; ++c) {
      std::int64_t b = row_best[0][c];
      for (int i = 1; i < n; ++i) b = std::max(b, row_best[i][c]);
      const std::int64_t where = place_limit - (b & ((std::int64_t{1} << 40) - 1));
      const int sx = static_cast<int>(where % w);
      const int sy = static_cast<int>(where / w);
      std::memcpy(target + 3 * static_cast<std::size_t>(c + half),
                  data + offset + stride * sy + 3 * static_cast<std::size_t>(sx), 3);
    }
  }
}

}  // namespace

void BmpPicture::max_filter(int n, std::stop_token stop) {
  n = window_size(n);
  if (n <= 1 || n > pixel_width_ || n > pixel_height_) return;
  Bytes out = bmp_bytes_;
  bool stopped = false;
  extreme_filter(bmp_bytes_.data(), pixel_offset_, row_stride_, pixel_width_, pixel_height_, n,
                 true, out, stop, stopped);
  if (!stopped) bmp_bytes_ = std::move(out);
}

void BmpPicture::min_filter(int n, std::stop_token stop) {
  n = window_size(n);
  if (n <= 1 || n > pixel_width_ || n > pixel_height_) return;
  Bytes out = bmp_bytes_;
  bool stopped = false;
  extreme_filter(bmp_bytes_.data(), pixel_offset_, row_stride_, pixel_width_, pixel_height_, n,
                 false, out, stop, stopped);
  if (!stopped) bmp_bytes_ = std::move(out);
}

namespace {

// The threshold pass over an integral image of type Sum. Sums are taken modulo the
// type's range: the four-corner difference is exact whenever the window's true sum fits,
// which the caller makes sure of when it picks 32 bits.
template <typename Sum>
void threshold_through(const std::uint8_t* data, std::size_t offset, std::size_t stride, int w,
                       int h, Bytes& out) {
  const int s = w / 16;
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(w) * h);
  std::vector<Sum> integral(static_cast<std::size_t>(w) * h);
  for (int r = 0; r < h; ++r) {
    const std::uint8_t* p = data + offset + stride * r;
    std::uint8_t* g = grey.data() + static_cast<std::size_t>(w) * r;
    Sum* row = integral.data() + static_cast<std::size_t>(w) * r;
    const Sum* below = r > 0 ? row - w : nullptr;
    Sum running = 0;
    for (int c = 0; c < w; ++c) {
      g[c] = static_cast<std::uint8_t>(grey_by_position(p + 3 * c));
      running = static_cast<Sum>(running + g[c]);
      row[c] = below ? static_cast<Sum>(running + below[c]) : running;
    }
  }
  // I(r, c) counted from 1 is integral[(r - 1) w + (c - 1)].
  auto at = [&](int r, int c) -> Sum {
    return integral[static_cast<std::size_t>(r - 1) * w + (c - 1)];
  };
  for (int r = 1; r <= h; ++r) {
    const int y1 = std::max(r - s, 1);
    const int y2 = std::min(r + s, h);
    std::uint8_t* target = out.data() + offset + stride * (r - 1);
    const std::uint8_t* g = grey.data() + static_cast<std::size_t>(w) * (r - 1);
    for (int c = 1; c <= w; ++c) {
      const int x1 = std::max(c - s, 1);
      const int x2 = std::min(c + s, w);
      const std::int64_t count = static_cast<std::int64_t>(x2 - x1) * (y2 - y1);
      const Sum sum = static_cast<Sum>(at(y2, x2) - at(y1, x2) - at(y2, x1) + at(y1, x1));
      const double difference = static_cast<double>(g[c - 1] * count) - 0.85 * static_cast<double>(sum);
      const std::uint8_t v = difference > 0.0000001 ? 255 : 0;
      std::memset(target + 3 * static_cast<std::size_t>(c - 1), v, 3);
    }
  }
}

}  // namespace

void BmpPicture::adaptive_threshold() {
  const int w = pixel_width_;
  const int h = pixel_height_;
  if (w < 1 || h < 1) return;
  Bytes out = bmp_bytes_;
  // The largest window holds (2s) × (2s) pixels at most, and never more than the picture.
  const std::int64_t s = w / 16;
  const std::int64_t largest = std::min<std::int64_t>(2 * s, w) * std::min<std::int64_t>(2 * s, h);
  if (largest * 255 < (std::int64_t{1} << 32)) {
    threshold_through<std::uint32_t>(bmp_bytes_.data(), pixel_offset_, row_stride_, w, h, out);
  } else {
    threshold_through<std::uint64_t>(bmp_bytes_.data(), pixel_offset_, row_stride_, w, h, out);
  }
  bmp_bytes_ = std::move(out);
}

namespace {

bool test_holds(std::int64_t measured, std::int64_t value, int test) {
  switch (test) {
    case 1: return measured > value;
    case 2: return measured < value;
    case 3: return measured == value;
    case 4: return measured != value;
    default: return false;
  }
}

}  // namespace

void BmpPicture::whiten_by_colour(int value, int test) {
  if (test < 1 || test > 4) return;
  for (int y = 0; y < pixel_height_; ++y) {
    std::uint8_t* p = bmp_bytes_.data() + place(0, y);
    for (int x = 0; x < pixel_width_; ++x, p += 3) {
      if (test_holds(colour_of(p), value, test)) std::memset(p, 255, 3);
    }
  }
}

void BmpPicture::whiten_by_grey(int value, int test) {
  if (test < 1 || test > 4) return;
  // The decision per grey level, once.
  std::array<bool, 256> whiten{};
  for (int g = 0; g < 256; ++g) whiten[g] = test_holds(g, value, test);
  for (int y = 0; y < pixel_height_; ++y) {
    std::uint8_t* p = bmp_bytes_.data() + place(0, y);
    for (int x = 0; x < pixel_width_; ++x, p += 3) {
      if (whiten[grey_115930(p)]) std::memset(p, 255, 3);
    }
  }
}

namespace {

// The bins among the `count` highest entries count × scale + bin; a 64-bit entry, so
// that a bin of many pixels cannot wrap.
std::vector<bool> kept_bins(const std::vector<std::int64_t>& histogram, std::int64_t scale,
                            int count) {
  std::vector<std::int64_t> entries;
  for (std::size_t i = 0; i < histogram.size(); ++i) {
    if (histogram[i] != 0) entries.push_back(histogram[i] * scale + static_cast<std::int64_t>(i + 1));
  }
  std::sort(entries.begin(), entries.end(), std::greater<>());
  std::vector<bool> kept(histogram.size(), false);
  const std::size_t keep = count <= 0 ? 0 : std::min<std::size_t>(count, entries.size());
  for (std::size_t i = 0; i < keep; ++i) {
    kept[static_cast<std::size_t>(entries[i] % scale) - 1] = true;
  }
  return kept;
}

inline int colour_bin(const std::uint8_t* p) {
  return (p[0] >> 4) * 256 + (p[1] >> 4) * 16 + (p[2] >> 4);  // the bin minus 1
}

inline int grey_bin(const std::uint8_t* p) {
  return static_cast<int>(0.11 * p[0] + 0.59 * p[1] + 0.30 * p[2] + 0.5);
}

}  // namespace

void BmpPicture::keep_main_colours(int count) {
  std::vector<std::int64_t> histogram(4096, 0);
  for (int y = 0; y < pixel_height_; ++y) {
    const std::uint8_t* p = bmp_bytes_.data() + place(0, y);
    for (int x = 0; x < pixel_width_; ++x, p += 3) ++histogram[colour_bin(p)];
  }
  const std::vector<bool> kept = kept_bins(histogram, 10000, count);
  for (int y = 0; y < pixel_height_; ++y) {
    std::uint8_t* p = bmp_bytes_.data() + place(0, y);
    for (int x = 0; x < pixel_width_; ++x, p += 3) {
      if (!kept[colour_bin(p)]) std::memset(p, 255, 3);
    }
  }
}

void BmpPicture::keep_main_greys(int count) {
  std::vector<std::int64_t> histogram(256, 0);
  for (int y = 0; y < pixel_height_; ++y) {
    const std::uint8_t* p = bmp_bytes_.data() + place(0, y);
    for (int x = 0; x < pixel_width_; ++x, p += 3) ++histogram[grey_bin(p)];
  }
  const std::vector<bool> kept = kept_bins(histogram, 1000, count);
  for (int y = 0; y < pixel_height_; ++y) {
    std::uint8_t* p = bmp_bytes_.data() + place(0, y);
    for (int x = 0; x < pixel_width_; ++x, p += 3) {
      if (!kept[grey_bin(p)]) std::memset(p, 255, 3);
    }
  }
}

}  // namespace tavrilo::picture
