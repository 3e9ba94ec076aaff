// A backup leaves one line in the log file, written or failed: the file and how many records.
#include "items/backup.h"

#include "items/item_store.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/log_file.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/write_failures.h"
#include "support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tavrilo::items {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A backup service over an empty store in a program folder of its own, with the log open
// there until the log is read.
struct LoggedBackups {
  tavrilo::test::TempFolder temp;
  platform::ManualClock clock{platform::from_local({2016, 10, 1, 9, 5, 0})};
  ItemStore store;
  BackupService service{store, options()};

  LoggedBackups() { EXPECT_TRUE(platform::log_file_open(temp.path())); }
  ~LoggedBackups() { platform::log_file_close(); }
  BackupServiceOptions options() {
    BackupServiceOptions made;
    made.program_folder = temp.path();
    made.clock = &clock;
    return made;
  }
  void add_record() {
    std::string line = "0|0|title";
    for (int n = 4; n <= 35; ++n) line += "|@@@";
    store.append(StoreList::Items, line);
  }
  std::string logged() {
    platform::log_file_close();
    return platform::read_file(temp.path() / "logs" / "tavrilo.log").value_or("");
  }
};

TEST(BackupLog, AWrittenBackupIsLoggedAndAnEmptyOneIsNot) {
  LoggedBackups backups;
  EXPECT_EQ(backups.service.backup_write(BackupKind::LastData), BackupOutcome::Empty);
  backups.add_record();
  backups.add_record();
  EXPECT_EQ(backups.service.backup_write(BackupKind::LastData), BackupOutcome::Written);

  const std::string logged = backups.logged();
  // "备份：<file>，2条" in UTF-8; the file's name in the line is the last-data file's.
  EXPECT_THAT(logged, HasSubstr(platform::gbk_to_utf8("备份：")));
  EXPECT_THAT(logged, HasSubstr(platform::gbk_to_utf8("【最后一次数据】.txt，2条")));
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
}

// A backup that cannot be written leaves one "备份失败：" line naming its file, whatever
// stopped it, and no line of a written backup.
TEST(BackupLog, AFailedBackupIsLoggedOnce) {
  struct Case {
    const char* what;
    BackupKind kind;
    const char* file_tail;  // GBK, the end of the file's name in the line
    // Puts something in the way of the backup below the program folder.
    std::function<void(const std::filesystem::path& data_folder, const std::filesystem::path& target)> block;
  };
  const std::vector<Case> cases = {
      {"a folder stands where the file belongs", BackupKind::LastData, "【最后一次数据】.txt",
       [](const auto&, const auto& target) { std::filesystem::create_directories(target / "keep"); }},
      {"a file stands where the data folder belongs", BackupKind::WholeDay, "【全天数据】.txt",
       [](const auto& data_folder, const auto&) { ASSERT_TRUE(platform::write_file_atomically(data_folder, "x")); }},
      {"the day's earlier file cannot be read", BackupKind::WholeDay, "【全天数据】.txt",
       [](const auto&, const auto& target) { std::filesystem::create_directories(target); }},
      {"the export folder is a file", BackupKind::Export, "backup.txt",
       [](const auto& data_folder, const auto&) { ASSERT_TRUE(platform::write_file_atomically(data_folder, "x")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoggedBackups backups;
    backups.add_record();

    const std::filesystem::path data_folder = backups.temp.path() / platform::fs_path(std::string(kBackupFolderName));
    const std::filesystem::path export_path = data_folder / "backup.txt";
    const std::filesystem::path path =
        c.kind == BackupKind::Export ? export_path : backups.service.backup_file_path(c.kind);
    c.block(data_folder, path);
    EXPECT_EQ(backups.service.backup_write(c.kind, c.kind == BackupKind::Export ? export_path : std::filesystem::path()),
              BackupOutcome::Failed);

    const std::string logged = backups.logged();
    EXPECT_THAT(logged, HasSubstr(platform::gbk_to_utf8("备份失败：" + platform::gbk_name(data_folder))));
    EXPECT_THAT(logged, HasSubstr(platform::gbk_to_utf8(std::string(c.file_tail) + "，1条")));
    EXPECT_THAT(logged, Not(HasSubstr(platform::gbk_to_utf8("备份："))));
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
  }
  platform::write_failure_report().reset();
}

}  // namespace
}  // namespace tavrilo::items
