// BmpBytes bilinear resize, depth conversion and speck removal.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "picture/bmp_bytes.h"
#include "picture/bmp_grid.h"
#include "picture/raw_bmp_writer.h"

namespace tavrilo::picture {
namespace {

using testing::grid_bmp;
using testing::grid_of;
using Bytes8 = std::vector<std::uint8_t>;

// The resize written out step by step from single-pixel reads, as slowly as it reads.
ColourArray reference_resize(const Bytes8& bmp, int w, int h) {
  // Width and height come from the low two bytes of the little-endian fields at offsets 18 and 22,
  // which is enough for the small pictures these tests build.
  const int old_w = bmp[18] | bmp[19] << 8;
  const int old_h = bmp[22] | bmp[23] << 8;
  // Step per new pixel in old pixels. For example, halving 4 columns gives rx = 2, and doubling 2
  // columns gives rx = 0.5.
  const double rx = static_cast<double>(old_w) / w;
  const double ry = static_cast<double>(old_h) / h;
  // Picks the two 1-based old positions around s. A whole s (within 1e-7) samples one position
  // twice; otherwise the floor (raised to at least 1) and the next one. So s = 1.5 gives 1 and 2,
  // and s = 0.75 gives 1 and 1.
  const auto pick = [](double s, int& lo, int& hi) {
    const int t = static_cast<int>(s);
    if (s - t <= 0.0000001) {
      lo = hi = t;
    } else {
      lo = t < 1 ? 1 : t;
      hi = t + 1;
    }
  };
  ColourArray out(w, h);
  for (int i = 1; i <= w; ++i) {
    for (int j = 1; j <= h; ++j) {
      // New pixels are counted from 1, so the last new column lands exactly on old column old_w
      // (sx = w * rx).
      const double sx = i * rx, sy = j * ry;
      int x0, x1, y0, y1;
      pick(sx, x0, x1);
      pick(sy, y0, y1);
      // pixel_colour takes 0-based coordinates, while the positions here are 1-based.
      const auto p = [&](int x, int y) { return static_cast<std::uint32_t>(BmpBytes::pixel_colour(bmp, x - 1, y - 1)); };
      std::int32_t v = 0;
      // Each of the three colour bytes is interpolated on its own and then shifted back into
      // place.
      for (int k = 0; k < 3; ++k) {
        const double p00 = (p(x0, y0) >> (8 * k)) & 255, p01 = (p(x0, y1) >> (8 * k)) & 255;
        const double p10 = (p(x1, y0) >> (8 * k)) & 255, p11 = (p(x1, y1) >> (8 * k)) & 255;
        // When y0 equals y1, both pixels are the same one, so the weight (y1 - sy) cannot change
        // the result.
        const double left = p01 - (p01 - p00) * (y1 - sy);
        const double right = p11 - (p11 - p10) * (y1 - sy);
        // floor(v + 0.5) rounds halves up. For columns 100 and 155 at sx = 1.5, the result is 155
        // - 55 * 0.5 = 127.5, which becomes 128.
        v |= static_cast<std::int32_t>(std::floor(right - (right - left) * (x1 - sx) + 0.5)) << (8 * k);
      }
      out(i, j) = v;
    }
  }
  return out;
}

// Every pixel gets an independent 24-bit colour drawn from the shared generator.
Bytes8 random_bmp(std::mt19937& random, int w, int h) {
  return testing::bmp24(w, h, [&](int, int) { return static_cast<std::uint32_t>(random() & 0xFFFFFF); });
}

// Covers shrinking, keeping the size, enlarging and a 1 x 1 source against the reference. The
// fixed seed makes the pictures repeatable.
TEST(BmpBytesResize, MatchesTheStepByStepResampleOnRandomPictures) {
  std::mt19937 random(3);
  const std::pair<int, int> sizes[] = {{4, 4}, {5, 3}, {1, 1}, {7, 2}, {3, 9}};
  for (const auto& [w, h] : sizes) {
    const auto bmp = random_bmp(random, w, h);
    for (const auto& [nw, nh] : {std::pair{2, 2}, std::pair{w, h}, std::pair{2 * w + 1, h + 3},
                                 std::pair{1, 5}, std::pair{w * 3, h * 2}}) {
      const auto out = BmpBytes::resize(bmp, nw, nh);
      ColourArray got;
      // The output must decode as a 24-bit file before its colours are compared.
      ASSERT_EQ(BmpBytes::to_colour_array(out, got), 24);
      EXPECT_EQ(got, reference_resize(bmp, nw, nh)) << w << "x" << h << " -> " << nw << "x" << nh;
    }
  }
}

TEST(BmpBytesResize, SamplePositionsOfTheEdgeCases) {
  // Columns of one grey each: grey 0, 100, 200, 255 (a value whose three bytes agree).
  const auto grey = [](int g) { return g * 0x010101; };
  const auto columns = [&](std::vector<int> greys) {
    return testing::bmp24(static_cast<int>(greys.size()), 1, [&](int x, int) {
      return static_cast<std::uint32_t>(grey(greys[static_cast<std::size_t>(x)]));
    });
  };
  ColourArray a;
  // Halving four columns samples the old columns 2 and 4.
  BmpBytes::to_colour_array(BmpBytes::resize(columns({0, 100, 200, 255}), 2, 1), a);
  EXPECT_EQ(a.values(), (std::vector<std::int32_t>{grey(100), grey(255)}));
  // Doubling two columns: old 1, old 1, their mean, old 2; the mean 127.5 rounds up.
  BmpBytes::to_colour_array(BmpBytes::resize(columns({100, 155}), 4, 1), a);
  EXPECT_EQ(a.values(), (std::vector<std::int32_t>{grey(100), grey(100), grey(128), grey(155)}));
  // sx = 0.75: both sample columns are 1.
  BmpBytes::to_colour_array(BmpBytes::resize(columns({10, 20, 30}), 4, 1), a);
  EXPECT_EQ(a.values()[0], grey(10));

  // The caller's buffer stays; refused sizes and bytes give nothing.
  const auto bmp = columns({1, 2});
  const auto copy = bmp;
  // Resizing to the same size keeps the drawing.
  EXPECT_EQ(grid_of(BmpBytes::resize(bmp, 2, 1)), grid_of(bmp));
  EXPECT_EQ(bmp, copy);
  // A zero width, a negative height, or bytes that do not start with 'B' 'M' all give an empty
  // result.
  EXPECT_TRUE(BmpBytes::resize(bmp, 0, 1).empty());
  EXPECT_TRUE(BmpBytes::resize(bmp, 1, -1).empty());
  EXPECT_TRUE(BmpBytes::resize(Bytes8{'B', 'A'}, 2, 2).empty());
}

TEST(BmpBytesConvertDepth, GreyAndNearestPaletteBrightness) {
  // 24-bit pixel stored blue 16, green 32, red 48: grey 34.976 -> index 35.
  auto bmp = testing::bmp24(1, 1, [](int, int) { return 0x302010u; });
  auto out = BmpBytes::convert_depth(bmp, 8);
  // The conversion works in place and returns the converted bytes as well.
  EXPECT_EQ(bmp, out);
  // 14 + 40 header bytes, a 1024-byte palette of 256 entries, and one row padded to 4 bytes give
  // 1082 bytes. The pixel index sits at 1078.
  ASSERT_EQ(out.size(), 1082u);
  EXPECT_EQ(out[1078], 35);

  // Every grey onto the 4-bit and 1-bit palettes, by the published ranges.
  struct Range {
    int from, to, entry;
  };
  const Range ranges[] = {{0, 7, 0},      {8, 21, 4},     {22, 33, 12},   {34, 45, 1},
                          {46, 63, 5},    {64, 75, 2},    {76, 82, 9},    {83, 97, 6},
                          {98, 109, 13},  {110, 120, 3},  {121, 138, 7},  {139, 164, 10},
                          {165, 185, 14}, {186, 209, 8},  {210, 240, 11}, {241, 255, 15}};
  // Pixel x of this single row has grey x, so one file covers all 256 greys.
  const auto greys = testing::bmp24(256, 1, [](int x, int) { return static_cast<std::uint32_t>(x * 0x010101); });
  auto four = greys;
  BmpBytes::convert_depth(four, 4);
  auto one = greys;
  BmpBytes::convert_depth(one, 1);
  // Offset 28 holds the new bit count.
  ASSERT_EQ(four[28], 4);
  ASSERT_EQ(one[28], 1);
  for (const auto& r : ranges) {
    for (int g = r.from; g <= r.to; ++g) {
      // 4-bit pixels start at 118 (54 + a 64-byte palette), two per byte, with the even pixel in
      // the high half.
      const int index = (four[118 + g / 2] >> (g % 2 == 0 ? 4 : 0)) & 15;
      EXPECT_EQ(index, r.entry) << "grey " << g;
      // 1-bit pixels start at 62 (54 + an 8-byte palette), eight per byte, with the first pixel in
      // the top bit. Greys of 128 and above become 1.
      const int bit = (one[62 + g / 8] >> (7 - g % 8)) & 1;
      EXPECT_EQ(bit, g >= 128 ? 1 : 0) << "grey " << g;
    }
  }
  // Entry 13 is stored as red 255, green 0, blue 255.
  EXPECT_EQ(BmpBytes::pixel_colour(four, 100, 0), 255 + 65536 * 255);

  auto same = testing::bmp24(3, 2, [](int x, int y) { return static_cast<std::uint32_t>(x * 77 + y * 0x10000 + 3); });
  const auto before = grid_of(same);
  ColourArray a, b;
  BmpBytes::to_colour_array(same, a);
  // Converting a 24-bit file to 24 bits keeps every colour.
  BmpBytes::convert_depth(same, 24);
  BmpBytes::to_colour_array(same, b);
  EXPECT_EQ(a, b);
  BmpBytes::convert_depth(same, 16);
  // A target of 16 bits empties the caller's buffer.
  EXPECT_TRUE(same.empty());
  Bytes8 junk = {'B', 'M', 1};
  EXPECT_TRUE(BmpBytes::convert_depth(junk, 8).empty());
  EXPECT_EQ(junk.size(), 3u);  // undecodable bytes stay the caller's
}

TEST(BmpBytesRemoveSpecks, LoneDarkPixelsAndLonePairsGo) {
  auto bmp = grid_bmp({
      "#.......",
      "...##...",
      "...##...",
      "......#.",
      "##.....#",
      "#.......",
  });
  // Diagonal neighbours join, so the pair at (6, 3) and (7, 4) is a lone pair and goes. The
  // three-pixel corner and the 2 x 2 block stay.
  const auto out = BmpBytes::remove_specks(bmp);
  EXPECT_EQ(out, bmp);
  EXPECT_EQ(grid_of(out), (std::vector<std::string>{
                              "........",
                              "...##...",
                              "...##...",
                              "........",
                              "##......",
                              "#.......",
                          }));

  // A 32-bit source comes back as 24 bits with red and blue exchanged.
  testing::RawBmp wide;
  wide.width = 2, wide.height = 2, wide.bits = 32;  // a dark 2 x 2 block stays
  // Four bytes per pixel, with alpha 0. Two pixels fill the 8-byte row, so no padding is needed.
  wide.rows = {1, 2, 3, 0, 4, 5, 6, 0, 1, 2, 3, 0, 4, 5, 6, 0};
  auto thirty_two = testing::build_bmp(wide);
  BmpBytes::remove_specks(thirty_two);
  EXPECT_EQ(thirty_two[28], 24);
  // The value read back equals what the 32-bit read gave from stored bytes 1, 2, 3. A 24-bit row
  // therefore now holds them as 3, 2, 1.
  EXPECT_EQ(BmpBytes::pixel_colour(thirty_two, 0, 0), 1 + 256 * 2 + 65536 * 3);
}

}  // namespace
}  // namespace tavrilo::picture
