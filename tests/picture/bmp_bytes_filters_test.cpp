// BmpBytes black-and-white filters, thinning, column blocks and black bounds.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "picture/bmp_bytes.h"
#include "picture/bmp_grid.h"
#include "picture/raw_bmp_writer.h"

namespace tavrilo::picture {
namespace {

using testing::grid_bmp;
using testing::grid_of;
using Bytes8 = std::vector<std::uint8_t>;

// A white picture w x h with a black box over x0..x1, y0..y1.
std::vector<std::string> box_drawing(int w, int h, int x0, int x1, int y0, int y1) {
  std::vector<std::string> rows(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '.'));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
  }
  return rows;
}

TEST(BmpBytesFilters, BinarizeAndInvertPerChannel) {
  // Colour values R + 256 G + 65536 B.
  auto bmp = grid_bmp({"abcd"}, [](char c) -> std::int32_t {
    switch (c) {
      case 'a': return 199 * 0x010101;
      case 'b': return 200;             // red 200
      case 'c': return 200 * 65536;     // blue 200
      default: return 0x123456;
    }
  });
  const auto out = BmpBytes::binarize(bmp);
  EXPECT_EQ(out, bmp);
  EXPECT_EQ(grid_of(out), std::vector<std::string>{"#..#"});

  auto bw = grid_bmp({"#."});
  BmpBytes::invert(bw);
  EXPECT_EQ(grid_of(bw), std::vector<std::string>{".#"});

  // A palette picture comes back as 24 bits.
  auto eight = BmpBytes::from_colour_array(ColourArray(2, 1, 0), 8);
  BmpBytes::invert(eight);
  EXPECT_EQ(eight[28], 24);
  EXPECT_EQ(grid_of(eight), std::vector<std::string>{".."});

  // A 32-bit picture's words hold blue lowest: red and blue trade places.
  testing::RawBmp wide;
  wide.width = 1, wide.height = 1, wide.bits = 32;
  wide.rows = {10, 20, 30, 0};
  auto thirty_two = testing::build_bmp(wide);
  BmpBytes::invert(thirty_two);
  EXPECT_EQ(BmpBytes::pixel_colour(thirty_two, 0, 0), 245 + 256 * 235 + 65536 * 225);

  Bytes8 junk = {'B', 'M'};
  EXPECT_TRUE(BmpBytes::binarize(junk).empty());
  EXPECT_EQ(junk.size(), 2u);
}

TEST(BmpBytesFilters, HollowOutKeepsOutlines) {
  const auto bmp = grid_bmp(box_drawing(9, 9, 2, 6, 2, 6));
  const auto copy = bmp;
  EXPECT_EQ(grid_of(BmpBytes::hollow_out(bmp)), (std::vector<std::string>{
                                                   ".........",
                                                   ".........",
                                                   "..#####..",
                                                   "..#...#..",
                                                   "..#...#..",
                                                   "..#...#..",
                                                   "..#####..",
                                                   ".........",
                                                   ".........",
                                                 }));
  EXPECT_EQ(bmp, copy);
  EXPECT_EQ(grid_of(BmpBytes::hollow_out(grid_bmp(box_drawing(4, 4, 0, 3, 0, 3)))),
            (std::vector<std::string>{"####", "#..#", "#..#", "####"}));
}

