// The publish record (an SQLite database) at a big seller's size, each beside a reference
// in the same run, the two taking turns (taking_turns.h): "ratio" is the median of the
// iterations' ours / reference, with "ratio_min" and "ratio_max".
//  - a send: what the publishing worker asks of the record for one item it sends into a
//    record of 10,000 entries: the look (look_begins, known) and its three commits, the
//    claim, the claim again as the save request leaves and the outcome, each waited for on
//    the disk; the reference appends three pieces of the sizes those commits added to the
//    database's WAL to a plain file, each followed by fdatasync. Alone, and beside another
//    copy publishing: another copy of the program (a record object of its own on the same
//    database, on a thread) sending item after item meanwhile, 5 ms between its steps (a
//    seller's copy uploads pictures and waits for answers between them: seconds), and
//    beside the reference a thread appending the same three pieces at the same pace to the
//    same plain file, each append and its fdatasync under a lock the two share, as the
//    database's write lock is shared. Counters
//    "send_ms", "appends_ms", "wal_bytes" (the three commits' WAL) and, beside another copy,
//    "other_sends" (what it sent while ours were timed).
//  - opening: the record of 200,000 entries of five versions each, 100,000 of them edited
//    since (an edit of every price of a list holding those items, written by the record's
//    writer), opened as a start opens it (the PublishRecord made on the database, which
//    exists) and one item looked up (find); the reference opens the database with SQLite
//    alone and looks the same item up by its version with one statement. Counters
//    "open_ms" (ours, the mean), "open_max_ms", "sqlite_ms".
//  - a batch edit: every price of a list of 1,000,000 rows raised, in turns of 256 rows as
//    the batch edit applies it on the window's thread, with 200,000 of the rows published
//    and known to the record, which follows each to its new version on its writer; between
//    two turns the window reads the status of the 30 rows it shows. The reference is the
//    same edit of the same list with no row published and an empty record. Three edits in
//    a row on each side, in turns; what counts is the window's longest pause (the longest
//    turn): "pause_ms" and "empty_pause_ms" (the longest over the edits), "ratio" (ours /
//    the empty record's longest pause, per round), "edit_s" and "empty_edit_s" (the first
//    edit's time), "behind" (the record's changes still waiting for its writer when the
//    first edit ended) and "written_s" (until they were on the disk).

#include "items/field_update.h"
#include "items/item_record.h"
#include "items/item_store.h"
#include "items/publish_record.h"
#include "platform/program_folder.h"
#include "sample_record.h"
#include "taking_turns.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tavrilo::bench::sample_record;
using tavrilo::bench::TakingTurns;
using tavrilo::items::ItemStore;
using tavrilo::items::PublishMemory;
using tavrilo::items::PublishRecord;
using tavrilo::items::StoreList;
using Outcome = PublishRecord::Claim::Outcome;

// The items' category: chosen, as on an item ready to publish.
constexpr std::string_view kCategory = "1002";
const std::string kShop = "880000";

