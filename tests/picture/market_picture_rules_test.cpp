/*
 * Tests the size rules applied to pictures before upload, as far as their outputs show. The cases
 * expect picture_prepare_for_upload to cut main and colour pictures whose width-to-height ratio
 * falls outside a band, stretch them to a least size, stretch narrow detail pictures to width 640,
 * and refuse undecodable pictures or pictures under 50 pixels a side. Files of 1000 KB or more are
 * expected to be re-encoded as JPEG first. picture_fit_for_other_marketplace is checked per
 * PictureKind. The fix functions are expected to fetch or read a picture, fit it and save numbered
 * files, pumping the seller port while they stretch.
 */
#include "picture/market_picture_rules.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "picture/picture_samples.h"
#include "support/gbk.h"
#include "support/temp_folder.h"
#include "platform/paths.h"
#include "platform/program_folder.h"

namespace tavrilo::picture {
namespace {

using testing::picture_file;
using testing::Size;
using testing::size_of;
using testing::solid;

// These group names select the rules; the last upload case shows that an empty group gets the
// detail rules.
const std::string kMain = "主图";
const std::string kColour = "颜色图";
const std::string kDetail = "详情图";

struct UploadCase {
  const char* name;
  std::string group;
  int width, height;
  // Size{0, 0} is also what size_of gives for empty or undecodable bytes.
  Size expected;  // 0 x 0: nothing may be uploaded
  bool unchanged = false;
};

// Worked row: 800 x 800 is cut to 608 x 800, and the stretch by 640 / 608 turns the height into
// 800 × 640 / 608 ≈ 842.1, so 842.
TEST(PictureRules, UploadSizesAtEveryEdge) {
  const UploadCase cases[] = {
      {"square: cut to 608 x 800, stretched by width", kMain, 800, 800, {640, 842}},
      {"too tall: cut to 500 x 794, stretched", kMain, 500, 1000, {640, 1016}},
      {"too wide and wide enough: cut only", kMain, 1300, 1000, {760, 1000}},
      {"700 square: cut to 532 x 700", kMain, 700, 700, {640, 842}},
      {"ratio exactly 10/13: not cut", kMain, 650, 845, {650, 845}},
      {"just wider than 10/13: cut to 643", kMain, 651, 845, {643, 845}},
      {"ratio exactly 0.625: not cut, stretched", kMain, 500, 800, {640, 1024}},
      {"just narrower than 0.625: cut to 499 x 792", kMain, 499, 800, {640, 1015}},
      {"least size exactly: kept", kMain, 640, 832, {640, 832}},
      {"one short of the least width: stretched", kMain, 639, 831, {640, 832}},
      {"least side 50 passes", kMain, 50, 50, {640, 842}},
      {"colour pictures follow the main rules", kColour, 800, 800, {640, 842}},
      {"width 49 refused", kMain, 49, 800, {0, 0}},
      {"height 49 refused", kMain, 800, 49, {0, 0}},
      {"detail height 49 refused", kDetail, 800, 49, {0, 0}},
      {"detail narrower than 640: stretched", kDetail, 600, 300, {640, 320}},
      {"detail one short of 640", kDetail, 639, 300, {640, 300}},
      {"detail at 640: as it came", kDetail, 640, 300, {640, 300}, true},
      {"detail of any ratio: as it came", kDetail, 1000, 200, {1000, 200}, true},
      {"any other group is a detail picture", "", 1000, 200, {1000, 200}, true},
  };
  // solid makes a one-colour picture of the given size, so only the size and the byte identity can
  // tell the rules apart.
  for (const auto& test : cases) {
    const Bytes input = solid(test.width, test.height);
    const Bytes output = picture_prepare_for_upload(input, test.group);
    EXPECT_EQ(size_of(output), test.expected) << test.name;
    if (test.expected.width == 0) {
      EXPECT_TRUE(output.empty()) << test.name;
    }
    EXPECT_EQ(output == input, test.unchanged) << test.name;
  }
}

// Only a cut taken equally from both sides leaves blue at all four sampled points. The 1000-tall
// picture is cut to 794, which removes (1000 − 794) / 2 = 103 rows from each end, exactly its red
// margins.
TEST(PictureRules, CutsEqualMarginsOffOppositeEdges) {
  // Red margins around a blue middle: what the cut keeps must be blue to its edges. PNG
  // keeps the files below the recompression size, whose 4:2:0 JPEG would blur the border.
  const auto framed = [](int width, int height, int side, int top_bottom) {
    return picture_file(width, height, [=](int x, int y) {
      const bool margin = x < side || x >= width - side || y < top_bottom || y >= height - top_bottom;
      return margin ? 0xFF0000u : 0x0000FFu;
    }, kFormatPng);
  };
  struct Case {
    const char* name;
    Bytes input;
  } cases[] = {
      {"left and right by 96", framed(800, 800, 96, 0)},  // 800 - 2 x 96 = 608
      {"top and bottom by 103", framed(500, 1000, 0, 103)},
  };
  for (const auto& test : cases) {
    const auto out = decode_picture(picture_prepare_for_upload(test.input, kMain));
    ASSERT_TRUE(out) << test.name;
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{out->width - 1, out->height - 1},
                              std::pair{out->width / 2, 0}, std::pair{0, out->height / 2}}) {
      // The tolerance of 40 allows for blending at the border after the stretch to 640.
      EXPECT_TRUE(testing::near(testing::colour_at(*out, x, y), 0x0000FF, 40))
          << test.name << " at " << x << "," << y << ": " << std::hex << testing::colour_at(*out, x, y);
    }
  }
}

