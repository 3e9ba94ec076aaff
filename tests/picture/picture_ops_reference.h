#pragma once
// Slow references of BmpPicture's intricate operations, written step by step from their
// rules, for the tests to hold the fast ones against on random pictures:
//   - median filter: the n² colour integers of each window sorted by exchange into
//     descending order, the ((n² + 1) / 2)-th taken;
//   - adaptive threshold: the 32-bit-style integral image I(r, c) built cell by cell with
//     the terms of row or column 0 counting 0, and the window test per pixel;
//   - thinning: the colour array and the sweeps of row and column passes exactly as told,
//     skipping the next pixel after each deletion;
//   - blob search: a padded copy of blue bytes, column by column from the left, each
//     column from the bottom, the point list processed in order from the first.
// Header-only and independent of the program's code: a picture is its width, height and
// colour integers in stored order.

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavrilo::test::reference {

struct Picture {
  int w = 0;
  int h = 0;
  std::vector<std::int64_t> colour;  // B + 256 G + 65536 R, stored row after row
  std::int64_t at(int x, int y) const { return colour[static_cast<std::size_t>(y) * w + x]; }
  std::int64_t& at(int x, int y) { return colour[static_cast<std::size_t>(y) * w + x]; }
  int blue(int x, int y) const { return static_cast<int>(at(x, y) & 255); }
};

inline Picture from_bmp(const std::vector<std::uint8_t>& bmp) {
  auto read32 = [&](std::size_t at) {
    return static_cast<std::int32_t>(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 |
                                     static_cast<std::uint32_t>(bmp[at + 3]) << 24);
  };
  Picture p;
  p.w = read32(18);
  p.h = read32(22);
  const std::size_t offset = static_cast<std::size_t>(read32(10));
  const std::size_t stride = (3 * static_cast<std::size_t>(p.w) + 3) / 4 * 4;
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x < p.w; ++x) {
      const std::uint8_t* q = bmp.data() + offset + stride * y + 3 * x;
      p.colour.push_back(q[0] + 256 * q[1] + 65536 * q[2]);
    }
  }
  return p;
}

inline Picture median_filter(const Picture& in, int n) {
  if (n % 2 == 0) n += 1;
  const int half = (n - 1) / 2;
  Picture out = in;
  for (int y = half; y <= in.h - 1 - half; ++y) {
    for (int x = half; x <= in.w - 1 - half; ++x) {
      std::vector<std::int64_t> v;
      for (int wy = y - half; wy <= y + half; ++wy) {
        for (int wx = x - half; wx <= x + half; ++wx) v.push_back(in.at(wx, wy));
      }
      for (std::size_t i = 0; i < v.size(); ++i) {
        for (std::size_t j = i + 1; j < v.size(); ++j) {
          if (v[j] > v[i]) std::swap(v[i], v[j]);
        }
      }
      out.at(x, y) = v[(v.size() + 1) / 2 - 1];
    }
  }
  return out;
}

inline Picture adaptive_threshold(const Picture& in) {
  const int w = in.w, h = in.h;
  const int s = w / 16;
  auto g = [&](int r, int c) {  // counted from 1
    const std::int64_t v = in.at(c - 1, r - 1);
    const int b = v & 255, gr = (v >> 8) & 255, red = (v >> 16) & 255;
    return static_cast<std::int64_t>(0.299 * b + 0.587 * gr + 0.114 * red + 0.5);
  };
  std::vector<std::vector<std::int64_t>> I(h + 1, std::vector<std::int64_t>(w + 1, 0));
  for (int r = 1; r <= h; ++r) {
    for (int c = 1; c <= w; ++c) {
      I[r][c] = g(r, c) + (c > 1 ? I[r][c - 1] : 0) + (r > 1 ? I[r - 1][c] : 0) -
                (r > 1 && c > 1 ? I[r - 1][c - 1] : 0);
    }
  }
  Picture out = in;
  for (int r = 1; r <= h; ++r) {
    for (int c = 1; c <= w; ++c) {
      int x1 = c - s, x2 = c + s, y1 = r - s, y2 = r + s;
      if (x1 < 1) x1 = 1;
      if (x2 >= w) x2 = w;
      if (y1 < 1) y1 = 1;
      if (y2 >= h) y2 = h;
      const std::int64_t count = static_cast<std::int64_t>(x2 - x1) * (y2 - y1);
      const std::int64_t sum = I[y2][x2] - I[y1][x2] - I[y2][x1] + I[y1][x1];
      const bool white = static_cast<double>(g(r, c) * count) - 0.85 * static_cast<double>(sum) > 0.0000001;
      out.at(c - 1, r - 1) = white ? 16777215 : 0;
    }
  }
  return out;
}

