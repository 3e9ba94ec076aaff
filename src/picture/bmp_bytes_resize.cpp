// BmpBytes: bilinear resize, depth conversion and speck removal, each through a colour
// array.

#include <algorithm>
#include <array>
#include <cmath>

#include "picture/bmp_bytes.h"
#include "picture/picture_format.h"

namespace tavrilo::picture {
namespace {

constexpr double kTolerance = 0.0000001;
constexpr std::int32_t kWhite = 16777215;

// One axis of the bilinear resample: the two source indices (from 1) and the position.
struct Sample {
  std::int32_t lo = 1;
  std::int32_t hi = 1;
  double at = 0;
};

std::vector<Sample> samples(std::int32_t old_size, std::int32_t new_size) {
  const double ratio = static_cast<double>(old_size) / static_cast<double>(new_size);
  std::vector<Sample> out(static_cast<std::size_t>(new_size));
  for (std::int32_t i = 1; i <= new_size; ++i) {
    Sample& s = out[static_cast<std::size_t>(i - 1)];
    s.at = i * ratio;
    const auto t = static_cast<std::int32_t>(s.at);
    if (s.at - t <= kTolerance) {
      s.lo = s.hi = t;
    } else {
      s.lo = t < 1 ? 1 : t;
      s.hi = t + 1;
    }
    // A position within the tolerance of 0 (a shrink to over ten million times the
    // size) would name index 0: keep both inside the picture.
    s.lo = std::clamp(s.lo, 1, old_size);
    s.hi = std::clamp(s.hi, 1, old_size);
  }
  return out;
}

std::int32_t byte_of(std::int32_t v, int k) { return (static_cast<std::uint32_t>(v) >> (8 * k)) & 0xFF; }

// Rounds to the nearest integer, halves up.
std::int32_t round_half_up(double v) { return static_cast<std::int32_t>(std::floor(v + 0.5)); }

// The eight neighbour steps of the region walk and speck test, in bit order.
constexpr std::array<std::array<int, 2>, 8> kSteps = {
    {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}}};

// BmpBytes::neighbour_mask on a decoded picture: -1 for a white pixel, else the bits of
// the dark neighbours (inside, neither white nor unreadable).
std::int32_t mask_in(const ColourArray& a, std::int32_t x, std::int32_t y) {
  if (a(x + 1, y + 1) == kWhite) return -1;
  std::int32_t m = 0;
  for (int d = 0; d < 8; ++d) {
    const std::int32_t nx = x + kSteps[static_cast<std::size_t>(d)][0];
    const std::int32_t ny = y + kSteps[static_cast<std::size_t>(d)][1];
    if (nx < 0 || ny < 0 || nx >= a.width() || ny >= a.height()) continue;
    const std::int32_t v = a(nx + 1, ny + 1);
    if (v != kWhite && v != -1) m |= 1 << d;
  }
  return m;
}

// Brightness of a palette entry's value: lowest byte x 0.113 + second x 0.588 + third x 0.299.
double brightness(std::int32_t entry) {
  return byte_of(entry, 0) * 0.113 + byte_of(entry, 1) * 0.588 + byte_of(entry, 2) * 0.299;
}

constexpr std::array<std::int32_t, 16> kPalette4 = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
    0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
constexpr std::array<std::int32_t, 2> kPalette1 = {0x000000, 0xFFFFFF};

// The palette entry whose brightness lies nearest to the grey; the lower index wins a tie.
template <std::size_t N>
std::int32_t nearest_entry(const std::array<std::int32_t, N>& palette, std::int32_t grey) {
  std::size_t choice = 0;
  double best = std::fabs(brightness(palette[0]) - grey);
  for (std::size_t k = 1; k < N; ++k) {
    const double distance = std::fabs(brightness(palette[k]) - grey);
    if (best - distance > kTolerance) {
      choice = k;
      best = distance;
    }
  }
  return palette[choice];
}

}  // namespace