// Appending zeros keeps the picture decodable while moving the file across the 1000 × 1024-byte
// threshold. The detail picture is 700 wide, so no size rule would change it on its own.
TEST(PictureRules, LargeFilesAreRecompressedFirst) {
  // Trailing bytes after the picture make the file as large as the case needs.
  const auto padded = [](std::size_t size) {
    Bytes bytes = solid(700, 100);
    bytes.resize(size, 0);
    return bytes;
  };
  const Bytes below = padded(1000 * 1024 - 1);
  const Bytes at = padded(1000 * 1024);
  // One byte below the threshold, the file is returned untouched, trailing zeros included.
  EXPECT_EQ(picture_prepare_for_upload(below, kDetail), below);
  const Bytes recompressed = picture_prepare_for_upload(at, kDetail);
  EXPECT_EQ(size_of(recompressed), (Size{700, 100}));
  ASSERT_GE(recompressed.size(), 2u);
  // 0xFF is the first byte of a JPEG start marker.
  EXPECT_EQ(recompressed[0], 0xFF);  // a JPEG now
  EXPECT_LT(recompressed.size(), at.size() / 10);

  // 1000 KB of something that is no picture is refused, not uploaded as it came.
  EXPECT_TRUE(picture_prepare_for_upload(Bytes(1000 * 1024, 7), kDetail).empty());
}

