/*
 * Tests BmpPicture's loading, format conversion, pixel access, editing, saving and copying, plus
 * its handling of broken and zero-sided files. Pictures are built with the BMP and codec fixture
 * writers, which take pixels top row first. They are then loaded either by load_bmp, which keeps
 * 24-bit files as they are and converts palette, 16- and 32-bit files, or by load_any, which
 * decodes through the codec and records a source pixel format. Helpers map rows as seen onto the
 * bottom-up stored rows that get_pixel uses. Hostile cases require every reader to refuse and
 * leave an empty picture, and zero-sided cases run each operation and compare bytes.
 */
#include "picture/bmp_picture.h"

#include "bmp_fixtures.h"
#include "codec_fixtures.h"
#include "picture/codec_image.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace tavrilo::picture {
namespace {

using test::bmp::BmpSpec;
using test::bmp::pattern_colour;
using test::bmp::write_bmp;

// The colour 0xRRGGBB of the pixel at column x, row from the top as seen.
std::uint32_t seen(const BmpPicture& p, int x, int row) {
  // BMP rows are stored bottom up, so seen row r is stored row height − 1 − r; in a height-3
  // picture, seen row 0 is stored row 2.
  return static_cast<std::uint32_t>(p.get_pixel(x, p.height() - 1 - row));
}

// Lists the colours top row first, left to right, which is the order write_bmp takes them in.
std::vector<std::uint32_t> seen_pixels(int width, int height,
                                       const std::function<std::uint32_t(int, int)>& f) {
  std::vector<std::uint32_t> out;
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) out.push_back(f(x, row));
  }
  return out;
}

void expect_seen(const BmpPicture& p, int width, int height,
                 const std::function<std::uint32_t(int, int)>& colour) {
  // The size is asserted first so that the loop below never reads pixels outside the picture.
  ASSERT_EQ(p.width(), width);
  ASSERT_EQ(p.height(), height);
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      ASSERT_EQ(seen(p, x, row), colour(x, row)) << "x " << x << " row " << row;
    }
  }
}

// Every row padding byte of a loaded picture.
std::vector<std::uint8_t> padding_bytes(const BmpPicture& p) {
  std::vector<std::uint8_t> out;
  for (int y = 0; y < p.height(); ++y) {
    // Stored row y ends at pixel_offset + stride × (y + 1), and its last row_padding bytes are
    // padding; for width 5 that is one byte, at offset 15 of each 16-byte row.
    const std::size_t end = p.pixel_offset() + static_cast<std::size_t>(p.row_stride()) * (y + 1);
    for (int k = p.row_padding(); k > 0; --k) out.push_back(p.bmp_bytes()[end - k]);
  }
  return out;
}

TEST(BmpPictureBlank, HasTheFixedHeaderAndPadsRowsToFourBytes) {
  const Bytes blank = BmpPicture::make_blank_bmp(2, 2);
  // 70 bytes is 54 header bytes plus 2 rows of 8 (6 pixel bytes and 2 pad bytes).
  ASSERT_EQ(blank.size(), 70u);
  const Bytes header = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0,
                        0,   0,   2,  0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0xC4, 0x0E,
                        0,   0,   0xC4, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(blank.begin(), blank.begin() + 54), header);
  // By default the blank is white and even the pad bytes are 0xFF; passing false gives 16 zero
  // bytes instead.
  EXPECT_EQ(std::count(blank.begin() + 54, blank.end(), 0xFF), 16);
  const Bytes black = BmpPicture::make_blank_bmp(2, 2, false);
  EXPECT_EQ(std::count(black.begin() + 54, black.end(), 0), 16);

  // The stride is 3w rounded up to a multiple of 4: 3 → 4, 6 → 8, 9 → 12, 12 → 12.
  const int strides[] = {4, 8, 12, 12};
  for (int w = 1; w <= 4; ++w) {
    BmpPicture p;
    ASSERT_TRUE(p.load_bmp(BmpPicture::make_blank_bmp(w, 3)));
    EXPECT_EQ(p.row_stride(), strides[w - 1]);
    EXPECT_EQ(p.row_padding(), strides[w - 1] - 3 * w);
    EXPECT_EQ(p.image_size(), 3 * strides[w - 1]);
  }
  // A negative side or a size beyond the pixel limit gives empty bytes rather than a file.
  EXPECT_TRUE(BmpPicture::make_blank_bmp(-1, 2).empty());
  EXPECT_TRUE(BmpPicture::make_blank_bmp(20000, 20000).empty());  // beyond the pixel limit
}

TEST(BmpPictureLoad, KeepsA24BitFileAsItIs) {
  const Bytes file = test::bmp::bmp24(5, 3, pattern_colour);
  BmpPicture p;
  ASSERT_TRUE(p.load_bmp(file));
  // A 24-bit file is kept byte for byte, so get_bytes returns exactly what was loaded.
  EXPECT_EQ(p.get_bytes(), file);
  expect_seen(p, 5, 3, pattern_colour);
  // get_pixel(0, 0) reads stored row 0, the bottom row, which is seen row 2 of a height-3 picture.
  EXPECT_EQ(p.get_pixel(0, 0), static_cast<int>(pattern_colour(0, 2)));  // bottom left as seen

  // A longer info header is kept with its own data offset.
  BmpSpec v5;
  v5.width = 5;
  v5.height = 3;
  v5.header_size = 124;
  ASSERT_TRUE(p.load_bmp(write_bmp(v5, seen_pixels(5, 3, pattern_colour))));
  // 138 = 14 + 124: the longer header is kept, and pixels are found through the data offset.
  EXPECT_EQ(p.pixel_offset(), 138);
  expect_seen(p, 5, 3, pattern_colour);
}

