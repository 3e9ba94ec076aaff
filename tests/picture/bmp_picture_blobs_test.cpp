/*
 * Tests BmpPicture's dark-pixel matrix and its rectangle counts, blob removal, and the three ways
 * of cutting a picture into pieces. Counts come from an integral built from the matrix as it
 * stands when build_integral runs, so later edits to pixels or the matrix show up only after a
 * rebuild. Blob tests pin which sizes each removal type drops and what it returns, with diagonal
 * neighbours joining. Segmentation is checked against test::reference::blobs on seeded random
 * pictures, in its order, its bounding boxes and left positions. Column runs and equal slices are
 * checked on small drawn or coloured pictures.
 */
#include "picture/bmp_picture.h"

#include "picture_ops_fixtures.h"
#include "picture_ops_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tavrilo::picture {
namespace {

using namespace test::ops;
using Rows = std::vector<std::string>;

// Pixels where inside holds are kBlack; all others are kWhite.
Bytes black_where(int w, int h, const std::function<bool(int, int)>& inside) {
  return stored(w, h, [&](int x, int y) { return inside(x, y) ? kBlack : kWhite; });
}

TEST(BmpPictureIntegral, CountsInRectanglesFromFourLookups) {
  std::mt19937 random(31);
  const int w = 9, h = 7;
  const Bytes file = random_picture(random, w, h, {kWhite, kBlack, 0xFFFFFE, 0x0000FF, 0x808080});
  BmpPicture p = loaded(file);
  p.build_integral();
  ASSERT_EQ(p.dark_matrix().size(), static_cast<std::size_t>(h));
  // In this test, a pixel is dark when the low byte of get_pixel is not 255.
  auto dark = [&](int x, int y) { return (p.get_pixel(x, y) & 255) != 255; };
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) {
      // Rectangles may run up to two pixels past the right and bottom edges. The expected count
      // sums only the pixels inside.
      for (int cw = 1; x + cw <= w + 2; ++cw) {
        for (int ch = 1; y + ch <= h + 2; ++ch) {
          int expected = 0;
          for (int i = x; i < std::min(x + cw, w); ++i) {
            for (int j = y; j < std::min(y + ch, h); ++j) expected += dark(i, j);
          }
          ASSERT_EQ(p.count_dark_in_rect(x, y, cw, ch), expected) << x << "," << y << " " << cw << "x" << ch;
        }
      }
    }
  }
  int last_two = 0;
  for (int y = 0; y < h; ++y) last_two += dark(w - 2, y) + dark(w - 1, y);
  // A width of 10 from column w - 2 is cut to the last two columns.
  EXPECT_EQ(p.count_dark_in_rect(w - 2, 0, 10, h), last_two);
  // Matrix positions are 1-based: (1, 1) is pixel (0, 0).
  EXPECT_EQ(p.matrix_get(1, 1), dark(0, 0) ? 1 : 0);
  // Outside the image: cut to it, or nothing.
  EXPECT_EQ(p.count_dark_in_rect(-5, -5, 100, 100), p.count_dark_in_rect(0, 0, w, h));
  EXPECT_EQ(p.count_dark_in_rect(w, 0, 3, 3), 0);
  // Sizes of INT32_MAX are cut to the picture rather than overflowing.
  EXPECT_EQ(p.count_dark_in_rect(0, 0, INT32_MAX, INT32_MAX), p.count_dark_in_rect(0, 0, w, h));
  // A picture with no pixels counts 0.
  EXPECT_EQ(BmpPicture().count_dark_in_rect(0, 0, 5, 5), 0);
}