inline Picture thin(const Picture& in, const std::uint8_t (&table)[256]) {
  Picture out = in;  // the colour array, which the sweeps change at once
  const std::int64_t white = 16777215;
  auto index = [&](int x, int y) {
    int i = 0;
    if (out.at(x - 1, y - 1) == white) i += 1;
    if (out.at(x, y - 1) == white) i += 2;
    if (out.at(x + 1, y - 1) == white) i += 4;
    if (out.at(x - 1, y) == white) i += 8;
    if (out.at(x + 1, y) == white) i += 16;
    if (out.at(x - 1, y + 1) == white) i += 32;
    if (out.at(x, y + 1) == white) i += 64;
    if (out.at(x + 1, y + 1) == white) i += 128;
    return i;
  };
  if (in.w < 3 || in.h < 3) return out;
  bool changed = true;
  while (changed) {
    changed = false;
    for (int y = 1; y <= in.h - 2; ++y) {
      int x = 1;
      while (x <= in.w - 2) {
        if (out.at(x, y) == 0 && (out.at(x - 1, y) == white || out.at(x + 1, y) == white) &&
            table[index(x, y)] == 1) {
          out.at(x, y) = white;
          changed = true;
          x += 2;
        } else {
          x += 1;
        }
      }
    }
    for (int x = 1; x <= in.w - 2; ++x) {
      int y = 1;
      while (y <= in.h - 2) {
        if (out.at(x, y) == 0 && (out.at(x, y - 1) == white || out.at(x, y + 1) == white) &&
            table[index(x, y)] == 1) {
          out.at(x, y) = white;
          changed = true;
          y += 2;
        } else {
          y += 1;
        }
      }
    }
  }
  return out;
}

// Every blob in search order, each as its point list (column x + 2, row y + 2) in the
// order found.
inline std::vector<std::vector<std::pair<int, int>>> blobs(const Picture& in) {
  // The padded copy's blue bytes: 255 around the picture.
  std::vector<std::vector<int>> blue(in.w + 2, std::vector<int>(in.h + 2, 255));
  for (int x = 0; x < in.w; ++x) {
    for (int y = 0; y < in.h; ++y) blue[x + 1][y + 1] = in.blue(x, y);
  }
  std::vector<std::vector<std::pair<int, int>>> out;
  for (int x = 0; x < in.w; ++x) {
    for (int y = 0; y < in.h; ++y) {
      if (blue[x + 1][y + 1] == 255) continue;
      std::vector<std::pair<int, int>> list{{x + 2, y + 2}};
      blue[x + 1][y + 1] = 255;
      for (std::size_t i = 0; i < list.size(); ++i) {
        const int px = list[i].first - 2, py = list[i].second - 2;
        for (int nx = px - 1; nx <= px + 1; ++nx) {
          for (int ny = py - 1; ny <= py + 1; ++ny) {
            if (blue[nx + 1][ny + 1] != 255) {
              list.push_back({nx + 2, ny + 2});
              blue[nx + 1][ny + 1] = 255;
            }
          }
        }
      }
      out.push_back(list);
    }
  }
  return out;
}

}  // namespace tavrilo::test::reference
