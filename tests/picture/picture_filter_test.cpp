/*
 * Tests the collection step that turns a list of picture addresses into local files, dropping
 * small pictures and, when enabled, cutting long pictures at their white bands. The cases expect
 * collected_pictures_prepare to fetch each entry, save the kept pictures or their pieces as JPEG
 * under a batch folder named from the title, and replace the list with only the files actually
 * written. picture_split_long is driven directly at its size and run-length edges.
 * RecordingProgress captures the labels, panel visibility and pumps in order, and the naming
 * helpers are checked last.
 */
#include "picture/picture_filter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "picture/codec_fixtures.h"
#include "picture/picture_samples.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "support/gbk.h"
#include "support/temp_folder.h"

namespace tavrilo::picture {
namespace {

using testing::Size;
using testing::size_of;

// Rows made only of this colour count as blank bands between content.
constexpr std::uint32_t kWhite = 0xFFFFFF;
// Colours whose value R + 256 G + 65536 B lies in the content range.
constexpr std::uint32_t kPhotos[] = {0x3080C0, 0x40A060, 0x205090};

// A picture of content blocks on white: each block is {first row, row count}.
Bytes banded(int width, int height, const std::vector<std::pair<int, int>>& blocks) {
  return testing::picture_file(width, height, [&](int, int y) {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (y >= blocks[i].first && y < blocks[i].first + blocks[i].second) return kPhotos[i % 3];
    }
    return kWhite;
  }, kFormatPng);
}

// Three 750 x 800 photos with white bands above, between and below them.
Bytes three_photos() { return banded(750, 3000, {{100, 800}, {1000, 800}, {1900, 800}}); }

// Stores every callback in call order, so tests can compare whole sequences rather than single
// values.
class RecordingProgress : public PictureProgress {
 public:
  void label_text(const std::string& text) override { labels.push_back(text); }
  void loading_panel_visible(bool visible) override { panel.push_back(visible); }
  void pump() override { ++pumps; }
  std::vector<std::string> labels;
  std::vector<bool> panel;
  int pumps = 0;
};

// An unreadable file gives empty bytes, so the decode or size check that follows reports the
// failure.
Bytes read_bytes(const std::string& gbk_name) {
  const auto contents = platform::read_file(platform::fs_path(gbk_name));
  return contents ? Bytes(contents->begin(), contents->end()) : Bytes{};
}

// Each test gets its own temporary folder. prefix() is the file stem passed to picture_split_long,
// to which the piece number and ".jpg" are appended.
class PictureFilter : public ::testing::Test {
 protected:
  std::string folder() const { return platform::gbk_name(temp_.path()); }
  std::string prefix() const { return platform::path_join(folder(), "p_"); }
  test::TempFolder temp_;
  RecordingProgress progress_;
};

// Three 800-row photos separated by 100-row white bands must come out as three 750 x 800 pieces,
// each one colour to its corners.
TEST_F(PictureFilter, SplitsLongPictureAtBlankBandsTopToBottom) {
  const std::string day = platform::path_join(folder(), "临时图片/2016-10-01");
  CollectedPictureSettings settings;
  settings.long_picture_splitting = true;
  std::vector<std::string> pictures = {"https://img.example/desc/p123.jpg",
                                       "https://img.example/icon.png"};
  const PictureFetch fetch = [](const std::string& address) {
    return address.ends_with("p123.jpg") ? three_photos() : testing::solid(40, 40);
  };
  collected_pictures_prepare(pictures, "夏季 New 连衣裙 2016款", settings, day, fetch, progress_);

  // The batch name drops the spaces and puts the Chinese characters first, then the Latin letters,
  // then the digits.
  const std::string batch = platform::path_join(day, "夏季连衣裙款New2016");
  ASSERT_EQ(pictures.size(), 3u);  // the icon is dropped
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pictures[static_cast<std::size_t>(i)],
              platform::path_join(batch, "p123.jpg_" + std::to_string(i + 1) + ".jpg"));
    const auto piece = decode_picture(read_bytes(pictures[static_cast<std::size_t>(i)]));
    ASSERT_TRUE(piece) << i;
    EXPECT_EQ(piece->width, 750);
    EXPECT_EQ(piece->height, 800);
    EXPECT_TRUE(testing::near(testing::colour_at(*piece, 0, 0), kPhotos[i], 6)) << i;
    EXPECT_TRUE(testing::near(testing::colour_at(*piece, 749, 799), kPhotos[i], 6)) << i;
  }
  const std::vector<std::string> labels = {
      "图片处理进度：1/2", "图片处理进度：1/2，正在分离大长图：1",
      "图片处理进度：1/2，正在分离大长图：2", "图片处理进度：1/2，正在分离大长图：3",
      "图片处理进度：2/2"};
  EXPECT_EQ(progress_.labels, labels);
  EXPECT_EQ(progress_.panel, (std::vector<bool>{true, false}));
  EXPECT_EQ(progress_.pumps, 2);  // the calling window is kept alive after each picture

  // The same title again gets a batch folder of its own.
  std::vector<std::string> again = {"https://img.example/desc/p123.jpg"};
  settings.long_picture_splitting = false;
  collected_pictures_prepare(again, "夏季 New 连衣裙 2016款", settings, day, fetch, progress_);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0], platform::path_join(batch + "_1", "p123.jpg_0.jpg"));
  EXPECT_EQ(progress_.labels.back(), "过滤杂图进度：1/1");
}

