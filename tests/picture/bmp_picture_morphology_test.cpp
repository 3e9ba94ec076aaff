/*
 * Tests the binary and morphological operations of BmpPicture: removal of isolated pixels and of
 * patterns, deleting and whitening rows or columns by their count of dark pixels, halving,
 * erosion, dilation, opening, closing and thinning, and their use on 1-bit and 8-bit files.
 * Pictures are drawn as rows of '#', '?' and '.' through the fixtures' drawn helper and read back
 * with seen, or built pixel by pixel with stored. Several cases check the cached dark_matrix as
 * well: that an operation empties it, or, through matrix_matches, that it agrees with the new
 * pixels. Thinning and pattern removal are compared with the public tables thinning_table and
 * pattern_keep_table.
 */
#include "picture/bmp_picture.h"

#include "picture_ops_fixtures.h"
#include "picture_ops_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

namespace tavrilo::picture {
namespace {

using namespace test::ops;
using Rows = std::vector<std::string>;

// A white w × h picture, black where inside(x, y) holds (stored coordinates).
Bytes black_where(int w, int h, const std::function<bool(int, int)>& inside) {
  // Lets a shape be given as a predicate over stored coordinates; inside is called once per pixel.
  return stored(w, h, [&](int x, int y) { return inside(x, y) ? kBlack : kWhite; });
}

// Every stored (x, y) whose pixel is black.
std::vector<std::pair<int, int>> black_pixels(const BmpPicture& p) {
  // Collected by stored y, then x, the order the expected vectors below are written in.
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < p.height(); ++y) {
    for (int x = 0; x < p.width(); ++x) {
      if (p.get_pixel(x, y) == 0) out.push_back({x, y});
    }
  }
  return out;
}

bool matrix_matches(const BmpPicture& p) {
  const auto& m = p.dark_matrix();
  // A matrix without one row per picture row fails at once, before any cell is read.
  if (m.size() != static_cast<std::size_t>(p.height())) return false;
  for (int y = 0; y < p.height(); ++y) {
    for (int x = 0; x < p.width(); ++x) {
      // A cell must be 1 exactly when the pixel's blue byte is below 255, so grey and coloured
      // pixels count as dark unless their blue is full.
      if (m[y][x] != ((p.get_pixel(x, y) & 255) < 255 ? 1 : 0)) return false;
    }
  }
  return true;
}

TEST(BmpPictureIsolatedPixels, BlockCountsIncludeThePixel) {
  struct Case {
    const char* name;
    Rows before;
    int n;
    Rows after;
  };
  // A pixel goes when the dark count of its 3 × 3 block, itself included and cells outside the
  // picture left out, is at most n: a lone pixel counts 1, each pixel of the square 4 > 3, the
  // middle of a line of three 3. With n 8 only the two inner pixels of the 4 × 3 block count 9.
  // The grey corner counts 3 > 2 and stays.
  const Case cases[] = {
      {"single pixel", {".....", "..#..", "....."}, 3, {".....", ".....", "....."}},
      {"2 x 2 square stays", {"....", ".##.", ".##.", "...."}, 3, {"....", ".##.", ".##.", "...."}},
      {"a line of three goes", {".....", ".###.", "....."}, 3, {".....", ".....", "....."}},
      {"n 0 changes nothing", {".....", "..#..", "....."}, 0, {".....", "..#..", "....."}},
      {"n 9 acts as 3", {".....", ".###.", "....."}, 9, {".....", ".....", "....."}},
      {"n -1 acts as 3", {"....", ".##.", ".##.", "...."}, -1, {"....", ".##.", ".##.", "...."}},
      {"n 8 keeps full blocks only", {"####.", "####.", "####."}, 8, {".....", ".##..", "....."}},
      {"a corner sees at most 4", {"##", "##"}, 3, {"##", "##"}},
      {"grey is dark too", {"??.", "?..", "..."}, 2, {"??.", "?..", "..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpPicture p = loaded(drawn(c.before));
    p.build_dark_matrix();
    p.remove_isolated_pixels(c.n);
    EXPECT_EQ(seen(p), c.after);
    // The operation empties the dark matrix even though it was built beforehand.
    EXPECT_TRUE(p.dark_matrix().empty());
  }
  BmpPicture p = loaded(drawn({".....", "..#..", "....."}));
  p.remove_isolated_pixels();  // the default n is 3
  EXPECT_EQ(seen(p), (Rows{".....", ".....", "....."}));
}

TEST(BmpPictureSparseLines, DeleteAndWhitenByDarkCount) {
  // Pure blue (blue byte 255) is never dark; yellow (blue 0) always is.
  const Bytes file = stored(4, 3, [](int x, int y) -> std::uint32_t {
    // Columns 0 and 3 hold dark pixels (0x804020 in rows 0 and 2, yellow at (3, 2)); column 1 is
    // pure blue, column 2 white, and row 1 holds nothing dark.
    if (x == 1) return 0x0000FF;      // a pure blue column
    if (y == 1) return kWhite;        // a white row
    if (x == 3 && y == 2) return 0xFFFF00;
    return x == 0 ? 0x804020u : kWhite;
  });
  {
    SCOPED_TRACE("delete_sparse_rows: rows without dark pixels go, black and white remain");
    BmpPicture p = loaded(file);
    p.delete_sparse_rows();
    // Row 1 goes; seen lists row 2 before row 0, and 0x804020 now reads as black rather than '?'.
    EXPECT_EQ(seen(p), (Rows{"#..#", "#..."}));
    EXPECT_TRUE(matrix_matches(p));
    // Deleting rows drops the dark integral too.
    EXPECT_TRUE(p.dark_integral().empty());
  }
  {
    SCOPED_TRACE("delete_sparse_columns: the blue column goes");
    BmpPicture p = loaded(file);
    // The return value is the width left: 2 here, 1 and 0 below.
    EXPECT_EQ(p.delete_sparse_columns(), 2);  // columns 0 and 3 hold dark pixels
    EXPECT_EQ(seen(p), (Rows{"##", "..", "#."}));
    EXPECT_TRUE(matrix_matches(p));
    BmpPicture q = loaded(file);
    // With bound 1, column 3, holding one dark pixel, is sparse as well.
    EXPECT_EQ(q.delete_sparse_columns(1), 1);  // the bound includes n
    EXPECT_EQ(q.width(), 1);
  }
  {
    SCOPED_TRACE("every column (row) sparse: a 54-byte 0 x H (W x 0) picture that loads");
    BmpPicture p = loaded(file);
    EXPECT_EQ(p.delete_sparse_columns(5), 0);
    EXPECT_EQ(p.width(), 0);
    EXPECT_EQ(p.height(), 3);
    // A zero-width result equals a blank file of the same height, byte for byte.
    EXPECT_EQ(p.get_bytes(), BmpPicture::make_blank_bmp(0, 3));
    EXPECT_TRUE(matrix_matches(p));  // three rows of no cell
    BmpPicture q = loaded(file);
    q.delete_sparse_rows(100);
    EXPECT_EQ(q.width(), 4);
    EXPECT_EQ(q.height(), 0);
    EXPECT_EQ(q.get_bytes(), BmpPicture::make_blank_bmp(4, 0));
    // With no rows left the dark matrix has no rows either.
    EXPECT_TRUE(q.dark_matrix().empty());
    for (const BmpPicture* left : {&p, &q}) {
      BmpPicture again;
      EXPECT_TRUE(again.load_bmp(left->get_bytes()));
      EXPECT_EQ(again.width(), left->width());
      EXPECT_EQ(again.height(), left->height());
    }
  }
  {
    SCOPED_TRACE("whiten_sparse_columns(0) whitens the blue column, colours stay");
    // Unlike deletion, whitening keeps the size and the colours of the columns it leaves alone.
    BmpPicture p = loaded(file);
    p.whiten_sparse_columns(0);
    EXPECT_EQ(p.get_pixel(1, 0), 0xFFFFFF);
    EXPECT_EQ(p.get_pixel(2, 0), 0xFFFFFF);  // white column: whitened again
    EXPECT_EQ(p.get_pixel(0, 0), 0x804020);
    EXPECT_EQ(p.get_pixel(3, 2), 0xFFFF00);
    EXPECT_TRUE(matrix_matches(p));
  }
  {
    SCOPED_TRACE("whiten_sparse_rows(0) with a dark pixel in every row changes nothing");
    // One dark pixel per row on the diagonal (blue 0x56), pure blue, never dark, elsewhere.
    const Bytes dark_rows = stored(3, 3, [](int x, int y) { return x == y ? 0x123456u : 0x0000FFu; });
    BmpPicture p = loaded(dark_rows);
    p.whiten_sparse_rows(0);
    EXPECT_EQ(p.get_bytes(), dark_rows);
    EXPECT_TRUE(matrix_matches(p));
    // Bound 1 makes each row's single dark pixel too few, so every row, blue and diagonal alike,
    // turns white.
    p.whiten_sparse_rows(1);
    for (int c : colours(p)) EXPECT_EQ(c, 0xFFFFFF);
  }
}

TEST(BmpPictureHalve, SizesRaisedToFourAndBlueBytesDecide) {
  // Halving 10 × 6 gives 6 × 4 and 8 × 8 gives width 4, so the halves 5 and 3 come out as 6 and 4.
  BmpPicture p = loaded(test::bmp::bmp24_filled(10, 6, kWhite));
  p.halve_binary();
  EXPECT_EQ(p.width(), 6);
  EXPECT_EQ(p.height(), 4);
  BmpPicture q = loaded(test::bmp::bmp24_filled(8, 8, kWhite));
  q.halve_binary();
  EXPECT_EQ(q.width(), 4);
  // 2 × 2 blocks: blue 255, 255, 255, 254 gives black; four blue 255s stay white whatever
  // green and red hold.
  BmpPicture r = loaded(stored(4, 2, [](int x, int y) -> std::uint32_t {
    // The left 2 × 2 block holds one blue 254 and turns black; the right block has blue 255
    // throughout and stays white despite red 0x12 and green 0x34.
    if (x < 2) return x == 1 && y == 1 ? 0xFFFFFE : kWhite;
    return 0x1234FF;
  }));
  r.halve_binary();
  ASSERT_EQ(r.width(), 2);
  ASSERT_EQ(r.height(), 2);
  // The 4 × 2 input yields 2 × 2: the blocks give the bottom row, listed last by seen, and the top
  // row is white.
  EXPECT_EQ(seen(r), (Rows{"..", "#."}));
}

TEST(BmpPictureErodeDilate, ByColourIntegerAlongRowsOrColumns) {
  const Rows line = {"..#..", "..#..", "..#..", "..#.."};
  {
    // The vertical line keeps only its two end pixels under the default erosion and stays whole
    // under erode(false).
    BmpPicture p = loaded(drawn(line));
    p.erode();
    EXPECT_EQ(seen(p), (Rows{"..#..", ".....", ".....", "..#.."}));
    BmpPicture q = loaded(drawn(line));
    q.erode(false);
    EXPECT_EQ(seen(q), line);
  }
  {
    SCOPED_TRACE("grey: eroded next to white, never dilated, never dilating");
    // The grey pixel beside white goes along with the black end on the other side, leaving two
    // black pixels.
    BmpPicture p = loaded(drawn({"......", ".?###.", "......"}));
    p.erode();
    EXPECT_EQ(seen(p), (Rows{"......", "..##..", "......"}));
    BmpPicture q = loaded(drawn({".....", ".?.?.", "....."}));
    q.dilate();
    EXPECT_EQ(seen(q), (Rows{".....", ".?.?.", "....."}));
    // Black spreads into white but not over grey, and grey spreads nowhere.
    BmpPicture r = loaded(drawn({".....", ".#.?.", "....."}));
    r.dilate();
    EXPECT_EQ(seen(r), (Rows{".....", ".##?.", "....."}));
  }
  const struct {
    const char* name;
    bool open;
    std::string before, after;
  } runs[] = {
      {"open removes two", true, "....##.....", "..........."},
      {"open keeps three", true, "...###.....", "...###....."},
      {"close fills two", false, "###..######", "###########"},
      {"close keeps three", false, "###...#####", "###...#####"},
  };
  for (const auto& c : runs) {
    SCOPED_TRACE(c.name);
    // White rows above and below surround the run under test in the middle row.
    const std::string edge(c.before.size(), '.');
    BmpPicture p = loaded(drawn({edge, c.before, edge}));
    // Opening removes a black run of two and keeps three; closing fills a white gap of two and
    // keeps a gap of three.
    c.open ? p.open() : p.close();
    EXPECT_EQ(seen(p)[1], c.after);
  }
  // A 2 × 2 diagonal pair is too small for erosion, dilation or thinning to touch.
  BmpPicture tiny = loaded(drawn({"#.", ".#"}));
  const Bytes before = tiny.get_bytes();
  tiny.erode();
  tiny.dilate();
  tiny.thin();
  EXPECT_EQ(tiny.get_bytes(), before);
}

TEST(BmpPictureThin, SkeletonsOfBarsAndSquares) {
  {
    // The 8 × 3 bar at x 2..9, y 2..4 thins to its middle row, one pixel shorter at each end.
    BmpPicture p = loaded(black_where(12, 7, [](int x, int y) { return x >= 2 && x <= 9 && y >= 2 && y <= 4; }));
    p.thin();
    std::vector<std::pair<int, int>> expected;
    for (int x = 3; x <= 8; ++x) expected.push_back({x, 3});
    EXPECT_EQ(black_pixels(p), expected);
  }
  {
    // The 5 × 5 square at 2..6 thins to a vertical stroke of three pixels at x 4.
    BmpPicture p = loaded(black_where(9, 9, [](int x, int y) { return x >= 2 && x <= 6 && y >= 2 && y <= 6; }));
    p.thin();
    EXPECT_EQ(black_pixels(p), (std::vector<std::pair<int, int>>{{4, 3}, {4, 4}, {4, 5}}));
  }
  // One-pixel-wide lines, a lone dot and a picture filled by a 3 × 3 block are left as they are.
  for (const Rows& still : {Rows{".......", ".#####.", "......."}, Rows{"...", ".#.", ".#.", ".#.", "..."},
                            Rows{"...", ".#.", "..."}, Rows{"###", "###", "###"}}) {
    BmpPicture p = loaded(drawn(still));
    p.thin();
    EXPECT_EQ(seen(p), still);
  }
}

TEST(BmpPictureThin, MatchesTheRuleOnRandomPictures) {
  std::mt19937 random(23);
  int thinned = 0;
  for (int round = 0; round < 30; ++round) {
    const int w = 3 + static_cast<int>(random() % 30);
    const int h = 3 + static_cast<int>(random() % 25);
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    // Thick random strokes: a few filled rectangles, with a sprinkle of grey.
    std::vector<std::array<int, 4>> boxes;
    // Four boxes of up to 8 by 8 from random corners; a box may reach past the edge, and only its
    // part inside the picture is drawn.
    for (int i = 0; i < 4; ++i) {
      const int x = static_cast<int>(random() % w), y = static_cast<int>(random() % h);
      boxes.push_back({x, y, x + 1 + static_cast<int>(random() % 8), y + 1 + static_cast<int>(random() % 8)});
    }
    const Bytes file = stored(w, h, [&](int x, int y) -> std::uint32_t {
      // About one pixel in forty is grey, chosen before the box test so grey can sit inside a box.
      if (random() % 40 == 0) return 0x808080;
      for (const auto& b : boxes) {
        if (x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3]) return kBlack;
      }
      return kWhite;
    });
    BmpPicture p = loaded(file);
    p.thin();
    // The reference thins the raw file with the same table the class exposes.
    const auto expected = test::reference::thin(test::reference::from_bmp(file), BmpPicture::thinning_table);
    EXPECT_EQ(colours(p), std::vector<int>(expected.colour.begin(), expected.colour.end()));
    // Counts the rounds in which thinning changed any pixel.
    thinned += colours(p) != colours(loaded(file));
  }
  EXPECT_GT(thinned, 20);  // the pictures do give the sweeps work
  // A stop request leaves the picture as it was.
  const Bytes file = black_where(9, 9, [](int x, int y) { return x >= 2 && x <= 6 && y >= 2 && y <= 6; });
  BmpPicture p = loaded(file);
  std::stop_source stop;
  stop.request_stop();
  p.thin(stop.get_token());
  EXPECT_EQ(p.get_bytes(), file);
}

TEST(BmpPictureBlackAndWhite, OneBitAndEightBitFilesWorkAfterConversion) {
  // A 1-bit file of odd width (rows padded to 4 bytes) with a black bar, and an 8-bit file
  // of grey levels: both load as 24-bit pictures the operations work on.
  test::bmp::BmpSpec spec;
  // Seven 1-bit pixels fill one byte per row, which the file pads to four.
  spec.width = 7;
  spec.height = 5;
  spec.bits = 1;
  spec.palette = {0x000000, 0xFFFFFF};
  // Palette index 1 is white; the bar sets index 0, black, at x 1..5 on rows 1..3.
  std::vector<std::uint32_t> pixels(35, 1);
  for (int x = 1; x <= 5; ++x) {
    for (int row = 1; row <= 3; ++row) pixels[row * 7 + x] = 0;
  }
  BmpPicture one_bit = loaded(test::bmp::write_bmp(spec, pixels));
  one_bit.erode();
  // Erosion shrinks the 5 × 3 bar to its 3 × 3 centre, as on a 24-bit file.
  EXPECT_EQ(seen(one_bit), (Rows{".......", "..###..", "..###..", "..###..", "......."}));
  // remove_small_blobs(0) returns 9 for the picture erosion left.
  EXPECT_EQ(one_bit.remove_small_blobs(0), 9);

  spec.bits = 8;
  spec.width = 5;
  spec.height = 3;
  spec.palette.clear();
  // Palette index i is grey i, so pixel values 0 and 255 stand for black and white.
  for (std::uint32_t i = 0; i < 256; ++i) spec.palette.push_back(i * 0x010101u);
  BmpPicture eight_bit = loaded(test::bmp::write_bmp(spec, {0, 0, 255, 0, 0, 0, 255, 255, 255, 0,
                                                              0, 0, 255, 0, 0}));
  eight_bit.median_filter();  // (1, 1) and (3, 1) see five black pixels, (2, 1) five white
  EXPECT_EQ(seen(eight_bit), (Rows{"##.##", "##.##", "##.##"}));
}

TEST(BmpPictureRemoveByPattern, LooseEndsAndSpecksGo) {
  int removed_patterns = 0;
  // Of the 256 entries the loop reads, exactly the 25 listed below are 0.
  for (int i = 0; i < 256; ++i) removed_patterns += BmpPicture::pattern_keep_table[i] == 0;
  EXPECT_EQ(removed_patterns, 25);
  for (int pattern : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 20, 32, 33, 40, 41, 64, 96, 128, 132,
                      144, 148, 160, 192, 224}) {
    EXPECT_EQ(BmpPicture::pattern_keep_table[pattern], 0) << pattern;
  }
  const struct {
    const char* name;
    Rows before, after;
  } cases[] = {
      {"isolated pixel", {"...", ".#.", "..."}, {"...", "...", "..."}},
      {"pair side by side", {"....", ".##.", "...."}, {"....", "....", "...."}},
      {"pair one above the other", {"...", ".#.", ".#.", "..."}, {"...", "...", "...", "..."}},
      {"pair at a corner", {"....", ".#..", "..#.", "...."}, {"....", "....", "....", "...."}},
      {"run of three keeps its middle", {".....", ".###.", "....."}, {".....", "..#..", "....."}},
      {"3 x 3 block inner pixel stays", {"###", "###", "###"}, {"###", "###", "###"}},
      {"the edge of the picture reads white", {"#"}, {"."}},
  };
  // A run of three keeps its middle, a full 3 × 3 block keeps every pixel, and a one-pixel picture
  // loses its pixel because cells outside read as white.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BmpPicture p = loaded(drawn(c.before));
    p.build_dark_matrix();
    p.remove_by_pattern();
    EXPECT_EQ(seen(p), c.after);
    // Pattern removal empties the dark matrix built before it.
    EXPECT_TRUE(p.dark_matrix().empty());
  }
}

}  // namespace
}  // namespace tavrilo::picture