TEST(BmpPictureLoad, RefusesWhatItDoesNotConvert) {
  BmpPicture p;
  ASSERT_TRUE(p.load_bmp(test::bmp::bmp24_filled(4, 4, 0x112233)));
  // Bit-field files of any bit count, and unknown bit counts: false, picture kept.
  for (int bits : {16, 24, 32}) {
    // Compression 3 makes load_bmp refuse whatever the bit count is, and the 4x4 picture loaded
    // before stays intact.
    BmpSpec spec;
    spec.width = spec.height = 2;
    spec.bits = bits;
    spec.compression = 3;
    spec.masks = {0xF800, 0x07E0, 0x001F};
    EXPECT_FALSE(p.load_bmp(write_bmp(spec, std::vector<std::uint32_t>(4, 0)))) << bits;
    EXPECT_EQ(p.width(), 4);
    EXPECT_EQ(p.get_pixel(1, 1), 0x112233);
  }
  Bytes two_bit = test::bmp::bmp24_filled(2, 2, 0);
  // Byte 28 is the bits-per-pixel field; a value of 2 is not one load_bmp converts, so it refuses
  // and keeps the old picture.
  two_bit[28] = 2;
  EXPECT_FALSE(p.load_bmp(two_bit));
  EXPECT_EQ(p.width(), 4);
  // Bytes that are no BMP empty the picture.
  EXPECT_FALSE(p.load_bmp(Bytes{'B'}));
  EXPECT_EQ(p.width(), 0);
  EXPECT_TRUE(p.get_bytes().empty());
}

TEST(BmpPictureConvert, PaletteFilesBecome24BitPictures) {
  // 256 distinct entries: red k, green 255 − k, and blue 7k modulo 256.
  const std::vector<std::uint32_t> full8 = [] {
    std::vector<std::uint32_t> v;
    for (std::uint32_t k = 0; k < 256; ++k) v.push_back(k << 16 | (255 - k) << 8 | (k * 7 & 255));
    return v;
  }();
  struct Case {
    const char* name;
    int bits;
    int width;
    std::vector<std::uint32_t> palette;
    std::int64_t colours_used;
  };
  // colours_used −1 leaves the count to the writer, while 0 needs a reader to assume the full
  // 2^bits entries, which puts the rows after 256 palette entries.
  const Case cases[] = {
      // 10 pixels: 2 bytes a row and 2 pad bytes; the low six bits of the second are skipped.
      {"1 bit, 10 wide", 1, 10, {0x000000, 0xFFFFFF}, -1},
      // 5 pixels: 3 bytes a row and 1 pad byte; the low half of the third is skipped.
      {"4 bits, 5 wide", 4, 5, {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xFF0000, 0x00FF00}, -1},
      {"4 bits, full palette", 4, 7,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xABCDEF}, 16},
      {"8 bits, short palette", 8, 3, {0x111111, 0x222222, 0x333333}, -1},
      // colours used 0: 256 entries, rows from offset 1078.
      {"8 bits, colours used 0", 8, 6, full8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int height = 4;
    const int count = static_cast<int>(c.palette.size());
    // (3x + row) modulo the palette size keeps every index inside the palette.
    auto index = [&](int x, int row) { return static_cast<std::uint32_t>((x * 3 + row) % count); };
    BmpSpec spec;
    spec.width = c.width;
    spec.height = height;
    spec.bits = c.bits;
    spec.palette = c.palette;
    spec.colours_used = c.colours_used;
    Bytes file = write_bmp(spec, seen_pixels(c.width, height, index));
    // Pad bits hold ones, which a reader must skip.
    const std::size_t stride = test::bmp::row_stride(c.width, c.bits);
    for (int y = 0; y < height; ++y) {
      // Stored row y starts at file.size() − stride × (height − y), and (width × bits − 1) / 8 is
      // its last byte holding pixel bits.
      std::uint8_t& last = file[file.size() - stride * (height - y) + (c.width * c.bits - 1) / 8];
      // This sets the unused low bits of that byte to ones. For 1 bit and width 10 that is (8 − 2)
      // = 6 bits, giving mask 0x3F; for 8 bits the shift is 0, so the mask is 0.
      last |= static_cast<std::uint8_t>((1 << ((8 - c.width * c.bits % 8) % 8)) - 1);
    }
    auto colour = [&](int x, int row) { return c.palette[index(x, row)]; };
    BmpPicture direct;
    ASSERT_TRUE(direct.load_bmp(file));
    expect_seen(direct, c.width, height, colour);
    // The converted 24-bit picture's pad bytes are 0xFF, showing that conversion writes into a
    // white blank.
    for (std::uint8_t pad : padding_bytes(direct)) EXPECT_EQ(pad, 0xFF);  // the white blank's
    BmpPicture any;
    // The same file read through the codec must give the same colours.
    ASSERT_TRUE(any.load_any(file));
    expect_seen(any, c.width, height, colour);
  }
  // Bits are counted from 1 at the most significant bit, so 0x80 has bit 1 set and 0x01 has bit 8
  // set; position 9 lies outside the byte and reads 0.
  EXPECT_EQ(BmpPicture::bit_of(0x80, 1), 1);
  EXPECT_EQ(BmpPicture::bit_of(0x80, 2), 0);
  EXPECT_EQ(BmpPicture::bit_of(0x01, 8), 1);
  EXPECT_EQ(BmpPicture::bit_of(0xFF, 9), 0);
}

// A 24-bit-header file of one 16- or 32-bit pixel row, as the codec's converters read it.
Bytes one_row(int bits, const std::vector<std::uint32_t>& values) {
  // No compression or masks are set, so the 16- and 32-bit values are stored plainly.
  BmpSpec spec;
  spec.width = static_cast<int>(values.size());
  spec.height = 1;
  spec.bits = bits;
  return write_bmp(spec, values);
}

// Channel `c` (0 blue, 1 green, 2 red) of pixel x of a converted single-row file.
int channel(const Bytes& converted, int x, int c) { return converted.at(54 + 3 * x + c); }

