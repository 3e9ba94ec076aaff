// BmpBytes: black and white by a threshold, the colour negative, outlines of dark areas
// and thinning of dark strokes.

#include <array>

#include "picture/bmp_bytes.h"

namespace tavrilo::picture {
namespace {

constexpr std::int32_t kWhite = 16777215;

// 1 where a pixel with that neighbourhood code (the weights of its white neighbours) is
// deleted by thinning.
constexpr std::array<std::uint8_t, 256> kThinningTable = {
    0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1,  //
    1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,  //
    0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1,  //
    1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,  //
    1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 1,  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1,  //
    1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,  //
    0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1,  //
    1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,  //
    1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,  //
    1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0,  //
    1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0};

// Decodes, changes every element by `rule` (given the decoded array, column and row from
// 1) column by column, and writes a 24-bit file. Empty for undecodable bytes.
template <typename Rule>
std::vector<std::uint8_t> per_element(std::span<const std::uint8_t> bmp, platform::SellerPort& seller,
                                      Rule rule) {
  ColourArray given;
  if (BmpBytes::to_colour_array(bmp, given, seller) == 0) return {};
  ColourArray out = given;
  for (std::int32_t i = 1; i <= given.width(); ++i) {
    for (std::int32_t j = 1; j <= given.height(); ++j) out(i, j) = rule(given, i, j);
    seller.pump();
  }
  return BmpBytes::from_colour_array(out, 24, seller);
}

bool dark(const ColourArray& a, std::int32_t x, std::int32_t y) {
  if (x < 0 || y < 0 || x >= a.width() || y >= a.height()) return false;
  const std::int32_t v = a(x + 1, y + 1);
  return v != kWhite && v != -1;
}

}  // namespace

std::vector<std::uint8_t> BmpBytes::binarize(std::vector<std::uint8_t>& bmp,
                                             platform::SellerPort& seller) {
  auto out = per_element(bmp, seller, [](const ColourArray& a, std::int32_t i, std::int32_t j) {
    const auto v = static_cast<std::uint32_t>(a(i, j));
    // Any one channel of 200 or more makes the pixel white.
    const bool light = (v & 0xFF) >= 200 || ((v >> 8) & 0xFF) >= 200 || ((v >> 16) & 0xFF) >= 200;
    return light ? kWhite : 0;
  });
  if (out.empty()) return {};
  bmp = out;
  return out;
}

std::vector<std::uint8_t> BmpBytes::invert(std::vector<std::uint8_t>& bmp,
                                           platform::SellerPort& seller) {
  auto out = per_element(bmp, seller, [](const ColourArray& a, std::int32_t i, std::int32_t j) {
    return a(i, j) ^ 0x00FFFFFF;  // the fourth byte stays
  });
  if (out.empty()) return {};
  bmp = out;
  return out;
}

std::vector<std::uint8_t> BmpBytes::hollow_out(const std::vector<std::uint8_t>& bmp,
                                               platform::SellerPort& seller) {
  return per_element(bmp, seller, [](const ColourArray& a, std::int32_t i, std::int32_t j) {
    const std::int32_t x = i - 1;
    const std::int32_t y = j - 1;
    // Tests read the picture as given, so a whitened pixel never changes its neighbours'.
    if (a(i, j) != kWhite && dark(a, x - 1, y) && dark(a, x, y - 1) && dark(a, x + 1, y) &&
        dark(a, x, y + 1) && dark(a, x - 1, y - 1) && dark(a, x + 1, y - 1) &&
        dark(a, x - 1, y + 1) && dark(a, x + 1, y + 1)) {
      return kWhite;
    }
    return a(i, j);
  });
}

std::vector<std::uint8_t> BmpBytes::thin(std::vector<std::uint8_t>& bmp,
                                         platform::SellerPort& seller) {
  // Only 24- and 32-bit pixels can be written; a deletion at any other depth would never
  // take effect and the sweeps would never end, so such pictures come back unchanged.
  const auto found = layout(bmp);
  if (!found || (found->bits != 24 && found->bits != 32) || !rows_fit(bmp, *found)) return bmp;
  ColourArray a;  // mirrors the pixels of the bytes, deletions included
  if (to_colour_array(bmp, a, seller) == 0) return bmp;
  const Layout& l = *found;
  const std::int32_t w = a.width();
  const std::int32_t h = a.height();
  const auto white = [&](std::int32_t x, std::int32_t y) { return a(x + 1, y + 1) == kWhite; };
  const auto code = [&](std::int32_t x, std::int32_t y) {
    return (white(x - 1, y - 1) ? 1 : 0) | (white(x, y - 1) ? 2 : 0) | (white(x + 1, y - 1) ? 4 : 0) |
           (white(x - 1, y) ? 8 : 0) | (white(x + 1, y) ? 16 : 0) | (white(x - 1, y + 1) ? 32 : 0) |
           (white(x, y + 1) ? 64 : 0) | (white(x + 1, y + 1) ? 128 : 0);
  };
  const auto erase = [&](std::int32_t x, std::int32_t y) {
    a(x + 1, y + 1) = kWhite;
    const std::int64_t stored = l.height > 0 ? l.height - 1 - y : y;
    std::uint8_t* p = bmp.data() + l.data_offset + stored * l.stride + x * (l.bits / 8);
    p[0] = p[1] = p[2] = 255;
    if (l.bits == 32) p[3] = 0;
  };

  bool deleted = true;
  while (deleted) {
    deleted = false;
    for (std::int32_t y = 1; y <= h - 2; ++y) {
      std::int32_t x = 1;
      while (x < w - 2) {
        if (!white(x, y) && (white(x - 1, y) || white(x + 1, y)) && kThinningTable[code(x, y)] == 1) {
          erase(x, y);
          deleted = true;
          x += 2;
        } else {
          ++x;
        }
      }
      seller.pump();
    }
    for (std::int32_t x = 1; x <= w - 2; ++x) {
      std::int32_t y = 1;
      while (y < h - 2) {
        if (!white(x, y) && (white(x, y - 1) || white(x, y + 1)) && kThinningTable[code(x, y)] == 1) {
          erase(x, y);
          deleted = true;
          y += 2;
        } else {
          ++y;
        }
      }
      seller.pump();
    }
  }
  return bmp;
}

}  // namespace tavrilo::picture
