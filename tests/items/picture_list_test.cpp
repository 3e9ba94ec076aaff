/*
 * Checks the picture-list helpers against fixed rows: picture_list_apply through a table of
 * operations, picture_list_add_row on addresses and empty paths, and picture_list_split on
 * appending, the "@@@" text and replacement. Each apply case starts from a fresh copy of
 * four_rows, so no case sees another's edits. Results are compared column by column through
 * column, which reads one field of every row by member pointer.
 */
#include "items/picture_list.h"

#include <gtest/gtest.h>

namespace tavrilo::items {
namespace {

// Numbers run 1 to 4 in order while groups and sources alternate, so an operation's effect on each
// position shows in a single column.
std::vector<PictureListRow> four_rows() {
  return {{"1", "封面图", "http://img.example/1.jpg", "网络"},
          {"2", "颜色图", "/pictures/2.jpg", "本地"},
          {"3", "封面图", "http://img.example/3.jpg", "网络"},
          {"4", "颜色图", "/pictures/4.jpg", "本地"}};
}

// field is a pointer to a std::string member: for example, &PictureListRow::group yields every
// row's group in row order.
std::vector<std::string> column(const std::vector<PictureListRow>& rows, std::string PictureListRow::*field) {
  std::vector<std::string> out;
  for (const PictureListRow& row : rows) out.push_back(row.*field);
  return out;
}

TEST(PictureListApply, Operations) {
  struct Case {
    const char* what;
    std::string text;
    int operation;
    std::vector<std::size_t> selected;
    std::vector<std::string> numbers;
    std::vector<std::string> groups;
    std::vector<std::string> sources;
  };
  // Selected indices come out of order and may exceed the rows: the copy case {2, 0, 9} expects
  // copies of rows 0 then 2, numbered 5 and 6, and nothing for index 9.
  const Case cases[] = {
      {"0 removes the web rows, the others keep their numbers", "网络", 0, {}, {"2", "4"}, {"颜色图", "颜色图"},
       {"本地", "本地"}},
      {"1 sets the group of the selected rows", "细节图", 1, {3, 0}, {"1", "2", "3", "4"},
       {"细节图", "颜色图", "封面图", "细节图"}, {"网络", "本地", "网络", "本地"}},
      {"2 empties the group of the selected rows", "", 2, {1}, {"1", "2", "3", "4"},
       {"封面图", "", "封面图", "颜色图"}, {"网络", "本地", "网络", "本地"}},
      {"3 appends copies in list order, numbered on", "细节图", 3, {2, 0, 9}, {"1", "2", "3", "4", "5", "6"},
       {"封面图", "颜色图", "封面图", "颜色图", "细节图", "细节图"}, {"网络", "本地", "网络", "本地", "网络", "网络"}},
      {"4 empties one group everywhere", "封面图", 4, {}, {"1", "2", "3", "4"}, {"", "颜色图", "", "颜色图"},
       {"网络", "本地", "网络", "本地"}},
      {"4 tells letter case apart", "封面图 ", 4, {}, {"1", "2", "3", "4"}, {"封面图", "颜色图", "封面图", "颜色图"},
       {"网络", "本地", "网络", "本地"}},
      {"other operations change nothing", "封面图", 7, {0}, {"1", "2", "3", "4"},
       {"封面图", "颜色图", "封面图", "颜色图"}, {"网络", "本地", "网络", "本地"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PictureListRow> rows = four_rows();
    picture_list_apply(rows, c.selected, c.text, c.operation);
    EXPECT_EQ(column(rows, &PictureListRow::number), c.numbers);
    EXPECT_EQ(column(rows, &PictureListRow::group), c.groups);
    EXPECT_EQ(column(rows, &PictureListRow::source), c.sources);
  }
}

// Only the two non-empty addresses produce rows, so numbering runs 1, 2 across them.
TEST(PictureListAddRow, SourceByAddressAndNothingForAnEmptyPath) {
  std::vector<PictureListRow> rows;
  EXPECT_TRUE(picture_list_add_row(rows, "颜色图", "http://img.example/c.jpg"));
  EXPECT_TRUE(picture_list_add_row(rows, "颜色图", "HTTP://img.example/upper.jpg"));
  EXPECT_FALSE(picture_list_add_row(rows, "颜色图", "@@@"));
  EXPECT_FALSE(picture_list_add_row(rows, "颜色图", ""));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].number, "1");
  EXPECT_EQ(rows[0].source, "网络");
  EXPECT_EQ(rows[1].number, "2");
  EXPECT_EQ(rows[1].source, "本地");
}

TEST(PictureListSplit, AppendsNamesByPlaceAndLeavesEverythingForTheEmptyMarker) {
  std::vector<std::string> out{"old"};
  std::vector<std::string> names{"旧"};
  int count = 1;
  picture_list_split("a.jpg,b.jpg", out, count, true, true, names, "主图");
  EXPECT_EQ(out, (std::vector<std::string>{"old", "a.jpg", "b.jpg"}));
  EXPECT_EQ(names, (std::vector<std::string>{"旧", "主图1", "主图2"}));
  EXPECT_EQ(count, 3);

  picture_list_split("@@@", out, count, false, true, names, "SKU图");
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(count, 3);

  // With the first boolean false, the output is replaced rather than appended and count restarts
  // at 1.
  picture_list_split("c.jpg", out, count, false, false, names, "SKU图");
  EXPECT_EQ(out, (std::vector<std::string>{"c.jpg"}));
  EXPECT_EQ(names.size(), 3u);  // names untouched without the names flag
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace tavrilo::items