TEST(BmpPictureConvert, SixteenBitLayoutsFollowTheSourcePixelFormat) {
  const Bytes file = one_row(16, {0x7FFF, 0x0010, 0x0200, 0xFFFF});
  // In 5-5-5, blue is bits 0–4, green 5–9 and red 10–14, so 0x7FFF has 31 in every channel and
  // reads as white.
  const Bytes rgb555 = BmpPicture::convert_16bit(file, PixelFormat16bppRGB555);
  EXPECT_EQ(channel(rgb555, 0, 0), 255);  // 0x7FFF is white
  EXPECT_EQ(channel(rgb555, 0, 2), 255);
  // Blue of 0x0010 is 16, and 16 × 255 / 31 with the fraction dropped gives 131.
  EXPECT_EQ(channel(rgb555, 1, 0), 131);  // five-bit 16
  EXPECT_EQ(channel(rgb555, 2, 1), 131);  // green 16 (0x0200)
  // The ARGB 1-5-5-5 layout gives the same bytes, so the top bit has no effect on the colour.
  EXPECT_EQ(BmpPicture::convert_16bit(file, PixelFormat16bppARGB1555), rgb555);
  const Bytes rgb565 = BmpPicture::convert_16bit(file, PixelFormat16bppRGB565);
  // In 5-6-5, green is bits 5–10: 0x0200 >> 5 = 16, and 16 × 255 / 63 with the fraction dropped
  // gives 64.
  EXPECT_EQ(channel(rgb565, 2, 1), 64);  // six-bit 16
  EXPECT_EQ(channel(rgb565, 3, 2), 255);
  // Format 0 matches none of the layouts, so the output is white: 4 pixels × 3 bytes gives exactly
  // 12 bytes of 0xFF, with no padding.
  const Bytes other = BmpPicture::convert_16bit(file, 0);
  EXPECT_EQ(std::count(other.begin() + 54, other.end(), 0xFF), 12);

  // Loaded through the codec, 5-5-5 and 5-6-5 files give the same colours.
  BmpSpec masked;
  // Masks F800, 07E0 and 001F describe a 5-6-5 layout, which load_any records as its source
  // format.
  masked.width = 2;
  masked.bits = 16;
  masked.compression = 3;
  masked.masks = {0xF800, 0x07E0, 0x001F};
  BmpPicture p;
  ASSERT_TRUE(p.load_any(write_bmp(masked, {0x0200, 0xFFFF})));
  EXPECT_EQ(p.source_pixel_format(), PixelFormat16bppRGB565);
  // Green 64 with red and blue 0 is 0x004000, which is 64 × 256.
  EXPECT_EQ(p.get_pixel(0, 0), 64 * 256);
  EXPECT_EQ(p.get_pixel(1, 0), 0xFFFFFF);
  // A plain 16-bit file without masks is recorded as 5-5-5; there, 0x7C00 is red 31, which gives
  // 0xFF0000.
  ASSERT_TRUE(p.load_any(one_row(16, {0x0010, 0x7C00})));
  EXPECT_EQ(p.source_pixel_format(), PixelFormat16bppRGB555);
  EXPECT_EQ(p.get_pixel(0, 0), 131);
  EXPECT_EQ(p.get_pixel(1, 0), 0xFF0000);
}

TEST(BmpPictureConvert, ThirtyTwoBitLayoutsFollowTheSourcePixelFormat) {
  // Values 0xAARRGGBB.
  const Bytes file = one_row(32, {0x00102030, 0xFF102030, 0x80000000, 0x33000064, 0xFFFFFFFF,
                                  0xFF0000C8});
  // ARGB lays each pixel over white: c × a / 255 + 255 − a. For blue 100 and alpha 51 this is 20 +
  // 204 = 224, and for blue 0 and alpha 128 it is 0 + 127 = 127.
  const Bytes argb = BmpPicture::convert_32bit(file, PixelFormat32bppARGB);
  EXPECT_EQ(channel(argb, 0, 0), 255);  // alpha 0: white
  EXPECT_EQ(channel(argb, 0, 2), 255);
  EXPECT_EQ(channel(argb, 1, 0), 0x30);  // alpha 255 keeps the colour
  EXPECT_EQ(channel(argb, 2, 0), 127);   // blue 0, alpha 128
  EXPECT_EQ(channel(argb, 3, 0), 224);   // blue 100, alpha 51
  const Bytes pargb = BmpPicture::convert_32bit(file, PixelFormat32bppPARGB);
  EXPECT_EQ(channel(pargb, 4, 0), 254);  // 255 × 255 >> 8
  EXPECT_EQ(channel(pargb, 5, 0), 199);  // 200 × 255 >> 8
  const Bytes rgb = BmpPicture::convert_32bit(file, PixelFormat32bppRGB);
  EXPECT_EQ(channel(rgb, 0, 0), 0x30);  // the fourth byte is dropped
  EXPECT_EQ(channel(rgb, 0, 2), 0x10);
  // Six pixels make 18 bytes plus 2 pad bytes, and all 20 are 0xFF under format 0.
  const Bytes other = BmpPicture::convert_32bit(file, 0);
  EXPECT_EQ(std::count(other.begin() + 54, other.end(), 0xFF), 6 * 3 + 2);

  // load_bmp converts by the format of the last load_any: none on a new object.
  BmpPicture fresh;
  // A new object has no recorded source format, so load_bmp converts as format 0, and pixel 1
  // reads white.
  ASSERT_TRUE(fresh.load_bmp(file));
  EXPECT_EQ(fresh.get_pixel(1, 0), 0xFFFFFF);
  BmpPicture p;
  // load_any records 32bppRGB for a plain 32-bit file, and a later load_bmp on the same object
  // converts with that format.
  ASSERT_TRUE(p.load_any(file));  // a plain 32-bit file: its fourth byte is not alpha
  EXPECT_EQ(p.source_pixel_format(), PixelFormat32bppRGB);
  EXPECT_EQ(p.get_pixel(0, 0), 0x102030);
  ASSERT_TRUE(p.load_bmp(file));
  EXPECT_EQ(p.get_pixel(1, 0), 0x102030);
}

