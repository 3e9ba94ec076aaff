/*
 * Exercises the neighbourhood, smoothing and per-pixel colour operations of BmpPicture on small
 * synthetic pictures built with the fixtures' stored and loaded helpers. Each test picks every
 * pixel with a lambda over stored coordinates, runs one operation, and compares get_pixel,
 * get_bytes or the fixture views colours and seen with values worked out by hand. Table-driven
 * cases hold the operation as a captureless lambda converted to a function pointer, so one loop
 * body serves every row, and SCOPED_TRACE names the failing row.
 */
#include "picture/bmp_picture.h"

#include "picture_ops_fixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace tavrilo::picture {
namespace {

using namespace test::ops;

// Packs one level into all three channels: grey(100) is 100 × 0x010101 = 0x646464. Callers pass
// 0..255, so no channel carries into the next.
std::uint32_t grey(int v) { return static_cast<std::uint32_t>(v) * 0x010101u; }

// The neighbourhood formulas on one pixel: `target` has grey p and the neighbour(s) the
// formula names have grey q (and b); every other pixel is grey 77.
TEST(BmpPictureEffects, NeighbourFormulasClampedToAByte) {
  // One row per case: run applies the operation, p and q are the greys of the tested pixel and of
  // the neighbour the formula reads, and expected is the grey the tested pixel must end with.
  struct Case {
    const char* name;
    void (*run)(BmpPicture&);
    int p, q;
    int expected;
  };
  // sharpen reads (x - 1, y - 1) for the inner pixel (1, 1) of a 3 × 3 picture; emboss and
  // engrave read (x + 1, y + 1) for the pixel (0, 0) of a 2 × 2 picture.
  const Case sharpen_cases[] = {
      {"sharpen 10 by 13", +[](BmpPicture& b) { b.sharpen(); }, 10, 13, 9},
      {"sharpen 250 by 100", +[](BmpPicture& b) { b.sharpen(); }, 250, 100, 255},
      {"sharpen 0 by 200", +[](BmpPicture& b) { b.sharpen(); }, 0, 200, 0},
  };
  // Only the centre of a 3 × 3 picture has a full neighbourhood, so it is the one pixel checked
  // for a change, while the neighbour at (0, 0) must keep grey q.
  for (const Case& c : sharpen_cases) {
    SCOPED_TRACE(c.name);
    BmpPicture p = loaded(stored(3, 3, [&](int x, int y) {
      return x == 1 && y == 1 ? grey(c.p) : x == 0 && y == 0 ? grey(c.q) : grey(77);
    }));
    c.run(p);
    EXPECT_EQ(p.get_pixel(1, 1), static_cast<int>(grey(c.expected)));
    EXPECT_EQ(p.get_pixel(0, 0), static_cast<int>(grey(c.q)));  // border unchanged
  }
  // The 2 × 2 cases put p at (0, 0) and q at its diagonal neighbour (1, 1); the two other pixels
  // hold 77, and (1, 0) is checked to keep it.
  const Case corner_cases[] = {
      {"emboss p = q", +[](BmpPicture& b) { b.emboss(); }, 90, 90, 128},
      {"emboss 0 by 255", +[](BmpPicture& b) { b.emboss(); }, 0, 255, 127},
      {"emboss 255 by 0", +[](BmpPicture& b) { b.emboss(); }, 255, 0, 255},
      {"engrave 100 by 150", +[](BmpPicture& b) { b.engrave(); }, 100, 150, 100},
      {"engrave 100 by 60", +[](BmpPicture& b) { b.engrave(); }, 100, 60, 20},
      {"engrave below 0 clamps: 200 by 20", +[](BmpPicture& b) { b.engrave(); }, 200, 20, 0},
  };
  for (const Case& c : corner_cases) {
    SCOPED_TRACE(c.name);
    BmpPicture p = loaded(stored(2, 2, [&](int x, int y) {
      return x == 0 && y == 0 ? grey(c.p) : x == 1 && y == 1 ? grey(c.q) : grey(77);
    }));
    // Built before the effect so that the check after it shows emboss and engrave leave the cached
    // dark matrix in place.
    p.build_dark_matrix();
    c.run(p);
    EXPECT_EQ(p.get_pixel(0, 0), static_cast<int>(grey(c.expected)));
    EXPECT_EQ(p.get_pixel(1, 1), static_cast<int>(grey(c.q)));
    EXPECT_EQ(p.get_pixel(1, 0), static_cast<int>(grey(77)));  // outside the lower-left part
    EXPECT_FALSE(p.dark_matrix().empty());  // no reload
  }
  // edge_detect at (0, 0) reads a from the pixel above, (0, 1), and b from the pixel to the right,
  // (1, 0); the fourth pixel holds grey 1.
  const struct {
    int p, a, b, expected;
  } edges[] = {{10, 13, 14, 5}, {255, 0, 0, 255} /* 360 clamps */, {0, 200, 0, 200}};
  for (const auto& c : edges) {
    // The three expected greys differ, so they serve as trace labels.
    SCOPED_TRACE(c.expected);
    BmpPicture p = loaded(stored(2, 2, [&](int x, int y) {
      return x == 0 && y == 0 ? grey(c.p) : x == 0 && y == 1 ? grey(c.a)
                                          : x == 1 && y == 0 ? grey(c.b) : grey(1);
    }));
    p.edge_detect();
    EXPECT_EQ(p.get_pixel(0, 0), static_cast<int>(grey(c.expected)));
  }
}

TEST(BmpPictureEffects, UniformPicturesAndBorders) {
  // A 5 × 4 picture of one colour: each smoothing filter must give back every byte unchanged.
  const Bytes uniform = test::bmp::bmp24_filled(5, 4, 0x336699);
  {
    BmpPicture p = loaded(uniform);
    p.gaussian_blur();
    EXPECT_EQ(p.get_bytes(), uniform);
    p.diffuse();
    EXPECT_EQ(p.get_bytes(), uniform);
    p.mean_filter_3();
    EXPECT_EQ(p.get_bytes(), uniform);
  }
  {
    SCOPED_TRACE("outline sketch of a uniform picture whitens the inner pixels");
    BmpPicture p = loaded(uniform);
    p.outline_sketch();
    // The border ring keeps the original mid colour, shown as '?', while the inner 3 × 2 pixels
    // turn white ('.').
    EXPECT_EQ(seen(p), (std::vector<std::string>{"?????", "?...?", "?...?", "?????"}));
  }
  {
    SCOPED_TRACE("blur: the outermost rows and columns never change");
    // A fixed seed keeps the random picture, and so any failure, the same on every run.
    std::mt19937 random(2);
    const BmpPicture original = loaded(random_picture(random, 6, 5));
    BmpPicture p = original;
    p.gaussian_blur();
    // Rows 0 and 4 are the bottom and top stored rows of the 6 × 5 picture.
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ(p.get_pixel(x, 0), original.get_pixel(x, 0));
      EXPECT_EQ(p.get_pixel(x, 4), original.get_pixel(x, 4));
    }
    // The centre: (Σ k v) / 16 per channel.
    int expected = 0;
    // Rebuilds the 1-2-1 by 1-2-1 kernel one channel at a time: corners weigh 1, edge neighbours 2
    // and the centre 4, a total of 16, and the division truncates.
    for (int k = 0; k < 3; ++k) {
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int weight = (dx == 0 ? 2 : 1) * (dy == 0 ? 2 : 1);
          sum += weight * ((original.get_pixel(2 + dx, 2 + dy) >> (8 * k)) & 255);
        }
      }
      // Each channel average fits in one byte, so the shifts place blue, green and red without
      // overlap.
      expected |= (sum / 16) << (8 * k);
    }
    EXPECT_EQ(p.get_pixel(2, 2), expected);
  }
  {
    SCOPED_TRACE("diffusion takes each inner pixel from its own 3 x 3 block");
    // Each pixel's value x + 10 y (at most 45, so it stays in the blue byte) encodes its own
    // position, so v % 10 and v / 10 recover the column and row of the pixel diffusion copied.
    const Bytes file = stored(6, 5, [](int x, int y) { return static_cast<std::uint32_t>(x + 10 * y); });
    BmpPicture p = loaded(file), q = loaded(file);
    // Two pictures diffused with seed 42 must match byte for byte: the spread is random but
    // reproducible.
    p.diffuse(42);
    q.diffuse(42);
    EXPECT_EQ(p.get_bytes(), q.get_bytes());
    // Only inner pixels are checked; each must come from a source at most one column and one row
    // away.
    for (int y = 1; y < 4; ++y) {
      for (int x = 1; x < 5; ++x) {
        const int v = p.get_pixel(x, y);
        EXPECT_LE(std::abs(v % 10 - x), 1);
        EXPECT_LE(std::abs(v / 10 - y), 1);
      }
    }
  }
  {
    SCOPED_TRACE("pictures too small for a filter keep their bytes");
    // None of these sizes leaves a pixel with a full 3 × 3 neighbourhood inside the picture.
    for (auto [w, h] : {std::pair{1, 5}, std::pair{2, 2}, std::pair{5, 1}}) {
      std::mt19937 random(w * 10 + h);
      const Bytes file = random_picture(random, w, h);
      BmpPicture p = loaded(file);
      p.sharpen();
      p.gaussian_blur();
      p.diffuse();
      p.outline_sketch();
      // The 2 × 2 picture skips emboss, engrave and edge_detect, which the first test shows do
      // change 2 × 2 pictures.
      if (w == 1 || h == 1) {
        p.emboss();
        p.engrave();
        p.edge_detect();
      }
      EXPECT_EQ(p.get_bytes(), file);
    }
  }
}

