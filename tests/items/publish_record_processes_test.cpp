// Three copies of the program as three real processes on one program folder, each going
// through the same 300 items as the publishing loop does, one after another (look, claim,
// the claim again as the save leaves, the outcome), while one of them is killed with
// SIGKILL inside a write transaction, one is stopped (SIGSTOP) inside one for a while and
// continued, and the database is copied, the copy later renamed over it and then its
// three files deleted underneath: every item is claimed by exactly one process, every
// claim made leaves, the copies waiting for the stopped one are told which it is, and the
// database reads whole at the end.
//
// Each copy reports what it was told through a file of its own, a line written as soon as
// it is told (a kill loses none): "C <item>" claimed, "L <item>" claimed again as it
// leaves, "W <item>" withdrawn as it leaves, "P <item>" published, "T <process>" waiting
// for that copy's transaction, "done" at its end.

#include "items/publish_record.h"

#include "platform/file_lock.h"
#include "support/item_lines.h"
#include "support/memory_folder.h"
#include "support/test_child.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tavrilo::items::record_processes {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = PublishRecord::Claim::Outcome;

constexpr int kItems = 300;
const std::string kShop = "880000";
// What the parent tells a child.
constexpr const char* kFolderVariable = "TAVRILO_RECORD_PROCESS_FOLDER";
constexpr const char* kRoleVariable = "TAVRILO_RECORD_PROCESS_ROLE";
constexpr const char* kAtVariable = "TAVRILO_RECORD_PROCESS_AT";
constexpr const char* kFirstVariable = "TAVRILO_RECORD_PROCESS_FIRST";
constexpr const char* kChildTest = "PublishRecordProcesses.OneCopyOfThree";

std::string row_of(int item) {
  const std::string cover = "http://pic.example/" + std::to_string(item) + ".jpg";
  return tavrilo::test::item_line({{2, "连衣裙" + std::to_string(item)}, {6, "100"}, {13, cover}});
}

PublishMemory save_of(int item, PublishMemory::State state, std::string_view note) {
  PublishMemory m;
  m.state = state;
  m.shop_id = kShop;
  m.title = publish_sent_title(row_of(item));
  m.note = std::string(note);
  if (state == PublishMemory::State::published) m.item_id = std::to_string(5'000'000 + item);
  return m;
}

fs::path report_of(const fs::path& folder, const std::string& role) { return folder / (role + ".report"); }
fs::path inside_mark_of(const fs::path& folder, const std::string& role) { return folder / (role + ".inside"); }
fs::path ready_mark_of(const fs::path& folder, const std::string& role) { return folder / (role + ".ready"); }

// ---- a child: one copy of the program ----