// picture_split_long returns −1 for a dropped picture, 0 for one saved whole as number 0, and n
// for n pieces numbered from 1. The limits here are 250 for width and run length and 960 for the
// height that triggers scanning.
TEST_F(PictureFilter, SplitRulesAtTheirEdges) {
  struct Case {
    const char* name;
    Bytes picture;
    bool filter_only;
    int expected;
    std::vector<int> heights;  // of the files written, in order
  } cases[] = {
      {"at the size limit: kept whole", testing::solid(250, 250), false, 0, {250}},
      {"one below the width limit: dropped", testing::solid(249, 800), false, -1, {}},
      {"as tall as the split height: not scanned", banded(750, 960, {{50, 400}, {500, 400}}), false, 0, {960}},
      {"one row taller: scanned", banded(750, 961, {{50, 400}, {500, 400}}), false, 2, {400, 400}},
      {"filter only: never scanned", banded(750, 3000, {{100, 800}, {1000, 800}}), true, 0, {3000}},
      {"a block of 250 rows is no piece", banded(750, 1000, {{50, 250}, {350, 400}}), false, 1, {400}},
      {"a block of 251 rows is", banded(750, 1000, {{50, 251}, {350, 400}}), false, 2, {251, 400}},
      {"one content row and one blank row do not close a run",
       banded(750, 1000, {{50, 1}, {52, 400}}), false, 1, {402}},
      {"blocks all below the limit: saved whole", banded(750, 1000, {{50, 200}, {300, 200}}), false, 0, {1000}},
      // Content touching the top and the bottom edge: both photos are kept.
      {"runs from the first row and to the last", banded(750, 1000, {{0, 400}, {500, 500}}), false, 2, {400, 500}},
      {"no blank row at all: whole", banded(750, 1000, {{0, 1000}}), false, 0, {1000}},
      {"undecodable: dropped", Bytes(1000, 1), false, -1, {}},
  };
  for (const auto& test : cases) {
    // The folder is emptied before each case so that no file from an earlier case is read back.
    std::filesystem::remove_all(temp_.path());
    std::filesystem::create_directories(temp_.path());
    std::vector<std::string> written;
    EXPECT_EQ(picture_split_long(test.picture, 250, 250, prefix(), written, test.filter_only, "1/1", 960, progress_),
              test.expected)
        << test.name;
    std::vector<int> heights;
    for (std::size_t i = 0; i < written.size(); ++i) {
      // A whole picture is saved as number 0, and pieces are numbered 1 to n.
      const int number = test.expected > 0 ? static_cast<int>(i) + 1 : 0;
      EXPECT_EQ(written[i], prefix() + std::to_string(number) + ".jpg") << test.name;
      heights.push_back(size_of(read_bytes(written[i])).height);
    }
    EXPECT_EQ(heights, test.heights) << test.name;
  }
  std::vector<std::string> written;
  // Even with both limits at 0, undecodable bytes are still dropped.
  EXPECT_EQ(picture_split_long(Bytes(1000, 1), 0, 0, prefix(), written, false, "", 960, progress_), -1);
}