TEST(BmpPictureIntegral, BuiltFromTheMatrixAsItWas) {
  BmpPicture p = loaded(test::bmp::bmp24_filled(4, 3, kBlack));
  p.build_dark_matrix();
  p.set_pixel(0, 0, 0xFFFFFF);  // the matrix is not told
  p.build_integral();
  // All 12 pixels still count, because the matrix was built before the pixel turned white.
  EXPECT_EQ(p.count_dark_in_rect(0, 0, 4, 3), 12);
  // Matrix position (2, 1) is pixel (1, 0).
  p.matrix_set(2, 1, 0);  // pixel (1, 0); the integral is not rebuilt
  EXPECT_EQ(p.matrix_get(2, 1), 0);
  EXPECT_EQ(p.count_dark_in_rect(0, 0, 4, 3), 12);
  p.build_dark_matrix();  // nor by building the matrix again
  EXPECT_EQ(p.count_dark_in_rect(0, 0, 4, 3), 12);
  p.build_integral();
  // The count drops only once build_integral reads the matrix again: 11 from (0, 0) made white by
  // the rebuilt matrix, plus the cleared (1, 0).
  EXPECT_EQ(p.count_dark_in_rect(0, 0, 4, 3), 11);
  p.matrix_set(0, 1, 5);  // outside: dropped
  p.matrix_set(5, 1, 5);
  p.matrix_set(1, 4, 5);
  // None of the three dropped writes reached position (1, 1).
  EXPECT_EQ(p.matrix_get(1, 1), 0);
}

