/*
 * Exercises BmpPicture's geometry operations: percentage scaling, quarter and half turns, mirrors,
 * white and black trimming, centring on a canvas and the rotated-size measure. Each test builds
 * 24-bit BMP bytes with the stored and loaded fixtures, applies one operation and checks the
 * result. The checks use width and height, get_pixel, colours in stored order (bottom row first),
 * the seen strings (top row first), or raw get_bytes read at fixed header offsets. Several cases
 * also check that refused arguments leave the file bytes exactly as they were loaded.
 */
#include "picture/bmp_picture.h"

#include "picture_ops_fixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace tavrilo::picture {
namespace {

using namespace test::ops;

// Reads a little-endian 32-bit header field starting at byte at. The top byte is widened to uint32
// before the 24-bit shift, so a value of 0x80 or more does not land in the sign bit of int. Bytes
// 3E 00 00 00 give 62.
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(BmpPictureScalePercent, NearestSourcePixelsAndRewrittenHeader) {
  const Bytes file = stored(5, 3, test::bmp::pattern_colour);
  {
    SCOPED_TRACE("no percentages, and 0 and 0, keep every pixel");
    // The unary plus turns each capture-free lambda into a plain function pointer, so both share
    // one element type in the braced list.
    for (auto scale : {+[](BmpPicture& p) { p.scale_percent(); },
                       +[](BmpPicture& p) { p.scale_percent(0, 0); }}) {
      BmpPicture p = loaded(file);
      // Building the dark matrix first lets the check below show that the matrix is dropped even
      // when no pixel changes.
      p.build_dark_matrix();
      scale(p);
      EXPECT_EQ(p.get_bytes(), file);
      EXPECT_TRUE(p.dark_matrix().empty());  // reloaded
    }
  }
  {
    SCOPED_TRACE("50 % of 5 x 3: columns 0 and 2 of stored row 0");
    BmpPicture original = loaded(file);
    BmpPicture p = original;
    // 5 × 50 / 100 = 2.5 and 3 × 50 / 100 = 1.5 both lose their fraction, giving 2 × 1. New column
    // 1 is expected to hold source column 2.
    p.scale_percent(50, 50);
    ASSERT_EQ(p.width(), 2);
    ASSERT_EQ(p.height(), 1);
    EXPECT_EQ(p.get_pixel(0, 0), original.get_pixel(0, 0));
    EXPECT_EQ(p.get_pixel(1, 0), original.get_pixel(2, 0));
    const Bytes b = p.get_bytes();
    // The file-size field at offset 2 must match the rewritten length, here 54 + 8 = 62 bytes.
    EXPECT_EQ(u32_at(b, 2), b.size());
    EXPECT_EQ(u32_at(b, 34), 8u);  // 6 pixel bytes + 2 padding
    EXPECT_EQ(u32_at(b, 38), 2835u);  // the old header's other values stay
  }
  {
    SCOPED_TRACE("300 % of 1 x 1: three pixels, three zero padding bytes");
    BmpPicture p = loaded(stored(1, 1, [](int, int) { return 0x102030u; }));
    p.scale_percent(300, 100);
    ASSERT_EQ(p.width(), 3);
    const Bytes b = p.get_bytes();
    // Three pixels take 9 bytes, and each stored row is padded to a multiple of 4, so 12 bytes
    // follow the 54-byte header.
    ASSERT_EQ(b.size(), 54u + 12u);
    // Each pixel is stored blue, green, red, so 0x102030 appears as 30 20 10.
    EXPECT_EQ(Bytes(b.begin() + 54, b.end()),
              (Bytes{0x30, 0x20, 0x10, 0x30, 0x20, 0x10, 0x30, 0x20, 0x10, 0, 0, 0}));
  }
  {
    SCOPED_TRACE("a negative percentage or a size below one pixel changes nothing");
    // 10 % of width 5 is 0.5, which drops to 0 columns, so that case is refused like the negative
    // ones.
    for (auto [pw, ph] : {std::pair{-50, 100}, std::pair{100, -1}, std::pair{10, 100}}) {
      BmpPicture p = loaded(file);
      p.scale_percent(pw, ph);
      EXPECT_EQ(p.get_bytes(), file);
    }
  }
}

TEST(BmpPictureTurns, OneColumnAndOneRowAsSeen) {
  const std::uint32_t a = 0x0000AA, b = 0x00BB00;
  // One column: A in the bottom row, B above it.
  const Bytes column = stored(1, 2, [&](int, int y) { return y == 0 ? a : b; });
  // The row holds A on the left and B on the right.
  const Bytes row = stored(2, 1, [&](int x, int) { return x == 0 ? a : b; });
  struct Case {
    const char* name;
    // Pointer to a no-argument BmpPicture member, called through (p.*c.turn)() below.
    void (BmpPicture::*turn)();
    const Bytes* source;
    int w, h;
    std::vector<int> expected;  // stored order
  };
  // Expected colours read bottom row first, left to right. An anticlockwise turn puts the column's
  // top B on the left, and puts the row's left A at the bottom. The diagonal mirror sends the
  // column's bottom A to the left and the row's left A to the bottom.
  const Case cases[] = {
      {"rotate_90_a of a column: B A", &BmpPicture::rotate_90_a, &column, 2, 1, {int(b), int(a)}},
      {"mirror_diagonal of a column: A B", &BmpPicture::mirror_diagonal, &column, 2, 1, {int(a), int(b)}},
      {"rotate_90_a of a row: A below B", &BmpPicture::rotate_90_a, &row, 1, 2, {int(a), int(b)}},
      {"mirror_diagonal of a row: A below B", &BmpPicture::mirror_diagonal, &row, 1, 2, {int(a), int(b)}},
      {"rotate_180 of a row", &BmpPicture::rotate_180, &row, 2, 1, {int(b), int(a)}},
      {"flip_vertical of a column", &BmpPicture::flip_vertical, &column, 1, 2, {int(b), int(a)}},
      {"flip_horizontal of a row", &BmpPicture::flip_horizontal, &row, 2, 1, {int(b), int(a)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpPicture p = loaded(*c.source);
    (p.*c.turn)();
    ASSERT_EQ(p.width(), c.w);
    ASSERT_EQ(p.height(), c.h);
    // colours lists stored order, so a one-row result reads left to right and a one-column result
    // reads bottom to top.
    EXPECT_EQ(colours(p), c.expected);
  }
}

TEST(BmpPictureTurns, TwiceGivesBackThePixelsAndInPlaceMirrorsKeepTheHeader) {
  // A fixed seed gives the same random picture on each run, so the inequality checks below are
  // repeatable.
  std::mt19937 random(5);
  // An odd width, with marked row padding.
  Bytes file = random_picture(random, 5, 3);
  // Width 5 takes 15 pixel bytes, padded to a 16-byte row. Byte 15 of each row is its padding
  // byte, marked so the in-place mirrors can be shown to keep it.
  for (std::size_t y = 0; y < 3; ++y) file[54 + 16 * y + 15] = 0xAB;  // padding bytes
  const BmpPicture original = loaded(file);
  for (auto turn : {&BmpPicture::rotate_180, &BmpPicture::flip_vertical,
                    &BmpPicture::flip_horizontal, &BmpPicture::flip_vertical_in_place,
                    &BmpPicture::flip_horizontal_in_place}) {
    BmpPicture p = original;
    (p.*turn)();
    // A single application must change the colours, or applying it twice would prove nothing.
    EXPECT_NE(colours(p), colours(original));
    (p.*turn)();
    EXPECT_EQ(colours(p), colours(original));
  }
  // A quarter turn four times.
  BmpPicture p = original;
  // Four anticlockwise quarter turns bring a 5 × 3 picture back to 5 × 3 with every pixel in
  // place.
  for (int i = 0; i < 4; ++i) p.rotate_90_a();
  EXPECT_EQ(colours(p), colours(original));
  // mirror_diagonal is a quarter turn clockwise (three anticlockwise) then a top-bottom mirror.
  BmpPicture m = original, q = original;
  m.mirror_diagonal();
  for (int i = 0; i < 3; ++i) q.rotate_90_a();
  q.flip_vertical();
  EXPECT_EQ(colours(m), colours(q));

  BmpPicture in_place = original, rebuilt = original;
  // The in-place flip is expected to keep the dark matrix, as checked below.
  in_place.build_dark_matrix();
  in_place.flip_vertical_in_place();
  rebuilt.flip_vertical();
  EXPECT_EQ(colours(in_place), colours(rebuilt));
  EXPECT_FALSE(in_place.dark_matrix().empty());
  const Bytes kept = in_place.get_bytes();
  // The in-place flip leaves all 54 header bytes of the loaded file untouched.
  EXPECT_EQ(Bytes(kept.begin(), kept.begin() + 54), Bytes(file.begin(), file.begin() + 54));
  for (std::size_t y = 0; y < 3; ++y) EXPECT_EQ(kept[54 + 16 * y + 15], 0xAB);
  const Bytes blank = BmpPicture::make_blank_bmp(5, 3);
  const Bytes rebuilt_bytes = rebuilt.get_bytes();
  // The rebuilding flip writes a fresh header, matching a blank 5 × 3 file's, rather than keeping
  // the loaded one.
  EXPECT_EQ(Bytes(rebuilt_bytes.begin(), rebuilt_bytes.begin() + 54),
            Bytes(blank.begin(), blank.begin() + 54));
}

TEST(BmpPictureTrim, BoxOfTheNonSurroundPixels) {
  {
    SCOPED_TRACE("columns 2..5, stored rows 1..3 of white");
    // The three marked pixels span columns 2 to 5 and stored rows 1 to 3, a 4 × 3 box.
    BmpPicture p = loaded(stored(8, 5, [](int x, int y) {
      return (x == 2 && y == 1) || (x == 5 && y == 3) || (x == 3 && y == 2) ? 0x123456u : kWhite;
    }));
    // The returned 2 equals the box's left column here; the yellow case below returns 0 for a box
    // starting at column 0.
    EXPECT_EQ(p.trim_white(), 2);
    EXPECT_EQ(p.width(), 4);
    EXPECT_EQ(p.height(), 3);
    // get_pixel(0, 0) and (3, 2) are the old (2, 1) and (5, 3), the box's corners.
    EXPECT_EQ(p.get_pixel(0, 0), 0x123456);
    EXPECT_EQ(p.get_pixel(3, 2), 0x123456);
  }
  const struct {
    const char* name;
    Bytes file;
  } refused[] = {
      {"all white", test::bmp::bmp24_filled(4, 3, kWhite)},
      {"one row", stored(4, 3, [](int x, int y) { return y == 1 && x > 0 ? kBlack : kWhite; })},
      {"one column", stored(4, 3, [](int x, int) { return x == 2 ? kBlack : kWhite; })},
      {"1 x 1", test::bmp::bmp24_filled(1, 1, kBlack)},
  };
  // Each of these leaves no box, or a box under two pixels wide or tall, so trim_white returns -1
  // and the bytes stay as loaded.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    BmpPicture p = loaded(c.file);
    EXPECT_EQ(p.trim_white(), -1);
    EXPECT_EQ(p.get_bytes(), c.file);
  }
  {
    SCOPED_TRACE("yellow (blue 0) is content for trim_white, surround for trim_black");
    const Bytes file = stored(4, 4, [](int x, int y) {
      if (x >= 1 && x <= 2 && y >= 1 && y <= 2) return 0x808080u;
      return x == 0 ? 0xFFFF00u : kWhite;
    });
    BmpPicture white = loaded(file);
    // For trim_white the yellow column 0 is content, so the box is columns 0 to 2 over all four
    // rows.
    EXPECT_EQ(white.trim_white(), 0);
    EXPECT_EQ(white.width(), 3);  // the yellow column kept, the white column 3 cut
    EXPECT_EQ(white.height(), 4);
    BmpPicture black = loaded(file);
    // For trim_black the yellow column is surround, while the white column 3 runs the full height,
    // so the box is columns 1 to 3 by 4 rows.
    EXPECT_TRUE(black.trim_black());  // the yellow column cut, white and grey kept
    EXPECT_EQ(black.width(), 3);
    EXPECT_EQ(black.height(), 4);
    EXPECT_EQ(black.get_pixel(0, 1), 0x808080);
    BmpPicture framed = loaded(stored(5, 4, [](int x, int y) {
      return x >= 1 && x <= 3 && y >= 1 && y <= 2 ? 0x808080u : 0xFFFF00u;
    }));
    // Yellow all round a 3 × 2 grey block leaves only that block.
    EXPECT_TRUE(framed.trim_black());
    EXPECT_EQ(framed.width(), 3);
    EXPECT_EQ(framed.height(), 2);
  }
}

TEST(BmpPictureCenterOnCanvas, ExtraOnTheLeftAndBottomAndSmallCanvasesClip) {
  BmpPicture p = loaded(test::bmp::bmp24_filled(3, 3, kBlack));
  // 6 − 3 leaves 3 spare columns and 3 spare rows. Two columns go to the left and one to the
  // right, and one row goes above and two below, as the seen rows (top first) show.
  p.center_on_canvas(6, 6);
  EXPECT_EQ(seen(p), (std::vector<std::string>{"......", "..###.", "..###.", "..###.", "......",
                                               "......"}));
  // A canvas smaller than the picture keeps what falls on it.
  BmpPicture big = loaded(stored(5, 4, [](int x, int y) { return x == 0 && y == 0 ? kBlack : 0x808080u; }));
  // The black pixel at stored (0, 0), the picture's bottom-left, is expected at the canvas's
  // bottom-left corner.
  big.center_on_canvas(2, 3);
  ASSERT_EQ(big.width(), 2);
  ASSERT_EQ(big.height(), 3);
  EXPECT_EQ(seen(big), (std::vector<std::string>{"??", "??", "#?"}));
  // A canvas that cannot be made changes nothing.
  const Bytes file = test::bmp::bmp24_filled(3, 2, 0x808080u);
  BmpPicture q = loaded(file);
  // A zero width or a negative height is refused, so neither call touches the bytes.
  q.center_on_canvas(0, 5);
  q.center_on_canvas(5, -1);
  EXPECT_EQ(q.get_bytes(), file);
}

TEST(BmpPictureRotatedSize, DiagonalAndTwiceTheAreaOverIt) {
  // Width is the rounded diagonal and height is the rounded 2 × area / diagonal. For 3 × 4 the
  // diagonal is 5 and 24 / 5 = 4.8, so 5 × 5. For 100 × 50 the diagonal is 111.8, which rounds to
  // 112, and 10000 / 111.8 = 89.4 gives 89.
  const struct {
    int w, h, width, height;
  } cases[] = {{3, 4, 5, 5}, {8, 1, 8, 2}, {1, 8, 8, 2}, {100, 50, 112, 89}, {1, 1, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    BmpPicture p = loaded(test::bmp::bmp24_filled(c.w, c.h, kWhite));
    // Starting both outputs at -1 shows that the call writes them.
    int width = -1, height = -1;
    p.rotated_size(width, height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
  BmpPicture empty;
  int width = -1, height = -1;
  // A default-constructed picture reports 0 × 0.
  empty.rotated_size(width, height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
}

}  // namespace
}  // namespace tavrilo::picture