TEST_F(PictureFilter, PictureWithAlphaSplitsLikeItsFlatForm) {
  // Transparent bands read as white once laid over white, whatever the stored colour.
  const int width = 300, height = 1200;
  // Four bytes per pixel, in the order red, green, blue, alpha.
  std::vector<std::uint8_t> rgba(4 * static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const bool photo = (y >= 100 && y < 500) || (y >= 700 && y < 1100);
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgba[4 * (static_cast<std::size_t>(y) * width + x)];
      p[0] = 0x30, p[1] = 0x80, p[2] = 0xC0;  // content colour in every pixel
      p[3] = photo ? 255 : 0;
    }
  }
  std::vector<std::string> written;
  EXPECT_EQ(picture_split_long(test::codec::write_png(width, height, rgba, true), 250, 250, prefix(),
                               written, false, "1/1", 960, progress_),
            2);
  ASSERT_EQ(written.size(), 2u);
  // The second photo spans rows 700 to 1099, so its piece is 300 x 400.
  EXPECT_EQ(size_of(read_bytes(written[1])), (Size{300, 400}));
}

// The day folder lies under a plain file, so every write fails. The list is expected to empty, and
// split_long reports 0 while listing nothing.
TEST_F(PictureFilter, ListsOnlyFilesActuallyWritten) {
  // The day's folder lies under a file: no batch folder, no file can be written.
  const std::string blocker = platform::path_join(folder(), "blocker");
  ASSERT_TRUE(platform::write_file_atomically(platform::fs_path(blocker), "x"));
  CollectedPictureSettings settings;
  settings.long_picture_splitting = true;
  std::vector<std::string> pictures = {"https://img.example/a.jpg", "https://img.example/b.jpg"};
  collected_pictures_prepare(pictures, "标题", settings, platform::path_join(blocker, "2016-10-01"),
                             [](const std::string&) { return three_photos(); }, progress_);
  EXPECT_TRUE(pictures.empty());

  std::vector<std::string> written;
  EXPECT_EQ(picture_split_long(testing::solid(300, 300), 250, 250, platform::path_join(blocker, "p_"),
                               written, false, "", 960, progress_),
            0);
  EXPECT_TRUE(written.empty());
}

// With filtering off and splitting left at its default, the entries must pass through unfetched
// and the panel must never be shown.
TEST_F(PictureFilter, BothOffLeavesTheListAlone) {
  CollectedPictureSettings settings;
  settings.small_picture_filtering = false;
  std::vector<std::string> pictures = {"https://img.example/a.jpg"};
  int fetched = 0;
  collected_pictures_prepare(pictures, "t", settings, folder(),
                             [&](const std::string&) { ++fetched; return Bytes{}; }, progress_);
  EXPECT_EQ(pictures, (std::vector<std::string>{"https://img.example/a.jpg"}));
  EXPECT_EQ(fetched, 0);
  EXPECT_TRUE(progress_.panel.empty());
}

// The day folder joins the given folder, 临时图片 and the zero-padded date.
TEST(PictureFilterNames, DayFolderBatchFolderAndStem) {
  EXPECT_EQ(test::readable(picture_temp_folder("/opt/tavrilo", {2016, 10, 1})),
            test::readable("/opt/tavrilo/临时图片/2016-10-01"));
  EXPECT_EQ(test::readable(picture_batch_folder_name("夏季 New 连衣裙 2016款")),
            test::readable("夏季连衣裙款New2016"));
  EXPECT_EQ(picture_batch_folder_name("，a1\xB0"), "a1");  // full-width comma and a lone lead byte go
  struct Case {
    std::string entry, stem;
  } cases[] = {
      {"https://img.example/desc/p123.jpg", "p123.jpg"},
      {"C:\\图片\\a.jpg", "a.jpg"},
      {"/home/u/图片/连衣裙.jpg", "连衣裙.jpg"},
      {"no-separator.jpg", ""},
      {"https://img.example/a/ x.jpg ", "x.jpg"},
      // A GBK character whose second byte is "\" is no separator.
      {std::string("dir/\x95\x5C.jpg"), std::string("\x95\x5C.jpg")},
  };
  for (const auto& test : cases) EXPECT_EQ(picture_stem(test.entry), test.stem) << test::readable(test.entry);
}

}  // namespace
}  // namespace tavrilo::picture
