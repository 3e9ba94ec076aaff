// A backup that is written leaves one line in the log file: the file and how many records.
#include "items/backup.h"

#include "items/item_store.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/log_file.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavrilo::items {
namespace {

using ::testing::HasSubstr;

TEST(BackupLog, AWrittenBackupIsLoggedAndAnEmptyOneIsNot) {
  test::TempFolder temp;
  platform::ManualClock clock(platform::from_local({2016, 10, 1, 9, 5, 0}));
  ItemStore store;
  BackupServiceOptions options;
  options.program_folder = platform::gbk_name(temp.path());
  options.clock = &clock;
  BackupService service(store, std::move(options));
  ASSERT_TRUE(platform::log_file_open(temp.path()));

  EXPECT_EQ(service.backup_write(BackupKind::LastData), BackupOutcome::Empty);
  std::string line = "0|0|title";
  for (int n = 4; n <= 35; ++n) line += "|@@@";
  store.append(StoreList::Items, line);
  store.append(StoreList::Items, line);
  EXPECT_EQ(service.backup_write(BackupKind::LastData), BackupOutcome::Written);
  platform::log_file_close();

  const std::string logged = platform::read_file(temp.path() / "logs" / "tavrilo.log").value_or("");
  // "备份：<file>，2条" in UTF-8; the file's name in the line is the last-data file's.
  EXPECT_THAT(logged, HasSubstr(platform::gbk_to_utf8("备份：")));
  EXPECT_THAT(logged, HasSubstr(platform::gbk_to_utf8("【最后一次数据】.txt，2条")));
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
}

}  // namespace
}  // namespace tavrilo::items
