/*
 * Tests BmpPicture's resize and join operations on BMP bytes built by the fixtures. The resize
 * checks cover exact blue bytes from area averaging, exact copies for equal or whole-factor sizes,
 * black output for an empty picture and no change for refused sizes. They also cover the merged
 * cut list of both axes and byte-for-byte agreement with test::resize_reference on random, long
 * and very wide pictures. The join checks decode two inputs, place them side by side or stacked,
 * and verify the loaded object, the row padding and the refusals.
 */
#include "picture/bmp_picture.h"

#include "bmp_fixtures.h"
#include "codec_fixtures.h"
#include "resize_reference.h"

#include <gtest/gtest.h>

#include <random>

namespace tavrilo::picture {
namespace {

using test::bmp::pattern_colour;

// One channel value v everywhere: a w × h grey picture.
Bytes grey(int w, int h, std::uint32_t v) { return test::bmp::bmp24_filled(w, h, v * 0x010101u); }

// The blue bytes of stored row y.
std::vector<int> blue_row(const BmpPicture& p, int y) {
  std::vector<int> out;
  // Masking with 255 keeps the lowest byte of get_pixel's 0xRRGGBB value, which is blue; for a
  // grey picture that byte equals every channel.
  for (int x = 0; x < p.width(); ++x) out.push_back(p.get_pixel(x, y) & 255);
  return out;
}

TEST(BmpPictureResize, AreaAveragingTruncatesEachAddition) {
  struct Case {
    const char* name;
    Bytes source;
    int w, h;
    std::vector<int> expected_bottom_row;  // blue bytes of stored row 0
  };
  // Each truncated share is added separately. For 2x2 to 1x1, each source gives a quarter of 255,
  // truncated to 63, and four of them give 252. For 3x1 to 1x1 a third of 255 is exactly 85, so
  // nothing is lost. For 10 20 30 to two pixels, the first gets 2/3·10 → 6 plus 1/3·20 → 6, which
  // is 12, and the second gets 6 + 20 = 26.
  const Case cases[] = {
      {"white 2x2 to 1x1: four 63.75s truncated as they add", grey(2, 2, 255), 1, 1, {252}},
      {"white 4x4 to 3x3", grey(4, 4, 255), 3, 3, {252, 252, 252}},
      {"white 3x1 to 1x1: three 85s", grey(3, 1, 255), 1, 1, {255}},
      {"white 2x1 to 3x1: the middle takes two halves", grey(2, 1, 255), 3, 1, {255, 254, 255}},
      {"10 20 30 to two pixels", test::bmp::bmp24(3, 1, [](int x, int) {
         return static_cast<std::uint32_t>(10 * (x + 1));
       }),
       2, 1, {12, 26}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpPicture p;
    ASSERT_TRUE(p.load_bmp(c.source));
    p.resize(c.w, c.h);
    ASSERT_EQ(p.width(), c.w);
    ASSERT_EQ(p.height(), c.h);
    EXPECT_EQ(blue_row(p, 0), c.expected_bottom_row);
    // Only the 3x3 case has a third stored row; it is uniformly white, so its top row must equal
    // the bottom row.
    if (c.h == 3) {
      EXPECT_EQ(blue_row(p, 2), c.expected_bottom_row);
    }
  }
}

TEST(BmpPictureResize, SameSizeAndWholeFactorsCopyPixelsExactly) {
  const Bytes file = test::bmp::bmp24(5, 3, pattern_colour);
  BmpPicture p;
  ASSERT_TRUE(p.load_bmp(file));
  // The dark matrix is built first so the test can see that resize leaves it empty.
  p.build_dark_matrix();
  p.resize(5, 3);
  EXPECT_TRUE(p.dark_matrix().empty());
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(p.get_pixel(x, y), pattern_colour(x, 2 - y));
  }
  // For width 5, the stride is 16 (15 pixel bytes plus 1 pad), so k = 1 checks byte 54 + 15, the
  // pad of stored row 0.
  for (int k = 1; k <= p.row_padding(); ++k) {
    EXPECT_EQ(p.bmp_bytes()[54 + p.row_stride() - k], 0);  // the black canvas's padding
  }

  // A 1x1 source stretched to 3x2 is a whole factor on both axes, so every target pixel is an
  // exact copy.
  ASSERT_TRUE(p.load_bmp(test::bmp::bmp24_filled(1, 1, 0x123456)));
  p.resize(3, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(p.get_pixel(x, y), 0x123456);
  }
}

TEST(BmpPictureResize, EmptyPicturesGiveBlackAndBadSizesChangeNothing) {
  BmpPicture p;
  p.resize(3, 2);
  ASSERT_EQ(p.width(), 3);
  EXPECT_EQ(p.get_pixel(2, 1), 0);
  ASSERT_TRUE(p.load_bmp(test::bmp::bmp24_filled(4, 4, 0xFFFFFF)));
  // Zero, negative, and 20000 x 20000 (beyond the pixel limit) are all refused, and the 4x4 white
  // picture stays as it was.
  for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-3, 2}, {20000, 20000}}) {
    p.resize(w, h);
    EXPECT_EQ(p.width(), 4);
    EXPECT_EQ(p.get_pixel(0, 0), 0xFFFFFF);
  }
}