TEST(BmpPictureEffects, PerPixelColourFormulas) {
  struct Case {
    const char* name;
    void (*run)(BmpPicture&);
    std::uint32_t before;
    std::uint32_t after;
  };
  // Worked values: solarize inverts levels below the threshold, so 100 becomes 255 − 100 = 155;
  // with t 50 only red 0x1E = 30 lies below, becoming 0xE1, while green 100 and blue 50 stay.
  // brightness +16 turns 0x1020F8 into 0x2030FF, as blue 248 + 16 = 264 clamps to 255. The grey of
  // pure blue is 29, so threshold 29 whitens it and 30 blackens it.
  const Case cases[] = {
      {"solarize 100", +[](BmpPicture& b) { b.solarize(); }, grey(100), grey(155)},
      {"solarize 128 stays", +[](BmpPicture& b) { b.solarize(128); }, grey(128), grey(128)},
      {"solarize 200 stays", +[](BmpPicture& b) { b.solarize(); }, grey(200), grey(200)},
      {"solarize t 0 acts as 128", +[](BmpPicture& b) { b.solarize(0); }, grey(100), grey(155)},
      {"solarize t 300 acts as 128", +[](BmpPicture& b) { b.solarize(300); }, grey(127), grey(128)},
      {"solarize t 50 per channel", +[](BmpPicture& b) { b.solarize(50); }, 0x1E6432, 0xE16432},
      {"tint 1 of pure red", +[](BmpPicture& b) { b.channel_tint(1); }, 0xFF0000, 76},
      {"tint 2 of pure red", +[](BmpPicture& b) { b.channel_tint(2); }, 0xFF0000, 76 << 8},
      {"tint 3 of pure red", +[](BmpPicture& b) { b.channel_tint(3); }, 0xFF0000, 76u << 16},
      {"tint 4 changes nothing", +[](BmpPicture& b) { b.channel_tint(4); }, 0xFF0000, 0xFF0000},
      {"greyscale of blue", +[](BmpPicture& b) { b.greyscale(); }, 0x0000FF, grey(29)},
      {"greyscale of green", +[](BmpPicture& b) { b.greyscale(); }, 0x00FF00, grey(150)},
      {"greyscale of white", +[](BmpPicture& b) { b.greyscale(); }, 0xFFFFFF, grey(255)},
      {"threshold 0 whitens black", +[](BmpPicture& b) { b.threshold(0); }, 0, 0xFFFFFF},
      {"threshold 256 blackens white", +[](BmpPicture& b) { b.threshold(256); }, 0xFFFFFF, 0},
      {"threshold at the luminance", +[](BmpPicture& b) { b.threshold(29); }, 0x0000FF, 0xFFFFFF},
      {"threshold above the luminance", +[](BmpPicture& b) { b.threshold(30); }, 0x0000FF, 0},
      {"brightness +300", +[](BmpPicture& b) { b.brightness(300); }, 0x102030, 0xFFFFFF},
      {"brightness -300", +[](BmpPicture& b) { b.brightness(-300); }, 0x102030, 0},
      {"brightness INT_MIN", +[](BmpPicture& b) { b.brightness(INT32_MIN); }, 0xFFFFFF, 0},
      {"brightness +16", +[](BmpPicture& b) { b.brightness(16); }, 0x1020F8, 0x2030FF},
      {"non-white to black: blue 254", +[](BmpPicture& b) { b.non_white_to_black(); }, 0xFFFFFE, 0},
      {"non-white to black keeps white", +[](BmpPicture& b) { b.non_white_to_black(); }, 0xFFFFFF, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpPicture p = loaded(test::bmp::bmp24_filled(3, 2, c.before));
    c.run(p);
    // ASSERT stops at the first wrong pixel, so a bad case reports once rather than six times.
    for (int colour : colours(p)) ASSERT_EQ(colour, static_cast<int>(c.after));
  }
}

TEST(BmpPictureEffects, AverageGrey) {
  EXPECT_EQ(loaded(test::bmp::bmp24_filled(7, 3, kWhite)).average_grey(), 255.0f);
  // Black 0 and white 255 average to 127.5, which a float holds exactly, so comparing floats for
  // equality is sound here.
  EXPECT_EQ(loaded(stored(2, 1, [](int x, int) { return x == 0 ? kBlack : kWhite; })).average_grey(), 127.5f);
  EXPECT_EQ(BmpPicture().average_grey(), 0.0f);  // no pixels: 0, not a division by zero
}

}  // namespace
}  // namespace tavrilo::picture