TEST(PublishRecordProcesses, OneCopyOfThree) {
  const char* folder_text = std::getenv(kFolderVariable);
  if (folder_text == nullptr) GTEST_SKIP() << "a copy of ThreeCopiesClaimEveryItemOnce, run by it";
  const fs::path folder = folder_text;
  const std::string role = std::getenv(kRoleVariable);
  // The claim transaction (counted from 1) at which the copy is killed or stopped.
  const int at = std::atoi(std::getenv(kAtVariable));
  const int report = ::open(report_of(folder, role).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(report, 0);
  const auto say = [&](const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(report, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  };

  PublishRecord record(folder / std::string(kPublishRecordFileName));
  // Another copy's transaction is tried for again soon: a copy pausing long between its
  // tries would leave its items to the others.
  platform::LockWait waits;
  waits.pause = 2ms;
  record.set_lock_waits(waits);
  // A wait for another copy's transaction names the copy waited for: "T <its process>".
  const RecordWait wait{{}, [&](const std::string& status) {
                          std::string process;
                          for (const char c : status) {
                            if (c >= '0' && c <= '9') {
                              process += c;
                            } else if (!process.empty()) {
                              break;
                            }
                          }
                          say("T " + process);
                        }};
  const std::thread::id publishing = std::this_thread::get_id();
  std::atomic<bool> claiming{false};
  int claims = 0;
  record.set_before_commit([&] {
    if (std::this_thread::get_id() != publishing || !claiming || ++claims != at) return;
    // Inside the claim's transaction, holding the database's write lock.
    std::ofstream(inside_mark_of(folder, role)) << ::getpid();
    if (role == "killed") {
      for (;;) ::pause();
    }
    if (role == "stopped") ::raise(SIGSTOP);
  });

  // The copies begin together, once each has opened the record.
  std::ofstream(ready_mark_of(folder, role)) << ::getpid();
  while (!fs::exists(folder / "go")) std::this_thread::sleep_for(1ms);
  // Each copy begins at an item of its own and goes round: it claims items of its own at
  // first (so that each gets to the transaction it is killed or stopped in), then meets the
  // others on the same items.
  const int first = std::atoi(std::getenv(kFirstVariable));
  for (int n = 0; n < kItems; ++n) {
    const int item = (first + n) % kItems;
    const std::string row = row_of(item);
    record.look_begins(row, wait);
    const PublishRecord::Known known = record.known(publish_item_keys(row), kShop);
    if (!known.entries.empty() || !known.titled.empty()) continue;
    claiming = true;
    const PublishRecord::Claim claimed =
        record.claim(row, save_of(item, PublishMemory::State::unsettled, kStatusSaveNotLeft), wait);
    claiming = false;
    if (claimed.outcome != Outcome::claimed) continue;
    say("C " + std::to_string(item));
    const PublishRecord::Claim left =
        record.claim(row, save_of(item, PublishMemory::State::unsettled, kStatusSaveUnanswered), wait,
                     PublishRecord::Since::claim);
    if (left.outcome != Outcome::claimed) {
      say("W " + std::to_string(item));
      continue;
    }
    say("L " + std::to_string(item));
    if (record.remember(row, save_of(item, PublishMemory::State::published, {}), wait)) {
      say("P " + std::to_string(item));
    }
  }
  say("done");
  ::close(report);
}

// ---- the parent ----

// What each copy reported: item → the copies that reported it, by mark.
struct Reports {
  std::map<char, std::map<int, std::vector<std::string>>> marked;
  std::map<std::string, bool> done;
  std::size_t claims = 0;
};

Reports read_reports(const fs::path& folder, const std::vector<std::string>& roles) {
  Reports reports;
  for (const std::string& role : roles) {
    std::ifstream in(report_of(folder, role));
    std::string line;
    while (std::getline(in, line)) {
      if (line == "done") {
        reports.done[role] = true;
        continue;
      }
      std::istringstream words(line);
      char mark = 0;
      int item = -1;
      if (words >> mark >> item) reports.marked[mark][item].push_back(role);
      if (mark == 'C') ++reports.claims;
    }
  }
  return reports;
}

// VACUUM INTO through a connection of its own: an older copy of the database for later.
bool copy_database(const fs::path& file, const fs::path& copy) {
  sqlite3* db = nullptr;
  bool made = false;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 60'000);
    const std::string sql = "VACUUM INTO '" + copy.string() + "'";
    made = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3_close(db);
  return made;
}

std::string integrity_of(const fs::path& file) {
  sqlite3* db = nullptr;
  std::string answer = "not opened";
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return answer;
}

TEST(PublishRecordProcesses, ThreeCopiesClaimEveryItemOnceWhileOneIsKilledOneStoppedAndTheFileReplaced) {
  tavrilo::test::MemoryFolder folder;
  const fs::path file = folder.path() / std::string(kPublishRecordFileName);
  const std::vector<std::string> roles = {"plain", "killed", "stopped"};
  const std::map<std::string, std::string> at = {{"plain", "0"}, {"killed", "8"}, {"stopped", "4"}};
  const std::map<std::string, std::string> first = {{"plain", "0"}, {"killed", "100"}, {"stopped", "200"}};
  std::map<std::string, std::unique_ptr<tavrilo::test::TestChild>> children;
  for (const std::string& role : roles) {
    children[role] = std::make_unique<tavrilo::test::TestChild>(
        kChildTest, std::vector<std::pair<std::string, std::string>>{
                        {kFolderVariable, folder.path().string()},
                        {kRoleVariable, role},
                        {kAtVariable, at.at(role)},
                        {kFirstVariable, first.at(role)}});
    ASSERT_TRUE(children[role]->started());
  }

  // They begin together.
  const auto ready_by = std::chrono::steady_clock::now() + 2min;
  for (const std::string& role : roles) {
    while (!fs::exists(ready_mark_of(folder.path(), role)) && std::chrono::steady_clock::now() < ready_by) {
      std::this_thread::sleep_for(1ms);
    }
  }
  std::ofstream(folder.path() / "go") << "go";

  // What happens to the copies and the file, each once, as the copies go on.
  bool killed = false;
  std::optional<std::chrono::steady_clock::time_point> stopped_at;
  bool continued = false;
  const fs::path older = folder.path() / "older.db";
  bool copied = false;
  bool replaced = false;
  bool deleted = false;
  const auto give_up = std::chrono::steady_clock::now() + 10min;
  for (;;) {
    using State = tavrilo::test::TestChild::State;
    tavrilo::test::TestChild& stopped = *children["stopped"];
    tavrilo::test::TestChild& doomed = *children["killed"];
    if (!killed && fs::exists(inside_mark_of(folder.path(), "killed"))) {
      doomed.signal(SIGKILL);
      killed = true;
    }
    if (!stopped_at && stopped.look() == State::stopped) stopped_at = std::chrono::steady_clock::now();
    // The others wait for the stopped copy's transaction meanwhile, as long as it stays stopped.
    if (stopped_at && !continued && std::chrono::steady_clock::now() - *stopped_at > 1500ms) {
      stopped.signal(SIGCONT);
      continued = true;
    }
    const std::size_t claims = read_reports(folder.path(), roles).claims;
    if (!copied && claims >= 60) copied = copy_database(file, older);
    if (copied && !replaced && claims >= 150) {
      std::error_code ignored;
      fs::rename(older, file, ignored);
      replaced = true;
    }
    if (replaced && !deleted && claims >= 220) {
      std::error_code ignored;
      for (const char* tail : {"", "-wal", "-shm"}) fs::remove(fs::path(file.string() + tail), ignored);
      deleted = true;
    }
    bool running = false;
    for (auto& [role, child] : children) {
      const State state = child->look();
      running = running || state == State::running || state == State::stopped;
    }
    if (!running) break;
    if (std::chrono::steady_clock::now() > give_up) FAIL() << "the copies did not end within ten minutes";
    std::this_thread::sleep_for(5ms);
  }

  const auto claims_of = [&](const std::string& role) {
    Reports reports = read_reports(folder.path(), roles);
    std::size_t count = 0;
    for (const auto& [item, by] : reports.marked['C']) count += std::count(by.begin(), by.end(), role);
    return count;
  };
  EXPECT_TRUE(killed) << "the copy to kill never got inside its transaction: its claims " << claims_of("killed")
                      << ", the others' " << claims_of("plain") << " and " << claims_of("stopped");
  EXPECT_TRUE(stopped_at && continued) << "the copy to stop never stopped";
  EXPECT_TRUE(copied && replaced && deleted) << "the file was not changed underneath";
  EXPECT_EQ(children["killed"]->look(), tavrilo::test::TestChild::State::killed);
  for (const char* role : {"plain", "stopped"}) {
    EXPECT_EQ(children[role]->look(), tavrilo::test::TestChild::State::exited)
        << role << " ended by signal " << children[role]->end_signal();
    EXPECT_EQ(children[role]->exit_status(), 0) << role;
  }
  const Reports reports = read_reports(folder.path(), roles);
  EXPECT_TRUE(reports.done.contains("plain") && reports.done.contains("stopped"));
  // The others waited for the stopped copy, and were told which it was.
  EXPECT_TRUE(reports.marked.contains('T') && reports.marked.at('T').contains(children["stopped"]->pid()))
      << "no copy was told it waited for the stopped copy";
  for (int item = 0; item < kItems; ++item) {
    const auto told = [&](char mark) {
      const auto found = reports.marked.find(mark);
      if (found == reports.marked.end()) return std::vector<std::string>();
      const auto of = found->second.find(item);
      return of == found->second.end() ? std::vector<std::string>() : of->second;
    };
    const std::vector<std::string> claimed = told('C');
    ASSERT_EQ(claimed.size(), 1u) << "item " << item << " claimed by " << claimed.size() << " copies";
    EXPECT_TRUE(told('W').empty()) << "item " << item << " withdrawn as it left";
    // The killed copy is gone after its last claim; the others' claims all leave.
    if (claimed.front() != "killed") {
      EXPECT_EQ(told('L').size(), 1u) << "item " << item;
    }
  }
  EXPECT_EQ(integrity_of(file), "ok");
  // The next start knows every item, once.
  const PublishRecord next(file);
  EXPECT_EQ(next.size(), static_cast<std::size_t>(kItems));
  for (int item = 0; item < kItems; ++item) {
    EXPECT_TRUE(next.find(row_of(item), kShop).has_value()) << "item " << item;
  }
}

}  // namespace
}  // namespace tavrilo::items::record_processes