// A folder on the disk (the record's commits wait for it), removed at the end.
struct Folder {
  Folder() {
    char pattern[] = "/tmp/tavrilo-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    path = made ? made : "/tmp";
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  fs::path path;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

PublishMemory published_memory(int i) {
  PublishMemory m;
  m.state = PublishMemory::State::published;
  m.shop_id = kShop;
  m.item_id = std::to_string(5000000 + i);
  m.title = "2016新款韩版修身显瘦连衣裙女装" + std::to_string(i);
  return m;
}

PublishMemory unsettled_memory(int i, std::string_view note) {
  PublishMemory m = published_memory(i);
  m.state = PublishMemory::State::unsettled;
  m.item_id.clear();
  m.note = std::string(note);
  m.sent_at = 1'700'000'000'000 + i;
  return m;
}

// The entries of items 0 to count-1, each with the version sent and `later` versions after
// it, as a seller's earlier runs left them.
std::vector<PublishMemory> record_entries(int count, int later) {
  std::vector<PublishMemory> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    PublishMemory m = published_memory(i);
    m.sent_key = tavrilo::items::publish_item_key(sample_record(i, false, kCategory));
    m.keys.push_back(m.sent_key);
    for (int v = 1; v <= later; ++v) {
      m.keys.push_back(tavrilo::items::publish_item_key(sample_record(i + v * count, false, kCategory)));
    }
    m.source = tavrilo::items::publish_item_source(sample_record(i, false, kCategory));
    entries.push_back(std::move(m));
  }
  return entries;
}

// The database of the record at `folder` made from `entries`: a text record of them taken in
// by the first start (one transaction).
fs::path record_made(const fs::path& folder, const std::vector<PublishMemory>& entries) {
  tavrilo::platform::write_file_atomically(folder / std::string(tavrilo::items::kPublishRecordTextFileName),
                                           PublishRecord::file_text(entries));
  const fs::path file = folder / std::string(tavrilo::items::kPublishRecordFileName);
  const PublishRecord taking_in(file);
  return file;
}

std::uint64_t bytes_of(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

bool durable_append(int fd, const std::string& piece) {
  return ::write(fd, piece.data(), piece.size()) == static_cast<ssize_t>(piece.size()) && ::fdatasync(fd) == 0;
}

// ---- a send ----------------------------------------------------------------------------

// What the publishing worker asks of the record for item `i`: its look, then the claim, the
// claim again as the save leaves, the outcome (each step one call, run by `step`).
bool send(PublishRecord& record, int i, const std::function<void(int)>& after_step = {}) {
  const std::string item = sample_record(i, false, kCategory);
  record.look_begins(item);
  if (!record.known(tavrilo::items::publish_item_keys(item), kShop).entries.empty()) return false;
  bool ok = record.claim(item, unsettled_memory(i, tavrilo::items::kStatusSaveNotLeft)).outcome == Outcome::claimed;
  if (after_step) after_step(0);
  ok = ok && record.claim(item, unsettled_memory(i, tavrilo::items::kStatusSaveUnanswered), {},
                          PublishRecord::Since::claim)
                     .outcome == Outcome::claimed;
  if (after_step) after_step(1);
  ok = ok && record.remember(item, published_memory(i));
  if (after_step) after_step(2);
  return ok;
}

// A record of 10,000 entries and beside it the plain file the reference appends to.
struct SendFixture {
  SendFixture() : file(record_made(folder.path, record_entries(10000, 0))), record(file) {
    plain = ::open((folder.path / "plain.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // What each of a send's commits adds to the WAL, the WAL emptied before each (outside
    // any timing): the sizes the reference appends.
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const auto emptied = [&] { sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr); };
    const fs::path wal(file.string() + "-wal");
    emptied();
    sizes.clear();
    send(record, next++, [&](int) {
      sizes.push_back(bytes_of(wal));
      emptied();
    });
    sqlite3_close(db);
  }
  ~SendFixture() { ::close(plain); }
  SendFixture(const SendFixture&) = delete;
  SendFixture& operator=(const SendFixture&) = delete;

  // The reference's three appends; `shared`: each under that lock; `gap`: a pause after
  // each (the other copy's pace).
  bool appends(std::mutex* shared = nullptr, std::chrono::milliseconds gap = {}) const {
    bool ok = true;
    for (const std::uint64_t size : sizes) {
      const std::string piece(size, 'x');
      {
        std::unique_lock<std::mutex> turn;
        if (shared != nullptr) turn = std::unique_lock(*shared);
        ok = durable_append(plain, piece) && ok;
      }
      if (gap.count() > 0) std::this_thread::sleep_for(gap);
    }
    return ok;
  }
  double wal_bytes() const {
    double sum = 0;
    for (const std::uint64_t size : sizes) sum += static_cast<double>(size);
    return sum;
  }

  Folder folder;
  fs::path file;
  PublishRecord record;
  int plain = -1;
  std::vector<std::uint64_t> sizes;
  int next = 100000;  // the items sent: new ones, each number of as many digits
};

void BM_Send_vs_DurableAppends(benchmark::State& state) {
  SendFixture bench;
  if (bench.sizes.size() != 3) state.SkipWithError("a send did not make three commits");
  TakingTurns turns;
  for (auto _ : state) {
    state.SetIterationTime(turns.time(
        [&] {
          if (!send(bench.record, bench.next++)) state.SkipWithError("not written");
        },
        [&] {
          if (!bench.appends()) state.SkipWithError("plain append failed");
        }));
  }
  turns.report(state);
  const auto n = static_cast<double>(turns.iterations());
  state.counters["send_ms"] = turns.ours_seconds() / n * 1e3;
  state.counters["appends_ms"] = turns.reference_seconds() / n * 1e3;
  state.counters["wal_bytes"] = bench.wal_bytes();
}
BENCHMARK(BM_Send_vs_DurableAppends)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_SendBesideAnotherCopy_vs_DurableAppends(benchmark::State& state) {
  SendFixture bench;
  if (bench.sizes.size() != 3) state.SkipWithError("a send did not make three commits");
  // Whose companion works: none, ours (the other copy sends), the reference's (the other
  // thread appends).
  enum Side { none, ours, reference, done };
  std::atomic<int> side{none};
  std::atomic<int> other_sends{0};
  std::mutex appending;
  PublishRecord other_copy(bench.file);
  // The other copy's pace: a few milliseconds between its steps, where a seller's copy
  // uploads pictures and waits for the back-end's answer (seconds).
  constexpr std::chrono::milliseconds kGap{5};
  std::thread other([&] {
    int item = 500000;
    for (int now = side; now != done; now = side) {
      if (now == ours) {
        if (send(other_copy, item++, [&](int) { std::this_thread::sleep_for(kGap); })) ++other_sends;
      } else if (now == reference) {
        bench.appends(&appending, kGap);
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
  });
  TakingTurns turns;
  int counted = 0;
  for (auto _ : state) {
    state.SetIterationTime(turns.time(
        [&] {
          side = ours;
          const int before = other_sends;
          if (!send(bench.record, bench.next++)) state.SkipWithError("not written");
          counted += other_sends - before;
          side = none;
        },
        [&] {
          side = reference;
          if (!bench.appends(&appending)) state.SkipWithError("plain append failed");
          side = none;
        }));
  }
  side = done;
  other.join();
  turns.report(state);
  const auto n = static_cast<double>(turns.iterations());
  state.counters["send_ms"] = turns.ours_seconds() / n * 1e3;
  state.counters["appends_ms"] = turns.reference_seconds() / n * 1e3;
  state.counters["wal_bytes"] = bench.wal_bytes();
  state.counters["other_sends"] = counted;
}
BENCHMARK(BM_SendBesideAnotherCopy_vs_DurableAppends)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

// ---- opening -----------------------------------------------------------------------------

void BM_Open_vs_SqliteAlone(benchmark::State& state) {
  constexpr int kEntries = 200000;
  constexpr int kEdited = 100000;
  Folder folder;
  const fs::path file = record_made(folder.path, record_entries(kEntries, 4));
  {
    // An edit of every price of a list holding the first 100,000 items, marked published:
    // each of their entries follows its item to a new version.
    PublishRecord record(file);
    ItemStore store;
    std::vector<std::string> rows;
    rows.reserve(kEdited);
    for (int i = 0; i < kEdited; ++i) rows.push_back(sample_record(i, true, kCategory));
    store.append_all(StoreList::Items, std::move(rows));
    store.set_rewrite_watcher(&record);
    std::vector<std::size_t> all(kEdited);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    store.update_rows(StoreList::Items, all, [](std::size_t, const std::string& row) -> std::optional<std::string> {
      return tavrilo::items::item_field_set(row, 7, "129.00", "", tavrilo::items::kFieldSet);
    });
    if (!record.flush()) state.SkipWithError("the edits were not written");
    store.set_rewrite_watcher(nullptr);
  }
  const int looked_up = 123457;
  const std::string item = sample_record(looked_up, false, kCategory);
  const tavrilo::items::PublishItemKeys keys = tavrilo::items::publish_item_keys(item);
  unsigned char key[16];
  for (int i = 0; i < 8; ++i) {
    key[i] = static_cast<unsigned char>(keys.version.high >> (56 - 8 * i));
    key[8 + i] = static_cast<unsigned char>(keys.version.low >> (56 - 8 * i));
  }
  TakingTurns turns;
  double longest = 0;
  for (auto _ : state) {
    std::unique_ptr<PublishRecord> opened;
    double once = 0;
    double sqlite_once = 0;
    turns.in_order(
        [&] {
          const auto start = std::chrono::steady_clock::now();
          opened = std::make_unique<PublishRecord>(file);
          if (!opened->find(item, kShop)) state.SkipWithError("the item is not found");
          once = seconds_since(start);
        },
        [&] {
          const auto start = std::chrono::steady_clock::now();
          sqlite3* db = nullptr;
          sqlite3_stmt* statement = nullptr;
          bool found = false;
          if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db,
                                 "SELECT * FROM entry WHERE number IN (SELECT number FROM version WHERE key = ?1)",
                                 -1, &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_blob(statement, 1, key, 16, SQLITE_STATIC);
            found = sqlite3_step(statement) == SQLITE_ROW;
          }
          sqlite3_finalize(statement);
          sqlite_once = seconds_since(start);
          sqlite3_close(db);
          if (!found) state.SkipWithError("SQLite alone does not find the item");
        });
    opened.reset();  // the record's end is not the open's
    turns.add(once, sqlite_once);
    longest = std::max(longest, once);
    state.SetIterationTime(once);
  }
  turns.report(state);
  const auto n = static_cast<double>(state.iterations());
  state.counters["open_ms"] = turns.ours_seconds() / n * 1e3;
  state.counters["open_max_ms"] = longest * 1e3;
  state.counters["sqlite_ms"] = turns.reference_seconds() / n * 1e3;
}
BENCHMARK(BM_Open_vs_SqliteAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// ---- a batch edit ------------------------------------------------------------------------

constexpr std::size_t kRowsPerTurn = 256;
constexpr std::size_t kRowsShown = 30;

// A price edit of every row in turns, as the batch edit applies it, the window reading the
// status of the rows it shows between two turns; gives the edit's time and its longest turn.
std::pair<double, double> batch_edit(ItemStore& store, const PublishRecord& record, int round) {
  const std::size_t count = store.count(StoreList::Items);
  const std::string price = std::to_string(130 + round) + ".00";
  double longest = 0;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t begin = 0; begin < count; begin += kRowsPerTurn) {
    std::vector<std::size_t> turn;
    for (std::size_t row = begin; row < std::min(count, begin + kRowsPerTurn); ++row) turn.push_back(row);
    const auto turn_start = std::chrono::steady_clock::now();
    store.update_rows(StoreList::Items, turn, [&](std::size_t, const std::string& row) -> std::optional<std::string> {
      return tavrilo::items::item_field_set(row, 7, price, "", tavrilo::items::kFieldSet);
    });
    for (std::size_t row = begin; row < std::min(count, begin + kRowsShown); ++row) {
      benchmark::DoNotOptimize(record.status_text(*store.record(StoreList::Items, row)));
    }
    longest = std::max(longest, seconds_since(turn_start));
  }
  return {seconds_since(start), longest};
}

void BM_BatchEditMillionRows_Published200k_vs_EmptyRecord(benchmark::State& state) {
  constexpr int kRows = 1000000;
  constexpr int kPublishedEvery = 5;
  Folder folder;
  fs::create_directories(folder.path / "published");
  fs::create_directories(folder.path / "empty");
  std::vector<PublishMemory> known;
  ItemStore ours;
  ItemStore plain;
  {
    std::vector<std::string> published_rows;
    std::vector<std::string> plain_rows;
    published_rows.reserve(kRows);
    plain_rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
      const bool marked = i % kPublishedEvery == 0;
      published_rows.push_back(sample_record(i, marked, kCategory));
      plain_rows.push_back(sample_record(i, false, kCategory));
      if (marked) {
        PublishMemory m = published_memory(i);
        m.sent_key = tavrilo::items::publish_item_key(published_rows.back());
        m.keys.push_back(m.sent_key);
        known.push_back(std::move(m));
      }
    }
    ours.append_all(StoreList::Items, std::move(published_rows));
    plain.append_all(StoreList::Items, std::move(plain_rows));
  }
  PublishRecord record(record_made(folder.path / "published", known));
  known = {};
  PublishRecord empty(folder.path / "empty" / std::string(tavrilo::items::kPublishRecordFileName));
  if (record.size() != static_cast<std::size_t>(kRows / kPublishedEvery)) state.SkipWithError("entries lost");
  // As at a seller's start: the list is there when the record starts watching, and the edit
  // comes once the record has learnt its published rows' digests.
  ours.set_rewrite_watcher(&record);
  plain.set_rewrite_watcher(&empty);
  while (record.learning_rows() || empty.learning_rows()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  TakingTurns turns;
  double pause = 0, empty_pause = 0;
  double edit = 0, empty_edit = 0;
  double behind = 0, written = 0;
  for (auto _ : state) {
    for (int round = 0; round < 3; ++round) {
      double ours_turn = 0, empty_turn = 0;
      turns.in_order(
          [&] {
            const auto [time, turn] = batch_edit(ours, record, round);
            ours_turn = turn;
            if (round == 0) {
              edit = time;
              behind = static_cast<double>(record.behind());
              const auto start = std::chrono::steady_clock::now();
              record.flush();
              written = seconds_since(start);
            } else {
              record.flush();
            }
          },
          [&] {
            const auto [time, turn] = batch_edit(plain, empty, round);
            empty_turn = turn;
            if (round == 0) empty_edit = time;
            empty.flush();
          });
      turns.add(ours_turn, empty_turn);
      pause = std::max(pause, ours_turn);
      empty_pause = std::max(empty_pause, empty_turn);
    }
    state.SetIterationTime(edit);
  }
  ours.set_rewrite_watcher(nullptr);
  plain.set_rewrite_watcher(nullptr);
  turns.report(state);
  state.counters["pause_ms"] = pause * 1e3;
  state.counters["empty_pause_ms"] = empty_pause * 1e3;
  state.counters["edit_s"] = edit;
  state.counters["empty_edit_s"] = empty_edit;
  state.counters["behind"] = behind;
  state.counters["written_s"] = written;
}
BENCHMARK(BM_BatchEditMillionRows_Published200k_vs_EmptyRecord)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