TEST(BmpPictureLoadAny, ReadsEveryBmpLayoutExactly) {
  const int w = 9, h = 5;
  const std::vector<std::uint32_t> palette = {0x000000, 0xFF8000, 0x0080FF, 0xFFFFFF};
  // The index cycles through the four palette entries, shifting by two for each seen row.
  auto index = [](int x, int row) { return static_cast<std::uint32_t>((x + 2 * row) % 4); };
  auto from_palette = [&](int x, int row) { return palette[index(x, row)]; };
  struct Case {
    const char* name;
    BmpSpec spec;
    std::function<std::uint32_t(int, int)> stored;  // the value the writer stores
    std::function<std::uint32_t(int, int)> colour;  // the colour it must read as
  };
  auto spec = [&](int bits) {
    BmpSpec s;
    s.width = w;
    s.height = h;
    s.bits = bits;
    return s;
  };
  // Each spec changes one property from the plain w × h file: bit depth, palette, row order,
  // header length or masks.
  BmpSpec p4 = spec(4), p8 = spec(8), p8_down = spec(8), top_down = spec(24), v4 = spec(24);
  BmpSpec masked32 = spec(32), p1 = spec(1);
  p1.palette = {0x000000, 0xFFFFFF};
  p4.palette = palette;
  p8.palette = palette;
  p8_down.palette = palette;
  p8_down.top_down = true;
  top_down.top_down = true;
  v4.header_size = 108;
  masked32.compression = 3;
  masked32.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
  auto bit = [](int x, int row) { return static_cast<std::uint32_t>((x + row) % 2); };
  // For the 32-bit case, alpha 0x7F is stored, yet the colour must read unchanged, because a plain
  // 32-bit file's fourth byte is not alpha.
  const Case cases[] = {
      {"1 bit", p1, bit, [&](int x, int row) { return bit(x, row) ? 0xFFFFFFu : 0u; }},
      {"4 bits", p4, index, from_palette},
      {"8 bits", p8, index, from_palette},
      {"8 bits top-down", p8_down, index, from_palette},
      {"24 bits", spec(24), pattern_colour, pattern_colour},
      {"24 bits top-down", top_down, pattern_colour, pattern_colour},
      {"24 bits, 108-byte header", v4, pattern_colour, pattern_colour},
      {"32 bits", spec(32), [](int x, int row) { return 0x7F000000 | pattern_colour(x, row); },
       pattern_colour},
      {"32 bits with masks", masked32, pattern_colour, pattern_colour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpPicture p;
    ASSERT_TRUE(p.load_any(write_bmp(c.spec, seen_pixels(w, h, c.stored))));
    expect_seen(p, w, h, c.colour);
    // Pixel data sits at 54 after load_any whatever the source header or palette, so the stored
    // file uses the 54-byte header.
    EXPECT_EQ(p.pixel_offset(), 54);
  }
}

TEST(BmpPictureLoadAny, ReadsOtherFormatsAndRefusesWhatItCannot) {
  BmpPicture p;
  // The first PNG pixel is black at alpha 128; laid over white this gives 0 + 127 = 127 in each
  // channel, which is 0x7F7F7F.
  ASSERT_TRUE(p.load_any(test::codec::write_png(
      2, 1, {0, 0, 0, 128, 10, 20, 30, 255}, true)));
  EXPECT_EQ(p.source_pixel_format(), PixelFormat32bppARGB);
  EXPECT_EQ(p.get_pixel(0, 0), 0x7F7F7F);  // laid over white
  EXPECT_EQ(p.get_pixel(1, 0), 0x0A141E);

  BmpPicture q;
  // 'BM' followed by six bytes is refused, as are 50 bytes that match no known signature, and the
  // object stays empty.
  EXPECT_FALSE(q.load_any(Bytes{'B', 'M', 1, 2, 3, 4, 5, 6}));  // 8 bytes
  EXPECT_FALSE(q.load_any(Bytes(50, 0x33)));                     // no known first bytes
  EXPECT_EQ(q.width(), 0);
  ASSERT_TRUE(q.load_any(test::bmp::bmp24_filled(3, 3, 0x010203)));
  // Nine bytes starting with 'BM' reach the codec, which fails; the source format resets to 0, but
  // the loaded picture stays.
  EXPECT_FALSE(q.load_any(Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0}));  // 9 bytes: the codec fails
  EXPECT_EQ(q.source_pixel_format(), 0);
  EXPECT_EQ(q.get_pixel(2, 2), 0x010203);  // the picture stays
  // Empty bytes give format 0, while a 24-bit BMP gives PixelFormat24bppRGB.
  EXPECT_EQ(BmpPicture::gdiplus_pixel_format({}), 0);
  EXPECT_EQ(BmpPicture::gdiplus_pixel_format(test::bmp::bmp24_filled(1, 1, 0)),
            PixelFormat24bppRGB);
}

TEST(BmpPictureLoadAny, DetectsFormatsByTheirFirstBytes) {
  struct Case {
    Bytes bytes;
    int code;
  };
  // Each case gives a byte prefix and the code that detect_format must return; 0 means nothing
  // matched, as for empty bytes or a prefix shorter than its pattern.
  const Case cases[] = {
      {{'B', 'M'}, 1},
      {{'G', 'I', 'F'}, 2},
      {{'G', 'I'}, 0},  // a test needs all of its pattern
      {{0xFF, 0xD8, 0xFF}, 3},
      {{0x89, 'P', 'N', 'G'}, 4},
      {{0, 0, 1, 0, 1, 0, 16, 16}, 5},
      {{0, 0, 1, 0, 2, 0, 16, 16}, 5},
      {{'I', 'I', 42}, 6},
      {{'M', 'M', 0}, 6},
      {{0, 0, 2, 0, 0}, 7},
      {{0, 0, 16, 0, 0}, 7},
      {{0x0A, 5}, 8},
      {{0, 0, 2, 0, 1, 0, 32, 32}, 9},
      {{0, 0, 1, 0, 3, 0, 16, 16}, 0},
      {{}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BmpPicture::detect_format(c.bytes), c.code) << test::bmp::row_stride(0, 0);
  }
}

