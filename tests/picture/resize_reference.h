#pragma once
// The slow reference of BmpPicture::resize, written step by step from the rule, for the
// tests and the benchmark to hold the fast one against:
//   - cut list of an axis from m old to n new pixels: 0, n·i for i = 1..m, then (unless
//     m = n) m·j for each j = 1..n with j mod (n / gcd(m, n)) ≠ 0, sorted by exchange;
//   - segment tables: for consecutive cuts c(i) < c(i+1), the old pixel (c(i+1) − 1) / n,
//     the new pixel (c(i+1) − 1) / m and the length c(i+1) − c(i);
//   - on a black W × H canvas, for every x segment and within it every y segment:
//     weight = (x length × y length) / w0 / h0 in double, and for blue, green, red
//     target := trunc(target + source × weight).
// Header-only and independent of the program's code. Positions are 64-bit.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavrilo::test {

inline std::int64_t reference_gcd(std::int64_t a, std::int64_t b) {
  return b == 0 ? a : reference_gcd(b, a % b);
}

// The exchange sort of the rule, ascending. `quadratic` false sorts by a library sort,
// for axes too long for the exchange (any sort gives the same list).
inline void reference_sort(std::vector<std::int64_t>& list, bool quadratic) {
  if (!quadratic) {
    std::sort(list.begin(), list.end());
    return;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    for (std::size_t j = i + 1; j < list.size(); ++j) {
      if (list[j] < list[i]) std::swap(list[i], list[j]);
    }
  }
}

inline std::vector<std::int64_t> reference_cuts(std::int64_t m, std::int64_t n,
                                                bool quadratic = true) {
  std::vector<std::int64_t> list{0};
  for (std::int64_t i = 1; i <= m; ++i) list.push_back(n * i);
  if (m == n) return list;
  const std::int64_t b = n / reference_gcd(m, n);
  for (std::int64_t j = 1; j <= n; ++j) {
    if (j % b != 0) list.push_back(m * j);
  }
  reference_sort(list, quadratic);
  return list;
}

struct ReferenceSegment {
  std::int64_t old_pixel;
  std::int64_t new_pixel;
  std::int64_t length;
};

inline std::vector<ReferenceSegment> reference_segments(std::int64_t m, std::int64_t n,
                                                        bool quadratic = true) {
  const std::vector<std::int64_t> cuts = reference_cuts(m, n, quadratic);
  std::vector<ReferenceSegment> out;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    out.push_back({(cuts[i + 1] - 1) / n, (cuts[i + 1] - 1) / m, cuts[i + 1] - cuts[i]});
  }
  return out;
}

inline std::uint32_t reference_read32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The 24-bit BMP file `bmp` (its width, height and pixel offset read from its header)
// resized to new_width × new_height: a file with the 54-byte header of a new picture.
inline std::vector<std::uint8_t> resize_reference(const std::vector<std::uint8_t>& bmp,
                                                  int new_width, int new_height,
                                                  bool quadratic = true) {
  const std::int64_t w0 = bmp.empty() ? 0 : static_cast<std::int32_t>(reference_read32(bmp, 18));
  const std::int64_t h0 = bmp.empty() ? 0 : static_cast<std::int32_t>(reference_read32(bmp, 22));
  const std::int64_t offset = bmp.empty() ? 0 : reference_read32(bmp, 10);
  auto stride_of = [](std::int64_t w) { return 3 * w + ((3 * w) % 4 == 0 ? 0 : 4 - (3 * w) % 4); };
  const std::int64_t stride = stride_of(w0);
  const std::int64_t new_stride = stride_of(new_width);
  const std::int64_t image = new_stride * new_height;

  std::vector<std::uint8_t> out(54 + image, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, static_cast<std::uint32_t>(54 + image));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(new_width));
  put32(22, static_cast<std::uint32_t>(new_height));
  out[26] = 1;
  out[28] = 24;
  put32(34, static_cast<std::uint32_t>(image));
  put32(38, 3780);
  put32(42, 3780);
  if (w0 < 1 || h0 < 1) return out;

  const auto xs = reference_segments(w0, new_width, quadratic);
  const auto ys = reference_segments(h0, new_height, quadratic);
  for (const ReferenceSegment& x : xs) {
    for (const ReferenceSegment& y : ys) {
      const std::size_t source =
          static_cast<std::size_t>(offset + y.old_pixel * stride + 3 * x.old_pixel);
      const std::size_t target =
          static_cast<std::size_t>(54 + y.new_pixel * new_stride + 3 * x.new_pixel);
      const double weight =
          static_cast<double>(x.length) * static_cast<double>(y.length) / w0 / h0;
      for (int c = 0; c < 3; ++c) {
        out[target + c] = static_cast<std::uint8_t>(
            static_cast<int>(out[target + c] + bmp[source + c] * weight));
      }
    }
  }
  return out;
}

}  // namespace tavrilo::test
