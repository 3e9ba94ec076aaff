#include "items/backup_listing.h"

#include "items/backup_names.h"
#include "platform/codepage.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <tuple>

namespace tavrilo::items {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSubstitute = "□";

std::tuple<int, int, int> day_of(const platform::DateTime& when) { return {when.year, when.month, when.day}; }
std::tuple<int, int, int, int, int, int> moment_of(const platform::DateTime& when) {
  return {when.year, when.month, when.day, when.hour, when.minute, when.second};
}

// The length of the UTF-8 character at the start of `text`, 0 when none begins there.
std::size_t utf8_char_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string backup_display_name(const fs::path& file) {
  const std::string bytes = file.filename().string();
  if (auto whole = platform::convert(bytes, platform::CodePage::Utf8, platform::CodePage::Gbk)) return *whole;
  std::string shown;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::size_t length = utf8_char_length(rest);
    const std::optional<std::string> character =
        length == 0 ? std::nullopt
                    : platform::convert(rest.substr(0, length), platform::CodePage::Utf8, platform::CodePage::Gbk);
    shown += character && !character->empty() ? *character : std::string(kSubstitute);
    rest.remove_prefix(length == 0 ? 1 : length);
  }
  return shown;
}

std::vector<BackupFileEntry> backup_files_list(const fs::path& folder) {
  struct Found {
    BackupFileEntry entry;
    std::chrono::system_clock::time_point written;
    bool last_data = false;  // a day's last data (no earlier generation)
    std::tuple<int, int, int> named_day{};  // the day its name holds, for the two above
    // Where it stands in the order: the backup's own time, or for a day's file written with
    // its last data, the last data's.
    std::tuple<int, int, int, int, int, int> rank{};
  };
  std::vector<Found> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string raw = path.filename().string();
    // Hidden names are the temporary files of writes in progress.
    if (raw.empty() || raw.front() == '.' || !raw.ends_with(".txt")) continue;
    struct stat info {};
    // A FIFO, a device or a folder named like a backup is not listed: reading it could
    // block or never end.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    Found item;
    item.entry.path = path;
    item.entry.name = backup_display_name(path);
    item.entry.bytes = static_cast<std::uint64_t>(info.st_size);
    item.entry.generation = backup_generation_of(path);
    item.written = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    const platform::DateTime written = platform::to_local(item.written);
    const std::optional<BackupNameTime> named = backup_name_time(item.entry.name);
    if (named && named->exact) {
      item.entry.time = named->time;
    } else if (named) {
      // The day the name holds; the time of day only when the file was written that day
      // (a copy made later carries the day of the copy).
      if (day_of(written) == day_of(named->time)) {
        item.entry.time = written;
      } else {
        item.entry.time = named->time;
        item.entry.time_of_day_known = false;
      }
    } else {
      item.entry.time = written;
    }
    if (named && !named->exact) {
      item.named_day = day_of(named->time);
      item.entry.every_version = item.entry.generation == 0 &&
                                 item.entry.name == backup_file_name(BackupKind::WholeDay, named->time);
      item.last_data = item.entry.generation == 0 &&
                       item.entry.name == backup_file_name(BackupKind::LastData, named->time);
    }
    found.push_back(std::move(item));
  }
  // Newest first; a day without its time of day counts as that day's end, where a day's
  // last data belongs.
  for (Found& f : found) {
    platform::DateTime when = *f.entry.time;
    if (!f.entry.time_of_day_known) {
      when.hour = 23;
      when.minute = 59;
      when.second = 59;
    }
    f.rank = moment_of(when);
  }
  // The day's file is written right after the last data of the same backup, and so a
  // moment later: it takes the last data's place, below it.
  for (Found& day : found) {
    if (!day.entry.every_version) continue;
    for (const Found& last : found) {
      if (!last.last_data || last.named_day != day.named_day || day.written < last.written ||
          day.written - last.written > kDayFileWrittenWithLastData) {
        continue;
      }
      day.rank = std::min(day.rank, last.rank);
    }
  }
  // Of one time: the file before its earlier generations, and every list before the day's
  // file, which holds every version.
  std::stable_sort(found.begin(), found.end(), [&](const Found& a, const Found& b) {
    if (a.rank != b.rank) return a.rank > b.rank;
    if (a.entry.generation != b.entry.generation) return a.entry.generation < b.entry.generation;
    if (a.entry.every_version != b.entry.every_version) return b.entry.every_version;
    if (a.written != b.written) return a.written > b.written;
    return a.entry.path < b.entry.path;
  });
  std::vector<BackupFileEntry> entries;
  entries.reserve(found.size());
  for (Found& f : found) entries.push_back(std::move(f.entry));
  return entries;
}

std::optional<fs::path> newest_last_data(const fs::path& folder, const platform::DateTime& today) {
  std::optional<std::tuple<int, int, int>> best_day;
  std::optional<fs::path> best;
  std::optional<fs::file_time_type> ahead_time;
  std::optional<fs::path> ahead;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::optional<std::string> name =
        platform::convert(it->path().filename().string(), platform::CodePage::Utf8, platform::CodePage::Gbk);
    if (!name) continue;
    const std::optional<platform::DateTime> day = last_data_name_day(*name);
    std::error_code type_error;
    if (!day || !it->is_regular_file(type_error)) continue;
    if (day_of(*day) <= day_of(today)) {
      if (!best_day || day_of(*day) > *best_day) {
        best_day = day_of(*day);
        best = it->path();
      }
    } else {
      const fs::file_time_type written = it->last_write_time(type_error);
      if (!type_error && (!ahead_time || written > *ahead_time)) {
        ahead_time = written;
        ahead = it->path();
      }
    }
  }
  return best ? best : ahead;
}

}  // namespace tavrilo::items
