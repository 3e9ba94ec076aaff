// PixelImage Fourier transform and frequency filters.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "picture/pixel_image.h"
#include "picture/pixel_rows.h"

namespace tavrilo::picture {
namespace {

using testing::filled_picture;
using testing::pixel_picture;
using testing::pixel_rows;
using testing::PixelRows;

// Random 24-bit colours. The mask keeps the top byte 0.
PixelRows random_rows(std::mt19937& random, int h, int w) {
  PixelRows rows(static_cast<std::size_t>(h), std::vector<int>(static_cast<std::size_t>(w)));
  for (auto& row : rows) {
    for (auto& v : row) v = static_cast<int>(random() & 0xFFFFFF);
  }
  return rows;
}

// The plain two-dimensional DFT of one channel: X(u, v) = sum p(y, x) e^(-2 pi i (u y + v x) / N).
std::vector<std::vector<std::complex<double>>> dft(const PixelRows& rows, int shift) {
  // Assumes a square picture and takes the side from the row count.
  const int n = static_cast<int>(rows.size());
  std::vector<std::vector<std::complex<double>>> out(static_cast<std::size_t>(n), std::vector<std::complex<double>>(static_cast<std::size_t>(n)));
  for (int u = 0; u < n; ++u) {
    for (int v = 0; v < n; ++v) {
      std::complex<double> sum = 0;
      for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
          // The shift picks one 8-bit channel: 0 for blue, 8 for green, 16 for red.
          const double value = (rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] >> shift) & 0xFF;
          // Reducing u * y + v * x modulo n before dividing keeps the angle below 2 pi, so large
          // products do not lose precision.
          sum += value * std::polar(1.0, -2 * std::numbers::pi * ((u * y + v * x) % n) / n);
        }
      }
      out[static_cast<std::size_t>(u)][static_cast<std::size_t>(v)] = sum;
    }
  }
  return out;
}

TEST(PixelImageFourier, RowTransformMatchesThePlainDft) {
  std::mt19937 random(1);
  for (std::size_t n : {1u, 2u, 4u, 8u, 16u, 64u}) {
    // Three rows of length n, each transformed on its own.
    PixelImage::Plane re(3, std::vector<double>(n)), im(3, std::vector<double>(n));
    for (auto& row : re) for (auto& v : row) v = static_cast<double>(random() % 1000) / 7;
    for (auto& row : im) for (auto& v : row) v = static_cast<double>(random() % 1000) / 9;
    const auto re0 = re, im0 = im;
    // A forward transform (false) is compared with the direct sum, with no scaling.
    ASSERT_TRUE(PixelImage::transform_rows(re, im, false));
    for (std::size_t r = 0; r < 3; ++r) {
      for (std::size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0;
        for (std::size_t t = 0; t < n; ++t) {
          sum += std::complex<double>(re0[r][t], im0[r][t]) *
                 std::polar(1.0, -2 * std::numbers::pi * static_cast<double>((k * t) % n) / static_cast<double>(n));
        }
        EXPECT_NEAR(re[r][k], sum.real(), 1e-8) << n;
        EXPECT_NEAR(im[r][k], sum.imag(), 1e-8) << n;
      }
    }
    // The inverse (true) brings back the original real parts, so it divides by n itself.
    ASSERT_TRUE(PixelImage::transform_rows(re, im, true));
    for (std::size_t r = 0; r < 3; ++r) {
      for (std::size_t k = 0; k < n; ++k) EXPECT_NEAR(re[r][k], re0[r][k], 1e-9);
    }
  }
  // A row length of 3 is not a power of two and is refused.
  PixelImage::Plane three(1, std::vector<double>(3)), other(1, std::vector<double>(3));
  EXPECT_FALSE(PixelImage::transform_rows(three, other, false));
  // Empty planes are refused.
  PixelImage::Plane empty;
  EXPECT_FALSE(PixelImage::transform_rows(empty, empty, false));
}

TEST(PixelImageFourier, ForwardPlanesHoldTheTransposedDftOfEachChannel) {
  std::mt19937 random(2);
  for (int n : {1, 2, 4, 8, 16}) {
    const PixelRows rows = random_rows(random, n, n);
    PixelImage p = pixel_picture(rows);
    // Without spectrum display the pixels are untouched and only the planes hold the transform.
    ASSERT_TRUE(p.forward_transform(false));
    EXPECT_EQ(pixel_rows(p), rows);  // without display the pixels stay
    EXPECT_EQ(p.is_frequency_domain(), 1);
    for (int channel = 0; channel < 3; ++channel) {
      const auto x = dft(rows, 8 * channel);  // channel 0 blue, 1 green, 2 red
      for (int r = 1; r <= n; ++r) {
        for (int c = 1; c <= n; ++c) {
          // Plane cell (r, c) holds the DFT value at u = c - 1, v = r - 1, so the planes are
          // transposed.
          const auto& want = x[static_cast<std::size_t>(c - 1)][static_cast<std::size_t>(r - 1)];
          EXPECT_NEAR(p.plane_value(r, c, channel, true), want.real(), 1e-6) << n;
          EXPECT_NEAR(p.plane_value(r, c, channel, false), want.imag(), 1e-6) << n;
        }
      }
    }
    // And back, each channel within 1.
    ASSERT_TRUE(p.inverse_transform());
    // The inverse switches the picture back to the spatial domain.
    EXPECT_EQ(p.is_frequency_domain(), 0);
    for (int r = 1; r <= n; ++r) {
      for (int c = 1; c <= n; ++c) {
        for (int shift : {0, 8, 16}) {
          EXPECT_NEAR((p.pixel(r, c) >> shift) & 0xFF, (rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] >> shift) & 0xFF, 1);
        }
      }
    }
  }
}

