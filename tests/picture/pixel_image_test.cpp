/*
 * Tests the quarter turns, transpose, mirror and flip, the 24-bit BMP read and export, refused and
 * truncated loads, and canvas resizing of PixelImage. Two helpers convert between nested row
 * vectors (top row first) and PixelImage through its 1-based pixel and set_pixel access. Each test
 * builds its picture with picture_of, runs an operation, and compares the whole grid from rows_of
 * with an expected grid. Several tests also inspect the exported BMP bytes, so header fields such
 * as width, height, file size and image size are checked against the pixels.
 */
#include "picture/pixel_image.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "picture/raw_bmp_writer.h"

namespace tavrilo::picture {
namespace {

using testing::bmp24;

// The picture's rows, top first, as colours.
std::vector<std::vector<int>> rows_of(const PixelImage& p) {
  // One vector per picture row. Pixels are read with 1-based row and column.
  std::vector<std::vector<int>> out(static_cast<std::size_t>(p.height()));
  for (int r = 1; r <= p.height(); ++r) {
    for (int c = 1; c <= p.width(); ++c) out[static_cast<std::size_t>(r - 1)].push_back(p.pixel(r, c));
  }
  return out;
}

PixelImage picture_of(const std::vector<std::vector<int>>& rows) {
  PixelImage p;
  // Starts from a black canvas of the rows' size (keep 0). No rows give height 0 and width 0.
  p.set_canvas(static_cast<int>(rows.size()), rows.empty() ? 0 : static_cast<int>(rows[0].size()), 0);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      p.set_pixel(static_cast<int>(r + 1), static_cast<int>(c + 1), rows[r][c]);
    }
  }
  return p;
}

TEST(PixelImage, QuarterTurnsAndTransposeOfTwoByThree) {
  // Six distinct values, so every moved pixel can be identified.
  enum { a = 1, b, c, d, e, f };
  using Rows = std::vector<std::vector<int>>;
  const Rows source = {{a, b, c}, {d, e, f}};
  struct Case {
    const char* name;
    // A member pointer lets one loop run each operation on a fresh copy of the source.
    void (PixelImage::*operation)();
    Rows expected;
  } cases[] = {
      {"transpose", &PixelImage::transpose, {{a, d}, {b, e}, {c, f}}},
      {"clockwise", &PixelImage::rotate_90_clockwise, {{d, a}, {e, b}, {f, c}}},
      {"counter-clockwise", &PixelImage::rotate_90_counterclockwise, {{c, f}, {b, e}, {a, d}}},
      {"mirror", &PixelImage::mirror_horizontal, {{c, b, a}, {f, e, d}}},
      {"flip", &PixelImage::flip_vertical, {{d, e, f}, {a, b, c}}},
  };
  for (const auto& test : cases) {
    PixelImage p = picture_of(source);
    (p.*test.operation)();
    EXPECT_EQ(rows_of(p), test.expected) << test.name;
    // The header follows the size, so the exported file describes the turned picture.
    const auto bmp = p.to_bmp_bytes();
    ASSERT_GE(bmp.size(), 54u) << test.name;
    // Bytes 18 and 22 are the low bytes of the width and height fields. Sizes this small fit in
    // one byte.
    EXPECT_EQ(bmp[18], test.expected[0].size()) << test.name;
    EXPECT_EQ(bmp[22], test.expected.size()) << test.name;
  }
}

TEST(PixelImage, QuarterTurnsMatchTheirFormulasOnRandomPictures) {
  std::mt19937 random(7);
  for (const auto& [w, h] : {std::pair{5, 7}, std::pair{7, 5}, std::pair{1, 9}, std::pair{9, 1},
                            std::pair{6, 6}}) {
    std::vector<std::vector<int>> rows(static_cast<std::size_t>(h), std::vector<int>(static_cast<std::size_t>(w)));
    for (auto& row : rows) {
      for (auto& v : row) v = static_cast<int>(random() & 0xFFFFFF);
    }
    PixelImage cw = picture_of(rows);
    cw.rotate_90_clockwise();
    PixelImage ccw = picture_of(rows);
    ccw.rotate_90_counterclockwise();
    ASSERT_EQ(cw.width(), h);
    ASSERT_EQ(cw.height(), w);
    ASSERT_EQ(ccw.width(), h);
    ASSERT_EQ(ccw.height(), w);
    for (int r = 1; r <= w; ++r) {
      for (int c = 1; c <= h; ++c) {
        // Clockwise, pixel (r, c) comes from source row h - c + 1, column r. For w = 5, h = 7,
        // pixel (1, 1) is the source's bottom-left pixel, row 7, column 1.
        EXPECT_EQ(cw.pixel(r, c), rows[static_cast<std::size_t>(h - c)][static_cast<std::size_t>(r - 1)]);
        EXPECT_EQ(ccw.pixel(r, c), rows[static_cast<std::size_t>(c - 1)][static_cast<std::size_t>(w - r)]);
      }
    }
    PixelImage four = picture_of(rows);
    // Four clockwise turns must bring back the original grid.
    for (int i = 0; i < 4; ++i) four.rotate_90_clockwise();
    EXPECT_EQ(rows_of(four), rows);
  }
}