TEST(BmpPicturePixels, ReadAndWriteByTheDocumentedPacking) {
  BmpPicture p;
  ASSERT_TRUE(p.load_bmp(test::bmp::bmp24(3, 2, [](int x, int row) {
    return row == 0 ? 0xFFFFFFu : static_cast<std::uint32_t>(0x0A141E + x);
  })));
  // Grey is 0.11 × blue + 0.59 × green + 0.30 × red + 0.5, truncated, so white reads 255.
  EXPECT_EQ(p.get_pixel_grey(0, 1), 255);                  // white
  EXPECT_EQ(p.get_pixel_grey(0, 0), 18);  // 0.11×30 + 0.59×20 + 0.30×10 + 0.5 = 18.6
  // Only the low 24 bits are stored, so 0x01FFFFFF writes plain white.
  p.set_pixel(1, 0, 0x01FFFFFF);                           // bits 24..31 are ignored
  EXPECT_EQ(p.get_pixel(1, 0), 0xFFFFFF);
  p.set_pixel(2, 0, 0x123456);
  // Pixel 2 of stored row 0 starts at 54 + 3 × 2; its bytes are blue, green, red, so 0x56 comes
  // first and 0x12 is at +2.
  EXPECT_EQ(p.bmp_bytes()[54 + 6], 0x56);  // blue first
  EXPECT_EQ(p.bmp_bytes()[54 + 8], 0x12);
  const Bytes before = p.get_bytes();
  // Each coordinate lies one step outside the 3x2 picture: reads give 0 and writes change no byte.
  for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, 2}, {0, -1}}) {
    EXPECT_EQ(p.get_pixel(x, y), 0);
    EXPECT_EQ(p.get_pixel_grey(x, y), 0);
    p.set_pixel(x, y, 0);
  }
  EXPECT_EQ(p.get_bytes(), before);
  BmpPicture empty;
  EXPECT_EQ(empty.get_pixel(0, 0), 0);
}

TEST(BmpPictureCrop, KeepsAnInclusiveRectangleOfStoredRows) {
  const Bytes file = test::bmp::bmp24(20, 10, pattern_colour);
  BmpPicture p;
  ASSERT_TRUE(p.load_bmp(file));
  p.build_dark_matrix();
  // The coordinates are inclusive stored ones: x 0–9 and stored rows 0–4 give a 10x5 picture,
  // which is the bottom half as seen.
  ASSERT_TRUE(p.crop(0, 0, 9, 4));
  EXPECT_TRUE(p.dark_matrix().empty());
  // The bottom-left part as seen: seen rows 5..9 of the original.
  expect_seen(p, 10, 5, [](int x, int row) { return pattern_colour(x, row + 5); });

  ASSERT_TRUE(p.load_bmp(file));
  // The rectangle is clipped to the picture, so an oversized one keeps all of it, and the file
  // size is unchanged.
  ASSERT_TRUE(p.crop(-5, -5, 100, 100));
  EXPECT_EQ(p.get_bytes().size(), file.size());
  expect_seen(p, 20, 10, pattern_colour);

  // Refused crops leave the 20x10 picture as it was.
  EXPECT_FALSE(p.crop(5, 0, 5, 9));    // x1 = x2
  EXPECT_FALSE(p.crop(0, 3, 9, 2));    // y1 > y2
  EXPECT_FALSE(p.crop(25, 0, 30, 9));  // beyond the right edge after clipping
  EXPECT_EQ(p.width(), 20);
  BmpPicture empty;
  EXPECT_FALSE(empty.crop(0, 0, 5, 5));
}

TEST(BmpPictureMargins, WhitenEdgesAndKeepTheSize) {
  const Bytes file = test::bmp::bmp24_filled(5, 4, 0x102030);
  BmpPicture p;
  ASSERT_TRUE(p.load_bmp(file));
  // Zero margins change nothing.
  p.whiten_margins(0, 0, 0, 0);
  expect_seen(p, 5, 4, [](int, int) { return 0x102030u; });
  // The first argument whitens columns on the left; in the next call, the third whitens two
  // columns on the right, and the second and fourth each whiten one row at an edge.
  p.whiten_margins(1, 0, 0, 0);
  expect_seen(p, 5, 4, [](int x, int) { return x == 0 ? 0xFFFFFFu : 0x102030u; });
  ASSERT_TRUE(p.load_bmp(file));
  p.whiten_margins(0, 1, 2, 1);  // bottom and top rows as seen, two right columns
  expect_seen(p, 5, 4, [](int x, int row) {
    return (row == 0 || row == 3 || x >= 3) ? 0xFFFFFFu : 0x102030u;
  });
  // Margins that add up to more than a side (3 + 3 > 5 columns) whiten the whole picture without
  // failing.
  p.whiten_margins(3, 3, 3, 3);
  expect_seen(p, 5, 4, [](int, int) { return 0xFFFFFFu; });
}

TEST(BmpPictureMatrix, MarksPixelsWhoseBlueIsBelow255) {
  BmpPicture p;
  ASSERT_TRUE(p.load_bmp(test::bmp::bmp24(3, 2, [](int x, int row) {
    return row == 0 && x == 1 ? 0x0000FEu : (x == 2 ? 0x0000FFu : 0xFFFFFFu);
  })));
  // Before build_dark_matrix, matrix_get reads 0.
  EXPECT_EQ(p.matrix_get(1, 1), 0);  // not built yet
  p.build_dark_matrix();
  ASSERT_EQ(p.dark_matrix().size(), 2u);
  // matrix_get counts from 1: (2, 2) is pixel x 1, stored row 1, whose blue 0xFE is below 255 and
  // so marks it as dark.
  EXPECT_EQ(p.matrix_get(2, 2), 1);  // column 2, stored row 2 = top row as seen
  EXPECT_EQ(p.matrix_get(3, 2), 0);  // blue 255 is not dark whatever red and green are
  EXPECT_EQ(p.matrix_get(1, 1), 0);
  EXPECT_EQ(p.matrix_get(0, 1), 0);
  // Index 0, column 4 of a width-3 picture, and stored row 3 of a height-2 picture all lie outside
  // and read 0.
  EXPECT_EQ(p.matrix_get(4, 1), 0);
  EXPECT_EQ(p.matrix_get(1, 3), 0);
}

