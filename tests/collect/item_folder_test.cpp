/*
 * Tests how ItemFolders turns item titles into folder names, makes one folder per item under the
 * save folder, writes the item information file and saves picture groups into it. Name cleaning,
 * item_folder_level and path_inside_folder are checked as pure string rules. The ItemFolderFiles
 * fixture then gives ItemFolders a temporary save folder, a temporary pictures folder and a fetch
 * callback backed by an in-memory map of addresses to bytes. A folder is used in order:
 * item_folder_create first, then item_folder_write_info and item_folder_download_group under the
 * same name. Writes without a created folder do nothing.
 */
#include "collect/item_folder.h"

#include "collect/recording_observer.h"
#include "fakes/fake_source_sites.h"
#include "items/item_assemble.h"
#include "items/item_fakes.h"
#include "picture/codec_image.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tavrilo::collect {
namespace {

using test::readable;
namespace fs = std::filesystem;

// Takes the vector by value so expected file lists can be written in any order and compared with
// names_in, which also sorts.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ItemFolderNames, TitleLosesWhatAFolderNameCannotHold) {
  struct Case {
    std::string title;
    std::string cleaned;
  };
  // Spaces, path separators, punctuation, hyphens and full-width brackets are all dropped, while
  // in the GBK case the second byte of each double-byte character survives even though it equals
  // an ASCII separator.
  const Case cases[] = {
      {"春装 新款/连衣裙|修身", "春装新款连衣裙修身"},
      {"a\\b/c:d?e\"f<g>h|i*j k-l#m", "abcdefghijklm"},
      {"（包邮）连衣裙(L码)", "包邮连衣裙L码"},
      // "乗" is 0x81 0x5C in GBK: its second byte looks like a backslash but belongs to it.
      {"\x81\x5C-\x81\x7C", "\x81\x5C\x81\x7C"},
      {"", ""},
  };
  test::RecordingObserver progress;
  // Name cleaning needs no folders or fetcher, so empty paths and an empty callback are enough.
  ItemFolders folders("", "", {}, progress);
  for (const Case& c : cases) {
    EXPECT_EQ(folders.item_folder_name_clean(c.title), c.cleaned) << readable(c.title);
  }
}

TEST(ItemFolderNames, OneLevelInsideTheSaveFolder) {
  struct Case {
    std::string name;
    std::string level;
  };
  // Dots are kept but slashes, backslashes and control characters go, so "../../etc" collapses
  // into one name with no separators; a result that would be empty, "." or ".." gets a leading
  // underscore so it does not name the save folder or its parent.
  const Case cases[] = {
      {"淘宝-连衣裙", "淘宝-连衣裙"},
      {"淘宝-../../etc", "淘宝-....etc"},
      {"..", "_.."},
      {".", "_."},
      {"", "_"},
      {"/abs\\olute", "absolute"},
      {"a\r\nb\tc", "abc"},
      {"\x81\x5C", "\x81\x5C"},
  };
  for (const Case& c : cases) EXPECT_EQ(item_folder_level(c.name), c.level) << readable(c.name);
}