TEST(BmpPictureBlobs, RemovingBySize) {
  // A 2 × 2 block and, apart from it, one dark pixel.
  const Bytes file = black_where(8, 6, [](int x, int y) {
    // Dark pixels form a 4-pixel block and a separate single pixel.
    return (x >= 1 && x <= 2 && y >= 1 && y <= 2) || (x == 6 && y == 4);
  });
  const struct {
    const char* name;
    int n, type;  // type 0: remove_small_blobs
    int result;
    bool block_stays, pixel_stays;
  } cases[] = {
      {"small 1", 1, 0, 4, true, false},   {"small 4", 4, 0, 0, false, false},
      {"size above 1", 1, 1, 1, false, true}, {"size below 4", 4, 2, 4, true, false},
      {"size equal 4", 4, 3, 1, false, true},  {"size other than 4", 4, 4, 4, true, false},
      {"type 5 does nothing", 4, 5, 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BmpPicture p = loaded(file);
    p.build_dark_matrix();
    const int result = c.type == 0 ? p.remove_small_blobs(c.n) : p.remove_blobs_by_size(c.n, c.type);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(p.get_pixel(1, 1) == 0, c.block_stays);
    EXPECT_EQ(p.get_pixel(2, 2) == 0, c.block_stays);
    EXPECT_EQ(p.get_pixel(6, 4) == 0, c.pixel_stays);
    EXPECT_FALSE(p.dark_matrix().empty());
  }
  // Two pixels touching at a corner are one blob of 2.
  BmpPicture corner = loaded(black_where(4, 4, [](int x, int y) { return (x == 1 && y == 1) || (x == 2 && y == 2); }));
  // Called without build_dark_matrix: the diagonal pair is one blob of 2, larger than 1, so it
  // stays and 2 is returned.
  EXPECT_EQ(corner.remove_small_blobs(1), 2);
  EXPECT_EQ(corner.remove_blobs_by_size(2, 3), 0);
  EXPECT_EQ(corner.get_pixel(2, 2), 0xFFFFFF);
}

TEST(BmpPictureBlobs, OneHugeRegionNeedsNoDeepStack) {
  // One connected region of 2000 x 2000 = 4,000,000 dark pixels.
  BmpPicture p = loaded(test::bmp::bmp24_filled(2000, 2000, 0x404040));
  EXPECT_EQ(p.remove_small_blobs(0), 4'000'000);
  EXPECT_EQ(p.remove_blobs_by_size(4'000'000, 3), 0);
  EXPECT_EQ(p.get_pixel(1234, 567), 0xFFFFFF);
}

TEST(BmpPictureSegments, ComponentsInSearchOrder) {
  const Bytes file = black_where(15, 8, [](int x, int y) {
    // A 3 x 5 block starting at column 3 and a 3 x 4 block starting at column 10, 15 and 12
    // pixels.
    return (x >= 3 && x <= 5 && y >= 2 && y <= 6) || (x >= 10 && x <= 12 && y >= 1 && y <= 4);
  });
  const BmpPicture p = loaded(file);
  std::vector<BmpPicture> pieces(1);  // appended behind what was there
  std::vector<int> positions{-7};
  // Blobs of at least 12 pixels become pieces cropped to their bounding box, appended with their
  // left columns.
  p.segment_components(pieces, positions, 12);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(positions, (std::vector<int>{-7, 3, 10}));
  EXPECT_EQ(pieces[1].width(), 3);
  EXPECT_EQ(pieces[1].height(), 5);
  EXPECT_EQ(pieces[2].width(), 3);
  EXPECT_EQ(pieces[2].height(), 4);
  for (int c : colours(pieces[1])) EXPECT_EQ(c, 0);
  for (int c : colours(pieces[2])) EXPECT_EQ(c, 0);
  EXPECT_EQ(p.get_bytes(), file);
  std::vector<BmpPicture> none;
  std::vector<int> none_positions;
  // No blob reaches 16 pixels, so nothing is added.
  p.segment_components(none, none_positions, 16);
  EXPECT_TRUE(none.empty());
  // Same leftmost column: the blob reaching lower in it comes first.
  const BmpPicture two = loaded(drawn({"#..", "#..", "...", ".#.", "##."}));
  std::vector<BmpPicture> order;
  std::vector<int> order_positions;
  two.segment_components(order, order_positions, 1);
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(seen(order[0]), (Rows{".#", "##"}));
  EXPECT_EQ(seen(order[1]), (Rows{"#", "#"}));  // within one column: cut to it
}

TEST(BmpPictureSegments, BlobOrderMatchesTheRuleOnRandomPictures) {
  std::mt19937 random(41);
  for (int round = 0; round < 20; ++round) {
    const int w = 1 + static_cast<int>(random() % 40);
    const int h = 1 + static_cast<int>(random() % 30);
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Bytes file = random_picture(random, w, h, {kWhite, kWhite, kBlack, 0x0000FF, 0x3030FE});
    // Reference blobs hold points 2 greater than picture coordinates in both axes, in search
    // order.
    const auto reference = test::reference::blobs(test::reference::from_bmp(file));
    const int n = static_cast<int>(random() % 4);
    std::vector<BmpPicture> pieces;
    std::vector<int> positions;
    loaded(file).segment_components(pieces, positions, n);
    std::size_t k = 0;
    int kept = 0;
    for (const auto& blob : reference) {
      // remove_small_blobs keeps only blobs strictly larger than n, while segmentation keeps those
      // of at least n.
      if (static_cast<int>(blob.size()) > n) kept += static_cast<int>(blob.size());
      if (static_cast<int>(blob.size()) < n) continue;
      ASSERT_LT(k, pieces.size());
      int x1 = w, y1 = h, x2 = -1, y2 = -1;
      for (auto [c, r] : blob) {
        x1 = std::min(x1, c - 2), x2 = std::max(x2, c - 2);
        y1 = std::min(y1, r - 2), y2 = std::max(y2, r - 2);
      }
      EXPECT_EQ(positions[k], x1);
      ASSERT_EQ(pieces[k].width(), x2 - x1 + 1);
      ASSERT_EQ(pieces[k].height(), y2 - y1 + 1);
      int black = 0;
      for (int c : colours(pieces[k])) black += c == 0;
      EXPECT_EQ(black, static_cast<int>(blob.size()));
      // The search's first point is the blob's lowest pixel in its leftmost column.
      EXPECT_EQ(pieces[k].get_pixel(blob[0].first - 2 - x1, blob[0].second - 2 - y1), 0);
      // The points drawn back give the same piece and position.
      std::vector<ComponentPoint> points;
      for (auto [c, r] : blob) points.push_back({c, r});
      BmpPicture drawn_back;
      // points_to_picture returns the smallest point column minus 2, the blob's left picture
      // column.
      EXPECT_EQ(loaded(file).points_to_picture(points, drawn_back), x1);
      // Colours are compared only for blobs spanning at least two columns and two rows.
      if (x2 > x1 && y2 > y1) {
        EXPECT_EQ(colours(drawn_back), colours(pieces[k]));
      }
      ++k;
    }
    EXPECT_EQ(k, pieces.size());
    BmpPicture removed = loaded(file);
    // The return value equals the dark pixels in blobs larger than n.
    EXPECT_EQ(removed.remove_small_blobs(n), kept);
  }
}

TEST(BmpPictureSegments, PointsToPictureOfAnEmptyList) {
  const BmpPicture p = loaded(test::bmp::bmp24_filled(7, 4, kWhite));
  BmpPicture target;
  // With no points, the full 7 x 4 white picture comes back and the return is its width, 7.
  EXPECT_EQ(p.points_to_picture({}, target), 7);
  EXPECT_EQ(target.width(), 7);  // all white: the trim refuses
  EXPECT_EQ(target.height(), 4);
  // Points outside the picture draw nothing.
  EXPECT_EQ(p.points_to_picture({{100, 100}, {-4, 2}}, target), -6);
}

TEST(BmpPictureSegments, ColumnRuns) {
  for (int w : {6, 9}) {
    SCOPED_TRACE(w);
    // Dark pixels fill columns 4 onward on rows 2 to 5. The piece runs to the right edge and is
    // cropped to those 4 rows.
    const BmpPicture p = loaded(black_where(w, 7, [](int x, int y) { return x >= 4 && y >= 2 && y <= 5; }));
    std::vector<BmpPicture> pieces;
    std::vector<int> positions;
    p.segment_columns(pieces, positions);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(positions, std::vector<int>{4});
    EXPECT_EQ(pieces[0].width(), w - 4);
    EXPECT_EQ(pieces[0].height(), 4);
  }
  // Grey starts no run; one grey pixel keeps a run going; a white column ends it.
  const BmpPicture q = loaded(drawn({"?.#..#.", "?.#?.#.", "?.##.#."}));
  std::vector<BmpPicture> pieces;
  std::vector<int> positions;
  q.segment_columns(pieces, positions);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(positions, (std::vector<int>{2, 5}));
  EXPECT_EQ(seen(pieces[0]), (Rows{"#.", "#?", "##"}));
  EXPECT_EQ(seen(pieces[1]), (Rows{"#", "#", "#"}));
}

TEST(BmpPictureSegments, EqualSlices) {
  const struct {
    int w, n;
    std::vector<int> positions, widths;
  } cases[] = {
      {100, 3, {0, 34, 68}, {34, 34, 32}},
      {99, 3, {0, 33, 66}, {33, 33, 33}},
      {10, 4, {0, 3, 6, 9}, {3, 3, 3, 1}},
      {10, 6, {0, 2, 4, 6, 8}, {2, 2, 2, 2, 2}},  // the sixth would begin past the edge
      {3, 1000000000, {0, 1, 2}, {1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " / " + std::to_string(c.n));
    // Each pixel's colour is its column, so a slice's first pixel reads back its start.
    const BmpPicture p = loaded(stored(c.w, 2, [](int x, int) { return static_cast<std::uint32_t>(x); }));
    // Unlike segment_components, which appends, the prior contents of both lists are replaced.
    std::vector<BmpPicture> pieces(2);
    std::vector<int> positions{5, 5};
    p.split_equal(pieces, positions, c.n);
    EXPECT_EQ(positions, c.positions);
    ASSERT_EQ(pieces.size(), c.widths.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].width(), c.widths[i]);
      EXPECT_EQ(pieces[i].height(), 2);
      EXPECT_EQ(pieces[i].get_pixel(0, 1), c.positions[i]);
    }
  }
  const BmpPicture p = loaded(test::bmp::bmp24_filled(5, 5, kWhite));
  std::vector<BmpPicture> pieces(1);
  std::vector<int> positions{9};
  // A count of 0 leaves both lists as they were.
  p.split_equal(pieces, positions, 0);
  EXPECT_EQ(pieces.size(), 1u);
  EXPECT_EQ(positions, std::vector<int>{9});
}

}  // namespace
}  // namespace tavrilo::picture
