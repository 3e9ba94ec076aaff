#pragma once
// The backups of the data folder as the import dialog and the start-up import see them:
// each file by the path the folder lists it under (never a name converted to GBK and
// back), with the time of the backup it holds.

#include "platform/clock.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrilo::items {

struct BackupFileEntry {
  std::filesystem::path path;  // the file, as the folder lists it
  std::string name;            // its name as GBK text for showing (backup_display_name)
  // The backup's own time: the moment its name holds, else the day its name holds with
  // the time of day it was written on that day, else the time it was written.
  std::optional<platform::DateTime> time;
  bool time_of_day_known = true;  // false: only the day of `time` is known
  int generation = 0;             // 1 to 3 for an earlier generation
  std::uint64_t bytes = 0;
  // The day's file: every version of the day's records, those sent before an edit
  // included, not one list.
  bool every_version = false;
};

// A day's file written this long after the same day's last data was written with it, by
// the same backup (the last data first, then the day's file, which may take a while).
inline constexpr std::chrono::minutes kDayFileWrittenWithLastData{10};

// The text files of the folder (earlier generations and kept lists included), the newest
// backup first by the backups' own times, so that a file copied in later does not pass
// for the newest. The day's file stands below the lists of its moment: below the last
// data it was written with (the same second, or up to kDayFileWrittenWithLastData after
// it), so that the list on top is one list, never every version of the day. Temporary
// files of writes in progress are not listed, nor anything that is no regular file.
std::vector<BackupFileEntry> backup_files_list(const std::filesystem::path& folder);

// A file name as GBK text: every character GBK cannot hold, and every byte that is no
// character, shown as "□", so that no name shows as another file's.
std::string backup_display_name(const std::filesystem::path& file);

// The last data the start-up import takes: of the well-formed last-data names, the newest
// day that is not after `today` (a name dated ahead by a clock once set wrong does not
// win); when every one lies ahead (the clock now set back), the one written last.
std::optional<std::filesystem::path> newest_last_data(const std::filesystem::path& folder,
                                                      const platform::DateTime& today);

}  // namespace tavrilo::items