std::vector<std::uint8_t> BmpBytes::resize(const std::vector<std::uint8_t>& bmp,
                                           std::int32_t new_width, std::int32_t new_height,
                                           platform::SellerPort& seller) {
  if (new_width < 1 || new_height < 1 ||
      static_cast<std::int64_t>(new_width) * new_height > kMaxPicturePixels) {
    return {};
  }
  ColourArray a;
  if (to_colour_array(bmp, a, seller) == 0) return {};
  const auto xs = samples(a.width(), new_width);
  const auto ys = samples(a.height(), new_height);
  ColourArray out(new_width, new_height);
  for (std::int32_t i = 1; i <= new_width; ++i) {
    const Sample& sx = xs[static_cast<std::size_t>(i - 1)];
    const double fx = sx.hi - sx.at;
    const std::int32_t* c0 = &a(sx.lo, 1);
    const std::int32_t* c1 = &a(sx.hi, 1);
    std::int32_t* target = &out(i, 1);
    for (std::int32_t j = 1; j <= new_height; ++j) {
      const Sample& sy = ys[static_cast<std::size_t>(j - 1)];
      const double fy = sy.hi - sy.at;
      const std::int32_t p00 = c0[sy.lo - 1];
      const std::int32_t p01 = c0[sy.hi - 1];
      const std::int32_t p10 = c1[sy.lo - 1];
      const std::int32_t p11 = c1[sy.hi - 1];
      std::int32_t value = 0;
      for (int k = 0; k < 3; ++k) {
        const double b00 = byte_of(p00, k), b01 = byte_of(p01, k);
        const double b10 = byte_of(p10, k), b11 = byte_of(p11, k);
        const double left = b01 - (b01 - b00) * fy;
        const double right = b11 - (b11 - b10) * fy;
        const double v = right - (right - left) * fx;
        value |= (round_half_up(v) & 0xFF) << (8 * k);
      }
      target[j - 1] = value;
    }
    seller.pump();
  }
  return from_colour_array(out, 24, seller);
}

std::vector<std::uint8_t> BmpBytes::convert_depth(std::vector<std::uint8_t>& bmp,
                                                  std::int32_t bits, platform::SellerPort& seller) {
  ColourArray a;
  if (to_colour_array(bmp, a, seller) == 0) return {};
  if (bits == 8 || bits == 4 || bits == 1) {
    std::vector<std::int32_t>& values = a.values();
    for (std::int32_t& v : values) {
      const std::int32_t grey =
          round_half_up(byte_of(v, 0) * 0.299 + byte_of(v, 1) * 0.588 + byte_of(v, 2) * 0.113);
      // The three low bytes become the grey; the highest byte stays.
      v = static_cast<std::int32_t>((static_cast<std::uint32_t>(v) & 0xFF000000u) |
                                    (static_cast<std::uint32_t>(grey) * 0x010101u));
    }
    if (bits != 8) {
      std::array<std::int32_t, 256> entry{};
      for (std::int32_t g = 0; g < 256; ++g) {
        entry[static_cast<std::size_t>(g)] = bits == 4 ? nearest_entry(kPalette4, g) : nearest_entry(kPalette1, g);
      }
      for (std::int32_t& v : values) v = entry[static_cast<std::size_t>(v & 0xFF)];
    }
    seller.pump();
  }
  bmp = from_colour_array(a, bits, seller);
  return bmp;
}

std::vector<std::uint8_t> BmpBytes::remove_specks(std::vector<std::uint8_t>& bmp,
                                                  platform::SellerPort& seller) {
  ColourArray given;
  if (to_colour_array(bmp, given, seller) == 0) return {};
  // Decisions read the picture as given; the whitening goes into a copy.
  ColourArray out = given;
  const std::int32_t w = given.width();
  const std::int32_t h = given.height();
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      const std::int32_t m = mask_in(given, x, y);
      if (m == -1) continue;
      if (m == 0) {
        out(x + 1, y + 1) = kWhite;
        continue;
      }
      if ((m & (m - 1)) != 0) continue;  // two or more dark neighbours
      // One dark neighbour: the pair goes when that neighbour's only dark neighbour is
      // this pixel, i.e. the two stand alone together.
      int d = 0;
      while ((m >> d) != 1) ++d;
      const std::int32_t nx = x + kSteps[static_cast<std::size_t>(d)][0];
      const std::int32_t ny = y + kSteps[static_cast<std::size_t>(d)][1];
      if (mask_in(given, nx, ny) == (1 << ((d + 4) % 8))) {
        out(x + 1, y + 1) = kWhite;
        out(nx + 1, ny + 1) = kWhite;
      }
    }
    seller.pump();
  }
  bmp = from_colour_array(out, 24, seller);
  return bmp;
}

}  // namespace tavrilo::picture