TEST(BmpPictureResize, CutListsMergeTheBordersOfBothAxes) {
  // Cuts are the multiples of both sizes up to their product, merged without duplicates: for 2 and
  // 3, the multiples of 2 are 0 2 4 6 and of 3 are 0 3 6, giving 0 2 3 4 6.
  EXPECT_EQ(BmpPicture::resize_cuts(2, 3), (std::vector<std::int64_t>{0, 2, 3, 4, 6}));
  const auto cuts = BmpPicture::resize_cuts(800, 640);
  // The count is 801 multiples of 640 plus 641 of 800 up to 512000, minus the 161 shared multiples
  // of 3200: 1281.
  ASSERT_EQ(cuts.size(), 1281u);
  EXPECT_EQ(std::vector<std::int64_t>(cuts.begin(), cuts.begin() + 8),
            (std::vector<std::int64_t>{0, 640, 800, 1280, 1600, 1920, 2400, 2560}));
  // The last cut is 45000 × 48000 = 2,160,000,000, which is above 2^31, so the cuts must be
  // 64-bit.
  EXPECT_EQ(BmpPicture::resize_cuts(45000, 48000).back(), std::int64_t{45000} * 48000);
  std::mt19937 random(3);
  for (int i = 0; i < 200; ++i) {
    // Random sizes from 1 to 90 compare the cut list and gcd with the test's reference versions.
    const std::int64_t m = 1 + random() % 90, n = 1 + random() % 90;
    ASSERT_EQ(BmpPicture::resize_cuts(m, n), test::reference_cuts(m, n)) << m << " " << n;
    EXPECT_EQ(BmpPicture::gcd(m, n), test::reference_gcd(m, n));
  }
}

TEST(BmpPictureResize, MatchesTheReferenceOnRandomPictures) {
  std::mt19937 random(11);
  for (int i = 0; i < 120; ++i) {
    // Sources are 1 to 40 on each side and targets 1 to 50, so the cases include shrinking,
    // stretching and mixed axes.
    const int w0 = 1 + random() % 40, h0 = 1 + random() % 40;
    const int w = 1 + random() % 50, h = 1 + random() % 50;
    const Bytes file = test::bmp::bmp24(w0, h0, [&](int, int) { return random() & 0xFFFFFF; });
    BmpPicture p;
    ASSERT_TRUE(p.load_bmp(file));
    p.resize(w, h);
    ASSERT_EQ(p.get_bytes(), test::resize_reference(file, w, h))
        << w0 << "x" << h0 << " to " << w << "x" << h;
  }
  // A picture of its own header length keeps its pixels found through its data offset.
  test::bmp::BmpSpec v5;
  // With a 124-byte info header, the pixel rows start at 14 + 124 = 138 rather than 54.
  v5.width = 7;
  v5.height = 4;
  v5.header_size = 124;
  std::vector<std::uint32_t> pixels;
  for (int k = 0; k < 28; ++k) pixels.push_back(pattern_colour(k % 7, k / 7));
  const Bytes file = test::bmp::write_bmp(v5, pixels);
  BmpPicture p;
  ASSERT_TRUE(p.load_bmp(file));
  p.resize(5, 9);
  EXPECT_EQ(p.get_bytes(), test::resize_reference(file, 5, 9));
}