// Empty input, junk bytes for both groups, and a stretch beyond the pixel limit must all come back
// empty rather than as a partial picture.
TEST(PictureRules, UndecodableOrUnstretchablePicturesGiveNothing) {
  EXPECT_TRUE(picture_prepare_for_upload({}, kMain).empty());
  EXPECT_TRUE(picture_prepare_for_upload(Bytes(5000, 0x42), kMain).empty());
  EXPECT_TRUE(picture_prepare_for_upload(Bytes(5000, 0x42), kDetail).empty());
  EXPECT_EQ(picture_size(Bytes(5000, 0x42)).width, 0);
  // A 60 x 60,000 detail picture would stretch to 640 x 640,000, beyond the pixel limit:
  // refused instead of an empty or black stretch.
  EXPECT_TRUE(picture_prepare_for_upload(solid(60, 60'000, 0x3080C0, kFormatPng), kDetail).empty());
}

// Worked row: the 300 x 1000 detail picture is cut to 300 x 532, and the stretch to 640 gives 532
// × 640 / 300 ≈ 1134.9, so 1134. The main rows all end at 640 x 960, whatever their input ratio.
TEST(PictureRules, OtherMarketplaceSizes) {
  struct Case {
    const char* name;
    PictureKind kind;
    int width, height;
    Size expected;
  } cases[] = {
      {"main square: cut to 532 x 800, stretched", PictureKind::Main, 800, 800, {640, 960}},
      {"main at size: recoded only", PictureKind::Main, 640, 960, {640, 960}},
      {"main exactly 2:3 but small: stretched", PictureKind::Main, 600, 900, {640, 960}},
      {"main too tall", PictureKind::Main, 600, 1200, {640, 960}},
      {"SKU too wide: cut to 1776 x 1000", PictureKind::Sku, 2000, 1000, {1776, 1000}},
      {"SKU exactly 9:16: kept", PictureKind::Sku, 900, 1600, {900, 1600}},
      {"detail too tall: cut to 300 x 532, stretched", PictureKind::Detail, 300, 1000, {640, 1134}},
      {"detail in bounds and wide enough", PictureKind::Detail, 700, 700, {700, 700}},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(size_of(picture_fit_for_other_marketplace(solid(test.width, test.height), test.kind, platform::quiet_port())),
              test.expected)
        << test.name;
  }
  EXPECT_TRUE(picture_fit_for_other_marketplace(Bytes(100, 1), PictureKind::Main, platform::quiet_port()).empty());
}

// Seven calls share one fetch counter and one seller. The tally of fetches, files and pumps shows
// which inputs are fetched, stretched and saved.
TEST(PictureRules, FixingWritesNumberedFilesOnlyForFittedPictures) {
  test::TempFolder folder;
  const std::string save = platform::gbk_name(folder.path());
  const std::string source = platform::path_join(save, "来源.bmp");
  ASSERT_TRUE(platform::write_file_atomically(platform::fs_path(source),
                                              [] { Bytes b = solid(30, 40); return std::string(b.begin(), b.end()); }()));
  // Only calls through this lambda are counted. The broken-picture call passes its own fetch.
  int fetched = 0;
  const PictureFetch fetch = [&](const std::string&) {
    ++fetched;
    return solid(800, 800);
  };

  platform::ScriptedSellerPort seller;
  picture_fix_for_marketplace("https://img.example/a.jpg", 7, PictureKind::Main, save, fetch, seller);
  picture_fix_for_marketplace(source, 8, PictureKind::Detail, save, fetch, seller);  // no 50-pixel test
  picture_fix_for_other_marketplace("https://img.example/a.jpg", 7, PictureKind::Main, save, fetch, seller);
  picture_fix_for_other_marketplace(source, 9, PictureKind::Sku, save, fetch, seller);
  // Index −1 still fetches and stretches, which the pump count includes, but leaves no file
  // behind.
  picture_fix_for_marketplace("https://img.example/a.jpg", -1, PictureKind::Main, save, fetch, seller);
  // Undecodable pictures measure 0 x 0: nothing is stretched and no file is written.
  picture_fix_for_marketplace("https://img.example/broken.jpg", 10, PictureKind::Main, save,
                              [](const std::string&) { return Bytes(300, 9); }, seller);
  // A missing local file is neither fetched nor written.
  picture_fix_for_other_marketplace("/missing/picture.jpg", 11, PictureKind::Detail, save, fetch, seller);

  // A missing file reads as {−1, −1}, which keeps it apart from an undecodable file measuring 0 x
  // 0.
  const auto read = [&](const std::string& name) {
    const auto bytes = platform::read_file(platform::fs_path(platform::path_join(save, name)));
    return bytes ? size_of(Bytes(bytes->begin(), bytes->end())) : Size{-1, -1};
  };
  EXPECT_EQ(fetched, 3);
  EXPECT_EQ(read("7.jpg"), (Size{640, 842}));
  // The 30 x 40 source is stretched to width 640, giving a height of 40 × 640 / 30 ≈ 853.3, so
  // 853.
  EXPECT_EQ(read("8.jpg"), (Size{640, 853}));
  EXPECT_EQ(read("7(主图).jpg"), (Size{640, 960}));
  EXPECT_EQ(read("9(SKU图).jpg"), (Size{640, 853}));
  // The stretches keep the calling window alive: the seller handed in is pumped at least
  // once a row of every stretched picture (the 640 x 842 one twice, once unsaved).
  EXPECT_GE(seller.pumps(), 2u * 842 + 853 + 960 + 853);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    ++files;
    SCOPED_TRACE(test::readable(platform::gbk_name(entry.path().filename())));
  }
  EXPECT_EQ(files, 5u);  // the source and the four fitted pictures
}

}  // namespace
}  // namespace tavrilo::picture
