// Crash safety of the backups, shown by killing: a child process (this test program run
// again, with the child's test alone) writes the automatic backups (last data, then the
// day's file) of one generation of the list after another, and is killed with SIGKILL at
// random moments. After every kill the last data holds the newest generation written
// whole; the earlier generations hold older ones, none twice; the day's file holds whole
// lines and at most a half line at its end. The next start leaves no temporary file
// behind, and the next backup mends what the kill left: four generations in a row, and a
// day's file of whole lines, each once.

#include "app/application.h"
#include "items/backup.h"
#include "items/item_store.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "support/concat.h"
#include "support/item_lines.h"
#include "support/killed_child.h"
#include "support/temp_folder.h"
#include "web/record_scrambler.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tavrilo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kChildFolderVariable = "TAVRILO_BACKUP_KILL_FOLDER";
constexpr std::size_t kRecords = 3000;
// The records a generation changes; the others stay, so the day's file grows by these.
constexpr std::size_t kChanged = 20;
// The backup's file name follows the date: parent and child agree on one.
const platform::DateTime kMoment{2024, 3, 1, 12, 0, 0};

std::string generation_record(int number, std::size_t i) {
  return test::titled_record(i < kChanged ? test::concat("g", number, "-", i) : test::concat("same-", i));
}

void fill_generation(items::ItemStore& store, int number) {
  std::vector<std::string> rows;
  rows.reserve(kRecords);
  for (std::size_t i = 0; i < kRecords; ++i) rows.push_back(generation_record(number, i));
  store.clear(items::StoreList::Items);
  store.append_all(items::StoreList::Items, std::move(rows));
}

std::unique_ptr<items::BackupService> backups(items::ItemStore& store, const platform::Clock& clock,
                                             const fs::path& folder) {
  items::BackupServiceOptions options;
  options.program_folder = folder;
  options.clock = &clock;
  return std::make_unique<items::BackupService>(store, std::move(options));
}

// The generation the file holds whole; -1 when it is not whole, 0 when there is no file.
int whole_generation(const fs::path& path) {
  if (!fs::exists(path)) return 0;
  const auto bytes = platform::read_file(path);
  if (!bytes) return -1;
  const items::ImportedLines lines = items::backup_import_lines(*bytes);
  if (lines.skipped != 0 || lines.records.size() != kRecords || !bytes->ends_with("\r\n")) return -1;
  const std::string& first = lines.records[0];
  const auto start = first.find("|g");
  if (start == std::string::npos) return -1;
  const int number = std::atoi(first.substr(start + 2).c_str());
  for (std::size_t i = 0; i < kRecords; ++i) {
    if (lines.records[i] != generation_record(number, i)) return -1;
  }
  return number;
}

// The last data and its generations 1 to 3 as the generations they hold (0: none).
std::vector<int> chain(const fs::path& last) {
  std::vector<int> found{whole_generation(last)};
  for (int n = 1; n <= items::kBackupGenerations; ++n) found.push_back(whole_generation(items::backup_generation_path(last, n)));
  return found;
}

// The day's file: every whole line once and a record line, and what follows the last line
// end (half a line a kill left).
struct DayFile {
  bool whole_lines_sound = true;
  bool half_line_at_end = false;
  std::set<std::string> lines;
};
DayFile read_day(const fs::path& path) {
  DayFile day;
  const std::string bytes = platform::read_file(path).value_or("");
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = bytes.substr(start, end - start);
    if (web::decipher_text(line, items::kBackupKey).empty() || !day.lines.insert(line).second) {
      day.whole_lines_sound = false;
    }
  }
  day.half_line_at_end = start < bytes.size();
  return day;
}

std::vector<fs::path> temporary_files(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    if (platform::temporary_file_name(entry.path().filename().string())) found.push_back(entry.path());
  }
  return found;
}

