/*
 * Tests directory_create_path on a fresh temporary folder. Paths are GBK text with "\" or "/"
 * separators, and the result tells whether the folder already existed, was created, or could not
 * be. platform::gbk_name and platform::fs_path convert between the folder's real path and that GBK
 * text.
 */
#include "web/folder_path.h"

#include "platform/paths.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tavrilo::web {
namespace {

namespace fs = std::filesystem;

class DirectoryCreatePath : public ::testing::Test {
 protected:
  // The temporary folder as a GBK name, to which the tests append with "\".
  std::string root() const { return platform::gbk_name(temp_.path()); }
  // The real path that a GBK path names, used to check what the call created.
  fs::path on_disk(std::string_view gbk) const { return platform::fs_path(gbk); }

  test::TempFolder temp_;
};

TEST_F(DirectoryCreatePath, ExistingFolderGivesZero) {
  fs::create_directories(temp_.path() / "a");
  // A trailing separator, "/" separators, and the bare root followed by one "\" all name a folder
  // that exists.
  for (const std::string suffix : {"\\a", "\\a\\", "/a/", "\\"}) {
    EXPECT_EQ(directory_create_path(root() + suffix), kFolderExisted) << suffix;
  }
}

TEST_F(DirectoryCreatePath, CreatesEveryMissingLevel) {
  fs::create_directories(temp_.path() / "a");
  EXPECT_EQ(directory_create_path(root() + "\\a\\b\\c"), kFolderCreated);
  EXPECT_TRUE(fs::is_directory(temp_.path() / "a" / "b" / "c"));
  // A second call on the same path finds every level there and gives kFolderExisted.
  EXPECT_EQ(directory_create_path(root() + "\\a\\b\\c\\"), kFolderExisted);
}

TEST_F(DirectoryCreatePath, GbkLevelsAreCreatedUnderTheirOwnNames) {
  // "乗" ends in the byte 0x5C: it must not be taken for a separator.
  const std::string path = root() + "\\临时图片\\乗\\20140503";
  EXPECT_EQ(directory_create_path(path), kFolderCreated);
  EXPECT_TRUE(fs::is_directory(on_disk(path)));
  // The u8 literals are the names on disk that the GBK levels must turn into.
  EXPECT_TRUE(fs::is_directory(temp_.path() / u8"临时图片" / u8"乗"));
}

TEST_F(DirectoryCreatePath, BlankPathGives255) {
  // Text of only spaces, tabs or line ends fails the same way empty text does.
  for (const std::string path : {"", " ", "\t \r\n"}) {
    EXPECT_EQ(directory_create_path(path), kFolderFailed) << '[' << path << ']';
  }
}

TEST_F(DirectoryCreatePath, FailedLevelRemovesWhatThisCallCreated) {
  fs::create_directories(temp_.path() / "a");
  // A name longer than any filesystem allows: "b" gets created, the next level cannot.
  const std::string too_long(300, 'x');
  EXPECT_EQ(directory_create_path(root() + "\\a\\b\\c\\" + too_long + "\\d"), kFolderFailed);
  EXPECT_TRUE(fs::is_directory(temp_.path() / "a"));
  // a stays because it existed before the call, while b, which the call created, is removed again.
  EXPECT_FALSE(fs::exists(temp_.path() / "a" / "b"));
}

TEST_F(DirectoryCreatePath, PlainFileInThePathBlocksAndStays) {
  fs::create_directories(temp_.path() / "a");
  std::ofstream(temp_.path() / "a" / "file") << "keep";
  EXPECT_EQ(directory_create_path(root() + "\\a\\file\\sub"), kFolderFailed);
  // A file in the place of the last level fails too, and neither call touches the file: it still
  // holds its 4 bytes.
  EXPECT_EQ(directory_create_path(root() + "\\a\\file"), kFolderFailed);
  EXPECT_TRUE(fs::is_regular_file(temp_.path() / "a" / "file"));
  EXPECT_EQ(fs::file_size(temp_.path() / "a" / "file"), 4u);
}

}  // namespace
}  // namespace tavrilo::web
