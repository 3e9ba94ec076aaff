// BmpBytes connected regions.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "picture/bmp_bytes.h"
#include "picture/bmp_grid.h"

namespace tavrilo::picture {
namespace {

using testing::grid_bmp;
using testing::grid_of;

// The region walk as first written: recursive, the mask taken from a 24-bit file built
// from the array at every step, keys added through the list. Slow, only for small arrays.
void reference_grow(ColourArray& a, int i, int j, std::vector<std::int32_t>& keys,
                    std::vector<std::int32_t>& colours) {
  static const int steps[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};
  const std::int32_t m = BmpBytes::neighbour_mask(BmpBytes::from_colour_array(a), i - 1, j - 1);
  a(i, j) = 16777215;
  for (int d = 0; d < 8; ++d) {
    if ((m & (1 << d)) != (1 << d)) continue;
    const int ni = i + steps[d][0], nj = j + steps[d][1];
    if (ni < 1 || nj < 1 || ni > a.width() || nj > a.height()) continue;
    if (BmpBytes::int_array_add_unique(keys, nj * 65536 + (ni & 65535)) == 0) continue;
    colours.push_back(a(ni, nj));
    reference_grow(a, ni, nj, keys, colours);
  }
}

TEST(BmpBytesRegions, NeighbourMasks) {
  const auto bmp = grid_bmp({
      "...",
      ".##",
      "#..",
  });
  EXPECT_EQ(BmpBytes::neighbour_mask(bmp, 0, 0), -1);
  EXPECT_EQ(BmpBytes::neighbour_mask(bmp, 1, 1), 16 + 128);
  EXPECT_EQ(BmpBytes::neighbour_mask(grid_bmp({"###", "###"}), 0, 0), 16 + 32 + 64);
  EXPECT_EQ(BmpBytes::neighbour_mask(std::vector<std::uint8_t>{'B', 'A'}, 1, 1), 0);
}

TEST(BmpBytesRegions, SplitRegionsInScanOrder) {
  const auto bmp = grid_bmp({
      "..#...",
      ".#....",
      "..#...",
      "....#.",
      "......",
  });
  std::vector<RegionPicture> regions(3);
  ASSERT_EQ(BmpBytes::split_regions(bmp, regions), 2);
  EXPECT_EQ(grid_of(regions[0].pixels), (std::vector<std::string>{".#", "#.", ".#"}));
  EXPECT_EQ(grid_of(regions[1].pixels), std::vector<std::string>{"#"});

  EXPECT_EQ(BmpBytes::split_regions(grid_bmp({"...", "..."}), regions), 0);
  EXPECT_TRUE(regions.empty());

  // 32 bits: white words with a fourth byte are seeds, and their walk spreads over all.
  ColourArray tinted(3, 2, static_cast<std::int32_t>(0x80FFFFFFu));
  tinted(3, 2) = 0;
  std::vector<std::uint8_t> words = BmpBytes::from_colour_array(tinted, 32);
  for (std::size_t at = 54 + 3; at < words.size(); at += 4) words[at] = words[at - 1] == 0xFF ? 0x80 : 0;
  ASSERT_EQ(BmpBytes::split_regions(words, regions), 1);
  ColourArray whole;
  BmpBytes::to_colour_array(words, whole);
  EXPECT_EQ(regions[0].pixels, whole);

  // The walk from (1, 1) reaches (2, 0) before (2, 2): upper right precedes lower right.
  ColourArray a;
  BmpBytes::to_colour_array(bmp, a);
  std::vector<std::int32_t> keys = {2 * 65536 + 2}, colours = {0};
  BmpBytes::region_grow(a, 2, 2, keys, colours);
  EXPECT_EQ(keys, (std::vector<std::int32_t>{2 * 65536 + 2, 1 * 65536 + 3, 3 * 65536 + 3}));

  // From a white seed the walk enters every neighbour: the whole white picture.
  ColourArray white(4, 3, 16777215);
  const RegionPicture all = BmpBytes::cut_region(white, 2, 2);
  EXPECT_EQ(all.pixels, ColourArray(4, 3, 16777215));
}

TEST(BmpBytesRegions, WalkMatchesTheRecursiveWalkOnRandomPictures) {
  std::mt19937 random(9);
  for (int round = 0; round < 60; ++round) {
    const int w = 1 + static_cast<int>(random() % 12);
    const int h = 1 + static_cast<int>(random() % 10);
    ColourArray a(w, h);
    for (auto& v : a.values()) {
      const auto pick = random() % 8;
      v = pick < 4 ? 16777215 : pick < 7 ? 0 : static_cast<std::int32_t>(0xFF000000u | 0xFFFFFF);
    }
    const int i = 1 + static_cast<int>(random() % static_cast<unsigned>(w));
    const int j = 1 + static_cast<int>(random() % static_cast<unsigned>(h));
    ColourArray ours = a, theirs = a;
    std::vector<std::int32_t> our_keys = {j * 65536 + i}, our_colours = {a(i, j)};
    std::vector<std::int32_t> their_keys = our_keys, their_colours = our_colours;
    BmpBytes::region_grow(ours, i, j, our_keys, our_colours);
    reference_grow(theirs, i, j, their_keys, their_colours);
    EXPECT_EQ(our_keys, their_keys) << round;
    EXPECT_EQ(our_colours, their_colours) << round;
    EXPECT_EQ(ours, theirs) << round;
  }
}

TEST(BmpBytesRegions, LargeRegionNeedsNoCallStackAndHugeArraysAreRefused) {
  // A snake through a 1000 x 1000 picture: a walk one element deep per pixel.
  ColourArray snake(1000, 1000, 0);
  for (int i = 2; i <= 1000; i += 2) {
    for (int j = 1; j <= 1000; ++j) {
      if (j != ((i / 2) % 2 == 0 ? 1 : 1000)) snake(i, j) = 16777215;
    }
  }
  const RegionPicture region = BmpBytes::cut_region(snake, 1, 1);
  EXPECT_EQ(region.pixels.width(), 1000);
  EXPECT_EQ(region.pixels.height(), 1000);
  EXPECT_EQ(std::count(snake.values().begin(), snake.values().end(), 0), 0);

  // Keys of a picture wider than 65535 columns would collide.
  ColourArray wide(65536, 1, 0);
  EXPECT_TRUE(BmpBytes::cut_region(wide, 1, 1).pixels.empty());
  std::vector<std::int32_t> keys, colours;
  BmpBytes::region_grow(wide, 1, 1, keys, colours);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(wide(1, 1), 0);
}

}  // namespace
}  // namespace tavrilo::picture