TEST(PixelImageFourier, SpectrumPictureAndRefusals) {
  PixelImage one = pixel_picture({{0x0A141E}});
  // A 1 x 1 picture keeps its pixel after a forward transform with the default argument.
  ASSERT_TRUE(one.forward_transform());
  EXPECT_EQ(pixel_rows(one), PixelRows{{0x0A141E}});

  // One colour: the zero frequency, min(8 v, 255) a channel, at the centre after the shift.
  PixelImage flat = filled_picture(8, 8, 0x051020);
  ASSERT_TRUE(flat.forward_transform(true));
  PixelRows want(8, std::vector<int>(8, 0));
  // After the half-side shift the zero frequency sits at row 5, column 5.
  want[4][4] = 0x2880FF;
  EXPECT_EQ(pixel_rows(flat), want);

  // Non-square sizes, the side 3 (not a power of two) and an empty picture are all refused, with
  // pixels and domain flag unchanged.
  for (const auto& [h, w] : {std::pair{4, 2}, std::pair{3, 3}, std::pair{0, 0}, std::pair{2, 4}}) {
    PixelImage p = filled_picture(h, w, 0x123456);
    EXPECT_FALSE(p.forward_transform()) << h << "x" << w;
    EXPECT_EQ(pixel_rows(p), pixel_rows(filled_picture(h, w, 0x123456)));
    EXPECT_EQ(p.is_frequency_domain(), 0);
  }

  // Twice toggled: the spectrum, then the picture again.
  std::mt19937 random(4);
  const PixelRows rows = random_rows(random, 4, 4);
  PixelImage p = pixel_picture(rows);
  // The first toggle goes to the frequency domain and the second returns to pixels. The blue byte
  // comes back within 1.
  p.toggle_domain();
  EXPECT_EQ(p.is_frequency_domain(), 1);
  p.toggle_domain();
  EXPECT_EQ(p.is_frequency_domain(), 0);
  for (int r = 1; r <= 4; ++r) {
    for (int c = 1; c <= 4; ++c) {
      EXPECT_NEAR(p.pixel(r, c) & 0xFF, rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] & 0xFF, 1);
    }
  }
}

TEST(PixelImageFourier, FiltersAndQuadrants) {
  std::mt19937 random(6);
  const PixelRows rows = random_rows(random, 8, 8);
  // Strength 0 leaves every factor at 1.
  PixelImage g = pixel_picture(rows);
  // Even the filter call leaves the picture back in the spatial domain.
  ASSERT_TRUE(g.gaussian_low_pass(0));
  EXPECT_EQ(g.is_frequency_domain(), 0);
  for (int r = 1; r <= 8; ++r) {
    // Compares the red byte, since colours are below 2^24, within 1.
    for (int c = 1; c <= 8; ++c) EXPECT_NEAR(g.pixel(r, c) >> 16, rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] >> 16, 1);
  }
  // A NaN strength makes every factor NaN: the cells show black, nothing undefined.
  PixelImage nan_strength = pixel_picture(rows);
  ASSERT_TRUE(nan_strength.gaussian_low_pass(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_EQ(pixel_rows(nan_strength), pixel_rows(filled_picture(8, 8, 0)));
  // Ratio 0 keeps only the cells whose folded indexes are 0: (1,1), (1,8), (8,1), (8,8).
  PixelImage expected = pixel_picture(rows);
  ASSERT_TRUE(expected.forward_transform(false));
  for (int r = 1; r <= 8; ++r) {
    for (int c = 1; c <= 8; ++c) {
      // Clears every cell except the four corners, building by hand what ideal_low_pass(0) should
      // give.
      if ((r != 1 && r != 8) || (c != 1 && c != 8)) expected.clear_frequency(r, c);
    }
  }
  expected.inverse_transform();
  PixelImage ideal = pixel_picture(rows);
  ASSERT_TRUE(ideal.ideal_low_pass(0));
  // The filter's result must equal the hand-made one exactly.
  EXPECT_EQ(pixel_rows(ideal), pixel_rows(expected));

  // A filter on a picture the transform refuses stops: planes of the earlier 8 x 8 stay.
  PixelImage odd = pixel_picture(rows);
  odd.forward_transform(false);
  odd.inverse_transform();
  const double kept = odd.plane_value(8, 8, 2, true);
  // Shrinks the canvas to 3 x 5, which the transform refuses, while the planes still hold the
  // earlier 8 x 8 transform.
  odd.set_canvas(3, 5, 1);
  const PixelRows before = pixel_rows(odd);
  EXPECT_FALSE(odd.ideal_low_pass(0.5f));
  EXPECT_FALSE(odd.gaussian_low_pass(1.0f));
  // The inverse is refused as well, and neither the pixels nor the stored planes change.
  EXPECT_FALSE(odd.inverse_transform());
  EXPECT_EQ(pixel_rows(odd), before);
  EXPECT_EQ(odd.plane_value(8, 8, 2, true), kept);
  PixelImage never;
  // A picture that was never transformed has nothing to invert.
  EXPECT_FALSE(never.inverse_transform());

  // Quadrant shift: a cyclic shift by half a side; an odd last row stays.
  PixelImage q = pixel_picture({{1, 2}, {3, 4}});
  // With half side 1, each pixel moves to the diagonally opposite cell.
  q.shift_quadrants();
  EXPECT_EQ(pixel_rows(q), (PixelRows{{4, 3}, {2, 1}}));
  PixelImage tall = pixel_picture({{1}, {2}, {3}});
  // Half of 3 is 1: the first two rows swap and the third row stays.
  tall.shift_quadrants();
  EXPECT_EQ(pixel_rows(tall), (PixelRows{{2}, {1}, {3}}));
}

}  // namespace
}  // namespace tavrilo::picture
