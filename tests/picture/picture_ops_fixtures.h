#pragma once
// Small helpers for the tests of BmpPicture's operations: pictures given by stored
// coordinates (row 0 the bottom row as seen), and the pixels of a picture as a table.

#include "bmp_fixtures.h"
#include "picture/bmp_picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace tavrilo::test::ops {

using picture::BmpPicture;
using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kWhite = 0xFFFFFF;
inline constexpr std::uint32_t kBlack = 0;

// A 24-bit file whose pixel (x, stored row y) is colour(x, y).
inline Bytes stored(int w, int h, const std::function<std::uint32_t(int, int)>& colour) {
  return bmp::bmp24(w, h, [&](int x, int row) { return colour(x, h - 1 - row); });
}

// A w × h picture from rows of characters given as SEEN, top row first: '#' black,
// '.' white, any other character grey 0x808080.
inline Bytes drawn(const std::vector<std::string>& seen_rows) {
  const int h = static_cast<int>(seen_rows.size());
  const int w = static_cast<int>(seen_rows.at(0).size());
  return bmp::bmp24(w, h, [&](int x, int row) -> std::uint32_t {
    const char c = seen_rows[row][x];
    return c == '#' ? kBlack : c == '.' ? kWhite : 0x808080u;
  });
}

// The picture as rows of characters, seen top row first: '#' black, '.' white, '?' other.
inline std::vector<std::string> seen(const BmpPicture& p) {
  std::vector<std::string> rows;
  for (int y = p.height() - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < p.width(); ++x) {
      const int c = p.get_pixel(x, y);
      row += c == 0 ? '#' : c == 0xFFFFFF ? '.' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

inline BmpPicture loaded(const Bytes& file) {
  BmpPicture p;
  EXPECT_TRUE(p.load_bmp(file));
  return p;
}

// Every colour integer, stored row after row.
inline std::vector<int> colours(const BmpPicture& p) {
  std::vector<int> out;
  for (int y = 0; y < p.height(); ++y) {
    for (int x = 0; x < p.width(); ++x) out.push_back(p.get_pixel(x, y));
  }
  return out;
}

// A random picture; `palette` non-empty draws every pixel from it.
inline Bytes random_picture(std::mt19937& random, int w, int h,
                            const std::vector<std::uint32_t>& palette = {}) {
  return stored(w, h, [&](int, int) -> std::uint32_t {
    if (palette.empty()) return random() & 0xFFFFFF;
    return palette[random() % palette.size()];
  });
}

}  // namespace tavrilo::test::ops
