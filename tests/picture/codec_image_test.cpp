/*
 * Checks CodecImage and the free decode_picture and encode_picture functions against files from
 * the libpng, giflib and libjpeg fixture writers and the BMP fixtures. Loading sets the width, the
 * height and a GDI+ pixel-format number, and a failed load leaves all three at zero. encode then
 * turns the held DecodedPicture into BMP, GIF, TIFF, PNG or JPEG bytes chosen by format number.
 * Pixels are compared through seen, which reads a flattened row with alpha laid over white, so
 * palette, grey, alpha and multi-frame inputs all end up as plain colours.
 */
#include "picture/codec_image.h"

#include "bmp_fixtures.h"
#include "codec_fixtures.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace tavrilo::picture {
namespace {

using test::bmp::BmpSpec;
using test::bmp::pattern_colour;
using test::bmp::write_bmp;

// The published GDI+ values the BMP loaders are written against.
static_assert(PixelFormat1bppIndexed == 0x00030101);
static_assert(PixelFormat4bppIndexed == 0x00030402);
static_assert(PixelFormat8bppIndexed == 0x00030803);
static_assert(PixelFormat16bppRGB555 == 0x00021005);
static_assert(PixelFormat16bppRGB565 == 0x00021006);
static_assert(PixelFormat16bppARGB1555 == 0x00061007);
static_assert(PixelFormat24bppRGB == 0x00021808);
static_assert(PixelFormat32bppRGB == 0x00022009);
static_assert(PixelFormat32bppARGB == 0x0026200A);
static_assert(PixelFormat32bppPARGB == 0x000E200B);
static_assert(PixelFormat48bppRGB == 0x0010300C);
static_assert(PixelFormat32bppCMYK == 0x0000200F);

// The colour 0xRRGGBB of a decoded pixel (x, row from the top), alpha laid over white.
std::uint32_t seen(const DecodedPicture& picture, int x, int row) {
  // flat_row fills 3 bytes a pixel in blue, green, red order, so red sits at 3x + 2. Bytes 1E 14
  // 0A give 0x0A141E.
  std::vector<std::uint8_t> bgr(3 * static_cast<std::size_t>(picture.width));
  picture.flat_row(row, bgr.data());
  return bgr[3 * x + 2] << 16 | bgr[3 * x + 1] << 8 | bgr[3 * x];
}

// RGB bytes of the test pattern, for the library writers.
std::vector<std::uint8_t> pattern_rgb(int width, int height) {
  // Pixels come out red, green, blue, top row first, the order the fixture writers take.
  std::vector<std::uint8_t> out;
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = pattern_colour(x, row);
      out.insert(out.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                             static_cast<std::uint8_t>(c)});
    }
  }
  return out;
}

void expect_pattern(const CodecImage& image, int width, int height) {
  // A failed ASSERT here returns only from this helper, and the calling test carries on after it.
  ASSERT_EQ(image.width(), width);
  ASSERT_EQ(image.height(), height);
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      // Streaming x and row names the first mismatching pixel.
      ASSERT_EQ(seen(*image.picture(), x, row), pattern_colour(x, row)) << x << "," << row;
    }
  }
}

TEST(CodecImage, RefusesWhatIsNoPicture) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Bytes jpeg = test::codec::write_jpeg(8, 8, 3, pattern_rgb(8, 8));
  const Bytes png = test::codec::write_png(8, 8, pattern_rgb(8, 8), false);
  const Bytes gif = test::codec::write_gif(8, 8, {0xFF0000, 0x00FF00},
                                           {{0, 0, 8, 8, std::vector<std::uint8_t>(64, 1)}});
  const Bytes bmp = test::bmp::bmp24(8, 8, pattern_colour);
  // Each input is too short, of an unknown kind, or a valid file cut before its data ends. The
  // TIFF case is a bare 10-byte header.
  const Case cases[] = {
      {"four bytes", {'B', 'M', 0, 0}},
      {"five bytes of text", {'h', 'e', 'l', 'l', 'o'}},
      {"unknown first bytes", Bytes(100, 0x11)},
      {"jpeg cut in half", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)},
      {"png cut in half", Bytes(png.begin(), png.begin() + png.size() / 2)},
      {"gif cut before its pixels end", Bytes(gif.begin(), gif.end() - 6)},
      {"bmp one byte short of its pixels", Bytes(bmp.begin(), bmp.end() - 3)},
      {"tiff header only", {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    CodecImage image;
    // A refused load must leave the size at 0, the format number at 0 and nothing to encode.
    EXPECT_FALSE(image.load_bytes(c.bytes)) << c.name;
    EXPECT_EQ(image.width(), 0) << c.name;
    EXPECT_EQ(image.pixel_format(), 0) << c.name;
    EXPECT_TRUE(image.encode(kFormatJpeg).empty()) << c.name;
  }
}