TEST(BmpPictureMeanFilter, MatchesTheWindowAverageReadPixelByPixel) {
  std::mt19937 random(7);
  const int w = 13, h = 9;
  const Bytes file = test::bmp::bmp24(w, h, [&](int, int) { return random() & 0xFFFFFF; });
  // n = 15 on a 13x9 picture leaves no pixel far enough from an edge, so the whole picture must
  // stay unchanged.
  for (int n : {1, 3, 4, 5, 9, 15}) {
    SCOPED_TRACE(n);
    BmpPicture original;
    ASSERT_TRUE(original.load_bmp(file));
    BmpPicture p = original;
    p.build_dark_matrix();
    p.mean_filter(n);
    EXPECT_TRUE(p.dark_matrix().empty());
    // An even n is widened to the next odd size, so 4 uses a 5 × 5 window.
    const int size = n % 2 == 0 ? n + 1 : n;
    const int r = (size - 1) / 2;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int expected = original.get_pixel(x, y);
        // Only pixels at least r from every edge are averaged; the rest keep their original
        // colour.
        if (x >= r && x <= w - 1 - r && y >= r && y <= h - 1 - r) {
          int sums[3] = {0, 0, 0};
          for (int dy = -r; dy <= r; ++dy) {
            for (int dx = -r; dx <= r; ++dx) {
              const int c = original.get_pixel(x + dx, y + dy);
              for (int k = 0; k < 3; ++k) sums[k] += (c >> (8 * k)) & 255;
            }
          }
          expected = 0;
          // Each channel's window sum is divided by size², with truncation, e.g. a 3 × 3 sum of
          // 1000 gives 111.
          for (int k = 0; k < 3; ++k) expected |= (sums[k] / (size * size)) << (8 * k);
        }
        ASSERT_EQ(p.get_pixel(x, y), expected) << x << "," << y;
      }
    }
  }
  BmpPicture p;
  ASSERT_TRUE(p.load_bmp(file));
  // n = 0 leaves every byte as loaded.
  p.mean_filter(0);
  EXPECT_EQ(p.get_bytes(), file);
}

TEST(BmpPictureSave, FormatTextsAndEmptyPictures) {
  BmpPicture p;
  Bytes out{1, 2, 3};
  // An empty picture saved as "bmp" succeeds and clears the output, while "png" fails.
  EXPECT_TRUE(p.save_bytes(out, "bmp"));  // an empty picture gives empty bytes
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(p.save_bytes(out, "png"));

  ASSERT_TRUE(p.load_bmp(test::bmp::bmp24(6, 4, pattern_colour)));
  Bytes upper, lower;
  // The format text is case-insensitive, so "PNG" and "png" give the same bytes.
  EXPECT_TRUE(p.save_bytes(upper, "PNG"));
  EXPECT_TRUE(p.save_bytes(lower, "png"));
  EXPECT_EQ(upper, lower);
  Bytes kept{9};
  // An unknown format text returns false and leaves the output untouched.
  EXPECT_FALSE(p.save_bytes(kept, "jpeg"));
  EXPECT_EQ(kept, Bytes{9});
  for (const char* format : {"jpg", "gif", "tif", "tiff", "png", "bmp"}) {
    Bytes bytes;
    ASSERT_TRUE(p.save_bytes(bytes, format)) << format;
    BmpPicture back;
    ASSERT_TRUE(back.load_any(bytes)) << format;
    EXPECT_EQ(back.width(), 6);
    // JPEG is lossy, so for "jpg" only the width is checked; every other format must round-trip
    // exactly.
    if (std::string(format) != "jpg") expect_seen(back, 6, 4, pattern_colour);
  }
  Bytes jpeg;
  ASSERT_TRUE(p.save_bytes(jpeg, "jpg"));
  CodecImage reference;
  ASSERT_TRUE(reference.load_bytes(p.get_bytes()));
  // The "jpg" bytes equal CodecImage's JPEG encoding of the same 24-bit picture at the default
  // quality.
  EXPECT_EQ(jpeg, reference.encode(kFormatJpeg, kJpegEncoding.default_quality, true));
}

TEST(BmpPictureSave, WritesFilesAndRefusesToWriteNothing) {
  test::TempFolder folder;
  const std::string path = (folder.path() / "a.png").string();
  BmpPicture empty;
  // An empty picture is not written, and no file appears.
  EXPECT_FALSE(empty.save_file(path, "bmp"));
  EXPECT_FALSE(std::filesystem::exists(path));
  BmpPicture p;
  ASSERT_TRUE(p.load_bmp(test::bmp::bmp24(6, 4, pattern_colour)));
  // "webp" is not a format save_file accepts.
  EXPECT_FALSE(p.save_file(path, "webp"));
  ASSERT_TRUE(p.save_file(path, "png"));
  BmpPicture back;
  ASSERT_TRUE(back.load_file(path));
  expect_seen(back, 6, 4, pattern_colour);
  // A missing file fails to load, and the picture from before stays.
  EXPECT_FALSE(back.load_file((folder.path() / "missing.png").string()));
  EXPECT_EQ(back.width(), 6);
}

TEST(BmpPictureCopy, IsDeep) {
  BmpPicture p;
  ASSERT_TRUE(p.load_bmp(test::bmp::bmp24_filled(4, 4, 0)));
  p.build_dark_matrix();
  // The clone's pixels and dark matrix must change without affecting p.
  BmpPicture copy = p.clone();
  copy.set_pixel(0, 0, 0xFFFFFF);
  copy.build_dark_matrix();
  EXPECT_EQ(p.get_pixel(0, 0), 0);
  // p's black pixel keeps blue 0, below 255, so it stays marked even after the copy was whitened
  // and rebuilt.
  EXPECT_EQ(p.matrix_get(1, 1), 1);
  EXPECT_EQ(copy.matrix_get(1, 1), 0);
}

