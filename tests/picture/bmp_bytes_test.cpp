/*
 * Checks BmpBytes pixel reads and writes on files built byte by byte with RawBmp and build_bmp. A
 * table covers each supported depth, palette length, mask block, row order and the refused
 * formats; a read returns R + 256 G + 65536 B or -1. Other cases overwrite single header fields or
 * cut the file, then require both a read of -1 and a write that leaves the bytes unchanged. A
 * seeded loop of random header damage and truncation checks that writes never change the buffer's
 * size. The last test shows that writes reach only 24- and 32-bit pixels, while other inputs are
 * returned unchanged or empty.
 */
#include "picture/bmp_bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "picture/raw_bmp_writer.h"

namespace tavrilo::picture {
namespace {

using testing::build_bmp;
using testing::put_le;
using testing::RawBmp;

// Narrows each int to a byte, so binary and character literals can sit in one list.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// A 3 x 2 bottom-up 24-bit file: stored row 0 is the visible bottom row.
std::vector<std::uint8_t> three_by_two() {
  RawBmp b;
  b.width = 3;
  b.height = 2;
  // Three 24-bit pixels take 9 bytes, so each stored row is padded with three zero bytes to a
  // 12-byte stride.
  b.rows = bytes({16, 32, 48, 1, 2, 3, 4, 5, 6, 0, 0, 0,       // stored row 0
                  7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 0, 0});  // stored row 1
  return build_bmp(b);
}

TEST(BmpBytes, ReadsEveryDepthAtItsPlace) {
  // Reads are R + 256 G + 65536 B, with red taken from the third stored byte of a 24-bit pixel.
  const int rgb_16_32_48 = 48 + 256 * 32 + 65536 * 16;  // stored blue 16, green 32, red 48
  // Palette: entry 0 black, entry 1 stored as B G R = 16 32 48, entry 2 = 1 2 3.
  const auto palette = [](int entries) {
    // Palette entries are four bytes each: blue, green, red, then a zero.
    std::vector<std::uint8_t> p(static_cast<std::size_t>(4 * entries), 0);
    p[4] = 16, p[5] = 32, p[6] = 48;
    // Entry 2 is written only when the palette has more than two entries.
    if (entries > 2) p[8] = 1, p[9] = 2, p[10] = 3;
    return p;
  };
  RawBmp one_bit;  // 10 wide: stride 4; pixel 0 is the top bit, pixel 7 the lowest
  one_bit.width = 10, one_bit.height = 1, one_bit.bits = 1;
  one_bit.between = palette(2);
  // Byte 0 sets pixels 0 and 7; in byte 1, bit 6 is pixel 9. Pixel 6 is clear, so it reads entry
  // 0, black.
  one_bit.rows = bytes({0b1000'0001, 0b0100'0000, 0, 0});
  RawBmp four_bit;  // colours used 0: a full 16-entry palette
  four_bit.width = 3, four_bit.height = 1, four_bit.bits = 4;
  four_bit.between = palette(16);
  // 0x12 gives pixel 0 index 1 and pixel 1 index 2. 0x10 gives pixel 2 index 1.
  four_bit.rows = bytes({0x12, 0x10, 0, 0});
  RawBmp eight_bit;  // colours used 16: 64 palette bytes
  eight_bit.width = 2, eight_bit.height = 1, eight_bit.bits = 8, eight_bit.colours_used = 16;
  eight_bit.between = palette(16);
  eight_bit.rows = bytes({2, 1, 0, 0});
  RawBmp eight_full;  // colours used 0: 1024 palette bytes
  eight_full.width = 1, eight_full.height = 1, eight_full.bits = 8;
  eight_full.between = palette(256);
  eight_full.rows = bytes({1, 0, 0, 0});
  RawBmp masked32;  // compression 3: 12 mask bytes, pixels at 66
  masked32.width = 2, masked32.height = 1, masked32.bits = 32, masked32.compression = 3;
  // The masks are nonzero bytes, yet the cases below read the raw stored bytes, so the masks are
  // not applied.
  masked32.between.assign(12, 0xEE);
  // The second pixel is all 255, which reads as the int -1, the same value a refused read returns.
  masked32.rows = bytes({16, 32, 48, 0, 255, 255, 255, 255});
  RawBmp plain32 = masked32;
  plain32.compression = 0;
  plain32.between.clear();
  RawBmp masked24;  // 24 bits ignore the masks: pixels at 54 even with compression 3
  masked24.width = 1, masked24.height = 1, masked24.compression = 3;
  masked24.rows = bytes({16, 32, 48, 0});
  RawBmp top_down;
  // A negative height stores rows top-down, so visible row 0 is stored first.
  top_down.width = 1, top_down.height = -2;
  top_down.rows = bytes({16, 32, 48, 0, 1, 2, 3, 0});
  RawBmp wrong_offset = masked24;  // the offset field is not consulted
  wrong_offset.data_offset_field = 1000;
  RawBmp sixteen;
  sixteen.width = 2, sixteen.height = 1, sixteen.bits = 16;
  // A 16-bit pixel inside the picture reads 0 whatever its bytes; outside it, the read gives -1.
  sixteen.rows = bytes({0xFF, 0xFF, 0xFF, 0xFF});
  RawBmp rle = masked24;
  // Compression 1 is refused.
  rle.compression = 1;
  RawBmp twelve_bits = masked24;
  // A bit count of 12 is refused.
  twelve_bits.bits = 12;

  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    int x, y, expected;
  } cases[] = {
      {"24 bit bottom row is stored first", three_by_two(), 0, 1, rgb_16_32_48},
      {"24 bit top row is stored last", three_by_two(), 1, 0, 12 + 256 * 11 + 65536 * 10},
      {"24 bit x = width", three_by_two(), 3, 0, -1},
      {"24 bit y = height", three_by_two(), 0, 2, -1},
      {"negative x", three_by_two(), -1, 0, -1},
      {"1 bit most significant", build_bmp(one_bit), 0, 0, rgb_16_32_48},
      {"1 bit seventh", build_bmp(one_bit), 6, 0, 0},
      {"1 bit least significant", build_bmp(one_bit), 7, 0, rgb_16_32_48},
      {"1 bit second byte", build_bmp(one_bit), 9, 0, rgb_16_32_48},
      {"4 bit high half", build_bmp(four_bit), 0, 0, rgb_16_32_48},
      {"4 bit low half", build_bmp(four_bit), 1, 0, 3 + 256 * 2 + 65536 * 1},
      {"4 bit next byte", build_bmp(four_bit), 2, 0, rgb_16_32_48},
      {"8 bit short palette", build_bmp(eight_bit), 0, 0, 3 + 256 * 2 + 65536 * 1},
      {"8 bit full palette", build_bmp(eight_full), 0, 0, rgb_16_32_48},
      {"32 bit keeps stored byte order", build_bmp(masked32), 0, 0, 16 + 256 * 32 + 65536 * 48},
      {"32 bit all 255 reads -1", build_bmp(masked32), 1, 0, -1},
      {"32 bit without masks", build_bmp(plain32), 0, 0, 16 + 256 * 32 + 65536 * 48},
      {"24 bit ignores masks", build_bmp(masked24), 0, 0, rgb_16_32_48},
      {"offset field ignored", build_bmp(wrong_offset), 0, 0, rgb_16_32_48},
      {"top-down first row", build_bmp(top_down), 0, 0, rgb_16_32_48},
      {"top-down second row", build_bmp(top_down), 0, 1, 3 + 256 * 2 + 65536 * 1},
      {"top-down y = |height|", build_bmp(top_down), 0, 2, -1},
      {"16 bit inside", build_bmp(sixteen), 1, 0, 0},
      {"16 bit outside", build_bmp(sixteen), 2, 0, -1},
      {"run-length compression", build_bmp(rle), 0, 0, -1},
      {"12 bits", build_bmp(twelve_bits), 0, 0, -1},
      {"empty", {}, 0, 0, -1},
      {"one byte", bytes({'B'}), 0, 0, -1},
      {"BA", bytes({'B', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40}), 0, 0, -1},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(BmpBytes::pixel_colour(test.file, test.x, test.y), test.expected) << test.name;
  }
}

TEST(BmpBytes, HostileHeadersNeverReadOutsideTheBytes) {
  const auto base = three_by_two();
  // A coordinate near the int maximum, so any position computed from it would overflow if left
  // unchecked.
  const int far = 0x7FFF'FFFE;
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint32_t value;
    int size;
    std::size_t keep;  // bytes kept; 0 keeps all
    int x, y;
  } cases[] = {
      {"header ends before the width", 18, 3, 4, 20, 0, 0},
      {"header ends before the bit count", 28, 24, 2, 29, 0, 0},
      {"pixel row cut off", 18, 3, 4, 60, 0, 0},
      {"pixel cut off", 18, 3, 4, 60, 2, 1},
      {"huge info header size", 14, 0x7FFF'FFFF, 4, 0, 0, 0},
      {"negative info header size", 14, 0x8000'0000, 4, 0, 2, 1},
      {"huge width: far row", 18, 0x7FFF'FFFF, 4, 0, 0, 0},
      {"huge width: far column", 18, 0x7FFF'FFFF, 4, 0, far, 1},
      {"height of int min: far row", 22, 0x8000'0000, 4, 0, 0, far},
      {"huge height: far row", 22, 0x7FFF'FFFF, 4, 0, 0, 0},
  };
  for (const auto& test : cases) {
    auto file = base;
    // Writes the field little-endian over test.size bytes at test.offset.
    put_le(file, test.offset, test.value, test.size);
    if (test.keep != 0) file.resize(test.keep);
    EXPECT_EQ(BmpBytes::pixel_colour(file, test.x, test.y), -1) << test.name;
    auto copy = file;
    // On a refused write, the returned bytes equal the file and the buffer is not touched.
    EXPECT_EQ(BmpBytes::set_pixel_colour(copy, test.x, test.y, 0x123456), file) << test.name;
    EXPECT_EQ(copy, file) << test.name;
  }
  // A palette index that points past the end of a short file.
  RawBmp eight;
  // One colour gives a 4-byte palette, so index 200 points 800 bytes past its start, beyond the
  // file.
  eight.width = 1, eight.height = 1, eight.bits = 8, eight.colours_used = 1;
  eight.between = bytes({1, 2, 3, 0});
  eight.rows = bytes({200, 0, 0, 0});
  EXPECT_EQ(BmpBytes::pixel_colour(build_bmp(eight), 0, 0), -1);
  eight.colours_used = -100;  // a palette "before" the info header
  EXPECT_EQ(BmpBytes::pixel_colour(build_bmp(eight), 0, 0), -1);
}

TEST(BmpBytes, RandomDamageNeverReadsOrWritesOutside) {
  // Run under the sanitizers this shows every computed position is checked.
  std::mt19937 random(11);
  RawBmp eight;
  eight.width = 5, eight.height = 3, eight.bits = 8;
  // 5 pixels of 8 bits need an 8-byte stride; 3 rows make the 24 pixel bytes. The palette is the
  // full 1024 bytes.
  eight.between.assign(1024, 7);
  eight.rows.assign(24, 3);
  const std::vector<std::vector<std::uint8_t>> seeds = {three_by_two(), build_bmp(eight)};
  for (int round = 0; round < 3000; ++round) {
    auto file = seeds[static_cast<std::size_t>(round) % seeds.size()];
    // Four random bytes inside the first 54, where the headers lie.
    for (int i = 0; i < 4; ++i) file[random() % 54] = static_cast<std::uint8_t>(random());
    // Cuts to any length from 0 to the whole file.
    file.resize(random() % (file.size() + 1));
    for (int k = 0; k < 6; ++k) {
      // Coordinates run from -1 to 6, reaching past both pictures.
      const int x = static_cast<int>(random() % 8) - 1;
      const int y = static_cast<int>(random() % 8) - 1;
      BmpBytes::pixel_colour(file, x, y);
      auto copy = file;
      const auto returned = BmpBytes::set_pixel_colour(copy, x, y, static_cast<int>(random()));
      EXPECT_EQ(copy.size(), file.size());
      // A write gives either nothing or the buffer as it stands after the write.
      EXPECT_TRUE(returned.empty() || returned == copy);
    }
  }
}

TEST(BmpBytes, WritesTwentyFourAndThirtyTwoBitPixelsOnly) {
  auto file = three_by_two();
  const int colour = 48 + 256 * 32 + 65536 * 16;
  auto returned = BmpBytes::set_pixel_colour(file, 2, 0, colour);
  EXPECT_EQ(returned, file);
  // Visible top row is stored row 1; pixel 2 starts 6 bytes in.
  EXPECT_EQ(file[54 + 12 + 6], 16);
  EXPECT_EQ(file[54 + 12 + 7], 32);
  EXPECT_EQ(file[54 + 12 + 8], 48);
  EXPECT_EQ(BmpBytes::pixel_colour(file, 2, 0), colour);
  BmpBytes::set_pixel_colour(file, 0, 0, 16'777'216 + 5);
  // The colour's top byte is dropped, so 16777216 + 5 stores 5.
  EXPECT_EQ(BmpBytes::pixel_colour(file, 0, 0), 5);  // the highest byte is dropped

  RawBmp thirty_two;
  thirty_two.width = 1, thirty_two.height = 1, thirty_two.bits = 32, thirty_two.compression = 3;
  thirty_two.between.assign(12, 0);
  thirty_two.rows.assign(4, 0);
  auto bgra = build_bmp(thirty_two);
  BmpBytes::set_pixel_colour(bgra, 0, 0, -123'456'789);
  // A 32-bit pixel stores all four bytes, so even a negative value reads back whole.
  EXPECT_EQ(BmpBytes::pixel_colour(bgra, 0, 0), -123'456'789);

  RawBmp eight;
  eight.width = 1, eight.height = 1, eight.bits = 8;
  eight.between.assign(1024, 0);
  eight.rows.assign(4, 0);
  auto indexed = build_bmp(eight);
  const auto before = indexed;
  // An 8-bit file is not written; the same bytes come back, not an empty result.
  EXPECT_EQ(BmpBytes::set_pixel_colour(indexed, 0, 0, 0xFFFFFF), before);
  EXPECT_EQ(indexed, before);

  std::vector<std::uint8_t> not_bmp = bytes({'B', 'A', 1, 2});
  // Input that is not a BMP, including empty input, gives an empty result.
  EXPECT_TRUE(BmpBytes::set_pixel_colour(not_bmp, 0, 0, 1).empty());
  std::vector<std::uint8_t> nothing;
  EXPECT_TRUE(BmpBytes::set_pixel_colour(nothing, 0, 0, 1).empty());
}

}  // namespace
}  // namespace tavrilo::picture
