#pragma once
// Black-and-white test pictures drawn as text: '#' black, '.' white, any other letter a
// colour of the test's own choosing, one string per visible row from the top.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "picture/bmp_bytes.h"
#include "picture/raw_bmp_writer.h"

namespace tavrilo::picture::testing {

// A bottom-up 24-bit BMP of the drawing; `other` gives the BmpBytes colour value
// (R + 256 G + 65536 B) of letters other than '#' and '.'.
inline std::vector<std::uint8_t> grid_bmp(const std::vector<std::string>& rows,
                                          const std::function<std::int32_t(char)>& other = {}) {
  const int height = static_cast<int>(rows.size());
  const int width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  return bmp24(width, height, [&](int x, int y) -> std::uint32_t {
    const char c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
    std::int32_t v = c == '#' ? 0 : c == '.' ? 0xFFFFFF : other(c);
    // bmp24 packs R << 16 | G << 8 | B; BmpBytes values hold red in the low byte.
    const auto u = static_cast<std::uint32_t>(v);
    return ((u & 0xFF) << 16) | (u & 0xFF00) | ((u >> 16) & 0xFF);
  });
}

// The drawing of a colour array: '#' for 0, '.' for 16777215, '?' for anything else.
inline std::vector<std::string> grid_of(const ColourArray& a) {
  std::vector<std::string> out(static_cast<std::size_t>(a.height()), std::string(static_cast<std::size_t>(a.width()), '?'));
  for (int i = 1; i <= a.width(); ++i) {
    for (int j = 1; j <= a.height(); ++j) {
      const std::int32_t v = a(i, j);
      out[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(i - 1)] = v == 0 ? '#' : v == 0xFFFFFF ? '.' : '?';
    }
  }
  return out;
}

inline std::vector<std::string> grid_of(const std::vector<std::uint8_t>& bmp) {
  ColourArray a;
  BmpBytes::to_colour_array(bmp, a);
  return grid_of(a);
}

}  // namespace tavrilo::picture::testing