// Cut positions pass 2^31 here: 45,000 rows stretched to 48,000, and the same across.
TEST(BmpPictureResize, LongAxesDoNotOverflow) {
  std::mt19937 random(5);
  const Bytes tall = test::bmp::bmp24(2, 45000, [&](int, int) { return random() & 0xFFFFFF; });
  BmpPicture p;
  ASSERT_TRUE(p.load_bmp(tall));
  // 45000 stored rows become 48000 and 2 columns become 3, so the y cuts pass 2^31.
  p.resize(3, 48000);
  EXPECT_EQ(p.get_bytes(), test::resize_reference(tall, 3, 48000, false));
  const Bytes wide = test::bmp::bmp24(45000, 1, [&](int, int) { return random() & 0xFFFFFF; });
  ASSERT_TRUE(p.load_bmp(wide));
  p.resize(48000, 2);
  EXPECT_EQ(p.get_bytes(), test::resize_reference(wide, 48000, 2, false));
  // So wide that its x segments are walked pixel by pixel rather than tabled.
  const Bytes widest =
      test::bmp::bmp24(2'100'000, 1, [&](int, int) { return random() & 0xFFFFFF; });
  // 2,100,000 × 2,200,001 is about 4.6e12, so these x cuts also need 64-bit positions.
  ASSERT_TRUE(p.load_bmp(widest));
  p.resize(2'200'001, 1);
  EXPECT_EQ(p.get_bytes(), test::resize_reference(widest, 2'200'001, 1, false));
}

TEST(BmpPictureJoin, SideBySidePutsTheFirstOnTheLeft) {
  const Bytes a = test::bmp::bmp24_filled(3, 2, 0xAA0000);
  // The second input is a 2x2 PNG of twelve 0x11 bytes; the join decodes it to 0x111111 pixels.
  const Bytes b = test::codec::write_png(2, 2, std::vector<std::uint8_t>(12, 0x11), false);
  BmpPicture p;
  const Bytes joined = p.join_horizontal(a, b);
  BmpPicture check;
  ASSERT_TRUE(check.load_bmp(joined));
  ASSERT_EQ(check.width(), 5);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(check.get_pixel(x, 1), x < 3 ? 0xAA0000 : 0x111111);
  // The joined width is 5, so a row is 15 pixel bytes plus one pad; byte 54 + 15 being 0xFF shows
  // the join is drawn on a white blank.
  EXPECT_EQ(joined[54 + 15], 0xFF);  // row padding of the joined bytes
  EXPECT_EQ(p.width(), 5);           // the object holds the joined picture
  EXPECT_EQ(p.get_pixel(4, 0), 0x111111);
  EXPECT_EQ(p.source_pixel_format(), PixelFormat24bppRGB);

  // With unequal heights the join returns empty bytes, but the first picture has already been
  // loaded, so width 3 remains.
  EXPECT_TRUE(p.join_horizontal(a, test::bmp::bmp24_filled(2, 3, 0)).empty());
  EXPECT_EQ(p.width(), 3);  // heights differ: the first stays loaded
  EXPECT_TRUE(p.join_horizontal(a, Bytes(20, 0x42)).empty());  // undecodable second
  EXPECT_TRUE(p.join_horizontal(Bytes(20, 0x42), a).empty());
}

TEST(BmpPictureJoin, OneAboveTheOtherPutsTheFirstAtTheBottom) {
  const Bytes a = test::bmp::bmp24_filled(3, 2, 0xAA0000);
  const Bytes b = test::bmp::bmp24_filled(3, 1, 0x00BB00);
  BmpPicture p;
  // The first picture fills stored rows 0 and 1, and the second goes above it in stored row 2.
  const Bytes joined = p.join_vertical(a, b);
  BmpPicture check;
  ASSERT_TRUE(check.load_bmp(joined));
  ASSERT_EQ(check.height(), 3);
  EXPECT_EQ(check.get_pixel(1, 0), 0xAA0000);  // stored row 0: the bottom as seen
  EXPECT_EQ(check.get_pixel(1, 1), 0xAA0000);
  EXPECT_EQ(check.get_pixel(1, 2), 0x00BB00);  // the second on top
  // Width 3 gives 9 pixel bytes and 3 pad bytes a row; byte 54 + 9 is the first pad of stored row
  // 0.
  EXPECT_EQ(joined[54 + 9], 0xFF);
  EXPECT_EQ(p.height(), 3);
  // Widths 3 and 4 differ, so the result is empty and the first picture stays loaded, with height
  // 2.
  EXPECT_TRUE(p.join_vertical(a, test::bmp::bmp24_filled(4, 1, 0)).empty());
  EXPECT_EQ(p.height(), 2);
}

}  // namespace
}  // namespace tavrilo::picture
