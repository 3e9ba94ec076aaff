/*
 * Checks the contrast, window (median, maximum, minimum), adaptive threshold, whitening and
 * keep-main-colour operations of BmpPicture against hand-worked values and against reference
 * implementations. Pictures come from the fixtures' stored and loaded helpers; the median filter
 * and adaptive threshold are compared with test::reference functions fed the raw file through
 * from_bmp, while the maximum and minimum filters are compared with extreme_reference below, which
 * reads the loaded picture through get_pixel. Random rounds use fixed seeds, and two tests use
 * pictures large enough that products of counts or sums pass 2^31.
 */
#include "picture/bmp_picture.h"

#include "picture_ops_fixtures.h"
#include "picture_ops_reference.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

namespace tavrilo::picture {
namespace {

using namespace test::ops;

// 256 × 1, pixel x of grey x in all three channels.
Bytes all_levels() {
  // The 256 × 1 strip holds every level once, so how a level mapping treats level v can be read at
  // column v.
  return stored(256, 1, [](int x, int) { return static_cast<std::uint32_t>(x) * 0x010101u; });
}

// The blue byte alone, which equals every channel in the grey strips used here.
int blue_at(const BmpPicture& p, int x, int y = 0) { return p.get_pixel(x, y) & 255; }

TEST(BmpPictureContrast, FactorSquaredAndTruncation) {
  {
    SCOPED_TRACE("0 lowers some values by one");
    BmpPicture p = loaded(all_levels());
    // Factor 0 still shifts values by truncation, while 255 stays where it is.
    p.contrast(0);
    EXPECT_EQ(blue_at(p, 1), 0);
    EXPECT_EQ(blue_at(p, 2), 1);
    EXPECT_EQ(blue_at(p, 5), 4);
    EXPECT_EQ(blue_at(p, 255), 255);
  }
  {
    SCOPED_TRACE("-100 gives 127 everywhere");
    BmpPicture p = loaded(all_levels());
    p.contrast(-100);
    // Every level, 0 and 255 included, lands on 127 in all three channels, hence the whole pixel
    // is compared with 127 × 0x010101.
    for (int v = 0; v < 256; ++v) ASSERT_EQ(p.get_pixel(v, 0), 127 * 0x010101) << v;
  }
  {
    SCOPED_TRACE("100: up to 95 black, from 160 white, 128 to 129");
    BmpPicture p = loaded(all_levels());
    p.contrast(100);
    for (int v = 0; v < 256; ++v) {
      if (v <= 95) {
        ASSERT_EQ(blue_at(p, v), 0) << v;
      }
      if (v >= 160) {
        ASSERT_EQ(blue_at(p, v), 255) << v;
      }
    }
    // Level 96 comes out just above black and 128 one above its input, marking the edges of the
    // clipped ranges.
    EXPECT_EQ(blue_at(p, 96), 1);
    EXPECT_EQ(blue_at(p, 128), 129);
  }
  // Both extremes of int must saturate rather than overflow: levels 127 and 128, either side of
  // the middle, go to 0 and 255.
  for (int amount : {INT_MAX, INT_MIN}) {
    SCOPED_TRACE(amount);  // an enormous factor only saturates
    BmpPicture p = loaded(all_levels());
    p.contrast(amount);
    EXPECT_EQ(blue_at(p, 127), 0);
    EXPECT_EQ(blue_at(p, 128), 255);
  }
  const Bytes file = stored(5, 3, test::bmp::pattern_colour);
  BmpPicture q = loaded(file);
  q.invert();
  // invert flips every bit of the 24-bit colour, so applying it twice gives back the exact file
  // bytes.
  EXPECT_EQ(q.get_pixel(0, 0), 0xFFFFFF ^ loaded(file).get_pixel(0, 0));
  q.invert();
  EXPECT_EQ(q.get_bytes(), file);
}

// The maximum (minimum) filter straight from the rule: the window pixel of the highest
// (lowest) grey 11-59-30, the first in window order among equals.
std::vector<int> extreme_reference(const BmpPicture& in, int n, bool highest) {
  // An even size widens to the next odd one, so 4 behaves as 5 with half 2.
  if (n % 2 == 0) n += 1;
  const int half = (n - 1) / 2;
  std::vector<int> out = colours(in);
  // Only centres whose whole window lies inside the picture change; a border of width half keeps
  // the colours copied into out.
  for (int y = half; y <= in.height() - 1 - half; ++y) {
    for (int x = half; x <= in.width() - 1 - half; ++x) {
      int best = -1, best_grey = 0;
      for (int wy = y - half; wy <= y + half; ++wy) {
        for (int wx = x - half; wx <= x + half; ++wx) {
          const int c = in.get_pixel(wx, wy);
          // Grey weights blue 0.11, green 0.59 and red 0.30, truncated: blue 240 gives 0.11 × 240
          // = 26.4, so 26.
          const int g = static_cast<int>(0.11 * (c & 255) + 0.59 * ((c >> 8) & 255) +
                                         0.30 * ((c >> 16) & 255));
          // best < 0 takes the first pixel unconditionally; after that the strict comparison keeps
          // the earliest pixel in window order, row wy upward and left to right within a row, when
          // greys tie.
          if (best < 0 || (highest ? g > best_grey : g < best_grey)) {
            best = c;
            best_grey = g;
          }
        }
      }
      // Row-major by stored y, the same layout the results of colours(...) are compared in.
      out[static_cast<std::size_t>(y) * in.width() + x] = best;
    }
  }
  return out;
}

// Widens the reference's colour values to int so the vectors compare directly with colours(...).
std::vector<int> as_ints(const test::reference::Picture& p) {
  return std::vector<int>(p.colour.begin(), p.colour.end());
}

TEST(BmpPictureWindowFilters, MatchTheRuleOnRandomPictures) {
  std::mt19937 random(11);
  // Odd rounds draw from these colours to force ties: 0x010000 and 0x000100 have greys 0.30 and
  // 0.59, truncated to 0 like black.
  const std::vector<std::uint32_t> few = {0x000000, 0xFFFFFF, 0x808080, 0x0000FF, 0xFF0000,
                                          0x010000, 0x000100};
  for (int round = 0; round < 12; ++round) {
    // Sizes 3..16 by 3..13 always hold at least one full 3 × 3 window.
    const int w = 3 + static_cast<int>(random() % 14);
    const int h = 3 + static_cast<int>(random() % 11);
    const Bytes file = random_picture(random, w, h, round % 2 ? few : std::vector<std::uint32_t>{});
    const BmpPicture original = loaded(file);
    for (int n : {3, 4, 5, 7}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " n=" + std::to_string(n));
      BmpPicture median = original;
      // The dark matrix is built before filtering a copy and checked after it, showing the filter
      // keeps it.
      median.build_dark_matrix();
      median.median_filter(n);
      EXPECT_EQ(colours(median), as_ints(test::reference::median_filter(test::reference::from_bmp(file), n)));
      EXPECT_FALSE(median.dark_matrix().empty());  // through a copy: no reload
      BmpPicture max = original, min = original;
      max.max_filter(n);
      min.min_filter(n);
      EXPECT_EQ(colours(max), extreme_reference(original, n, true));
      EXPECT_EQ(colours(min), extreme_reference(original, n, false));
    }
  }
}

TEST(BmpPictureWindowFilters, WindowSizesTiesAndRefusals) {
  std::mt19937 random(3);
  const Bytes file = random_picture(random, 9, 7);
  const BmpPicture original = loaded(file);
  // Each filter is called through a member pointer with an explicit default stop token, so the
  // same checks run on all three.
  for (auto filter : {&BmpPicture::median_filter, &BmpPicture::max_filter, &BmpPicture::min_filter}) {
    BmpPicture four = original, five = original, zero = original, negative = original,
               stopped = original;
    (four.*filter)(4, {});
    (five.*filter)(5, {});
    // Size 4 must match size 5, as even sizes widen to the next odd.
    EXPECT_EQ(four.get_bytes(), five.get_bytes());
    (zero.*filter)(0, {});
    EXPECT_EQ(zero.get_bytes(), file);
    (negative.*filter)(-3, {});
    EXPECT_EQ(negative.get_bytes(), file);
    std::stop_source stop;
    // A stop requested before the call must leave every byte untouched.
    stop.request_stop();
    (stopped.*filter)(3, stop.get_token());
    EXPECT_EQ(stopped.get_bytes(), file);
    // Two columns cannot hold a 3-wide window, so nothing changes.
    BmpPicture narrow = loaded(stored(2, 5, test::bmp::pattern_colour));
    const Bytes before = narrow.get_bytes();
    (narrow.*filter)(3, {});
    EXPECT_EQ(narrow.get_bytes(), before);
  }
  {
    SCOPED_TRACE("median of eight black and one white is black; 3x3 at (1, 1) reads rows 0..2");
    // Two white pixels among the nine read at (1, 1) leave black as the median.
    BmpPicture p = loaded(stored(3, 4, [](int x, int y) {
      // Rows 1..3 would hold five white pixels, rows 0..2 hold two.
      return y == 3 || (y == 2 && x != 1) ? kWhite : kBlack;
    }));
    p.median_filter();
    EXPECT_EQ(p.get_pixel(1, 1), 0);
  }
  {
    SCOPED_TRACE("all greys 0: the bottom-left pixel; equal greys: the lower row wins");
    // Three dark colours of grey 0 (0.11 B + 0.59 G + 0.30 R below 1).
    BmpPicture p = loaded(stored(3, 3, [](int x, int y) {
      // The bottom-left pixel (0, 0) has blue 1 and comes first in window order; with every grey 0
      // the tie goes to it for both maximum and minimum.
      return static_cast<std::uint32_t>(1 + x + 3 * y);  // blue 1..9: greys 0
    }));
    BmpPicture q = p;
    p.max_filter();
    EXPECT_EQ(p.get_pixel(1, 1), 1);
    q.min_filter();
    EXPECT_EQ(q.get_pixel(1, 1), 1);
    BmpPicture tie = loaded(stored(3, 3, [](int x, int y) {
      if (x == 2 && y == 0) return 0x0000F0u;  // grey 26 = 0.11 * 240
      if (x == 0 && y == 2) return 0x0000F1u;  // grey 26 too, later in window order
      return kBlack;
    }));
    tie.max_filter();
    // (2, 0) lies in row 0, which the window reads before row 2, so it wins the tie.
    EXPECT_EQ(tie.get_pixel(1, 1), 0x0000F0);
  }
}

TEST(BmpPictureAdaptiveThreshold, MatchesTheRuleAndItsEdgeCases) {
  std::mt19937 random(17);
  for (int round = 0; round < 10; ++round) {
    // Widths 1..70 and heights 1..40 include pictures narrower than 16 and single rows, which the
    // fixed cases below pin down too.
    const int w = 1 + static_cast<int>(random() % 70);
    const int h = 1 + static_cast<int>(random() % 40);
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    // Smooth areas with noise, so that both colours come out.
    const Bytes file = stored(w, h, [&](int x, int y) {
      // A diagonal ramp plus 0..55 of noise, capped at 255; the XOR then changes the low bits of
      // blue by 0..2 so the channels differ.
      const std::uint32_t base = static_cast<std::uint32_t>((x * 7 + y * 3) % 200);
      const std::uint32_t v = std::min<std::uint32_t>(255, base + random() % 56);
      return v * 0x010101u ^ (random() % 3);
    });
    BmpPicture p = loaded(file);
    p.adaptive_threshold();
    EXPECT_EQ(colours(p), as_ints(test::reference::adaptive_threshold(test::reference::from_bmp(file))));
  }
  // Pictures whose whole output is one colour: black when too narrow or too short and for uniform
  // black, white for a uniform mid grey.
  const struct {
    const char* name;
    Bytes file;
    int expected;
  } cases[] = {
      {"narrower than 16: every window empty", test::bmp::bmp24_filled(15, 6, 0x808080), 0},
      {"one row high", test::bmp::bmp24_filled(40, 1, 0x808080), 0},
      {"uniform grey, 16 x 2", test::bmp::bmp24_filled(16, 2, 0x404040), 0xFFFFFF},
      {"uniform black", test::bmp::bmp24_filled(20, 5, 0), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BmpPicture p = loaded(c.file);
    p.adaptive_threshold();
    for (int colour : colours(p)) ASSERT_EQ(colour, c.expected);
  }
}

TEST(BmpPictureAdaptiveThreshold, SumsBeyondTwoToThe31StayExact) {
  // 255 × 4200 × 2100 passes 2^31 in the far corner of the integral image: a uniform
  // white picture must stay white everywhere, the top-right window included.
  BmpPicture p = loaded(test::bmp::bmp24_filled(4200, 2100, kWhite));
  // The integral's far corner reaches 255 × 4200 × 2100 = 2,249,100,000, above 2^31 =
  // 2,147,483,648, so the top-right window would show a 32-bit overflow.
  p.adaptive_threshold();
  EXPECT_EQ(p.get_pixel(4199, 2099), 0xFFFFFF);
  EXPECT_EQ(p.get_pixel(2100, 1050), 0xFFFFFF);
  EXPECT_EQ(p.get_pixel(0, 0), 0xFFFFFF);
}

TEST(BmpPictureWhiten, ByColourAndByGreyTests) {
  const Bytes file = stored(4, 1, [](int x, int) {
    // Black, a dark grey, white, and 0x102030, which as a number is below 0x171717.
    const std::uint32_t c[] = {0x000000, 0x171717, 0xFFFFFF, 0x102030};
    return c[x];
  });
  // test picks the comparison with value, as the shown cases bear out: 1 above, 2 below, 3 equal,
  // 4 not equal, while 5, and 0 for greys, change nothing. 0x102030 has a grey of about 29, not
  // below 20, so it keeps its colour.
  const struct {
    const char* name;
    bool by_grey;
    int value, test;
    std::vector<int> expected;
  } cases[] = {
      {"colour other than white: all white", false, 0xFFFFFF, 4, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
      {"colour equal to black", false, 0, 3, {0xFFFFFF, 0x171717, 0xFFFFFF, 0x102030}},
      {"colour above 0x171717", false, 0x171717, 1, {0, 0x171717, 0xFFFFFF, 0x102030}},
      {"colour below 0x171717", false, 0x171717, 2, {0xFFFFFF, 0x171717, 0xFFFFFF, 0xFFFFFF}},
      {"test 5 changes nothing", false, 0, 5, {0, 0x171717, 0xFFFFFF, 0x102030}},
      {"grey of (23, 23, 23) is 22", true, 22, 3, {0, 0xFFFFFF, 0xFFFFFF, 0x102030}},
      {"grey below 20", true, 20, 2, {0xFFFFFF, 0x171717, 0xFFFFFF, 0x102030}},
      {"grey test 0 changes nothing", true, 20, 0, {0, 0x171717, 0xFFFFFF, 0x102030}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BmpPicture p = loaded(file);
    if (c.by_grey) {
      p.whiten_by_grey(c.value, c.test);
    } else {
      p.whiten_by_colour(c.value, c.test);
    }
    EXPECT_EQ(colours(p), c.expected);
  }
}

TEST(BmpPictureKeepMain, MostFrequentBinsAndTies) {
  const std::uint32_t red = 0xFF0000, blue = 0x0000FF;
  {
    SCOPED_TRACE("60 % red, 40 % blue: blue whitened");
    // Three red columns against two blue in each row: red's bin is larger, so blue turns white.
    BmpPicture p = loaded(stored(5, 2, [&](int x, int) { return x < 3 ? red : blue; }));
    p.keep_main_colours(1);
    EXPECT_EQ(seen(p)[0], "???..");
    EXPECT_EQ(p.get_pixel(0, 0), static_cast<int>(red));
  }
  {
    SCOPED_TRACE("equal counts: the larger blue bits stay");
    BmpPicture p = loaded(stored(4, 1, [&](int x, int) { return x < 2 ? red : blue; }));
    p.keep_main_colours(1);
    EXPECT_EQ(colours(p), (std::vector<int>{0xFFFFFF, 0xFFFFFF, int(blue), int(blue)}));
  }
  {
    SCOPED_TRACE("count 0 whitens all, a count past the bins keeps all");
    const Bytes file = stored(3, 3, test::bmp::pattern_colour);
    BmpPicture none = loaded(file), all = loaded(file);
    // 0 keeps no bin at all; 5000 is more than the pattern's colours can fill, so every pixel
    // stays.
    none.keep_main_colours(0);
    for (int c : colours(none)) EXPECT_EQ(c, 0xFFFFFF);
    all.keep_main_colours(5000);
    EXPECT_EQ(all.get_bytes(), file);
  }
  {
    SCOPED_TRACE("greys: half 100 and half 200 keeps 200; black is a level of its own");
    BmpPicture p = loaded(stored(4, 1, [](int x, int) { return x < 2 ? 0x646464u : 0xC8C8C8u; }));
    p.keep_main_greys(1);
    EXPECT_EQ(colours(p), (std::vector<int>{0xFFFFFF, 0xFFFFFF, 0xC8C8C8, 0xC8C8C8}));
    // Three black against two pixels of level 1: black is kept and level 1 whitened, so levels 0
    // and 1 are counted apart.
    BmpPicture q = loaded(stored(5, 1, [](int x, int) { return x < 3 ? 0u : 0x010101u; }));
    q.keep_main_greys(1);
    EXPECT_EQ(colours(q), (std::vector<int>{0, 0, 0, 0xFFFFFF, 0xFFFFFF}));
  }
}

TEST(BmpPictureKeepMain, BinsOfManyPixelsStillComeFirst) {
  // 230,000 pixels in one colour bin: count × 10000 passes 2^31, and the bin must still
  // sort first. 2,200,000 pixels of one grey level do the same for count × 1000.
  {
    // 600 × 400 = 240,000 pixels, the first 230,000 in index order 0x102030; 230,000 × 10,000 =
    // 2.3 × 10^9 passes 2^31.
    BmpPicture p = loaded(stored(600, 400, [](int x, int y) {
      return y * 600 + x < 230'000 ? 0x102030u : 0xA0B0C0u;
    }));
    p.keep_main_colours(1);
    // Index 0 lies in the large bin and stays; index 239,999 lies in the small one and is
    // whitened.
    EXPECT_EQ(p.get_pixel(0, 0), 0x102030);
    EXPECT_EQ(p.get_pixel(599, 399), 0xFFFFFF);
  }
  {
    // 1500 × 1500 = 2,250,000 pixels, 2,200,000 of them grey 100; 2,200,000 × 1000 = 2.2 × 10^9
    // passes 2^31 too.
    BmpPicture p = loaded(stored(1500, 1500, [](int x, int y) {
      return y * 1500 + x < 2'200'000 ? 0x646464u : 0xC8C8C8u;
    }));
    p.keep_main_greys(1);
    EXPECT_EQ(p.get_pixel(0, 0), 0x646464);
    EXPECT_EQ(p.get_pixel(1499, 1499), 0xFFFFFF);
  }
}

}  // namespace
}  // namespace tavrilo::picture