TEST(CodecImage, ReadsEachFormatAndReportsItsLayout) {
  const int w = 7, h = 5;
  const auto rgb = pattern_rgb(w, h);
  std::vector<std::uint8_t> indices;
  // Indices cycle 0, 1, 2 across the 35 pixels, row by row from the top.
  for (int i = 0; i < w * h; ++i) indices.push_back(static_cast<std::uint8_t>(i % 3));
  const std::vector<std::uint32_t> palette = {0x102030, 0xA0B0C0, 0xFFEE00};

  struct Case {
    const char* name;
    Bytes bytes;
    int pixel_format;
    bool pattern;  // pixels are the test pattern (else the palette indices above)
  };
  // TIFF bytes come from CodecImage's own encoder, loaded from a BMP, since no TIFF fixture writer
  // is used.
  CodecImage tiff_source;
  ASSERT_TRUE(tiff_source.load_bytes(test::bmp::bmp24(w, h, pattern_colour)));
  // The GIF palette gets a fourth entry of 0 because the writer needs a power-of-two count; only
  // indices 0 to 2 are used.
  const Case cases[] = {
      {"24-bit bmp", test::bmp::bmp24(w, h, pattern_colour), PixelFormat24bppRGB, true},
      {"png", test::codec::write_png(w, h, rgb, false), PixelFormat24bppRGB, true},
      // Three colours make a 2-bit file, which is read as a 4-bit picture.
      {"palette png", test::codec::write_palette_png(w, h, indices, palette),
       PixelFormat4bppIndexed, false},
      {"tiff", tiff_source.encode(kFormatTiff), PixelFormat24bppRGB, true},
      {"gif", test::codec::write_gif(w, h, {0x102030, 0xA0B0C0, 0xFFEE00, 0}, {{0, 0, w, h, indices}}),
       PixelFormat8bppIndexed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodecImage image;
    ASSERT_TRUE(image.load_bytes(c.bytes));
    EXPECT_EQ(image.pixel_format(), c.pixel_format);
    if (c.pattern) {
      expect_pattern(image, w, h);
    } else {
      for (int i = 0; i < w * h; ++i) {
        // Index i lies at column i % w and row i / w from the top, and it must show its palette
        // colour exactly.
        ASSERT_EQ(seen(*image.picture(), i % w, i / w), palette[indices[i]]) << i;
      }
    }
  }
}

TEST(CodecImage, ReadsJpegInColourAndGrey) {
  const int w = 16, h = 16;
  std::vector<std::uint8_t> orange, grey;
  for (int i = 0; i < w * h; ++i) {
    orange.insert(orange.end(), {230, 120, 30});
    grey.push_back(90);
  }
  CodecImage colour;
  ASSERT_TRUE(colour.load_bytes(test::codec::write_jpeg(w, h, 3, orange)));
  EXPECT_EQ(colour.pixel_format(), PixelFormat24bppRGB);
  const std::uint32_t c = seen(*colour.picture(), 5, 5);
  // Each channel may move by up to 4 through JPEG coding.
  EXPECT_NEAR(static_cast<int>(c >> 16), 230, 4);
  EXPECT_NEAR(static_cast<int>((c >> 8) & 255), 120, 4);
  EXPECT_NEAR(static_cast<int>(c & 255), 30, 4);

  CodecImage mono;
  ASSERT_TRUE(mono.load_bytes(test::codec::write_jpeg(w, h, 1, grey)));
  // A one-component JPEG is reported as 8-bit indexed, and grey 90 shows as 90 in each channel,
  // 0x5A5A5A.
  EXPECT_EQ(mono.pixel_format(), PixelFormat8bppIndexed);
  EXPECT_EQ(seen(*mono.picture(), 3, 3), 90u * 0x010101u);
}

// libjpeg's own pixels for a JPEG, fetched the plainest way: one row a call. Blue, green,
// red, 255 a pixel for colour, one byte for grey.
std::vector<std::uint8_t> libjpeg_rows(const Bytes& jpeg) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // JCS_EXT_BGRA gives blue, green, red and a 255 filler a pixel, so output_components becomes 4
  // and the rows have the decoder's layout. Grey stays at one byte.
  cinfo.out_color_space = cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  // output_width and output_components are known only after jpeg_start_decompress, so the size is
  // taken here.
  const std::size_t row_bytes = static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components;
  std::vector<std::uint8_t> out(row_bytes * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.data() + row_bytes * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

// However the decoder fetches its rows, the pixels are libjpeg's: the upload rules decode
// their own quality-100 intermediate, and every byte of that decode reaches the output.
TEST(CodecImage, JpegPixelsAreLibjpegsOwn) {
  const auto photo = [](int width, int height) {
    DecodedPicture picture;
    // Four bytes a pixel with the last set to 255. The uint8 casts wrap larger values mod 256,
    // giving a varied pattern.
    picture.allocate(width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = picture.row(y) + 4 * x;
        p[0] = static_cast<std::uint8_t>(x * 7 + y * 3);
        p[1] = static_cast<std::uint8_t>((x * y) ^ (x + 2 * y));
        p[2] = static_cast<std::uint8_t>(255 - x * 5 + y);
        p[3] = 255;
      }
    }
    return picture;
  };
  const struct Case {
    const char* name;
    Bytes jpeg;
  } cases[] = {
      {"ours at 100, rows in twos, an odd height", encode_picture(photo(61, 45), kFormatJpeg, 100)},
      {"ours at the default quality, taller than a batch of rows", encode_picture(photo(40, 203), kFormatJpeg, std::nullopt)},
      {"one pixel", encode_picture(photo(1, 1), kFormatJpeg, 90)},
      {"a library colour file of odd sides", test::codec::write_jpeg(37, 23, 3, pattern_rgb(37, 23))},
      {"grey", test::codec::write_jpeg(33, 19, 1, std::vector<std::uint8_t>(33 * 19, 77))},
  };
  for (const Case& test : cases) {
    ASSERT_FALSE(test.jpeg.empty()) << test.name;
    const auto decoded = decode_picture(test.jpeg);
    ASSERT_TRUE(decoded) << test.name;
    const std::vector<std::uint8_t> expected = libjpeg_rows(test.jpeg);
    // The decoded buffer must be exactly height rows of row_bytes, with no extra padding beyond
    // the reference's width × components rows.
    ASSERT_EQ(decoded->row_bytes() * static_cast<std::size_t>(decoded->height), expected.size()) << test.name;
    // Every byte is compared, so any conversion or rounding by the decoder shows here.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), decoded->pixels.get())) << test.name;
  }
}

TEST(CodecImage, LaysAlphaOverWhite) {
  // Pixels red, green, blue, alpha: alpha 0, 255, 128 and 51.
  const std::vector<std::uint8_t> rgba = {10, 20, 30, 0,  10, 20, 30, 255,
                                          0,  0,  0,  128, 100, 100, 100, 51};
  CodecImage image;
  ASSERT_TRUE(image.load_bytes(test::codec::write_png(4, 1, rgba, true)));
  // An RGBA PNG is reported as 32-bit ARGB.
  EXPECT_EQ(image.pixel_format(), PixelFormat32bppARGB);
  const DecodedPicture& picture = *image.picture();
  // Each channel becomes c × a / 255 + 255 − a + 0.5, truncated. Alpha 0 gives white and alpha 255
  // gives the colour unchanged.
  EXPECT_EQ(seen(picture, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(seen(picture, 1, 0), 0x0A141Eu);
  EXPECT_EQ(seen(picture, 2, 0), 0x7F7F7Fu);  // 0 × 128 / 255 + 127 + 0.5
  EXPECT_EQ(seen(picture, 3, 0), 0xE0E0E0u);  // 100 × 51 / 255 + 204 + 0.5

  // BMP and JPEG have no alpha: the laid-over colours go into them. PNG keeps alpha.
  const Bytes bmp = image.encode(kFormatBmp);
  ASSERT_GE(bmp.size(), 54u);
  // Byte 28 of a BMP is its bits per pixel, so the encoded file is 24-bit with no alpha channel.
  EXPECT_EQ(bmp[28], 24);
  // Pixel 2 starts at byte 54 + 6, and its blue byte holds the laid-over 0x7F.
  EXPECT_EQ(bmp[54 + 3 * 2], 0x7F);
  CodecImage again;
  ASSERT_TRUE(again.load_bytes(image.encode(kFormatPng)));
  EXPECT_TRUE(again.picture()->has_alpha);
  // The PNG round trip keeps 4 bytes a pixel, and pixel 3's alpha byte is still 51.
  EXPECT_EQ(again.picture()->row(0)[4 * 3 + 3], 51);
}

TEST(CodecImage, AnimatedGifShowsTheFirstFrameWithTheLongestDelay) {
  const std::vector<std::uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000};
  std::vector<test::codec::GifFrame> frames;
  // Frame 0 is red for 10 hundredths; frames 1 (green) and 2 (blue) both last 50.
  for (int k = 0; k < 3; ++k) {
    frames.push_back({0, 0, 4, 4, std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(k)),
                      k == 0 ? 10 : 50});
  }
  CodecImage image;
  ASSERT_TRUE(image.load_bytes(test::codec::write_gif(4, 4, palette, frames)));
  // Green rather than blue shows that a tie in delay goes to the earlier frame.
  EXPECT_EQ(seen(*image.picture(), 2, 2), 0x00FF00u);
}

TEST(CodecImage, GifFramesAreComposedAsAViewerShowsThem) {
  const std::vector<std::uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000};
  // Frame 1 covers the left half red and is cleared after it is shown; frame 2 draws a
  // 2 × 2 blue square at (2, 1) with one transparent pixel and stays longest. Frame 3,
  // shown shorter, must not count.
  std::vector<test::codec::GifFrame> frames = {
      {0, 0, 2, 4, std::vector<std::uint8_t>(8, 0), 10, -1, DISPOSE_DO_NOT},
      {2, 1, 2, 2, {2, 2, 3, 2}, 40, 3, DISPOSE_BACKGROUND},
      {0, 0, 4, 4, std::vector<std::uint8_t>(16, 1), 5},
  };
  CodecImage image;
  ASSERT_TRUE(image.load_bytes(test::codec::write_gif(4, 4, palette, frames)));
  // Frames are drawn in order up to the longest one. The second frame's indices {2, 2, 3, 2} fill
  // its 2 × 2 box row by row, putting blue at (2, 1) and the transparent index 3 at (2, 2).
  const DecodedPicture& p = *image.picture();
  EXPECT_EQ(seen(p, 0, 0), 0xFF0000u);  // frame 1 stays: it is not disposed of
  EXPECT_EQ(seen(p, 2, 1), 0x0000FFu);
  EXPECT_EQ(seen(p, 2, 2), 0xFFFFFFu);  // transparent, nothing under it: white
  EXPECT_EQ(seen(p, 3, 3), 0xFFFFFFu);  // no frame covers it

  frames[0].disposal = DISPOSE_BACKGROUND;  // now frame 1 is cleared before frame 2
  ASSERT_TRUE(image.load_bytes(test::codec::write_gif(4, 4, palette, frames)));
  // With the first frame cleared to background, (0, 0) shows white like an uncovered pixel.
  EXPECT_EQ(seen(*image.picture(), 0, 0), 0xFFFFFFu);
}

