/*
 * Tests the functions that build backup, export and replaced-list file names from a kind and a
 * local time, add and read back a generation suffix on a backup path, and recover the time a
 * backup name tells.
 */
#include "items/backup_names.h"

#include "platform/paths.h"

#include "support/gbk.h"

#include <gtest/gtest.h>

namespace tavrilo::items {
namespace {

namespace fs = std::filesystem;
using tavrilo::test::readable;

TEST(BackupNames, FileNamesAtTheStatedTimes) {
  struct Case {
    platform::DateTime when;
    BackupKind kind;
    const char* name;
  };
  // The before-batch-edit cases show trailing zero parts of the moment being dropped: 9:05:03
  // keeps the seconds, 9:00:00 keeps only the hour, and 0:00:00 keeps only the date. Whole-day and
  // last-data names ignore the time of day.
  const Case cases[] = {
      {{2016, 10, 1, 9, 5, 0}, BackupKind::WholeDay, "2016年10月1日商品数据备份-自动备份【全天数据】.txt"},
      {{2016, 10, 1, 23, 59, 59}, BackupKind::LastData, "2016年10月1日商品数据备份-自动备份【最后一次数据】.txt"},
      {{2016, 10, 1, 9, 5, 3}, BackupKind::BeforeBatchEdit,
       "2016年10月1日商品数据备份-自动备份【批量编辑前数据-2016年10月1日9时5分3秒】.txt"},
      {{2016, 10, 1, 9, 0, 0}, BackupKind::BeforeBatchEdit,
       "2016年10月1日商品数据备份-自动备份【批量编辑前数据-2016年10月1日9时】.txt"},
      {{2016, 10, 1, 0, 0, 0}, BackupKind::BeforeBatchEdit,
       "2016年10月1日商品数据备份-自动备份【批量编辑前数据-2016年10月1日】.txt"},
  };
  // Both sides pass through readable, so the strings are compared in the same form.
  for (const Case& c : cases) EXPECT_EQ(readable(backup_file_name(c.kind, c.when)), readable(c.name));
  // Export names carry the item count and stop at the minute, so the 0 seconds never show.
  EXPECT_EQ(readable(export_file_name(12, {2016, 10, 1, 9, 5, 0})),
            readable("商品数据备份-商品：12个 备份时间：2016年10月1日9时5分.txt"));
  // Replaced-list names carry both the day and the exact moment, like the before-batch-edit ones.
  EXPECT_EQ(readable(replaced_list_file_name(ReplacedBy::import, {2016, 10, 1, 9, 5, 3})),
            readable("2016年10月1日商品数据备份-自动备份【导入前数据-2016年10月1日9时5分3秒】.txt"));
  EXPECT_EQ(readable(replaced_list_file_name(ReplacedBy::delete_all, {2016, 10, 1, 9, 5, 3})),
            readable("2016年10月1日商品数据备份-自动备份【删除全部前数据-2016年10月1日9时5分3秒】.txt"));
}

TEST(BackupNames, GenerationsInsideTheClosingBracket) {
  struct Case {
    const char* file;
    int generation;
    const char* kept;
  };
  const Case cases[] = {
      {"/d/2016年10月1日商品数据备份-自动备份【最后一次数据】.txt", 2,
       "/d/2016年10月1日商品数据备份-自动备份【最后一次数据-之前第2份】.txt"},
      {"/d/商品数据备份-商品：12个 备份时间：2016年10月1日9时5分.txt", 1,
       "/d/商品数据备份-商品：12个 备份时间：2016年10月1日9时5分-之前第1份.txt"},
      {"/d/其他", 3, "/d/其他-之前第3份"},
  };
  for (const Case& c : cases) {
    // The suffix goes inside the closing bracket when there is one. Otherwise it goes before the
    // extension, or at the end when there is none.
    const fs::path kept = backup_generation_path(platform::fs_path(c.file), c.generation);
    EXPECT_EQ(kept, platform::fs_path(c.kept));
    // Reading the generation back from the built path must give the number that was put in.
    EXPECT_EQ(backup_generation_of(kept), c.generation);
  }
  // A name with no suffix reads as generation 0.
  EXPECT_EQ(backup_generation_of(platform::fs_path("/d/2016年10月1日商品数据备份-自动备份【最后一次数据】.txt")), 0);
}

// The time a name tells: exact where it names the moment, the day where it only begins
// with the date, nothing where it holds no date.
TEST(BackupNames, TheTimeANameTells) {
  struct Case {
    const char* name;
    bool found;
    platform::DateTime time;
    bool exact;
  };
  // The moment inside the bracket wins over the leading date: day 1 in the prefix with 2 Oct
  // 9:05:03 in the bracket gives 2 Oct, exact. Month 13 or no date at all gives nothing.
  const Case cases[] = {
      {"2016年10月1日商品数据备份-自动备份【最后一次数据】.txt", true, {2016, 10, 1, 0, 0, 0}, false},
      {"2016年10月1日商品数据备份-自动备份【最后一次数据-之前第2份】.txt", true, {2016, 10, 1, 0, 0, 0}, false},
      {"2016年10月1日商品数据备份-自动备份【批量编辑前数据-2016年10月2日9时5分3秒】.txt", true, {2016, 10, 2, 9, 5, 3}, true},
      {"2016年10月1日商品数据备份-自动备份【批量编辑前数据-2016年10月1日】.txt", true, {2016, 10, 1, 0, 0, 0}, true},
      {"2016年10月1日商品数据备份-自动备份【导入前数据-2016年10月1日23时】.txt", true, {2016, 10, 1, 23, 0, 0}, true},
      {"商品数据备份-商品：12个 备份时间：2016年10月1日9时5分.txt", true, {2016, 10, 1, 9, 5, 0}, true},
      {"商品数据备份-商品：12个 备份时间：2016年10月1日9时5分-之前第1份.txt", true, {2016, 10, 1, 9, 5, 0}, true},
      {"2016年13月1日商品数据备份.txt", false, {}, false},
      {"备份.txt", false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(readable(c.name));
    const auto told = backup_name_time(c.name);
    // ASSERT ends the test here, so told is never dereferenced when it is empty.
    ASSERT_EQ(told.has_value(), c.found);
    if (!told) continue;
    EXPECT_EQ(std::tie(told->time.year, told->time.month, told->time.day, told->time.hour, told->time.minute,
                       told->time.second),
              std::tie(c.time.year, c.time.month, c.time.day, c.time.hour, c.time.minute, c.time.second));
    EXPECT_EQ(told->exact, c.exact);
  }
  // Only the plain last-data name passes. A zero-padded day, an hour after the date or a
  // generation suffix each makes it fail.
  EXPECT_TRUE(last_data_name_day("2016年10月1日商品数据备份-自动备份【最后一次数据】.txt"));
  EXPECT_FALSE(last_data_name_day("2016年10月01日商品数据备份-自动备份【最后一次数据】.txt"));
  EXPECT_FALSE(last_data_name_day("2016年10月1日9时商品数据备份-自动备份【最后一次数据】.txt"));
  EXPECT_FALSE(last_data_name_day("2016年10月1日商品数据备份-自动备份【最后一次数据-之前第1份】.txt"));
}

}  // namespace
}  // namespace tavrilo::items
