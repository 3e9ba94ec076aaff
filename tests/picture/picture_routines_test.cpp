#include "picture/picture_routines.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "picture/bmp_bytes.h"
#include "picture/bmp_picture.h"
#include "picture/decoded_steps.h"
#include "picture/market_picture_rules.h"
#include "picture/codec_fixtures.h"
#include "picture/codec_image.h"
#include "picture/picture_samples.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "support/temp_folder.h"

namespace tavrilo::picture {
namespace {

using testing::picture_file;
using testing::Size;
using testing::size_of;
using testing::solid;

// The colour 0xRRGGBB of pixel (x, y), y from the top, of a 24-bit BMP.
std::uint32_t bmp_colour(const Bytes& bmp, int x, int y) {
  const std::int32_t v = BmpBytes::pixel_colour(bmp, x, y);  // R + 256 G + 65536 B
  return static_cast<std::uint32_t>(((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF));
}

TEST(PictureRoutines, FetchReadsAddressesThroughTheRequestAndPathsFromFiles) {
  test::TempFolder folder;
  const std::string http_folder = platform::path_join(platform::gbk_name(folder.path()), "http");
  std::filesystem::create_directories(platform::fs_path(http_folder));
  const std::string local = platform::path_join(http_folder, "图.jpg");
  ASSERT_TRUE(platform::write_file_atomically(platform::fs_path(local), "local bytes"));
  const std::string capitals = platform::path_join(platform::gbk_name(folder.path()), "HTTP.jpg");
  ASSERT_TRUE(platform::write_file_atomically(platform::fs_path(capitals), "capital bytes"));

  std::vector<std::string> asked;
  const PictureFetch fetch = [&](const std::string& address) {
    asked.push_back(address);
    return Bytes{'n', 'e', 't'};
  };
  EXPECT_EQ(picture_fetch_bytes("https://img.example/a.jpg", fetch), (Bytes{'n', 'e', 't'}));
  // "http" anywhere sends the text to the request, a local folder named http included.
  EXPECT_EQ(picture_fetch_bytes(local, fetch), (Bytes{'n', 'e', 't'}));
  const Bytes file = picture_fetch_bytes(capitals, fetch);
  EXPECT_EQ(std::string(file.begin(), file.end()), "capital bytes");
  EXPECT_TRUE(picture_fetch_bytes("/no/such/picture.jpg", fetch).empty());
  EXPECT_TRUE(picture_fetch_bytes("http://x/a.jpg", nullptr).empty());
  EXPECT_TRUE(picture_fetch_bytes("http://x/a.jpg", [](const std::string&) -> Bytes {
                throw std::runtime_error("transport");
              }).empty());
  EXPECT_EQ(asked.size(), 2u);
}

TEST(PictureRoutines, ShrinkQualityBySize) {
  // A noisy picture padded with trailing bytes to each size edge.
  const Bytes picture = picture_file(100, 100, [](int x, int y) { return static_cast<std::uint32_t>(x * 977 + y * 131071); });
  const auto padded = [&](std::size_t size) {
    Bytes bytes = picture;
    bytes.resize(size, 0);
    return bytes;
  };
  const auto at_quality = [&](int quality) {
    CodecImage image;
    EXPECT_TRUE(image.load_bytes(picture));
    return image.encode(kFormatJpeg, quality, true);
  };
  EXPECT_EQ(picture_shrink_for_display(padded(102'399)), padded(102'399));
  EXPECT_EQ(picture_shrink_for_display(padded(102'400)), at_quality(40));
  EXPECT_EQ(picture_shrink_for_display(padded(1'535'999)), at_quality(40));
  EXPECT_EQ(picture_shrink_for_display(padded(1'536'000)), at_quality(30));
  EXPECT_EQ(picture_shrink_for_display(padded(2'048'000)), at_quality(20));
  EXPECT_EQ(picture_shrink_for_display(Bytes(1000, 3)), Bytes(1000, 3));  // passes unread
  EXPECT_TRUE(picture_shrink_for_display(Bytes(102'400, 3)).empty());
}

TEST(PictureRoutines, ReencodeFormats) {
  const Bytes png = solid(10, 6, 0x112233, kFormatPng);
  struct Case {
    const char* name;
    int format;
    bool use_format;
    std::uint8_t first;  // first byte of the result; 0: empty
  } cases[] = {
      {"JPEG", kFormatJpeg, true, 0xFF},
      {"flag unset gives BMP", kFormatJpeg, false, 'B'},
      {"GIF", kFormatGif, true, 'G'},
      {"TIFF", kFormatTiff, true, 'I'},
      {"PNG", kFormatPng, true, 0x89},
      {"format 0", 0, true, 0},
      {"format 6", 6, true, 0},
  };
  for (const auto& test : cases) {
    const Bytes out = picture_reencode(png, test.format, test.use_format);
    if (test.first == 0) {
      EXPECT_TRUE(out.empty()) << test.name;
    } else {
      ASSERT_FALSE(out.empty()) << test.name;
      EXPECT_EQ(out[0], test.first) << test.name;
      EXPECT_EQ(size_of(out), (Size{10, 6})) << test.name;
    }
  }
  EXPECT_TRUE(picture_reencode({}, kFormatJpeg, true).empty());
  EXPECT_TRUE(picture_reencode(Bytes(50, 1), kFormatJpeg, true).empty());

  // An animation is re-encoded from its longest-shown frame, the first of equal ones.
  const auto gif = [](int d1, int d2, int d3) {
    const std::vector<std::uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    std::vector<test::codec::GifFrame> frames(3);
    for (int i = 0; i < 3; ++i) {
      frames[static_cast<std::size_t>(i)].width = 2;
      frames[static_cast<std::size_t>(i)].height = 2;
      frames[static_cast<std::size_t>(i)].indices.assign(4, static_cast<std::uint8_t>(i));
    }
    frames[0].delay = d1, frames[1].delay = d2, frames[2].delay = d3;
    return test::codec::write_gif(2, 2, palette, frames);
  };
  EXPECT_EQ(bmp_colour(picture_reencode(gif(10, 50, 50), kFormatBmp, true), 0, 0), 0x00FF00u);
  EXPECT_EQ(bmp_colour(picture_reencode(gif(0, 0, 0), kFormatBmp, true), 0, 0), 0xFF0000u);
}

TEST(PictureRoutines, CropMarginsKeepsTheInnerRectangle) {
  // Each pixel's colour names its column and its row counted from the bottom.
  const Bytes source = picture_file(100, 100, [](int x, int y) {
    return static_cast<std::uint32_t>(x << 8 | (99 - y));
  });
  const Bytes kept = picture_crop_margins(source, 10, 20, 30, 40, kFormatBmp);
  ASSERT_EQ(size_of(kept), (Size{60, 40}));
  EXPECT_EQ(bmp_colour(kept, 0, 39), static_cast<std::uint32_t>(10 << 8 | 20));   // bottom left
  EXPECT_EQ(bmp_colour(kept, 59, 0), static_cast<std::uint32_t>(69 << 8 | 59));   // top right
  ASSERT_GE(kept.size(), 30u);
  EXPECT_EQ(kept[28], 24);  // a 24-bit BMP
  // Margins that leave nothing keep the picture whole; the default format is JPEG.
  const Bytes whole = picture_crop_margins(source, 50, 0, 50, 0);
  EXPECT_EQ(whole[0], 0xFF);
  EXPECT_EQ(size_of(whole), (Size{100, 100}));
  EXPECT_TRUE(picture_crop_margins(Bytes(100, 2), 1, 1, 1, 1).empty());

  // A picture with alpha comes back as its 24-bit BMP form.
  std::vector<std::uint8_t> rgba(4 * 4 * 4, 0);
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = 200, rgba[i + 3] = 0;  // transparent
  const Bytes transparent = test::codec::write_png(4, 4, rgba, true);
  const Bytes flat = picture_crop_margins(transparent, 1, 1, 1, 1, kFormatBmp);
  ASSERT_EQ(size_of(flat), (Size{2, 2}));
  EXPECT_EQ(flat[28], 24);
  EXPECT_EQ(bmp_colour(flat, 0, 0), 0xFFFFFFu);  // laid over white
}

TEST(PictureRoutines, JoinsAndResize) {
  const Bytes red = solid(20, 10, 0xFF0000, kFormatPng);
  const Bytes blue = solid(20, 10, 0x0000FF, kFormatPng);
  const auto joined = decode_picture(picture_join_vertical_jpeg(red, blue));
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->width, 20);
  EXPECT_EQ(joined->height, 20);
  EXPECT_TRUE(testing::near(testing::colour_at(*joined, 10, 2), 0xFF0000, 30));
  EXPECT_TRUE(testing::near(testing::colour_at(*joined, 10, 17), 0x0000FF, 30));
  const auto side = decode_picture(picture_join_horizontal_jpeg(red, blue));
  ASSERT_TRUE(side);
  EXPECT_EQ(side->width, 40);
  EXPECT_TRUE(testing::near(testing::colour_at(*side, 2, 5), 0xFF0000, 30));
  EXPECT_TRUE(testing::near(testing::colour_at(*side, 37, 5), 0x0000FF, 30));
  EXPECT_TRUE(picture_join_horizontal_jpeg(red, solid(20, 11)).empty());
  EXPECT_TRUE(picture_join_vertical_jpeg(red, solid(21, 10)).empty());

  const Bytes resized = picture_resize_jpeg(red, 33, 7);
  EXPECT_EQ(resized[0], 0xFF);
  EXPECT_EQ(size_of(resized), (Size{33, 7}));
  // Undecodable bytes give nothing, not a black picture of the size.
  EXPECT_TRUE(picture_resize_jpeg(Bytes(500, 7), 33, 7).empty());
  EXPECT_TRUE(picture_resize_jpeg({}, 33, 7).empty());
  EXPECT_TRUE(picture_resize_jpeg(red, 0, 7).empty());
}

// The long pixel loops keep the seller's windows alive through the port they are handed,
// a column or row at a time, and never through anything else.
TEST(PictureRoutines, LongLoopsPumpTheSellerTheyAreGiven) {
  ColourArray colours(40, 30, 0x00FF00);
  colours(5, 5) = 0;
  const std::vector<std::uint8_t> bmp24 = BmpBytes::from_colour_array(colours);
  const Bytes bmp8 = BmpBytes::from_colour_array(ColourArray(40, 30, 0x808080), 8);
  const Bytes png = solid(40, 30, 0x3080C0, kFormatPng);
  struct Case {
    const char* name;
    std::function<void(platform::SellerPort&)> run;
    std::size_t least_pumps;
  } cases[] = {
      {"colour array resize: a column each", [&](platform::SellerPort& s) { BmpBytes::resize(bmp24, 50, 20, s); }, 50},
      {"regions: a column each",
       [&](platform::SellerPort& s) {
         std::vector<RegionPicture> regions;
         BmpBytes::split_regions(bmp24, regions, s);
       },
       40},
      {"palette file loaded: a row each", [&](platform::SellerPort& s) { BmpPicture(s).load_bmp(bmp8); }, 30},
      {"area resize: a row each",
       [&](platform::SellerPort& s) {
         BmpPicture picture(s);
         ASSERT_TRUE(picture.load_bmp(Bytes(bmp24.begin(), bmp24.end())));
         picture.resize(33, 70);
       },
       70},
      {"mean filter: a row each",
       [&](platform::SellerPort& s) {
         BmpPicture picture(s);
         ASSERT_TRUE(picture.load_bmp(Bytes(bmp24.begin(), bmp24.end())));
         picture.mean_filter(3);
       },
       28},
      {"resized JPEG: a row each", [&](platform::SellerPort& s) { picture_resize_jpeg(png, 20, 90, s); }, 90},
  };
  for (const Case& test : cases) {
    platform::ScriptedSellerPort seller;
    test.run(seller);
    EXPECT_GE(seller.pumps(), test.least_pumps) << test.name;
    EXPECT_TRUE(seller.asked().empty()) << test.name;
  }
}

TEST(PictureRoutines, QuarterTurnInMemoryOnManyThreads) {
  // 3 x 2: top row a b c, bottom row d e f; turned clockwise: d a / e b / f c.
  const std::uint32_t a = 0x010101, b = 0x020202, c = 0x030303, d = 0x040404, e = 0x050505, f = 0x060606;
  const std::uint32_t grid[2][3] = {{a, b, c}, {d, e, f}};
  const Bytes source = picture_file(3, 2, [&](int x, int y) { return grid[y][x]; }, kFormatPng);
  const std::uint32_t expected[3][2] = {{d, a}, {e, b}, {f, c}};

  // Calls on different threads share no file, so none disturbs another.
  std::vector<Bytes> results(8);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&result, &source] {
      for (int i = 0; i < 20; ++i) result = picture_rotate_90_clockwise(source);
    });
  }
  for (auto& thread : threads) thread.join();
  for (const Bytes& turned : results) {
    ASSERT_EQ(size_of(turned), (Size{2, 3}));
    EXPECT_EQ(turned.size(), 54u + 3 * 8);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 2; ++x) EXPECT_EQ(bmp_colour(turned, x, y), expected[y][x]) << x << "," << y;
    }
  }
  EXPECT_TRUE(picture_rotate_90_clockwise(Bytes(40, 0)).empty());
}

// The upload chain works on decoded pixels where its old road went through BMP bytes
// (encode as BMP, load, resize, decode the BMP): the JPEG it writes must be the same byte
// for byte, for opaque, alpha, palette and grey pictures, growing and shrinking; the
// opaque road hands the rows to the encoder as they lie and must write what the flattening
// road writes; cropping in place keeps what the copying crop keeps.
// A picture of random pixels: kind 0 opaque, 1 with alpha, 2 palette, 3 grey palette.
DecodedPicture random_decoded(std::mt19937& random, int width, int height, int kind) {
  DecodedPicture p;
  EXPECT_TRUE(p.allocate(width, height, kind >= 2 ? 8 : 0));
  p.pixel_format = kind >= 2 ? PixelFormat8bppIndexed : PixelFormat24bppRGB;
  p.has_alpha = kind == 1;
  for (std::size_t i = 0; i < p.row_bytes() * static_cast<std::size_t>(height); ++i) {
    p.pixels[i] = static_cast<std::uint8_t>(random());
  }
  if (kind == 0) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) p.row(y)[4 * x + 3] = 255;
    }
  }
  for (std::uint32_t& entry : p.palette) entry = kind == 3 ? (entry & 0xFF) * 0x010101u : random() & 0xFFFFFF;
  return p;
}

TEST(PictureSteps, DecodedRoadsWriteWhatTheBmpRoadsWrote) {
  std::mt19937 random(17);
  const auto random_picture = [&](int width, int height, int kind) {
    return random_decoded(random, width, height, kind);
  };
  const auto bmp_road = [](const DecodedPicture& picture, int width, int height) {
    BmpPicture bmp;
    if (!bmp.load_bmp(encode_picture(picture, kFormatBmp, std::nullopt))) return Bytes{};
    bmp.resize(width, height);
    const auto resized = decode_picture(bmp.bmp_bytes());
    return resized ? encode_picture(*resized, kFormatJpeg, std::nullopt) : Bytes{};
  };
  for (int i = 0; i < 24; ++i) {
    const int kind = i % 4;  // opaque, alpha, palette, grey
    const int w0 = 1 + random() % 90, h0 = 1 + random() % 90;
    const int w = 1 + random() % 120, h = 1 + random() % 120;
    const DecodedPicture picture = random_picture(w0, h0, kind);
    const Bytes expected = bmp_road(picture, w, h);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(steps::resize_to_jpeg(picture, w, h, platform::quiet_port()), expected)
        << "kind " << kind << ", " << w0 << "x" << h0 << " to " << w << "x" << h;
  }
  // The upload sizes themselves: 608 x 800 to 640 x 842.
  const DecodedPicture main = random_picture(608, 800, 0);
  EXPECT_EQ(steps::resize_to_jpeg(main, 640, 842, platform::quiet_port()), bmp_road(main, 640, 842));

  // Opaque rows straight to the encoder, against the same pixels flattened row by row.
  DecodedPicture opaque = random_picture(77, 53, 0);
  const Bytes direct = steps::jpeg(opaque, 100);
  opaque.has_alpha = true;  // every alpha is 255: flattening changes nothing
  EXPECT_EQ(direct, steps::jpeg(opaque, 100));

  // Cropping in place against the copying crop, margins of every kind.
  for (int i = 0; i < 40; ++i) {
    const int kind = i % 3;
    const int w0 = 1 + random() % 30, h0 = 1 + random() % 30;
    const int left = static_cast<int>(random() % 20) - 3, right = static_cast<int>(random() % 20) - 3;
    const int bottom = static_cast<int>(random() % 20) - 3, top = static_cast<int>(random() % 20) - 3;
    DecodedPicture picture = random_picture(w0, h0, kind);
    const auto copied = steps::crop(picture, left, bottom, w0 - 1 - right, h0 - 1 - top);
    const Bytes before = encode_picture(picture, kFormatBmp, std::nullopt);
    const DecodedPicture cut = steps::crop_margins(std::move(picture), left, bottom, right, top);
    const Bytes expected = copied ? encode_picture(*copied, kFormatBmp, std::nullopt) : before;
    EXPECT_EQ(encode_picture(cut, kFormatBmp, std::nullopt), expected)
        << w0 << "x" << h0 << " less " << left << "," << bottom << "," << right << "," << top;
  }
}

// An intermediate JPEG that is only decoded again skips its entropy coding: its pixels
// must be exactly what decoding the written file gives, for every kind of picture, odd
// sides and partial blocks, any quality; one picture receives them all in turn, so its
// buffer is reused larger and smaller and its earlier alpha does not stay.
TEST(PictureSteps, JpegRoundTripGivesWhatDecodingTheFileGives) {
  std::mt19937 random(23);
  const struct Case {
    int width, height, kind;
    std::optional<int> quality;
  } cases[] = {
      {61, 45, 0, 100}, {1, 1, 0, 100},  {608, 800, 0, 100}, {17, 16, 0, 1},  {40, 203, 0, std::nullopt},
      {33, 19, 1, 100}, {250, 7, 2, 90}, {9, 130, 3, 100},   {16, 16, 0, 100}, {15, 17, 1, 55},
  };
  DecodedPicture out;
  ASSERT_TRUE(decode_picture_into(testing::picture_file(5, 5, [](int, int) { return 0x80402010u; }, kFormatPng), out));
  out.has_alpha = true;
  for (const Case& c : cases) {
    const DecodedPicture picture = random_decoded(random, c.width, c.height, c.kind);
    const auto expected = decode_picture(encode_picture(picture, kFormatJpeg, c.quality));
    ASSERT_TRUE(expected);
    ASSERT_TRUE(jpeg_round_trip(picture, c.quality, out)) << c.width << "x" << c.height;
    EXPECT_EQ(out.width, expected->width);
    EXPECT_EQ(out.height, expected->height);
    EXPECT_EQ(out.has_alpha, expected->has_alpha);
    EXPECT_EQ(out.index_bits, expected->index_bits);
    EXPECT_EQ(out.pixel_format, expected->pixel_format);
    const std::size_t size = expected->row_bytes() * static_cast<std::size_t>(expected->height);
    EXPECT_TRUE(std::equal(out.pixels.get(), out.pixels.get() + size, expected->pixels.get()))
        << c.width << "x" << c.height << " kind " << c.kind;
  }
  DecodedPicture empty;
  EXPECT_FALSE(jpeg_round_trip(empty, 100, out));
}

// The upload rules against their plain road (decode, cut, write the quality-100 JPEG,
// decode it, stretch), byte for byte: a wide main picture cut and stretched, a small one
// stretched twice, a tall one, a large file recompressed first, and pictures fitted one
// after another on one thread with their buffers kept.
TEST(PictureSteps, UploadRulesWriteWhatThePlainRoadWrites) {
  const auto& rules = upload_picture_rules;
  const auto plain_road = [&](const Bytes& bytes) {
    auto picture = decode_picture(bytes);
    if (bytes.size() / 1024 >= static_cast<std::size_t>(rules.recompress_from_kb)) {
      picture = decode_picture(encode_picture(*picture, kFormatJpeg, rules.recompress_quality));
    }
    const double x = static_cast<double>(picture->width) / picture->height;
    if (x - rules.widest_ratio > rules.tolerance) {
      const int c = static_cast<int>((picture->width - static_cast<int>(picture->height * rules.wide_cut_ratio)) / 2.0);
      picture = steps::crop_margins(std::move(*picture), c, 0, c, 0);
    } else if (x - rules.narrowest_ratio < -rules.tolerance) {
      const int c = static_cast<int>((picture->height - static_cast<int>(picture->width / rules.tall_cut_ratio)) / 2.0);
      picture = steps::crop_margins(std::move(*picture), 0, c, 0, c);
    }
    Bytes current = encode_picture(*picture, kFormatJpeg, rules.cut_quality);
    int w = picture->width, h = picture->height;
    if (w < rules.least_width) {
      h = static_cast<int>(static_cast<double>(h) * rules.least_width / w);
      current = steps::resize_to_jpeg(*decode_picture(current), rules.least_width, h, platform::quiet_port());
      w = rules.least_width;
    }
    if (h < rules.least_height) {
      current = steps::resize_to_jpeg(*decode_picture(current), static_cast<int>(static_cast<double>(w) * rules.least_height / h),
                                      rules.least_height, platform::quiet_port());
    }
    return current;
  };
  std::mt19937 random(29);
  const auto noisy = [&](int width, int height, int quality) {
    return encode_picture(random_decoded(random, width, height, 0), kFormatJpeg, quality);
  };
  const Bytes large = noisy(1100, 1000, 98);
  ASSERT_GE(large.size() / 1024, static_cast<std::size_t>(rules.recompress_from_kb));
  const Bytes pictures[] = {noisy(800, 800, 90), noisy(300, 200, 90), noisy(400, 900, 90), large,
                            noisy(640, 832, 85), noisy(700, 600, 60)};
  for (const Bytes& bytes : pictures) {
    const Bytes expected = plain_road(bytes);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(picture_prepare_for_upload(bytes, std::string(kGroupMain)), expected) << size_of(bytes).width;
  }
}

// A detail picture wide enough goes up as it came, measured from its header; a JPEG that
// lacks its end (a broken download) is still decoded, and refused.
TEST(PictureSteps, DetailPicturesAreMeasuredWithoutLosingTheBrokenOnes) {
  const Bytes whole = picture_file(700, 300, [](int x, int y) { return static_cast<std::uint32_t>(x * 7 + y * 131); },
                                   kFormatJpeg);
  ASSERT_EQ(whole[0], 0xFF);
  EXPECT_EQ(picture_prepare_for_upload(whole, "\xCF\xEA\xC7\xE9\xCD\xBC"), whole);
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  EXPECT_TRUE(picture_prepare_for_upload(cut, "\xCF\xEA\xC7\xE9\xCD\xBC").empty());
  EXPECT_TRUE(picture_fit_for_marketplace(cut, PictureKind::Detail, platform::quiet_port()).empty());
  EXPECT_EQ(picture_fit_for_marketplace(whole, PictureKind::Detail, platform::quiet_port()), whole);
}

}  // namespace
}  // namespace tavrilo::picture