// Broken and hostile files: each is refused, leaves an empty picture and reads no byte
// outside what it holds (the sanitizer build checks the last).
TEST(BmpPictureHostile, RefusesBrokenHeadersAndLengths) {
  // This overwrites a 32-bit little-endian field at a byte offset of the header: 10 is the data
  // offset, 14 the info header size, 18 width, 22 height, 28 bits, 30 compression and 46 colours
  // used.
  auto with = [](Bytes b, std::size_t at, std::uint32_t value) {
    test::bmp::put32(b, at, value);
    return b;
  };
  const Bytes good24 = test::bmp::bmp24(5, 4, pattern_colour);
  BmpSpec s8;
  s8.width = 6;
  s8.height = 3;
  s8.bits = 8;
  s8.palette = {0x111111, 0x222222};
  // Eighteen pixels of palette index 1 in a 6 × 3 picture with two palette entries.
  const Bytes good8 = write_bmp(s8, std::vector<std::uint32_t>(18, 1));
  BmpSpec s16;
  s16.width = 3;
  s16.height = 3;
  s16.bits = 16;
  const Bytes good16 = write_bmp(s16, std::vector<std::uint32_t>(9, 0x1234));
  BmpSpec s32 = s16;
  s32.bits = 32;
  const Bytes good32 = write_bmp(s32, std::vector<std::uint32_t>(9, 0x11223344));
  BmpSpec masked = s16;
  masked.compression = 3;
  masked.masks = {0xF800, 0x07E0, 0x001F};
  const Bytes good_masked = write_bmp(masked, std::vector<std::uint32_t>(9, 0x1234));

  // Which readers must refuse a case: the codec (load_any, CodecImage) reads every
  // header field; load_bmp reads only the fields it needs (offsets 10, 18, 22, 28, 46).
  enum Refused { kBoth, kCodecOnly, kBmpOnly };
  // refused defaults to kBoth, so only the cases one reader accepts name their reader.
  struct Case {
    const char* name;
    Bytes bytes;
    Refused refused = kBoth;
  };
  // 65536 × 65536 is 2^32, so a 32-bit product of the sides would wrap to 0.
  const Case cases[] = {
      {"signature only", {'B', 'M'}},
      {"header cut short", Bytes(good24.begin(), good24.begin() + 40)},
      {"last pixel missing", Bytes(good24.begin(), good24.end() - 4)},
      // A side of 0 loads as a picture of no pixels (below); the codec refuses it.
      {"width 0", with(good24, 18, 0), kCodecOnly},
      {"width negative", with(good24, 18, 0xFFFFFFFF)},
      {"height 0", with(good24, 22, 0), kCodecOnly},
      {"width 0, height beyond the pixel limit", with(with(good24, 18, 0), 22, 0x7FFFFFFF)},
      {"height 0, width beyond the pixel limit", with(with(good24, 22, 0), 18, 0x7FFFFFFF)},
      {"height most negative", with(good24, 22, 0x80000000)},
      {"width times height beyond 32 bits", with(with(good24, 18, 65536), 22, 65536)},
      {"beyond the pixel limit", with(with(good24, 18, 20000), 22, 20000)},
      {"data offset beyond the file", with(good24, 10, 0xFFFFFF00)},
      {"data offset inside the header", with(good24, 10, 20)},
      {"header size 0", with(good24, 14, 0), kCodecOnly},
      {"header size huge", with(good24, 14, 0x7FFFFFFF), kCodecOnly},
      // The codec takes the palette entries that lie before the pixel rows.
      {"colours used beyond the file", with(good8, 46, 0x7FFFFFFF), kBmpOnly},
      {"colours used negative, rows missing",
       with(Bytes(good8.begin(), good8.begin() + 70), 46, 0xFFFFFFFF)},
      {"8-bit rows cut", Bytes(good8.begin(), good8.end() - 5)},
      {"16-bit rows cut", Bytes(good16.begin(), good16.end() - 5)},
      {"32-bit rows cut", Bytes(good32.begin(), good32.end() - 5)},
      {"masks missing", Bytes(good_masked.begin(), good_masked.begin() + 58)},
      {"run-length compression", with(good8, 30, 1)},
      {"bits per pixel 64", with(good24, 28, 64)},
  };
  // Each case is checked independently on new objects, so one failure cannot affect the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // kBmpOnly cases are loadable by the codec, so only load_bmp's refusal is checked for them.
    if (c.refused != kBmpOnly) {
      BmpPicture any;
      EXPECT_FALSE(any.load_any(c.bytes));
      EXPECT_EQ(any.width(), 0);
      CodecImage image;
      EXPECT_FALSE(image.load_bytes(c.bytes));
    }
    BmpPicture direct;
    const bool loaded = direct.load_bmp(c.bytes);
    // kCodecOnly cases load as zero-sided pictures through load_bmp, so its result is not checked.
    if (c.refused != kCodecOnly) {
      EXPECT_FALSE(loaded);
      EXPECT_EQ(direct.width(), 0);
      EXPECT_EQ(direct.get_pixel(0, 0), 0);
    }
  }
}

