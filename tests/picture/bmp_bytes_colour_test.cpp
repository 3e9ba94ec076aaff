// BmpBytes colour arrays and the byte and array utilities.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "picture/bmp_bytes.h"
#include "picture/bmp_grid.h"
#include "picture/raw_bmp_writer.h"

namespace tavrilo::picture {
namespace {

using testing::build_bmp;
using testing::put_le;
using testing::RawBmp;

using Bytes8 = std::vector<std::uint8_t>;

// Each int is narrowed to one byte, so values outside 0..255 would wrap modulo 256; every call
// here passes 0..255.
Bytes8 bytes(std::initializer_list<int> values) {
  Bytes8 out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// Reads four bytes from `at` as a little-endian number. The top byte is widened to 32 bits before
// shifting so it can fill bit 31; the caller must leave four bytes from `at`.
std::uint32_t le32(const Bytes8& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// Fills the array row by row with 1-based indices, j the row and i the column. Example:
// array_of(3, 2, {1, 2, 3, rgb, 5, 6}) puts rgb at (1, 2). `by_rows` must hold at least w * h
// values.
ColourArray array_of(std::int32_t w, std::int32_t h, std::initializer_list<std::int32_t> by_rows) {
  ColourArray a(w, h);
  auto it = by_rows.begin();
  for (int j = 1; j <= h; ++j) {
    for (int i = 1; i <= w; ++i) a(i, j) = *it++;
  }
  return a;
}

// Each stored row is 3 pixels of 3 bytes plus 3 padding bytes, giving 12. Pixel bytes run blue,
// green, red, so the bytes 7, 8, 9 decode to red 9, green 8 and blue 7. The read returns the
// depth, here 24.
TEST(BmpBytesColourArray, DecodesInVisibleOrderWhateverTheStorage) {
  RawBmp up;
  up.width = 3, up.height = 2;
  up.rows = bytes({16, 32, 48, 1, 2, 3, 4, 5, 6, 0, 0, 0,     // stored row 0: visible bottom
                   7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 0, 0});  // stored row 1: visible top
  ColourArray a;
  ASSERT_EQ(BmpBytes::to_colour_array(build_bmp(up), a), 24);
  ASSERT_EQ(a.width(), 3);
  ASSERT_EQ(a.height(), 2);
  EXPECT_EQ(a(1, 1), 9 + 256 * 8 + 65536 * 7);
  EXPECT_EQ(a(1, 2), 48 + 256 * 32 + 65536 * 16);
  // Every element is what the single-pixel read gives.
  for (int i = 1; i <= 3; ++i) {
    // pixel_colour takes 0-based x and y counted from the visible top, so it is checked against
    // a(i, j) at one less on each side.
    for (int j = 1; j <= 2; ++j) EXPECT_EQ(a(i, j), BmpBytes::pixel_colour(build_bmp(up), i - 1, j - 1));
  }

  // A negative height marks rows stored top first. The array still reports height 2.
  up.height = -2;  // the same bytes read top row first
  ASSERT_EQ(BmpBytes::to_colour_array(build_bmp(up), a), 24);
  EXPECT_EQ(a.height(), 2);
  EXPECT_EQ(a(1, 1), 48 + 256 * 32 + 65536 * 16);

  RawBmp sixteen;
  sixteen.width = 2, sixteen.height = 1, sixteen.bits = 16;
  sixteen.rows = bytes({1, 2, 3, 4});
  // The read accepts 16-bit pixels, but the expected values are all 0.
  ASSERT_EQ(BmpBytes::to_colour_array(build_bmp(sixteen), a), 16);
  EXPECT_EQ(a.values(), (std::vector<std::int32_t>{0, 0}));
}

// Each case writes `size` little-endian bytes of `value` at `offset`, then cuts the file to `keep`
// bytes when `keep` is not 0. A return of 0 means the file was refused.
TEST(BmpBytesColourArray, RefusalsLeaveTheArrayAsItWas) {
  const auto good = testing::grid_bmp({"#.", ".#"});
  const ColourArray filled = array_of(1, 1, {42});
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint32_t value;
    int size;
    std::size_t keep;
  } cases[] = {
      {"no BM", 1, 'A', 1, 0},
      {"compression 1", 30, 1, 4, 0},
      {"bit count 2", 28, 2, 2, 0},
      {"width 0", 18, 0, 4, 0},
      {"height 0", 22, 0, 4, 0},
      {"negative width", 18, 0xFFFFFFFF, 4, 0},
      {"rows cut off", 18, 2, 4, 60},
      {"huge width", 18, 0x7FFFFFFF, 4, 0},
      {"huge height", 22, 0x7FFFFFFF, 4, 0},
      {"huge sides of a 16-bit file", 28, 16, 2, 0},
      {"negative info header size", 14, 0xFFFFFF00, 4, 0},
  };
  for (const auto& test : cases) {
    auto file = good;
    put_le(file, test.offset, test.value, test.size);
    // With depth 16, both sides set to 0x7FFF claim 32767 x 32767 pixels.
    if (std::string(test.name) == "huge sides of a 16-bit file") put_le(file, 18, 0x7FFF, 4), put_le(file, 22, 0x7FFF, 4);
    if (test.keep != 0) file.resize(test.keep);
    // Starting from a filled 1 x 1 array shows that a refusal touches neither the size nor the
    // content.
    ColourArray a = filled;
    EXPECT_EQ(BmpBytes::to_colour_array(file, a), 0) << test.name;
    EXPECT_EQ(a, filled) << test.name;
  }
}

TEST(BmpBytesColourArray, WritesEachDepthByteForByte) {
  const std::int32_t rgb = 48 + 256 * 32 + 65536 * 16;
  // 24 bits: 78 bytes, the array's second row stored first, the value's low byte as red.
  const auto a = array_of(3, 2, {1, 2, 3, rgb, 5, 0x7F000006});
  // A 3 x 2 array at 24 bits has rows of 9 bytes padded to 12. That gives 54 + 2 * 12 = 78 bytes,
  // matching the size field at 2, the data offset at 10, the image size at 34 and the depth at 28.
  const auto file = BmpBytes::from_colour_array(a);
  ASSERT_EQ(file.size(), 78u);
  EXPECT_EQ(le32(file, 2), 78u);
  EXPECT_EQ(le32(file, 10), 54u);
  EXPECT_EQ(le32(file, 34), 24u);
  EXPECT_EQ(file[28], 24);
  EXPECT_EQ(Bytes8(file.begin() + 54, file.begin() + 66), bytes({16, 32, 48, 0, 0, 5, 0, 0, 6, 0, 0, 0}));
  ColourArray back;
  ASSERT_EQ(BmpBytes::to_colour_array(file, back), 24);
  EXPECT_EQ(back, array_of(3, 2, {1, 2, 3, rgb, 5, 6}));  // the highest byte is dropped

  // 32 bits: the same three bytes and a zero, so the value reads back red and blue exchanged.
  const auto wide = BmpBytes::from_colour_array(array_of(1, 1, {rgb}), 32);
  ASSERT_EQ(wide.size(), 58u);
  EXPECT_EQ(Bytes8(wide.begin() + 54, wide.end()), bytes({16, 32, 48, 0}));
  EXPECT_EQ(BmpBytes::pixel_colour(wide, 0, 0), 16 + 256 * 32 + 65536 * 48);

  // 8 bits: grey entries by index, anything else 255; one pixel makes 54 + 1024 + 4 bytes.
  const auto grey = BmpBytes::from_colour_array(array_of(3, 1, {127 * 0x010101, rgb, 0}), 8);
  ASSERT_EQ(grey.size(), 54u + 1024 + 4);
  EXPECT_EQ(le32(grey, 10), 1078u);
  EXPECT_EQ(le32(grey, 54 + 4 * 200), 200u * 0x010101);
  EXPECT_EQ(Bytes8(grey.begin() + 1078, grey.end()), bytes({127, 255, 0, 0}));
  EXPECT_EQ(BmpBytes::from_colour_array(array_of(1, 1, {0}), 8).size(), 1082u);

  // 4 bits: two pixels a byte, left in the high half; 15 when nothing matches.
  const auto four = BmpBytes::from_colour_array(array_of(3, 1, {0x800000, 0xC0C0C0, rgb}), 4);
  ASSERT_EQ(four.size(), 54u + 64 + 4);
  EXPECT_EQ(le32(four, 10), 118u);
  EXPECT_EQ(le32(four, 54 + 4 * 7), 0x808080u);
  EXPECT_EQ(le32(four, 54 + 4 * 8), 0xC0C0C0u);
  EXPECT_EQ(Bytes8(four.begin() + 118, four.end()), bytes({0x18, 0xF0, 0, 0}));

  // 1 bit: set for exactly 16777215; ten pixels take two bytes and two of padding.
  ColourArray ten(10, 1, 0xFFFFFF);
  ten(2, 1) = 0xFFFFFE;
  const auto one = BmpBytes::from_colour_array(ten, 1);
  ASSERT_EQ(one.size(), 54u + 8 + 4);
  EXPECT_EQ(le32(one, 10), 62u);
  EXPECT_EQ(le32(one, 58), 0xFFFFFFu);
  EXPECT_EQ(Bytes8(one.begin() + 62, one.end()), bytes({0xBF, 0xC0, 0, 0}));

  // Depths other than 1, 4, 8, 24 and 32 give no bytes, and so does an empty array.
  for (int bits : {16, 2, 0, 33}) EXPECT_TRUE(BmpBytes::from_colour_array(a, bits).empty()) << bits;
  EXPECT_TRUE(BmpBytes::from_colour_array(ColourArray{}).empty());
}

TEST(BmpBytesColourArray, PaletteFilesReadBackThroughTheirPalettes) {
  std::mt19937 random(5);
  ColourArray a(7, 5);
  // Only pure black and pure white are used, so each palette depth can hold every value and the
  // round trip must be exact.
  for (auto& v : a.values()) v = random() % 2 ? 0xFFFFFF : 0;
  for (int bits : {1, 4, 8, 24, 32}) {
    ColourArray back;
    ASSERT_EQ(BmpBytes::to_colour_array(BmpBytes::from_colour_array(a, bits), back), bits);
    EXPECT_EQ(back, a) << bits;
  }
}

TEST(BmpBytesUtilities, NumbersHeldAsBytes) {
  struct Case {
    Bytes8 a, b;
    bool max_is_a, min_is_a;
    Bytes8 a_after, b_after;
  } cases[] = {
      {bytes({1, 0}), bytes({0, 1}), false, true, bytes({1, 0, 0, 0}), bytes({0, 1, 0, 0})},
      {bytes({5}), bytes({5, 0}), true, true, bytes({5, 0, 0, 0}), bytes({5, 0, 0, 0})},
      {bytes({1, 2, 3, 4, 0xFF}), bytes({1, 2, 3, 5}), false, true, bytes({1, 2, 3, 4, 0xFF}), bytes({1, 2, 3, 5})},
      {{}, {}, true, true, bytes({0, 0, 0, 0}), bytes({0, 0, 0, 0})},
  };
  // In the expected results, inputs shorter than four bytes are padded with zeros in place, and
  // longer ones are left alone. Four bytes are compared as little-endian numbers: {1,2,3,4,0xFF}
  // loses to {1,2,3,5}. A tie gives the first argument.
  for (const auto& test : cases) {
    auto a = test.a, b = test.b;
    EXPECT_EQ(BmpBytes::bytes_max(a, b), test.max_is_a ? test.a : test.b);
    EXPECT_EQ(a, test.a_after);
    EXPECT_EQ(b, test.b_after);
    // bytes_max may have padded a and b, so both are restored before bytes_min is called.
    a = test.a, b = test.b;
    EXPECT_EQ(BmpBytes::bytes_min(a, b), test.min_is_a ? test.a : test.b);
  }
  EXPECT_EQ(BmpBytes::bytes_reverse(bytes({1, 2, 3})), bytes({3, 2, 1}));
  EXPECT_TRUE(BmpBytes::bytes_reverse({}).empty());

  std::vector<std::int32_t> list = {256, 0};
  EXPECT_EQ(BmpBytes::int_array_add_unique(list, 1), 1);  // its bytes match only inside an element
  // A return of 1 means the value was appended; 0 means it was already present and the list is
  // unchanged.
  EXPECT_EQ(BmpBytes::int_array_add_unique(list, 1), 0);
  EXPECT_EQ(list, (std::vector<std::int32_t>{256, 0, 1}));
  std::vector<std::int32_t> empty;
  EXPECT_EQ(BmpBytes::int_array_add_unique(empty, -7), 1);
  EXPECT_EQ(empty, std::vector<std::int32_t>{-7});
}

}  // namespace
}  // namespace tavrilo::picture
