#pragma once
// The names of the backup files: what each kind of backup is called at a moment, the
// names of the earlier generations a write keeps, the names of lists kept before a change
// replaced the list as a whole, and the time a backup's name tells.
//
// Names are made as GBK texts (the program's texts) and joined to folders as filesystem
// paths; a folder is never converted to GBK and back, since a name GBK cannot hold would
// come back as another name.

#include "platform/clock.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrilo::items {

enum class BackupKind : int {
  WholeDay = 0,         // the day's file of every record version seen
  Export = 1,           // a file the seller chose
  LastData = 2,         // the last state of the list
  BeforeBatchEdit = 3,  // the list just before a batch edit
};

// Why the last data was kept under a name of its own before a write replaced it: the list
// was replaced as a whole, so the earlier generations would keep it only for a few writes.
enum class ReplacedBy {
  import,      // an import (the menu's or the start-up's) changed the list
  delete_all,  // 删除全部 emptied the list
  new_run,     // a new run of the program writes over the last run's list
};

inline constexpr std::string_view kBackupFolderName = "商品数据";
inline constexpr std::string_view kWholeDaySuffix = "商品数据备份-自动备份【全天数据】.txt";
inline constexpr std::string_view kLastDataSuffix = "商品数据备份-自动备份【最后一次数据】.txt";

// Earlier generations of a backup file: a file that a backup replaces is kept under its
// own name with "-之前第N份" before its end (inside the closing "】" where the name has
// one), N from 1 (the newest) to kBackupGenerations; the oldest goes when a newer comes.
inline constexpr int kBackupGenerations = 3;

// The date of a moment as the names carry it: 2016年10月1日.
std::string backup_date_text(const platform::DateTime& when);
// The moment as the names carry it: the date, then the time without its trailing zero
// units (2016年10月1日9时5分3秒, 2016年10月1日9时, a midnight date alone).
std::string backup_moment_text(const platform::DateTime& when);

// The file name (GBK) of a whole-day, last-data or before-batch-edit backup at `now`.
std::string backup_file_name(BackupKind kind, const platform::DateTime& now);
// The file name (GBK) of the last data kept at `when` because of `why`.
std::string replaced_list_file_name(ReplacedBy why, const platform::DateTime& when);
// The export file's name (GBK) for `record_count` records at `now`.
std::string export_file_name(std::size_t record_count, const platform::DateTime& now);

// The name of generation `generation` of a file, in the same folder.
std::filesystem::path backup_generation_path(const std::filesystem::path& file, int generation);
// The generation a file name is (0 for a name of no generation).
int backup_generation_of(const std::filesystem::path& file);

// The time of a backup as its name tells it (GBK name): the moment named after
// "备份时间：" or "前数据-" is exact; a name that only begins with a date tells the day.
struct BackupNameTime {
  platform::DateTime time;
  bool exact = false;  // false: only the day is known (time at midnight)
};
std::optional<BackupNameTime> backup_name_time(std::string_view gbk_name);

// The day of a well-formed last-data name (the date as the backups write it, then the
// kind, nothing else), or nothing.
std::optional<platform::DateTime> last_data_name_day(std::string_view gbk_name);

}  // namespace tavrilo::items