// The child: writes generation after generation, on from the one the last data holds,
// until it is killed.
TEST(BackupKillChild, WritesGenerationsUntilKilled) {
  const char* folder = std::getenv(kChildFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs only as the child of BackupKill";
  platform::ManualClock clock(platform::from_local(kMoment));
  items::ItemStore store;
  auto service = backups(store, clock, folder);
  int number = whole_generation(service->backup_file_path(items::BackupKind::LastData));
  if (number < 0) std::_Exit(4);
  for (;;) {
    fill_generation(store, ++number);
    service->backup_auto_now();
  }
}

TEST(BackupKill, EveryKillLeavesTheNewestListFindableAndNoGenerationTwice) {
  test::TempFolder folder;
  platform::ManualClock clock(platform::from_local(kMoment));
  items::ItemStore store;
  fs::path last, day;
  {
    auto service = backups(store, clock, folder.path());
    fill_generation(store, 1);
    service->backup_auto_now();
    last = service->backup_file_path(items::BackupKind::LastData);
    day = service->backup_file_path(items::BackupKind::WholeDay);
  }
  ASSERT_EQ(whole_generation(last), 1);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pause_ms(40, 500);
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  int kills = 0, mid_write = 0, half_lines = 0, linked_first = 0;
  // Bounded both ways: enough kills to hit writes in progress, never more than the count
  // or the time allows.
  while (kills < 40 && (kills < 15 || mid_write < 3) && std::chrono::steady_clock::now() < give_up) {
    const test::KilledChild child = test::run_and_kill("BackupKillChild.WritesGenerationsUntilKilled",
                                                       kChildFolderVariable, folder.path().string(),
                                                       std::chrono::milliseconds(pause_ms(random)));
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(child.killed) << "the child ended by itself with status " << child.exit_status;
    ++kills;

    // The newest list under the name the start-up import reads; the generations older,
    // each once (a generation 1 that is still the file itself is the one exception).
    const std::vector<int> found = chain(last);
    SCOPED_TRACE("kill " + std::to_string(kills) + ": " + std::to_string(found[0]) + " " + std::to_string(found[1]) +
                 " " + std::to_string(found[2]) + " " + std::to_string(found[3]));
    ASSERT_GT(found[0], 0) << "the last data is not whole";
    struct stat file {}, first {};
    const bool same = ::stat(last.c_str(), &file) == 0 &&
                      ::stat(items::backup_generation_path(last, 1).c_str(), &first) == 0 && file.st_ino == first.st_ino;
    linked_first += same ? 1 : 0;
    int previous = found[0] + (same ? 1 : 0);
    for (int n = 1; n <= items::kBackupGenerations; ++n) {
      ASSERT_GE(found[static_cast<std::size_t>(n)], 0) << "generation " << n << " is not whole";
      if (found[static_cast<std::size_t>(n)] == 0) continue;
      EXPECT_LT(found[static_cast<std::size_t>(n)], previous) << "generation " << n;
      previous = found[static_cast<std::size_t>(n)];
    }
    const DayFile seen = read_day(day);
    EXPECT_TRUE(seen.whole_lines_sound);
    half_lines += seen.half_line_at_end ? 1 : 0;
    if (!temporary_files(folder.path()).empty()) ++mid_write;

    // The next start clears the leftovers; its first backup of a newer generation mends
    // the rest.
    { Application next_start(folder.path(), &clock); }
    EXPECT_TRUE(temporary_files(folder.path()).empty());
    EXPECT_EQ(whole_generation(last), found[0]);
    auto service = backups(store, clock, folder.path());
    fill_generation(store, found[0] + 1);
    service->backup_auto_now();
    const std::vector<int> mended = chain(last);
    EXPECT_EQ(mended[0], found[0] + 1);
    EXPECT_EQ(mended[1], found[0]);
    if (found[0] >= 4) {
      EXPECT_EQ(mended[2], found[0] - 1);
      EXPECT_EQ(mended[3], found[0] - 2);
    }
    const DayFile day_after = read_day(day);
    EXPECT_TRUE(day_after.whole_lines_sound);
    EXPECT_FALSE(day_after.half_line_at_end);
    for (std::size_t i = 0; i < kRecords; ++i) {
      EXPECT_TRUE(day_after.lines.contains(web::encipher_text(generation_record(found[0] + 1, i), items::kBackupKey)));
    }
  }
  std::cout << "[ kills ] " << kills << " kills, " << mid_write << " during a write, " << half_lines
            << " left half a line in the day's file, " << linked_first << " left generation 1 as the file\n";
  EXPECT_GE(mid_write, 1) << "no kill came during a write";
}

}  // namespace
}  // namespace tavrilo::app