TEST(ItemFolderNames, PathInsideFolder) {
  tavrilo::test::TempFolder temp;
  const std::string folder = platform::gbk_name(temp.path() / platform::fs_path("临时图片"));
  fs::create_directories(temp.path() / platform::fs_path("临时图片") / "2016-10-01");
  struct Case {
    std::string path;
    bool inside;
  };
  // Both separator styles count as inside; a ".." that climbs out, the folder itself, a sibling
  // whose name merely starts with the folder's name, an unrelated absolute path and an empty path
  // are all outside.
  const Case cases[] = {
      {folder + "/2016-10-01/a.jpg", true},
      {folder + "\\2016-10-01\\b.jpg", true},
      {folder + "/2016-10-01/../../Config.ini", false},
      {folder, false},
      {folder + "x/a.jpg", false},
      {"/etc/passwd", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(path_inside_folder(c.path, folder), c.inside) << readable(c.path);
}

class ItemFolderFiles : public ::testing::Test {
 protected:
  // Makes the temporary pictures folder with a dated subfolder, and a separate folder outside it,
  // before any test writes there.
  ItemFolderFiles() {
    fs::create_directories(temp.path() / platform::fs_path("临时图片") / "2016-10-01");
    fs::create_directories(temp.path() / "elsewhere");
  }

  // The callback logs every address it is asked for and answers addresses missing from web with
  // empty bytes, which the writer treats as a failed picture; the optional stop token lets a test
  // stop the writer before it starts.
  ItemFolders folders(std::stop_token stop = {}) {
    return ItemFolders(save_folder(), platform::gbk_name(temp.path() / platform::fs_path("临时图片")),
                       [this](const std::string& address) {
                         fetched.push_back(address);
                         const auto found = web.find(address);
                         return found == web.end() ? picture::Bytes{} : found->second;
                       },
                       progress, stop);
  }
  // Ends in a slash, so item_path can append a level name by plain string concatenation.
  std::string save_folder() const { return platform::gbk_name(temp.path() / platform::fs_path("图片下载")) + "/"; }
  fs::path item_path(const std::string& gbk_level) const { return platform::fs_path(save_folder() + gbk_level); }

  // Returns the GBK path, the form in which local pictures appear in a group list.
  std::string write_local(const fs::path& path, const picture::Bytes& bytes) {
    platform::write_file_atomically(path, std::string(bytes.begin(), bytes.end()));
    return platform::gbk_name(path);
  }

  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(platform::gbk_name(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }

  tavrilo::test::TempFolder temp;
  std::map<std::string, picture::Bytes> web;
  std::vector<std::string> fetched;
  test::RecordingObserver progress;
};

TEST_F(ItemFolderFiles, TwoItemsOfOneNameGetTwoFolders) {
  ItemFolders writer = folders();
  // Three creates under one name: the first gets the plain name, later ones the suffixes -2 and
  // -3, and folder_of follows the most recent, so each info write lands in the folder created just
  // before it.
  writer.item_folder_create("淘宝-");
  writer.item_folder_write_info("淘宝-", "第一件\r\n描述一\r\n标签一\r\n");
  writer.item_folder_create("淘宝-");
  writer.item_folder_write_info("淘宝-", "第二件\r\n描述二\r\n标签二\r\n");
  writer.item_folder_create("淘宝-");

  EXPECT_EQ(platform::read_file(item_path("淘宝-") / platform::fs_path("商品信息.txt")),
            std::string("第一件\r\n描述一\r\n标签一\r\n\r\n"));
  EXPECT_EQ(platform::read_file(item_path("淘宝--2") / platform::fs_path("商品信息.txt")),
            std::string("第二件\r\n描述二\r\n标签二\r\n\r\n"));
  EXPECT_EQ(writer.folder_of("淘宝-"), save_folder() + "淘宝--3");
  EXPECT_TRUE(fs::is_empty(item_path("淘宝--3")));
}

TEST_F(ItemFolderFiles, FolderFromAnEarlierRunIsNeverWrittenInto) {
  // A folder of this name is left from an earlier run, so even the first create in this run moves
  // on to the -2 suffix and keep.txt stays alone.
  fs::create_directories(item_path("淘宝-连衣裙"));
  platform::write_file_atomically(item_path("淘宝-连衣裙") / "keep.txt", "old");
  ItemFolders writer = folders();
  writer.item_folder_create("淘宝-连衣裙");
  writer.item_folder_write_info("淘宝-连衣裙", "新");
  EXPECT_EQ(names_in(item_path("淘宝-连衣裙")), std::vector<std::string>{"keep.txt"});
  EXPECT_TRUE(fs::exists(item_path("淘宝-连衣裙-2") / platform::fs_path("商品信息.txt")));
}

TEST_F(ItemFolderFiles, NameFromPageTextStaysInsideTheSaveFolder) {
  ItemFolders writer = folders();
  // The name passes through the same rule as item_folder_level, giving "..escape" inside the save
  // folder instead of a folder beside it.
  writer.item_folder_create("../escape");
  writer.item_folder_write_info("../escape", "x");
  EXPECT_FALSE(fs::exists(temp.path() / "escape"));
  EXPECT_EQ(writer.folder_of("../escape"), save_folder() + "..escape");
  EXPECT_TRUE(fs::exists(item_path("..escape") / platform::fs_path("商品信息.txt")));
}

TEST_F(ItemFolderFiles, WritesWithoutACreatedFolderDoNothing) {
  ItemFolders writer = folders();
  writer.item_folder_write_info("淘宝-连衣裙", "x");
  // The group name is the item folder name, a backslash, then the file prefix; with no created
  // folder nothing is fetched and the save folder itself is not made.
  writer.item_folder_download_group({"http://img.example.com/a.jpg"}, "淘宝-连衣裙\\封面图", "jpg");
  EXPECT_FALSE(fs::exists(platform::fs_path(save_folder())));
  EXPECT_TRUE(fetched.empty());
}

TEST_F(ItemFolderFiles, GroupIsSavedAsJpegFilesNumberedInListOrder) {
  // Seven entries map to file numbers by list position: 1 and 2 decode, 3 is not a picture, 4 is a
  // local file in the temporary pictures folder, 5 lies outside it, 6 is missing from web and 7
  // has user information before the host; only 1, 2 and 4 give files.
  web["http://img.example.com/a.jpg"] = fakes::fixture_picture(300, 260, picture::kFormatJpeg);
  web["https://img.example.com/b.png"] = fakes::fixture_picture(280, 300, picture::kFormatPng, 1);
  web["http://img.example.com/broken.jpg"] = picture::Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
  const std::string prepared = write_local(temp.path() / platform::fs_path("临时图片") / "2016-10-01" / "p1.jpg",
                                           fakes::fixture_picture(260, 260, picture::kFormatJpeg, 2));
  const std::string outside =
      write_local(temp.path() / "elsewhere" / "secret.jpg", fakes::fixture_picture(260, 260, picture::kFormatJpeg, 3));

  ItemFolders writer = folders();
  writer.item_folder_create("淘宝-连衣裙");
  writer.item_folder_download_group({"http://img.example.com/a.jpg", "https://img.example.com/b.png",
                                     "http://img.example.com/broken.jpg", prepared, outside,
                                     "http://img.example.com/missing.jpg", "http://evil@img.example.com/a.jpg"},
                                    "淘宝-连衣裙\\封面图", "png");

  // Pictures that cannot be fetched, decoded or read leave gaps; nothing but web
  // addresses and the program's own temporary pictures is ever read.
  EXPECT_EQ(names_in(item_path("淘宝-连衣裙")), sorted({"封面图1.jpg", "封面图2.jpg", "封面图4.jpg"}));
  for (const char* name : {"封面图1.jpg", "封面图2.jpg", "封面图4.jpg"}) {
    const auto bytes = platform::read_file(item_path("淘宝-连衣裙") / platform::fs_path(name));
    ASSERT_TRUE(bytes.has_value()) << readable(name);
    // The png extension passed to the group does not change the output: every saved file is .jpg
    // and starts with the JPEG marker.
    EXPECT_EQ(bytes->substr(0, 3), "\xFF\xD8\xFF") << readable(name);
  }
  // The PNG source was re-encoded, so it loads back as a JPEG with its 280 by 300 size.
  picture::CodecImage png_as_jpeg;
  ASSERT_TRUE(png_as_jpeg.load_file(save_folder() + "淘宝-连衣裙/封面图2.jpg"));
  EXPECT_EQ(png_as_jpeg.width(), 280);
  EXPECT_EQ(png_as_jpeg.height(), 300);
  // The two local paths and the address with user information were never passed to the callback.
  EXPECT_EQ(fetched, (std::vector<std::string>{"http://img.example.com/a.jpg", "https://img.example.com/b.png",
                                               "http://img.example.com/broken.jpg",
                                               "http://img.example.com/missing.jpg"}));

  // One label per list entry, saved or not, with the panel shown once for the group and hidden at
  // its end.
  ASSERT_EQ(progress.labels.size(), 7u);
  EXPECT_EQ(progress.labels.front(), "正在下载第1/7个图片，请等待...");
  EXPECT_EQ(progress.labels.back(), "正在下载第7/7个图片，请等待...");
  EXPECT_EQ(progress.panel, (std::vector<bool>{true, false}));
  // The seller's windows stay alive after each picture.
  EXPECT_EQ(progress.seller.pumps(), 7u);
}

TEST_F(ItemFolderFiles, EmptyGroupWritesNothingAndShowsNoText) {
  ItemFolders writer = folders();
  writer.item_folder_create("淘宝-连衣裙");
  // An empty list shows no label and writes no file.
  writer.item_folder_download_group({}, "淘宝-连衣裙\\颜色图", "jpg");
  EXPECT_TRUE(fs::is_empty(item_path("淘宝-连衣裙")));
  EXPECT_TRUE(progress.labels.empty());
}

TEST_F(ItemFolderFiles, StoppedDownloadEndsBetweenPictures) {
  web["http://img.example.com/a.jpg"] = fakes::fixture_picture(300, 260, picture::kFormatJpeg);
  std::stop_source stop;
  // The stop is requested before the writer exists, so the group ends before its first picture.
  stop.request_stop();
  ItemFolders writer = folders(stop.get_token());
  writer.item_folder_create("淘宝-连衣裙");
  writer.item_folder_download_group({"http://img.example.com/a.jpg"}, "淘宝-连衣裙\\封面图", "jpg");
  EXPECT_TRUE(fetched.empty());
  EXPECT_TRUE(fs::is_empty(item_path("淘宝-连衣裙")));
}

TEST_F(ItemFolderFiles, DeliveredItemsOfTheSameChineseTitleStayApart) {
  web["http://img.example.com/a.jpg"] = fakes::fixture_picture(300, 260, picture::kFormatJpeg);
  web["http://img.example.com/b.jpg"] = fakes::fixture_picture(300, 260, picture::kFormatJpeg, 5);
  items::ItemStore store;
  items::test::FakeMapper mapper;
  items::test::FakeEditor editor;
  ItemFolders writer = folders();
  // Items are assembled in download-pictures mode straight into the writer, so the store's item
  // list stays empty.
  items::AssembleContext context{store, mapper, editor, writer};

  items::CollectedItem first;
  first.site_name = "淘宝";
  first.mode = items::CollectMode::DownloadPictures;
  first.title = "连衣裙 A款";
  first.description = "描述一";
  first.tags = "春装";
  first.cover_pictures = {"http://img.example.com/a.jpg"};
  items::CollectedItem second = first;
  second.title = "连衣裙 B款";
  second.description = "描述二";
  second.cover_pictures = {"http://img.example.com/b.jpg"};
  second.size_chart_pictures = {"http://img.example.com/a.jpg"};

  // Both titles clean to 连衣裙款, so the items share the folder name 淘宝-连衣裙款 and the second goes to
  // -2; its info file starts with the cleaned title and its size chart picture is saved as
  // 商品尺码图1.jpg beside its cover.
  items::item_record_assemble(first, context);
  items::item_record_assemble(second, context);

  EXPECT_EQ(store.count(items::StoreList::Items), 0u);
  EXPECT_EQ(names_in(item_path("淘宝-连衣裙款")), sorted({"商品信息.txt", "封面图1.jpg"}));
  EXPECT_EQ(names_in(item_path("淘宝-连衣裙款-2")),
            sorted({"商品信息.txt", "商品尺码图1.jpg", "封面图1.jpg"}));
  EXPECT_EQ(platform::read_file(item_path("淘宝-连衣裙款-2") / platform::fs_path("商品信息.txt")),
            std::string("连衣裙款\r\n描述二\r\n春装\r\n\r\n"));
}

}  // namespace
}  // namespace tavrilo::collect