TEST(CodecImage, EncodesEachFormatNumber) {
  CodecImage image;
  ASSERT_TRUE(image.load_bytes(test::bmp::bmp24(9, 6, pattern_colour)));
  struct Case {
    int format;
    std::vector<std::uint8_t> magic;
    bool lossless;
  };
  // Format number 7 is expected to write the same BMP as kFormatBmp. JPEG is only checked to load
  // back, since its pixels may shift.
  const Case cases[] = {
      {kFormatBmp, {'B', 'M'}, true},        {7, {'B', 'M'}, true},
      {kFormatGif, {'G', 'I', 'F', '8'}, true},  // 54 colours fit a palette exactly
      {kFormatTiff, {'I', 'I', 42, 0}, true}, {kFormatPng, {0x89, 'P', 'N', 'G'}, true},
      {kFormatJpeg, {0xFF, 0xD8}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // Each output must start with its format's magic bytes and load back.
    const Bytes bytes = image.encode(c.format);
    ASSERT_GE(bytes.size(), c.magic.size());
    EXPECT_TRUE(std::equal(c.magic.begin(), c.magic.end(), bytes.begin()));
    CodecImage back;
    ASSERT_TRUE(back.load_bytes(bytes));
    if (c.lossless) expect_pattern(back, 9, 6);
  }
  const Bytes bmp = image.encode(kFormatBmp);
  // Bytes 2 to 4 hold the low three bytes of the size field, enough for this small file, and
  // together they must equal the vector's length.
  EXPECT_EQ(bmp.size(), bmp[2] | bmp[3] << 8 | bmp[4] << 16);  // a complete file
  EXPECT_EQ(image.encode(7), bmp);
}

TEST(CodecImage, PalettePicturesEncodeAsPaletteBmp) {
  // All 36 pixels use index 1 except the first, so both palette colours appear.
  std::vector<std::uint8_t> indices(12 * 3, 1);
  indices[0] = 0;
  CodecImage image;
  ASSERT_TRUE(image.load_bytes(
      test::codec::write_palette_png(12, 3, indices, {0x000000, 0xFFFFFF})));
  EXPECT_EQ(image.pixel_format(), PixelFormat1bppIndexed);
  const Bytes bmp = image.encode(kFormatBmp);
  // The BMP keeps 1 bit a pixel (byte 28) rather than expanding to 24.
  EXPECT_EQ(bmp[28], 1);
  EXPECT_EQ(bmp[46], 2);  // colours used
}

TEST(CodecImage, JpegQualityRules) {
  CodecImage image;
  ASSERT_TRUE(image.load_bytes(test::bmp::bmp24(32, 32, pattern_colour)));
  // Quality is clamped to 0..100: 150 writes the same bytes as 100, and -5 the same as 0.
  EXPECT_EQ(image.encode(kFormatJpeg, 150, true), image.encode(kFormatJpeg, 100, true));
  EXPECT_EQ(image.encode(kFormatJpeg, -5, true), image.encode(kFormatJpeg, 0, true));
  // With the flag false the given quality is ignored and 100 is used.
  EXPECT_EQ(image.encode(kFormatJpeg, 30, false), image.encode(kFormatJpeg, 100, true));
  // An empty quality means kJpegEncoding.default_quality.
  EXPECT_EQ(encode_picture(*image.picture(), kFormatJpeg, std::nullopt),
            image.encode(kFormatJpeg, kJpegEncoding.default_quality, true));
  // Higher quality must give a larger file, showing that the value reaches the encoder.
  EXPECT_GT(image.encode(kFormatJpeg, 100, true).size(), image.encode(kFormatJpeg, 10, true).size());
  // Other formats take no quality.
  EXPECT_EQ(image.encode(kFormatPng, 10, true), image.encode(kFormatPng));
}

TEST(CodecImage, ClearAndReloadKeepOnlyTheLastPicture) {
  CodecImage image;
  EXPECT_EQ(image.width(), 0);
  EXPECT_EQ(image.height(), 0);
  EXPECT_TRUE(image.encode(kFormatBmp).empty());
  ASSERT_TRUE(image.load_bytes(test::bmp::bmp24_filled(3, 2, 0x123456)));
  ASSERT_TRUE(image.load_bytes(test::bmp::bmp24_filled(5, 4, 0x654321)));
  int w = 0, h = 0;
  // measure reports the second load's 5 × 4, so the first picture is gone.
  image.measure(w, h);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 4);
  EXPECT_FALSE(image.load_bytes(Bytes{1, 2, 3}));  // a failed load clears too
  EXPECT_EQ(image.width(), 0);
  ASSERT_TRUE(image.load_bytes(test::bmp::bmp24_filled(3, 2, 0x123456)));
  // clear empties the picture, so even a JPEG encode returns no bytes.
  image.clear();
  EXPECT_TRUE(image.encode(kFormatJpeg, 90, true).empty());
}

