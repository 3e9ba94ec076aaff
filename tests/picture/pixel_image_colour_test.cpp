// PixelImage colour operations, resampling and rotation by an angle.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "picture/pixel_image.h"
#include "picture/pixel_rows.h"

namespace tavrilo::picture {
namespace {

using testing::filled_picture;
using testing::pixel_picture;
using testing::pixel_rows;
using testing::PixelRows;

TEST(PixelImageColour, GreyThresholdAndDiffusion) {
  PixelImage p = pixel_picture({{0x0A141F, static_cast<int>(0xFF000003u), 0x7F7F7F, 0x808080}});
  p.to_grey();
  EXPECT_EQ(pixel_rows(p), (PixelRows{{0x141414, 0x010101, 0x7F7F7F, 0x808080}}));
  p.binarize(128);
  EXPECT_EQ(pixel_rows(p), (PixelRows{{0, 0, 0, 0xFFFFFF}}));
  p.invert();
  EXPECT_EQ(pixel_rows(p), (PixelRows{{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0}}));
  p.negative();
  EXPECT_EQ(pixel_rows(p), (PixelRows{{0, 0, 0, 0xFFFFFF}}));

  // Grey 128 everywhere: 256 -> white (1), 129 -> black, 257 -> white (2), ...; the
  // accumulator carries from row to row (or column to column).
  const int w = 0xFFFFFF;
  PixelImage rows = filled_picture(2, 3, 0x808080);
  rows.dither_rows();
  EXPECT_EQ(pixel_rows(rows), (PixelRows{{w, 0, w}, {0, w, 0}}));
  PixelImage columns = filled_picture(3, 2, 0x808080);
  columns.dither_columns();
  EXPECT_EQ(pixel_rows(columns), (PixelRows{{w, 0}, {0, w}, {w, 0}}));
}

TEST(PixelImageColour, BlendAndFadeEdges) {
  PixelImage p = pixel_picture({{0x102030}});
  p.blend_pixel(1, 1, 0x0000FF, 0.0f);
  EXPECT_EQ(p.pixel(1, 1), 0x102030);
  p.blend_pixel(1, 1, 0x0000FF, 1.0f);  // a Windows colour: pure red
  EXPECT_EQ(p.pixel(1, 1), 0xFF0000);
  p.blend_pixel(1, 1, 0xFFFFFF, 0.5f);
  EXPECT_EQ(p.pixel(1, 1), 0xFF7F7F);
  p.blend_pixel(1, 1, 0xFFFFFF, -1.0f);  // results below 0 become 255
  EXPECT_EQ(p.pixel(1, 1), 0xFFFFFF);

  // Band 2 on a black 4 x 5 picture towards white: the outer line by 0.55, the inner by 0.05.
  PixelImage f = filled_picture(4, 5, 0);
  std::vector<int> flags = {1, 0, 1, 0};
  ASSERT_TRUE(f.fade_edges(flags, true, 2, true));
  const int outer = 140 * 0x010101, inner = 12 * 0x010101;
  EXPECT_EQ(f.pixel(1, 3), outer);
  EXPECT_EQ(f.pixel(2, 3), inner);
  EXPECT_EQ(f.pixel(4, 3), 0);
  EXPECT_EQ(f.pixel(4, 1), outer);
  EXPECT_EQ(f.pixel(4, 2), inner);
  EXPECT_EQ(f.pixel(4, 5), 0);
  EXPECT_EQ(f.pixel(1, 1), 203 * 0x010101);  // the corner is blended by the top and the left
  // A band as wide as the side changes nothing on that side.
  PixelImage tall = filled_picture(20, 50, 0);
  std::vector<int> none;
  ASSERT_TRUE(tall.fade_edges(none));
  EXPECT_EQ(none, (std::vector<int>{1, 1, 1, 1}));  // flags not given: the defaults
  EXPECT_EQ(tall.pixel(1, 25), 0);
  EXPECT_NE(tall.pixel(10, 1), 0);
  std::vector<int> short_flags = {1, 1};
  PixelImage s = filled_picture(5, 5, 0);
  EXPECT_FALSE(s.fade_edges(short_flags, true));
  EXPECT_EQ(pixel_rows(s), pixel_rows(filled_picture(5, 5, 0)));
}

TEST(PixelImageColour, NearestResizeAndHalving) {
  const PixelRows rows = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  PixelImage same = pixel_picture(rows);
  ASSERT_TRUE(same.resize_nearest(2, 4));
  EXPECT_EQ(pixel_rows(same), rows);
  PixelImage half = pixel_picture(rows);
  ASSERT_TRUE(half.resize_nearest(2, 2));
  EXPECT_EQ(pixel_rows(half), (PixelRows{{2, 4}, {6, 8}}));
  PixelImage doubled = pixel_picture({{1, 2}, {3, 4}});
  ASSERT_TRUE(doubled.resize_nearest(4, 4));
  EXPECT_EQ(pixel_rows(doubled), (PixelRows{{0, 0, 0, 0}, {0, 1, 1, 2}, {0, 1, 1, 2}, {0, 3, 3, 4}}));
  EXPECT_EQ(doubled.header()[18], 4);
  EXPECT_FALSE(doubled.resize_nearest(-1, 2));
  EXPECT_FALSE(doubled.resize_nearest(100'000, 100'000));

  PixelImage white = filled_picture(2, 2, 0xFFFFFF);
  ASSERT_TRUE(white.halve());
  EXPECT_EQ(pixel_rows(white), PixelRows{{0xFCFCFC}});
  PixelImage three = pixel_picture({{4, 8, 400}, {12, 16, 400}, {400, 400, 400}});
  ASSERT_TRUE(three.halve());
  EXPECT_EQ(pixel_rows(three), PixelRows{{10}});
  PixelImage line = filled_picture(1, 5, 7);
  EXPECT_FALSE(line.halve());
  EXPECT_EQ(line.width(), 5);
}

TEST(PixelImageColour, RotationByAnAngle) {
  const PixelRows rows = {{0x101010, 0x202020, 0x333333}, {0x414141, 0x555555, 0x616161}};
  PixelImage zero = pixel_picture(rows);
  ASSERT_TRUE(zero.rotate(0));
  EXPECT_EQ(pixel_rows(zero), (PixelRows{{0x101010, 0x202020, 0x303030}, {0x404040, 0x545454, 0x606060}}));

  // A quarter turn of a square turns clockwise: the left column (white) lands, within a
  // pixel, in the top row, and the top row in the right columns.
  const int n = 8;
  PixelImage left = filled_picture(n, n, 0);
  PixelImage top = filled_picture(n, n, 0);
  for (int k = 1; k <= n; ++k) left.set_pixel(k, 1, 0xFFFFFF), top.set_pixel(1, k, 0xFFFFFF);
  ASSERT_TRUE(left.rotate(90));
  ASSERT_TRUE(top.rotate(90));
  int lit_row = 0, lit_column = 0;
  for (int r = 1; r <= n; ++r) {
    for (int c = 1; c <= n; ++c) {
      if (r > 1) {
        EXPECT_EQ(left.pixel(r, c), 0) << r << "," << c;
      }
      if (c < n - 1) {
        EXPECT_EQ(top.pixel(r, c), 0) << r << "," << c;
      }
    }
    lit_row += left.pixel(1, r) != 0 ? 1 : 0;
    lit_column += top.pixel(r, n - 1) != 0 ? 1 : 0;
  }
  EXPECT_GE(lit_row, 3);
  EXPECT_GE(lit_column, 6);

  // 45 degrees: the corners come from outside and are black.
  PixelImage diamond = filled_picture(n, n, 0xFFFFFF);
  ASSERT_TRUE(diamond.rotate(45));
  for (const auto& [r, c] : {std::pair{1, 1}, std::pair{1, n}, std::pair{n, 1}, std::pair{n, n}}) {
    EXPECT_EQ(diamond.pixel(r, c), 0);
  }
  EXPECT_EQ(diamond.pixel(n / 2, n / 2), 0xFCFCFC);

  // Magnified twice: the middle of the picture fills it.
  PixelImage scaled = filled_picture(n, n, 0);
  for (int r = 3; r <= 6; ++r) {
    for (int c = 3; c <= 6; ++c) scaled.set_pixel(r, c, 0xFFFFFF);
  }
  ASSERT_TRUE(scaled.rotate_scaled(0, 2));
  EXPECT_EQ(scaled.pixel(2, 2), 0xFCFCFC);
  EXPECT_EQ(scaled.pixel(7, 7), 0xFCFCFC);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto& [angle, factor] : {std::pair{10.0, 0.0}, std::pair{nan, 1.0}, std::pair{10.0, inf}, std::pair{inf, 2.0}}) {
    PixelImage p = pixel_picture(rows);
    EXPECT_FALSE(p.rotate_scaled(angle, factor));
    EXPECT_EQ(pixel_rows(p), rows);
  }
  PixelImage tiny = pixel_picture(rows);
  ASSERT_TRUE(tiny.rotate_scaled(30, 1e-300));  // positions far outside: black, no overflow
  EXPECT_EQ(tiny.pixel(1, 1), 0);
  PixelImage empty;
  ASSERT_TRUE(empty.rotate(30));
  EXPECT_EQ(pixel_rows(empty), PixelRows{{0}});
}

}  // namespace
}  // namespace tavrilo::picture
