#include "items/backup_listing.h"

#include "items/backup_import.h"
#include "items/backup_names.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "web/record_scrambler.h"

#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace tavrilo::items {
namespace {

namespace fs = std::filesystem;
using tavrilo::test::readable;

std::string file_of(int records, const std::string& title) {
  std::string text;
  for (int i = 0; i < records; ++i) {
    text += web::encipher_text(tavrilo::test::titled_record(title + std::to_string(i)), kBackupKey) + "\r\n";
  }
  return text;
}

void written_at(const fs::path& path, const platform::DateTime& when) {
  const auto system = platform::from_local(when);
  fs::last_write_time(path, fs::file_time_type::clock::from_sys(
                                std::chrono::time_point_cast<fs::file_time_type::clock::duration>(system)));
}

// Names GBK cannot hold, a "\" inside a name, a name in raw GBK bytes: each file is listed
// with a name that is no other file's, and what is read is the file listed, not a file of
// the name converted to GBK and back.
TEST(BackupListing, EveryFileIsReadByThePathItWasListedUnder) {
  tavrilo::test::TempFolder temp;
  struct File {
    std::string raw;  // the name as the file system holds it
    int records;
  };
  // The file system's names: UTF-8, and one in the raw GBK bytes of 备份.
  const auto utf8 = [](std::u8string_view text) { return std::string(text.begin(), text.end()); };
  const std::vector<File> files = {
      {utf8(u8"备份😀.txt"), 3}, {utf8(u8"备份😁.txt"), 5}, {utf8(u8"备份?.txt"), 100},
      {"a\\b.txt", 2},         {"\xB1\xB8\xB7\xDD.txt", 4},
  };
  fs::create_directories(temp.path() / "a");
  ASSERT_TRUE(platform::write_file_atomically(temp.path() / "a" / "b.txt", file_of(9, "斜")));
  for (const File& file : files) {
    ASSERT_TRUE(platform::write_file_atomically(temp.path() / file.raw, file_of(file.records, file.raw)));
  }
  const std::vector<BackupFileEntry> listed = backup_files_list(temp.path());
  ASSERT_EQ(listed.size(), files.size());
  std::set<std::string> names;
  for (const BackupFileEntry& entry : listed) {
    SCOPED_TRACE(entry.path.string());
    const auto raw = std::find_if(files.begin(), files.end(),
                                  [&](const File& f) { return entry.path == temp.path() / f.raw; });
    ASSERT_NE(raw, files.end());
    EXPECT_EQ(backup_file_record_count(entry.path), static_cast<std::size_t>(raw->records));
    const std::optional<ImportedLines> read = backup_read_import_file(entry.path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->records.size(), static_cast<std::size_t>(raw->records));
    names.insert(entry.name);
  }
  EXPECT_TRUE(names.contains("备份□.txt")) << "a character GBK lacks shows as a visible substitute";
  EXPECT_TRUE(names.contains("备份?.txt"));
  EXPECT_TRUE(names.contains("□□□□.txt"));
  EXPECT_TRUE(names.contains("a\\b.txt"));
}

// Newest first by the backup's own time: the moment its name holds, else the time it was
// written on the day its name holds; a last data copied in later counts for its day.
// Nothing that is no regular file is listed, nor the temporary files of writes.
TEST(BackupListing, NewestBackupFirstByItsOwnTime) {
  tavrilo::test::TempFolder temp;
  const std::string last = "2016年10月1日商品数据备份-自动备份【最后一次数据】.txt";
  struct File {
    std::string name;
    platform::DateTime written;
  };
  const std::vector<File> files = {
      {"2016年9月30日商品数据备份-自动备份【最后一次数据】.txt", {2024, 5, 1, 10, 0, 0}},  // copied in later
      {"2016年10月1日商品数据备份-自动备份【批量编辑前数据-2016年10月1日9时5分】.txt", {2016, 10, 1, 9, 5, 0}},
      {"其他.txt", {2016, 10, 1, 12, 0, 0}},
      {"2016年10月1日商品数据备份-自动备份【最后一次数据-之前第1份】.txt", {2016, 10, 1, 19, 0, 0}},
      {last, {2016, 10, 1, 20, 0, 0}},
  };
  for (const File& file : files) {
    const fs::path path = temp.path() / platform::fs_path(file.name);
    ASSERT_TRUE(platform::write_file_atomically(path, file_of(1, "x")));
    written_at(path, file.written);
  }
  ASSERT_EQ(::mkfifo((temp.path() / "fifo.txt").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", temp.path() / "zero.txt");
  ASSERT_TRUE(platform::write_file_atomically(temp.path() / ".x.txt.tmp-abcdef", "half"));

  std::vector<std::string> order;
  for (const BackupFileEntry& entry : backup_files_list(temp.path())) order.push_back(readable(entry.name));
  EXPECT_EQ(order, (std::vector<std::string>{readable(files[4].name), readable(files[3].name), readable(files[2].name),
                                             readable(files[1].name), readable(files[0].name)}));
  const std::vector<BackupFileEntry> listed = backup_files_list(temp.path());
  EXPECT_TRUE(listed.front().time_of_day_known);
  EXPECT_FALSE(listed.back().time_of_day_known) << "a copy made later tells only the day of its name";
  EXPECT_EQ(listed.back().time->day, 30);
  EXPECT_EQ(listed[1].generation, 1);
}

// The day's file is written right after the last data of the same backup: at that tie
// (the same second, or the day's file a little newer) the last data stands above it, as
// does any list of the day's file's second; a day's file written well after the last data
// holds newer versions and stands above it. Only the day's file holds every version.
TEST(BackupListing, AtATieTheLastDataStandsAboveTheDaysFile) {
  using namespace std::chrono_literals;
  const std::string day = "2016年10月1日商品数据备份-自动备份【全天数据】.txt";
  const std::string last = "2016年10月1日商品数据备份-自动备份【最后一次数据】.txt";
  const std::string earlier_last = "2016年10月1日商品数据备份-自动备份【最后一次数据-之前第1份】.txt";
  const std::string batch = "2016年10月1日商品数据备份-自动备份【批量编辑前数据-2016年10月1日10时0分5秒】.txt";
  const auto at = [](int minute, int second, std::chrono::milliseconds ms = 0ms) {
    return platform::from_local({2016, 10, 1, 10, minute, second}) + ms;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::chrono::system_clock::time_point>> files;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"the same second, the day's file milliseconds later",
       {{day, at(0, 5, 900ms)}, {last, at(0, 5, 100ms)}},
       {last, day}},
      {"the day's file seconds later, as a long day takes",
       {{day, at(0, 9)}, {last, at(0, 5, 999ms)}, {earlier_last, at(0, 2)}},
       {last, day, earlier_last}},
      {"a list named for the day's file's second",
       {{day, at(0, 5, 300ms)}, {batch, at(0, 5, 200ms)}},
       {batch, day}},
      {"the day's file written long after the last data",
       {{day, at(40, 0)}, {last, at(0, 5)}},
       {day, last}},
      {"the last data written after the day's file",
       {{day, at(0, 5)}, {last, at(0, 6)}},
       {last, day}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tavrilo::test::TempFolder temp;
    for (const auto& [name, written] : c.files) {
      const fs::path path = temp.path() / platform::fs_path(name);
      ASSERT_TRUE(platform::write_file_atomically(path, file_of(1, "x")));
      fs::last_write_time(path, fs::file_time_type::clock::from_sys(
                                    std::chrono::time_point_cast<fs::file_time_type::clock::duration>(written)));
    }
    std::vector<std::string> order;
    for (const BackupFileEntry& entry : backup_files_list(temp.path())) {
      order.push_back(readable(entry.name));
      EXPECT_EQ(entry.every_version, entry.name == day) << readable(entry.name);
    }
    std::vector<std::string> expected;
    for (const std::string& name : c.order) expected.push_back(readable(name));
    EXPECT_EQ(order, expected);
  }
}

// The start-up import takes the newest day that is not ahead of today: a name dated in the
// future by a clock once set wrong does not win; with every name ahead (the clock now set
// back) the file written last is taken.
TEST(BackupListing, TheStartUpImportDoesNotTakeAFutureDate) {
  tavrilo::test::TempFolder temp;
  const auto make = [&](const std::string& name, const platform::DateTime& written) {
    const fs::path path = temp.path() / platform::fs_path(name);
    EXPECT_TRUE(platform::write_file_atomically(path, file_of(1, name)));
    written_at(path, written);
    return path;
  };
  const platform::DateTime today{2016, 10, 1, 9, 0, 0};
  EXPECT_FALSE(newest_last_data(temp.path(), today));
  const fs::path ahead = make("2027年1月1日商品数据备份-自动备份【最后一次数据】.txt", {2027, 1, 1, 9, 0, 0});
  EXPECT_EQ(newest_last_data(temp.path(), today), ahead);
  const fs::path sooner_ahead = make("2026年1月1日商品数据备份-自动备份【最后一次数据】.txt", {2027, 1, 2, 9, 0, 0});
  EXPECT_EQ(newest_last_data(temp.path(), today), sooner_ahead) << "written last";
  make("2016年9月29日商品数据备份-自动备份【最后一次数据】.txt", {2016, 9, 29, 9, 0, 0});
  const fs::path yesterday = make("2016年9月30日商品数据备份-自动备份【最后一次数据】.txt", {2016, 9, 30, 9, 0, 0});
  make("2016年10月1日商品数据备份-自动备份【最后一次数据-之前第1份】.txt", {2016, 10, 1, 8, 0, 0});
  make("2016年10月01日商品数据备份-自动备份【最后一次数据】.txt", {2016, 10, 1, 8, 0, 0});
  EXPECT_EQ(newest_last_data(temp.path(), today), yesterday);
  const fs::path own = make("2016年10月1日商品数据备份-自动备份【最后一次数据】.txt", {2016, 10, 1, 8, 30, 0});
  EXPECT_EQ(newest_last_data(temp.path(), today), own);
}

}  // namespace
}  // namespace tavrilo::items
