// Crash safety of the backups, shown by killing: a child process (this test program run
// again, with the child's test alone) writes the last-data backup of many records over and
// over, each time a new generation; it is killed with SIGKILL at random moments. After
// every kill the file holds one whole generation, and the next start leaves no temporary
// file behind.

#include "app/application.h"
#include "items/backup.h"
#include "items/item_store.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "support/concat.h"
#include "support/item_lines.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tavrilo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kChildFolderVariable = "TAVRILO_BACKUP_KILL_FOLDER";
constexpr std::size_t kRecords = 3000;
// The backup's file name follows the date: parent and child agree on one.
const platform::DateTime kMoment{2024, 3, 1, 12, 0, 0};

items::ItemRows generation(int number) {
  std::vector<std::string> rows;
  rows.reserve(kRecords);
  for (std::size_t i = 0; i < kRecords; ++i) {
    rows.push_back(test::titled_record(test::concat("g", number, "-", i)));
  }
  items::ItemStore store;
  store.append_all(items::StoreList::Items, rows);
  return store.items();
}

std::unique_ptr<items::BackupService> backups(items::ItemStore& store, const platform::Clock& clock,
                                             const fs::path& folder) {
  items::BackupServiceOptions options;
  options.program_folder = platform::gbk_name(folder);
  options.clock = &clock;
  return std::make_unique<items::BackupService>(store, std::move(options));
}

// The generation the file holds whole; -1 when it is not whole.
int whole_generation(const std::string& path) {
  const auto bytes = platform::read_file(platform::fs_path(path));
  if (!bytes) return -1;
  const items::ImportedLines lines = items::backup_import_lines(*bytes);
  if (lines.skipped != 0 || lines.records.size() != kRecords) return -1;
  int found = -1;
  for (std::size_t i = 0; i < kRecords; ++i) {
    // Each record is the one of its place in some generation, all of one generation.
    const std::string& record = lines.records[i];
    const auto start = record.find("|g");
    if (start == std::string::npos) return -1;
    const auto dash = record.find('-', start);
    const int number = std::atoi(record.substr(start + 2, dash - start - 2).c_str());
    if (i == 0) found = number;
    if (number != found || record != test::titled_record(test::concat("g", number, "-", i))) {
      return -1;
    }
  }
  return found;
}

std::vector<fs::path> temporary_files(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    if (platform::temporary_file_name(entry.path().filename().string())) found.push_back(entry.path());
  }
  return found;
}

// The child: writes generation after generation until it is killed.
TEST(BackupKillChild, WritesGenerationsUntilKilled) {
  const char* folder = std::getenv(kChildFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs only as the child of BackupKill";
  platform::ManualClock clock(platform::from_local(kMoment));
  items::ItemStore store;
  auto service = backups(store, clock, folder);
  for (int number = 1;; ++number) {
    if (service->backup_write(items::BackupKind::LastData, generation(number)) != items::BackupOutcome::Written) {
      std::_Exit(3);
    }
  }
}

TEST(BackupKill, EveryKillLeavesOneWholeGenerationAndTheNextStartNoTemporaryFile) {
  test::TempFolder folder;
  platform::ManualClock clock(platform::from_local(kMoment));
  items::ItemStore store;
  std::string path;
  {
    auto service = backups(store, clock, folder.path());
    ASSERT_EQ(service->backup_write(items::BackupKind::LastData, generation(0)), items::BackupOutcome::Written);
    path = service->backup_file_path(items::BackupKind::LastData);
  }
  ASSERT_EQ(whole_generation(path), 0);

  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=BackupKillChild.WritesGenerationsUntilKilled";
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  environment.push_back(test::concat(kChildFolderVariable, "=", folder.path().string()));
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pause_ms(40, 700);
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  int kills = 0, mid_write = 0, newer = 0;
  // Bounded both ways: enough kills to hit writes in progress, never more than the count
  // or the time allows.
  while (kills < 40 && (kills < 15 || mid_write < 3) && std::chrono::steady_clock::now() < give_up) {
    pid_t child = 0;
    std::string program = self;
    std::string option = filter;
    std::vector<char*> argv{program.data(), option.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with status " << WEXITSTATUS(status);
    ++kills;

    const int whole = whole_generation(path);
    ASSERT_GE(whole, 0) << "kill " << kills << " left a broken file";
    if (whole > 0) ++newer;
    if (!temporary_files(folder.path()).empty()) ++mid_write;

    // The next start: what the program does first clears the leftovers.
    { Application next_start(folder.path(), &clock); }
    EXPECT_TRUE(temporary_files(folder.path()).empty()) << "after kill " << kills;
    EXPECT_EQ(whole_generation(path), whole);
  }
  std::cout << "[ kills ] " << kills << " kills, " << mid_write << " during a write, " << newer
            << " found a newer generation\n";
  EXPECT_GE(mid_write, 1) << "no kill came during a write";
  EXPECT_GE(newer, 1) << "no child got a generation written";
}

}  // namespace
}  // namespace tavrilo::app
