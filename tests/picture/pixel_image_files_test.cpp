// PixelImage palette loading, picture files, pasting, saving and range-tested access.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "picture/picture_codec.h"
#include "picture/pixel_image.h"
#include "picture/pixel_rows.h"
#include "picture/raw_bmp_writer.h"
#include "support/temp_folder.h"

namespace tavrilo::picture {
namespace {

using testing::bmp24;
using testing::build_bmp;
using testing::pixel_picture;
using testing::pixel_rows;
using testing::PixelRows;
using testing::RawBmp;
using Bytes8 = std::vector<std::uint8_t>;

// Opens the file in binary output mode, which truncates it, and writes every byte. The stream
// closes when the function returns, so the file is complete before a caller loads it.
void write(const std::filesystem::path& path, const Bytes8& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector, because the
// iterator on a failed stream already equals the end iterator.
Bytes8 read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A palette BMP: `entries` palette entries (0 colours used when it is 2^bits).
RawBmp palette_bmp(int width, int height, std::int16_t bits, const Bytes8& palette, const Bytes8& rows) {
  // The palette goes into `between`, the bytes placed between the header and the rows. The other
  // RawBmp fields keep their defaults.
  RawBmp b;
  b.width = width;
  b.height = height;
  b.bits = bits;
  b.between = palette;
  b.rows = rows;
  return b;
}

TEST(PixelImageFiles, PaletteBmpsOfEachDepth) {
  // 8 bits, 3 x 2, every pixel index 5 = (blue 1, green 2, red 3).
  Bytes8 palette8(1024, 0);
  // Each palette entry is four bytes: blue, green, red, reserved. Entry 5 therefore starts at byte
  // 5 * 4 = 20 and gives the colour 0x030201.
  palette8[20] = 1, palette8[21] = 2, palette8[22] = 3;
  PixelImage p;
  // A 3-pixel row of 8-bit indexes is padded to 4 bytes, so the two rows need 8 bytes, all set to
  // index 5.
  ASSERT_TRUE(p.read_bmp_any_depth(build_bmp(palette_bmp(3, 2, 8, palette8, Bytes8(8, 5)))));
  EXPECT_EQ(pixel_rows(p), (PixelRows{{0x030201, 0x030201, 0x030201}, {0x030201, 0x030201, 0x030201}}));
  // Byte 28 of the header is the bit-count field.
  EXPECT_EQ(p.header()[28], 24);  // the header describes the picture's 24-bit form

  // 1 bit: first row byte 0xA0 -> indexes 1 0 1 0 0 0 0 0; the reserved byte is kept.
  const Bytes8 palette1 = {9, 9, 9, 0, 0x56, 0x34, 0x12, 0x7F};
  // The single row's 8 one-bit indexes are read from the most significant bit of 0xA0 down. The
  // row is padded to 4 bytes.
  ASSERT_TRUE(p.read_bmp_any_depth(build_bmp(palette_bmp(8, 1, 1, palette1, {0xA0, 0, 0, 0}))));
  // Entry 1 holds the bytes 0x56, 0x34, 0x12, 0x7F, so its reserved byte lands in bits 24 to 31.
  // Entry 0 holds 9, 9, 9, 0.
  const int one = 0x7F123456, zero = 0x090909;
  EXPECT_EQ(pixel_rows(p), (PixelRows{{one, zero, one, zero, zero, zero, zero, zero}}));

  // 4 bits: 0x3C -> indexes 3 then 12.
  Bytes8 palette4(64, 0);
  // Entry 3 has blue 3 at byte 12 and entry 12 has blue 12 at byte 48. Each colour therefore
  // equals its index, and the output shows that the high nibble is read first.
  palette4[12] = 3, palette4[48] = 12;
  ASSERT_TRUE(p.read_bmp_any_depth(build_bmp(palette_bmp(2, 1, 4, palette4, {0x3C, 0, 0, 0}))));
  EXPECT_EQ(pixel_rows(p), (PixelRows{{3, 12}}));

  // A palette of two used colours, and rows at the file's pixel-data offset after a gap.
  RawBmp used = palette_bmp(2, 1, 8, {1, 0, 0, 0, 2, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}, {1, 0, 0, 0});
  // With colours_used 2 only the first 8 palette bytes are entries, and the four 0xEE bytes form a
  // gap. Pixel index 1 maps to colour 2 and index 0 maps to colour 1, which gives {2, 1}.
  used.colours_used = 2;
  ASSERT_TRUE(p.read_bmp_any_depth(build_bmp(used)));
  EXPECT_EQ(pixel_rows(p), (PixelRows{{2, 1}}));

  // 24 bits go the 24-bit way, from the pixel-data offset.
  RawBmp gap;
  gap.width = 1, gap.height = 1;
  // If the reader ignored the pixel-data offset, the first pixel would come out as 0xEEEEEE.
  gap.between = {0xEE, 0xEE, 0xEE, 0xEE};
  gap.rows = {1, 2, 3, 0};
  ASSERT_TRUE(p.read_bmp_any_depth(build_bmp(gap)));
  EXPECT_EQ(pixel_rows(p), (PixelRows{{0x030201}}));
}

// Each case changes one header field of an otherwise readable palette BMP and expects the reader
// to refuse it.
TEST(PixelImageFiles, PaletteReaderRefusesWhatItCannotRead) {
  const Bytes8 rows = {0, 0, 0, 0};
  struct Case {
    const char* name;
    std::int16_t bits;
    std::int32_t compression, colours_used, header_size, offset_field, width, height;
  } cases[] = {
      {"16 bits", 16, 0, 0, 40, 0, 1, 1},
      {"32 bits", 32, 0, 0, 40, 0, 1, 1},
      {"odd bit count", 7, 0, 0, 40, 0, 1, 1},
      {"run-length compressed", 8, 1, 0, 40, 0, 1, 1},
      {"24 bits with bit fields", 24, 3, 0, 40, 0, 1, 1},
      {"more colours than the depth has", 4, 0, 17, 40, 0, 1, 1},
      {"wild colours used", 8, 0, 0x7FFFFFFF, 40, 0, 1, 1},
      {"offset inside the palette", 8, 0, 0, 40, 100, 1, 1},
      {"core header", 8, 0, 0, 12, 0, 1, 1},
      {"negative height", 8, 0, 0, 40, 0, 1, -1},
      {"too many pixels", 8, 0, 0, 40, 0, 10'001, 10'000},
  };
  for (const auto& test : cases) {
    // Gives 4 << bits palette bytes, a full table for depths up to 8 (1024 bytes at 8 bits), and
    // no palette for deeper pictures.
    RawBmp b = palette_bmp(test.width, test.height, test.bits, Bytes8(test.bits <= 8 ? 4u << test.bits : 0, 0), rows);
    b.compression = test.compression;
    b.colours_used = test.colours_used;
    b.header_size = test.header_size;
    b.data_offset_field = test.offset_field;
    // The picture starts as the single pixel 5, so each refusal can be checked to leave it
    // unchanged.
    PixelImage p = pixel_picture({{5}});
    EXPECT_FALSE(p.read_bmp_any_depth(build_bmp(b))) << test.name;
    EXPECT_EQ(pixel_rows(p), PixelRows{{5}}) << test.name;
  }
  PixelImage p;
  // Two bytes are far shorter than any BMP header.
  EXPECT_FALSE(p.read_bmp_any_depth(Bytes8{'B', 'A'}));
  EXPECT_FALSE(p.load_bmp_file_any_depth("/nonexistent/any.bmp"));
}

TEST(PixelImageFiles, PictureFilesByTheirEnding) {
  tavrilo::test::TempFolder folder;
  // An upper-case .BMP takes the BMP way: an 8-bit file loads through its palette.
  Bytes8 palette8(1024, 0);
  // Sets the red byte of entry 7 (offset 4 * 7 + 2), so index 7 reads as 0x400000.
  palette8[4 * 7 + 2] = 0x40;
  write(folder.path() / "a.BMP", build_bmp(palette_bmp(1, 1, 8, palette8, {7, 0, 0, 0})));
  PixelImage p;
  ASSERT_TRUE(p.load_picture_file(folder.path() / "a.BMP"));
  EXPECT_EQ(pixel_rows(p), PixelRows{{0x400000}});

  // Any other ending is decoded and converted in memory: a PNG named .bmpx.
  DecodedPicture png;
  // A 2 x 1 picture whose row bytes are blue, green, red, alpha for each pixel.
  png.allocate(2, 1);
  const std::uint8_t bgra[] = {0x10, 0x20, 0x30, 255, 0x40, 0x50, 0x60, 255};
  std::copy(std::begin(bgra), std::end(bgra), png.row(0));
  write(folder.path() / "b.bmpx", encode_picture(png, kFormatPng, std::nullopt));
  // Switches p to the frequency domain first, so the load below is seen to reset the domain flag
  // to 0.
  p.forward_transform(false);
  ASSERT_TRUE(p.load_picture_file(folder.path() / "b.bmpx"));
  EXPECT_EQ(p.is_frequency_domain(), 0);
  EXPECT_EQ(pixel_rows(p), (PixelRows{{0x302010, 0x605040}}));
  // Only a.BMP and b.bmpx are in the folder, so the conversion wrote no file of its own.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);  // no temporary file
  EXPECT_FALSE(p.load_picture_file(folder.path() / "missing.png"));

  // Pasting the converted picture.
  PixelImage canvas = testing::filled_picture(2, 3, 0);
  // Offsets (1, 1) put the 2 x 1 picture in the second row, starting at the second column.
  ASSERT_TRUE(canvas.paste_picture_file(folder.path() / "b.bmpx", 1, 1));
  EXPECT_EQ(pixel_rows(canvas), (PixelRows{{0, 0, 0}, {0, 0x302010, 0x605040}}));
}

TEST(PixelImageFiles, PasteChecksItsOffsetsAndLeavesTheSource) {
  tavrilo::test::TempFolder folder;
  const auto path = folder.path() / "block.bmp";
  // The colour is 1 + x + 2 * y, so the block holds 1, 2, 3 and 4.
  const Bytes8 block = bmp24(2, 2, [](int x, int y) { return static_cast<std::uint32_t>(1 + x + 2 * y); });
  write(path, block);
  // The file is made read-only: pasting needs only to read it, and the comparison at the end
  // checks that it was not touched.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  struct Case {
    int a, b;
    bool ok;
  } cases[] = {{2, 2, true}, {0, 0, true}, {3, 2, false}, {2, 3, false}, {-1, 0, false}, {0, -1, false}};
  for (const auto& test : cases) {
    PixelImage p = testing::filled_picture(4, 4, 9);
    EXPECT_EQ(p.paste_bmp_file(path, test.a, test.b), test.ok) << test.a << "," << test.b;
    if (test.ok) {
      // The block's first pixel (1) lands at (a + 1, b + 1), and its diagonal neighbour (4) lands
      // one row and one column further.
      EXPECT_EQ(p.pixel(test.a + 1, test.b + 1), 1);
      EXPECT_EQ(p.pixel(test.a + 2, test.b + 2), 4);
    } else {
      EXPECT_EQ(pixel_rows(p), pixel_rows(testing::filled_picture(4, 4, 9)));
    }
  }
  EXPECT_EQ(read(path), block);
  PixelImage p = testing::filled_picture(4, 4, 9);
  EXPECT_FALSE(p.paste_bmp_file(folder.path() / "missing.bmp", 0, 0));
  PixelImage fresh;
  // A picture with no canvas yet has nowhere to paste.
  EXPECT_FALSE(fresh.paste_bmp_bytes(block, 0, 0));  // no size yet
  auto eight = block;
  // Byte 28 is the bit count. Claiming 8 bits is refused by the 24-bit paste.
  eight[28] = 8;
  EXPECT_FALSE(p.paste_bmp_bytes(eight, 0, 0));
  auto negative = block;
  // Width and height fields at bytes 18 and 22 are set to -2 as little-endian 32-bit values.
  testing::put_le(negative, 18, static_cast<std::uint32_t>(-2), 4);
  testing::put_le(negative, 22, static_cast<std::uint32_t>(-2), 4);
  EXPECT_FALSE(p.paste_bmp_bytes(negative, 0, 0));
}

TEST(PixelImageFiles, SaveReplacesTheFileAndReportsFailure) {
  tavrilo::test::TempFolder folder;
  const auto path = folder.path() / "out.bmp";
  // The 500 old bytes are longer than the new file, so equality shows the file was truncated.
  write(path, Bytes8(500, 0xAB));
  const PixelImage p = pixel_picture({{0x010203, 0x040506}});
  ASSERT_TRUE(p.save_bmp_file(path));
  EXPECT_EQ(read(path), p.to_bmp_bytes());  // no old bytes after the new end
  PixelImage fresh;
  // A picture with no canvas has no bytes to export, so it saves an empty file.
  ASSERT_TRUE(fresh.save_bmp_file(path));
  EXPECT_TRUE(read(path).empty());
  EXPECT_FALSE(p.save_bmp_file(folder.path()));  // a folder cannot be written as a file
  EXPECT_FALSE(p.save_bmp_file(folder.path() / "missing" / "out.bmp"));
}

TEST(PixelImageFiles, CheckedPixelAndChannelAccess) {
  PixelImage p = pixel_picture({{0x123456}});
  // Reads outside the picture return 0 rather than failing.
  EXPECT_EQ(p.pixel_checked(0, 1), 0);
  EXPECT_EQ(p.pixel_checked(1, 2), 0);
  EXPECT_EQ(p.pixel_checked(1, 1), 0x123456);
  // Channel 0 is bits 16 to 23 and channel 3 is bits 24 to 31, which is the reverse of the plane
  // channels, where 0 is blue.
  const int expected[] = {0x12, 0x34, 0x56, 0};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(p.channel(1, 1, k), expected[k]) << k;
  EXPECT_EQ(p.channel(1, 1, -1), 0);
  EXPECT_EQ(p.channel(2, 1, 0), 0);
  // Only the low byte 0xFF of 0x1FF is stored, in bits 8 to 15.
  EXPECT_TRUE(p.set_channel(1, 1, 0x1FF, 1));
  EXPECT_EQ(p.pixel(1, 1), 0x12FF56);
  p.set_pixel(1, 1, static_cast<int>(0xFF123456u));
  EXPECT_TRUE(p.set_channel(1, 1, 0, 2));
  EXPECT_EQ(p.pixel(1, 1), 0x123400);  // bits 24..31 are lost
  // Channel 3 can be read but not written.
  EXPECT_FALSE(p.set_channel(1, 1, 0, 3));
  EXPECT_FALSE(p.set_channel(0, 1, 0, 0));
  // Writes outside the picture are ignored, as the unchanged rows below show.
  p.set_pixel_checked(1, 0, 7);
  p.set_pixel_checked(2, 1, 7);
  EXPECT_EQ(pixel_rows(p), PixelRows{{0x123400}});

  PixelImage other = pixel_picture({{1, 2}, {3, 4}, {5, 6}});
  // Copies the size, the pixels and the header, so the exported bytes match too.
  EXPECT_TRUE(p.assign_pixels(other));
  EXPECT_EQ(pixel_rows(p), pixel_rows(other));
  EXPECT_EQ(p.to_bmp_bytes(), other.to_bmp_bytes());
  PixelImage empty;
  // An empty source is refused, and p afterwards has width 0.
  EXPECT_FALSE(p.assign_pixels(empty));
  EXPECT_EQ(p.width(), 0);
}

// Each target pixel sums a quarter of each channel of a 2 x 2 source block. For white, 255 / 4 =
// 63 and 63 * 4 = 252, which is 0xFC.
TEST(PixelImageFiles, ScaledLoadAveragesQuarterColours) {
  PixelImage p = testing::filled_picture(2, 2, 0);
  const auto white = bmp24(4, 4, [](int, int) { return 0xFFFFFFu; });
  ASSERT_TRUE(p.load_bmp_bytes_scaled(white));
  EXPECT_EQ(pixel_rows(p), (PixelRows{{0xFCFCFC, 0xFCFCFC}, {0xFCFCFC, 0xFCFCFC}}));
  // Target (2, 1) averages source rows 0 and 1 from the bottom and columns 0 and 1.
  const auto marked = bmp24(4, 4, [](int x, int y) { return y == 3 && x == 1 ? 0x400000u : 0u; });
  ASSERT_TRUE(p.load_bmp_bytes_scaled(marked));
  // Only one of the four source pixels is 0x400000, and 0x40 / 4 gives 0x10 in red.
  EXPECT_EQ(p.pixel(2, 1), 0x100000);
  EXPECT_EQ(p.pixel(1, 1), 0);
  // Short bytes read as 0; a depth other than 24 and an empty picture are refused.
  ASSERT_TRUE(p.load_bmp_bytes_scaled(Bytes8(white.begin(), white.begin() + 60)));
  EXPECT_EQ(p.pixel(1, 1), 0);
  auto eight = white;
  eight[28] = 8;
  EXPECT_FALSE(p.load_bmp_bytes_scaled(eight));
  PixelImage fresh;
  // The target size comes from the existing canvas, and a fresh picture has none.
  EXPECT_FALSE(fresh.load_bmp_bytes_scaled(white));
}

}  // namespace
}  // namespace tavrilo::picture