// A picture with a side of 0 (what deleting every row or column of a black-and-white
// picture leaves) is a 54-byte file that loads. Every operation takes it without reading
// or writing outside its bytes (the sanitizer build checks that): those that keep the size
// keep the picture, the turns exchange its sides, those that need a pixel refuse.
TEST(BmpPictureZeroSides, LoadAndStaySafeUnderEveryOperation) {
  using Operation = std::function<void(BmpPicture&)>;
  // Each operation here must leave the bytes exactly as the 54-byte file was.
  const std::pair<const char*, Operation> keeping[] = {
      {"set_pixel", [](BmpPicture& p) { p.set_pixel(0, 0, 0); }},
      {"whiten_margins", [](BmpPicture& p) { p.whiten_margins(1, 1, 1, 1); }},
      {"mean_filter", [](BmpPicture& p) { p.mean_filter(3); }},
      {"median_filter", [](BmpPicture& p) { p.median_filter(3); }},
      {"max_filter", [](BmpPicture& p) { p.max_filter(3); }},
      {"min_filter", [](BmpPicture& p) { p.min_filter(3); }},
      {"contrast and invert", [](BmpPicture& p) { p.contrast(40); p.invert(); }},
      {"adaptive_threshold", [](BmpPicture& p) { p.adaptive_threshold(); }},
      {"whiten by colour and grey", [](BmpPicture& p) { p.whiten_by_colour(5, 4); p.whiten_by_grey(5, 4); }},
      {"keep main colours and greys", [](BmpPicture& p) { p.keep_main_colours(2); p.keep_main_greys(2); }},
      {"effects", [](BmpPicture& p) {
         p.sharpen(); p.emboss(); p.solarize(); p.diffuse(1u); p.engrave(); p.gaussian_blur();
         p.outline_sketch(); p.edge_detect(); p.channel_tint(2); p.greyscale(); p.threshold(9);
         p.brightness(9); p.non_white_to_black();
       }},
      {"remove_isolated_pixels", [](BmpPicture& p) { p.remove_isolated_pixels(); }},
      {"whiten sparse rows and columns", [](BmpPicture& p) { p.whiten_sparse_rows(0); p.whiten_sparse_columns(0); }},
      {"halve_binary", [](BmpPicture& p) { p.halve_binary(); }},
      {"erode, dilate, thin", [](BmpPicture& p) { p.open(); p.close(); p.thin(); }},
      {"remove_by_pattern", [](BmpPicture& p) { p.remove_by_pattern(); }},
      {"blobs", [](BmpPicture& p) { p.remove_small_blobs(3); p.remove_blobs_by_size(1, 4); }},
      {"scale_percent", [](BmpPicture& p) { p.scale_percent(200, 50); }},
      {"flips in place", [](BmpPicture& p) { p.flip_vertical_in_place(); p.flip_horizontal_in_place(); }},
      {"rotate_180, flips", [](BmpPicture& p) { p.rotate_180(); p.flip_vertical(); p.flip_horizontal(); }},
      {"matrix and integral", [](BmpPicture& p) { p.build_integral(); p.matrix_set(1, 1, 1); }},
  };
  // A zero width, a zero height, and both zero.
  for (const auto& [w, h] : {std::pair{5, 0}, std::pair{0, 7}, std::pair{0, 0}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const Bytes file = BmpPicture::make_blank_bmp(w, h);
    // A zero side means no rows or no pixel bytes, so the file is just the 54-byte header.
    ASSERT_EQ(file.size(), 54u);
    BmpPicture picture;
    ASSERT_TRUE(picture.load_bmp(file));
    EXPECT_EQ(picture.width(), w);
    EXPECT_EQ(picture.height(), h);
    EXPECT_EQ(picture.image_size(), 0);

    for (const auto& [name, operation] : keeping) {
      // Each operation runs on its own copy, so one operation's effect cannot reach the next.
      BmpPicture p = picture;
      operation(p);
      EXPECT_EQ(p.get_bytes(), file) << name;
    }
    BmpPicture turned = picture;
    // The 90-degree turn exchanges the sides: 5 x 0 becomes 0 x 5, and mirror_diagonal turns it
    // back.
    turned.rotate_90_a();
    EXPECT_EQ(turned.get_bytes(), BmpPicture::make_blank_bmp(h, w));
    turned.mirror_diagonal();
    EXPECT_EQ(turned.get_bytes(), file);

    // Reads find no pixel; what needs one refuses.
    BmpPicture p = picture;
    EXPECT_EQ(p.get_pixel(0, 0), 0);
    EXPECT_EQ(p.get_pixel_grey(0, 0), 0);
    EXPECT_EQ(p.average_grey(), 0.0f);
    p.build_dark_matrix();
    // The matrix gets one row per stored row, even though none of those rows holds a pixel.
    EXPECT_EQ(p.dark_matrix().size(), static_cast<std::size_t>(h));
    EXPECT_EQ(p.matrix_get(1, 1), 0);
    p.build_integral();
    EXPECT_EQ(p.count_dark_in_rect(0, 0, 9, 9), 0);
    int rw = -1, rh = -1;
    p.rotated_size(rw, rh);
    EXPECT_EQ(rw, 0);
    EXPECT_EQ(rh, 0);
    EXPECT_FALSE(p.crop(0, 0, 3, 3));
    EXPECT_FALSE(p.trim_black());
    // trim_white returns −1 when there is no pixel to trim.
    EXPECT_EQ(p.trim_white(), -1);
    Bytes out;
    EXPECT_TRUE(p.save_bytes(out, "bmp"));
    EXPECT_EQ(out, file);
    EXPECT_FALSE(p.save_bytes(out, "png"));
    std::vector<BmpPicture> pieces;
    std::vector<int> positions;
    p.segment_components(pieces, positions, 1);
    p.segment_columns(pieces, positions);
    EXPECT_TRUE(pieces.empty());
    p.split_equal(pieces, positions, 2);
    // split_equal makes two pieces when there is width to split, each of height 0, and none when
    // the width is 0.
    EXPECT_EQ(pieces.size(), w == 0 ? 0u : 2u);
    for (const BmpPicture& piece : pieces) EXPECT_EQ(piece.height(), 0);
    BmpPicture target;
    // Drawing points on a zero-sided source returns 0 and leaves the source unchanged.
    EXPECT_EQ(p.points_to_picture({{2, 2}}, target), 0);
    EXPECT_EQ(p.get_bytes(), file);

    // Deleting: the lines of no dark pixel go (none stay with n 0 or more).
    BmpPicture rows = picture;
    // Every row is removed, since none holds a dark pixel, which leaves a w × 0 file.
    rows.delete_sparse_rows();
    EXPECT_EQ(rows.get_bytes(), BmpPicture::make_blank_bmp(w, 0));
    BmpPicture columns = picture;
    // With the default n, the call returns 0 and leaves 0 columns; with −1, no column is removed
    // and the call returns w.
    EXPECT_EQ(columns.delete_sparse_columns(), 0);
    EXPECT_EQ(columns.get_bytes(), BmpPicture::make_blank_bmp(0, h));
    EXPECT_EQ(columns.dark_matrix().size(), static_cast<std::size_t>(h));
    EXPECT_EQ(BmpPicture(picture).delete_sparse_columns(-1), w);

    // New pictures of their own size.
    BmpPicture resized = picture;
    // Resizing does not depend on the zero-sided source and gives a black 3x2 blank.
    resized.resize(3, 2);
    EXPECT_EQ(resized.get_bytes(), BmpPicture::make_blank_bmp(3, 2, false));
    BmpPicture canvas = picture;
    // A zero-sided picture centred on a 4 × 3 canvas leaves it white.
    canvas.center_on_canvas(4, 3);
    EXPECT_EQ(canvas.width(), 4);
    EXPECT_EQ(canvas.height(), 3);
    EXPECT_EQ(canvas.get_pixel(1, 1), 0xFFFFFF);
  }
  // An object that never held a picture stays empty.
  BmpPicture none;
  // On an object that never loaded, these calls return 0 and leave the bytes empty.
  none.delete_sparse_rows();
  EXPECT_EQ(none.delete_sparse_columns(), 0);
  none.rotate_90_a();
  EXPECT_TRUE(none.get_bytes().empty());
}

}  // namespace
}  // namespace tavrilo::picture