TEST(PixelImage, LongThinPictureTurnsWithoutASquareCanvas) {
  // A square of the longer side would hold 4e10 pixels.
  PixelImage p;
  // One row of 200 000 pixels. After the turn it is one column of 200 000 rows.
  p.set_canvas(1, 200'000, 0);
  p.set_pixel(1, 1, 0x123456);
  p.rotate_90_clockwise();
  EXPECT_EQ(p.width(), 1);
  EXPECT_EQ(p.height(), 200'000);
  EXPECT_EQ(p.pixel(1, 1), 0x123456);
}

TEST(PixelImage, Bmp24RoundTripKeepsPixelsAndRebuildsTheHeader) {
  for (int width = 1; width <= 5; ++width) {
    auto file = bmp24(width, 3, [](int x, int y) { return static_cast<std::uint32_t>(x * 40 + y * 0x10203 + 5); });
    // Byte 38 is the horizontal-resolution field.
    file[38] = 0x13;  // a resolution the rebuilt header drops
    PixelImage p;
    ASSERT_TRUE(p.read_bmp24(file)) << width;
    EXPECT_EQ(p.pixel(1, 1), 5);  // visible top-left
    const auto out = p.to_bmp_bytes();
    // Each row is padded to a multiple of 4 bytes. Width 1 gives (3 + 3) & ~3 = 4, and width 5
    // gives (15 + 3) & ~3 = 16.
    const std::size_t stride = (3 * static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
    ASSERT_EQ(out.size(), 54 + 3 * stride) << width;
    EXPECT_TRUE(std::equal(out.begin() + 54, out.end(), file.begin() + 54)) << width;
    EXPECT_EQ(out[38], 0);
    // Bytes 2 and 3 are the low half of the file-size field, and bytes 34 and 35 the low half of
    // the image-size field.
    EXPECT_EQ(out[2] | out[3] << 8, 54 + 3 * stride);
    EXPECT_EQ(out[34] | out[35] << 8, 3 * stride);
  }
}

TEST(PixelImage, RefusedLoadsLeaveThePictureAsItWas) {
  const auto good = bmp24(2, 2, [](int, int) { return 0xABCDEFu; });
  struct Case {
    const char* name;
    std::int32_t width, height;
  } cases[] = {
      {"too many pixels", 10'001, 10'000},
      {"negative height", 4, -4},
      {"negative both sides", -10'000, -10'000},  // product 1e8 passes a product test
      {"zero width", 0, 5},
  };
  for (const auto& test : cases) {
    PixelImage p;
    ASSERT_TRUE(p.read_bmp24(good));
    auto bad = good;
    // Writes the width field at byte 18 and the height field at byte 22 as little-endian 32-bit
    // values.
    testing::put_le(bad, 18, static_cast<std::uint32_t>(test.width), 4);
    testing::put_le(bad, 22, static_cast<std::uint32_t>(test.height), 4);
    EXPECT_FALSE(p.read_bmp24(bad)) << test.name;
    EXPECT_EQ(p.width(), 2) << test.name;
    EXPECT_EQ(p.height(), 2) << test.name;
    // A copy of the picture exports the same bytes, so the refused load left the header and pixels
    // consistent.
    EXPECT_EQ(p.to_bmp_bytes(), PixelImage(p).to_bmp_bytes());
    p.rotate_90_clockwise();  // still a whole picture
    EXPECT_EQ(p.pixel(2, 2), 0xABCDEF) << test.name;
  }
  PixelImage fresh;
  // 25 bytes are shorter than the 54-byte header.
  EXPECT_FALSE(fresh.read_bmp24(std::vector<std::uint8_t>(25, 'B')));
  EXPECT_TRUE(fresh.to_bmp_bytes().empty());
  EXPECT_FALSE(fresh.load_bmp_file("/nonexistent/picture.bmp"));
}

TEST(PixelImage, TruncatedFileLoadsWithMissingRowsBlack) {
  auto file = bmp24(2, 3, [](int, int) { return 0xFFFFFFu; });
  // Rows are stored bottom first. The bottom row takes 6 bytes plus 2 padding bytes, then 4 more
  // bytes hold one middle-row pixel and one byte of the next.
  file.resize(54 + 8 + 4);  // the bottom row and one pixel plus a byte of the middle row
  PixelImage p;
  ASSERT_TRUE(p.read_bmp24(file));
  // Row 3 is the bottom row, the first one stored in the file.
  EXPECT_EQ(p.pixel(3, 1), 0xFFFFFF);
  EXPECT_EQ(p.pixel(3, 2), 0xFFFFFF);
  EXPECT_EQ(p.pixel(2, 1), 0xFFFFFF);
  EXPECT_EQ(p.pixel(2, 2), 0x0000FF);  // only its blue byte was there
  // The top row had no bytes at all and reads as black.
  EXPECT_EQ(p.pixel(1, 1), 0);
  EXPECT_EQ(p.pixel(1, 2), 0);
}

TEST(PixelImage, CanvasKeepsTopLeftContentOrBlackens) {
  const PixelImage two = picture_of({{1, 2}, {3, 4}});
  struct Case {
    int h, w, keep;
    std::vector<std::vector<int>> expected;
  } cases[] = {
      {3, 3, 1, {{1, 2, 0}, {3, 4, 0}, {0, 0, 0}}},
      {1, 1, 1, {{1}}},
      {2, 2, 0, {{0, 0}, {0, 0}}},
      {0, 5, 1, {}},
  };
  for (const auto& test : cases) {
    PixelImage p = two;
    // Keep 1 holds the top-left content and pads with black, keep 0 blackens the whole canvas, and
    // height 0 leaves no rows.
    EXPECT_TRUE(p.set_canvas(test.h, test.w, test.keep, 0));
    EXPECT_EQ(rows_of(p), test.expected);
  }
  PixelImage one = picture_of({{7}});
  // On a 1 x 1 picture mirror and flip change nothing.
  one.mirror_horizontal();
  one.flip_vertical();
  EXPECT_EQ(rows_of(one), (std::vector<std::vector<int>>{{7}}));
  PixelImage empty;
  // After init on a picture with no canvas there is still nothing to export.
  empty.init();
  EXPECT_TRUE(empty.to_bmp_bytes().empty());
}

}  // namespace
}  // namespace tavrilo::picture