TEST(CodecImage, SavesAndLoadsFiles) {
  test::TempFolder folder;
  const std::string path = (folder.path() / "picture.jpg").string();
  CodecImage image;
  // save_file fails when no picture is held, and also for an empty path.
  EXPECT_FALSE(image.save_file(path, kFormatJpeg, 90, true));  // nothing loaded
  ASSERT_TRUE(image.load_bytes(test::bmp::bmp24(20, 10, pattern_colour)));
  EXPECT_FALSE(image.save_file("", kFormatJpeg, 90, true));
  // The saved JPEG loads back at 20 × 10, while a missing file and an empty path both fail to
  // load.
  ASSERT_TRUE(image.save_file(path, kFormatJpeg, 90, true));
  CodecImage back;
  ASSERT_TRUE(back.load_file(path));
  EXPECT_EQ(back.width(), 20);
  EXPECT_EQ(back.height(), 10);
  EXPECT_FALSE(back.load_file((folder.path() / "missing.jpg").string()));
  EXPECT_FALSE(back.load_file(""));
}

TEST(CodecImage, StartUpMayRunTwice) {
  // Calling both start-up functions in a row must leave decoding working.
  gdiplus_startup_once();
  gdiplus_startup();
  CodecImage image;
  EXPECT_TRUE(image.load_bytes(test::bmp::bmp24_filled(2, 2, 0)));
}

}  // namespace
}  // namespace tavrilo::picture