TEST(BmpBytesThin, ReducesStrokesAndAlwaysEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> drawing;
    std::vector<std::string> expected;
  } cases[] = {
      {"bar", box_drawing(20, 11, 3, 16, 3, 7), box_drawing(20, 11, 5, 14, 5, 5)},
      {"square", box_drawing(9, 9, 2, 6, 2, 6), box_drawing(9, 9, 4, 4, 3, 5)},
      {"no white pixel", box_drawing(6, 5, 0, 5, 0, 4), box_drawing(6, 5, 0, 5, 0, 4)},
  };
  for (const auto& test : cases) {
    auto bmp = grid_bmp(test.drawing);
    const auto out = BmpBytes::thin(bmp);
    EXPECT_EQ(out, bmp) << test.name;
    EXPECT_EQ(grid_of(out), test.expected) << test.name;
  }

  // Depths whose pixels cannot be written come back unchanged instead of sweeping forever.
  ColourArray bar(12, 7, 0xFFFFFF);
  for (int i = 3; i <= 10; ++i) {
    for (int j = 2; j <= 5; ++j) bar(i, j) = 0;
  }
  for (int bits : {1, 4, 8}) {
    auto palette = BmpBytes::from_colour_array(bar, bits);
    const auto before = palette;
    EXPECT_EQ(BmpBytes::thin(palette), before) << bits;
    EXPECT_EQ(palette, before) << bits;
  }
  // Rows cut off: nothing is written beyond the bytes.
  auto cut = grid_bmp(box_drawing(20, 11, 3, 16, 3, 7));
  cut.resize(cut.size() - 1);
  const auto cut_before = cut;
  EXPECT_EQ(BmpBytes::thin(cut), cut_before);

  // 32 bits: white written as FF FF FF 00; white pixels with a fourth byte are not white.
  auto wide = BmpBytes::from_colour_array(bar, 32);
  BmpBytes::thin(wide);
  ColourArray thinned;
  BmpBytes::to_colour_array(wide, thinned);
  EXPECT_LT(std::count(thinned.values().begin(), thinned.values().end(), 0), 8 * 4);
  for (std::size_t at = 54 + 3; at < wide.size(); at += 4) wide[at] = 0x80;
  const auto tinted = wide;
  EXPECT_EQ(BmpBytes::thin(wide), tinted);
}

TEST(BmpBytesBounds, ColumnBlocks) {
  std::vector<PixelBox> boxes = {PixelBox{9, 9, 9, 9}};
  const auto drawing = [](int w, int h, std::vector<std::pair<int, int>> dark) {
    std::vector<std::string> rows(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '.'));
    for (const auto& [x, y] : dark) rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = 'g';
    return grid_bmp(rows, [](char) { return 0x404040; });
  };
  EXPECT_EQ(BmpBytes::column_blocks(drawing(12, 6, {{2, 1}, {3, 3}, {3, 4}, {6, 2}, {7, 2}, {7, 5}, {11, 0}}), boxes), 3);
  EXPECT_EQ(boxes, (std::vector<PixelBox>{{2, 1, 2, 4}, {6, 2, 2, 4}, {11, 0, 1, 1}}));
  EXPECT_EQ(BmpBytes::column_blocks(drawing(8, 6, {{0, 1}, {1, 2}}), boxes), 1);
  EXPECT_EQ(boxes, (std::vector<PixelBox>{{0, 1, 2, 2}}));
  EXPECT_EQ(BmpBytes::column_blocks(drawing(8, 6, {}), boxes), 0);
  EXPECT_TRUE(boxes.empty());
  boxes.push_back({});
  EXPECT_EQ(BmpBytes::column_blocks(Bytes8{'B', 'M'}, boxes), 0);
  EXPECT_TRUE(boxes.empty());
}

TEST(BmpBytesBounds, BlackBoundsNeedPairsOfLines) {
  EXPECT_EQ(BmpBytes::black_bounds(grid_bmp(box_drawing(10, 8, 3, 6, 2, 5))), (PixelBox{3, 2, 4, 4}));
  // One black column or row is no edge: margins stay 0.
  EXPECT_EQ(BmpBytes::black_bounds(grid_bmp(box_drawing(10, 8, 4, 4, 2, 5))), (PixelBox{0, 2, 10, 4}));
  EXPECT_EQ(BmpBytes::black_bounds(grid_bmp(box_drawing(10, 8, 2, 5, 3, 3))), (PixelBox{2, 0, 4, 8}));
  // A pair at columns 0 and 1 gives the margin 0, which still counts as not found.
  EXPECT_EQ(BmpBytes::black_bounds(grid_bmp({"##...##...", "##...##..."})).left, 5);
  // Only colour 0 is black.
  const auto grey = grid_bmp({"gg..", "gg.."}, [](char) { return 0x010101; });
  EXPECT_EQ(BmpBytes::black_bounds(grey), (PixelBox{0, 0, 4, 2}));
  // Unreadable bytes: the header's size.
  auto junk = grid_bmp(box_drawing(10, 8, 3, 6, 2, 5));
  junk[30] = 1;  // compression 1
  EXPECT_EQ(BmpBytes::black_bounds(junk), (PixelBox{0, 0, 10, 8}));
}

}  // namespace
}  // namespace tavrilo::picture
