// The publish record's database under what happens to a file in a program folder while copies
// of the program run on it: deleted (with the files SQLite keeps beside it, or alone), or
// replaced by an older copy of it, once or again and again while two copies write: the record
// never goes back (an outcome once committed stays, an entry forgotten stays forgotten) and no
// item is claimed twice. A damaged database, or a file that is not one, is kept aside as found,
// the seller told, and a new one begun. Another copy inside a transaction is waited for in
// tries that end at their stop and decide nothing then, and what it decides under the lock is
// what a copy waiting decides from. A copy killed inside a transaction loses nothing committed
// and leaves nothing half-written.

#include "items/publish_record.h"

#include "items/item_store.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/killed_child.h"
#include "support/paused_waits.h"
#include "support/sqlite_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tavrilo::items::record_database {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using State = PublishMemory::State;
using Outcome = PublishRecord::Claim::Outcome;
using tavrilo::test::readable;

std::string item_of(const std::string& title) { return "0|0|" + tavrilo::test::titled_record(title).substr(4); }

PublishMemory memory_of(State state, const std::string& id, const std::string& title = "连衣裙") {
  PublishMemory m;
  m.state = state;
  m.shop_id = std::string("A");
  m.item_id = id;
  m.title = title;
  return m;
}

// A claim of the item titled `title`, its save leaving at `sent_at`.
PublishMemory claim_of(const std::string& title, std::int64_t sent_at = 0) {
  PublishMemory m = memory_of(State::unsettled, "", title);
  m.sent_at = sent_at;
  return m;
}

std::string file_bytes(const fs::path& path) { return platform::read_file(path).value_or(std::string()); }

// The databases in `folder` whose names begin with `lead` (SQLite's files beside them aside).
std::vector<fs::path> files_with(const fs::path& folder, std::string_view lead) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(lead) && name.ends_with(".db")) found.push_back(entry.path());
  }
  return found;
}

// What a seller, a tool or a second program does to the database while copies run.
enum class Fault {
  deleted_with_its_files,  // the database, its WAL and its shared memory
  deleted_alone,           // the database; SQLite's files beside it stay
  older_copy,              // an older copy of it renamed over it
};

const char* fault_name(Fault fault) {
  switch (fault) {
    case Fault::deleted_with_its_files: return "deleted with its files";
    case Fault::deleted_alone: return "deleted alone";
    case Fault::older_copy: return "replaced by an older copy";
  }
  return "";
}

class PublishRecordDatabaseTest : public ::testing::Test {
 protected:
  fs::path file() const { return folder.path() / std::string(kPublishRecordFileName); }
  // An older copy of the database as it stands now.
  fs::path snapshot() const {
    const fs::path older = folder.path() / "older.db";
    fs::remove(older);
    EXPECT_TRUE(tavrilo::test::sqlite_snapshot(file(), older));
    return older;
  }
  void strike(Fault fault, const fs::path& older) const {
    switch (fault) {
      case Fault::deleted_with_its_files:
        for (const char* tail : {"", "-wal", "-shm"}) fs::remove(file().string() + tail);
        break;
      case Fault::deleted_alone: fs::remove(file()); break;
      case Fault::older_copy: fs::rename(older, file()); break;
    }
  }
  tavrilo::test::TempFolder folder;
};

// ---- the database's own file --------------------------------------------------------------------

// A run that ends leaves its record in the database's own file, not only in the WAL beside
// it (a program's end need not close its connections, and SQLite copies the WAL over only
// every thousand pages): the file alone, kept or copied without its WAL, or its WAL deleted
// while no copy runs, still holds every entry.
TEST_F(PublishRecordDatabaseTest, AnEndLeavesTheRecordInTheDatabasesOwnFile) {
  PublishRecord record(file());
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(record.remember(item_of("商品" + std::to_string(i)), memory_of(State::published, std::to_string(i))));
  }
  ASSERT_TRUE(record.flush_at_end());
  const tavrilo::test::TempFolder elsewhere;
  const fs::path alone = elsewhere.path() / "alone.db";
  fs::copy_file(file(), alone);  // the file without its WAL and shared memory
  EXPECT_EQ(tavrilo::test::sqlite_value(alone, "SELECT count(*) FROM entry"), "20");
}

// ---- a database deleted or replaced under running copies ------------------------------------------

// Two copies run; the database is deleted, or an older copy of it (taken before a later
// outcome, a forgetting and a claim) put in its place. Whichever copy acts first afterwards,
// the record holds the newest of everything committed: the later outcome, the entry forgotten
// gone, the other copy's claim refusing this copy's claim of the item; an item both copies
// looked at is claimed by one; both copies and the next start agree, and SQLite finds the
// database sound.
TEST_F(PublishRecordDatabaseTest, TheRecordNeverGoesBackWhenTheDatabaseIsDeletedOrReplaced) {
  for (const Fault fault : {Fault::deleted_with_its_files, Fault::deleted_alone, Fault::older_copy}) {
    for (const bool a_first : {true, false}) {
      SCOPED_TRACE(std::string(fault_name(fault)) + (a_first ? ", a acts first" : ", b acts first"));
      for (const char* tail : {"", "-wal", "-shm"}) fs::remove(file().string() + tail);
      {
        PublishRecord a(file());
        PublishRecord b(file());
        ASSERT_TRUE(a.remember(item_of("一"), memory_of(State::published, "11")));
        ASSERT_TRUE(a.remember(item_of("二"), memory_of(State::unsettled, "")));
        a.look_begins(item_of("三"));
        for (const char* title : {"四", "五"}) {
          a.look_begins(item_of(title));
          b.look_begins(item_of(title));
        }
        const fs::path older = snapshot();
        ASSERT_TRUE(a.remember(item_of("一"), memory_of(State::published, "12")));
        ASSERT_TRUE(b.forget(item_of("二"), "A"));
        ASSERT_EQ(b.claim(item_of("三"), claim_of("三", 1'700'000'000'333)).outcome, Outcome::claimed);
        ASSERT_TRUE(a.flush());
        ASSERT_TRUE(b.flush());
        strike(fault, older);

        PublishRecord& first = a_first ? a : b;
        PublishRecord& second = a_first ? b : a;
        EXPECT_EQ(first.claim(item_of("四"), claim_of("四")).outcome, Outcome::claimed);
        EXPECT_EQ(second.claim(item_of("四"), claim_of("四")).outcome, Outcome::other_copy) << "claimed twice";
        EXPECT_EQ(second.claim(item_of("五"), claim_of("五")).outcome, Outcome::claimed);
        EXPECT_EQ(first.claim(item_of("五"), claim_of("五")).outcome, Outcome::other_copy) << "claimed twice";
        const PublishRecord::Claim third = a.claim(item_of("三"), claim_of("三"));
        EXPECT_EQ(third.outcome, Outcome::other_copy) << "b's claim went back";
        for (PublishRecord* copy : {&a, &b}) {
          SCOPED_TRACE(copy == &a ? "a" : "b");
          copy->look_begins(item_of("一"));
          EXPECT_EQ(copy->find(item_of("一"), "A").value_or(PublishMemory{}).item_id, "12");
          EXPECT_FALSE(copy->find(item_of("二"), "A").has_value()) << "forgotten";
          EXPECT_EQ(copy->find(item_of("三"), "A").value_or(PublishMemory{}).sent_at, 1'700'000'000'333);
          EXPECT_EQ(copy->size(), 4u);
        }
      }
      EXPECT_EQ(tavrilo::test::sqlite_value(file(), "PRAGMA integrity_check"), "ok");
      const PublishRecord next(file());
      EXPECT_EQ(next.size(), 4u);
      EXPECT_EQ(next.find(item_of("一"), "A").value_or(PublishMemory{}).item_id, "12");
      EXPECT_FALSE(next.find(item_of("二"), "A").has_value());
      EXPECT_EQ(readable(next.read_problem()), "");
    }
  }
}

// An older copy put in place twice, the second over the first after a copy wrote into it: the
// first's WAL and shared memory lie beside the path, and the second (a copy made with VACUUM
// INTO, not in WAL mode) never takes them for its own: what each copy wrote stays, and SQLite
// finds the database sound.
TEST_F(PublishRecordDatabaseTest, AnOlderCopyPutInPlaceTwiceNeverTakesTheWalOfTheFileBetween) {
  PublishRecord a(file());
  PublishRecord b(file());
  ASSERT_TRUE(a.remember(item_of("一"), memory_of(State::published, "11")));
  const fs::path first = snapshot();
  const fs::path second = folder.path() / "second.db";
  fs::copy_file(first, second);
  ASSERT_TRUE(a.remember(item_of("一"), memory_of(State::published, "12")));
  fs::rename(first, file());
  ASSERT_TRUE(b.remember(item_of("二"), memory_of(State::published, "21")));
  ASSERT_TRUE(fs::exists(file().string() + "-wal")) << "the first copy in WAL mode, written to";
  fs::rename(second, file());
  ASSERT_TRUE(a.remember(item_of("三"), memory_of(State::published, "31")));
  ASSERT_TRUE(b.flush());
  for (PublishRecord* copy : {&a, &b}) {
    SCOPED_TRACE(copy == &a ? "a" : "b");
    copy->look_begins(item_of("一"));
    EXPECT_EQ(copy->find(item_of("一"), "A").value_or(PublishMemory{}).item_id, "12");
    EXPECT_EQ(copy->find(item_of("二"), "A").value_or(PublishMemory{}).item_id, "21");
    EXPECT_EQ(copy->find(item_of("三"), "A").value_or(PublishMemory{}).item_id, "31");
  }
  EXPECT_EQ(tavrilo::test::sqlite_value(file(), "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(PublishRecord(file()).size(), 3u);
}

// The database deleted (its WAL and shared memory left beside the path) twice, the second time
// after one copy put back and wrote into a new one: the other copy's file put back never shares
// the first copy's WAL. What each copy wrote stays, and SQLite finds the database sound.
TEST_F(PublishRecordDatabaseTest, ADatabaseDeletedTwiceNeverSharesTheWalOfTheFileBetween) {
  PublishRecord a(file());
  PublishRecord b(file());
  ASSERT_TRUE(a.remember(item_of("一"), memory_of(State::published, "11")));
  ASSERT_TRUE(b.remember(item_of("二"), memory_of(State::published, "21")));
  fs::remove(file());
  ASSERT_TRUE(a.remember(item_of("一"), memory_of(State::published, "12")));
  fs::remove(file());
  ASSERT_TRUE(b.remember(item_of("二"), memory_of(State::published, "22"))) << readable(b.write_problem());
  ASSERT_TRUE(a.remember(item_of("三"), memory_of(State::published, "31")));
  for (PublishRecord* copy : {&a, &b}) {
    SCOPED_TRACE(copy == &a ? "a" : "b");
    copy->look_begins(item_of("一"));
    EXPECT_EQ(copy->find(item_of("一"), "A").value_or(PublishMemory{}).item_id, "12");
    EXPECT_EQ(copy->find(item_of("二"), "A").value_or(PublishMemory{}).item_id, "22");
    EXPECT_EQ(copy->find(item_of("三"), "A").value_or(PublishMemory{}).item_id, "31");
  }
  EXPECT_EQ(tavrilo::test::sqlite_value(file(), "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(PublishRecord(file()).size(), 3u);
}

// A copy deletes nothing into a file the path no longer names: the database deleted inside a
// copy's transaction (between its look at the path and its commit), that copy's claim is still
// what the other copy's claim of the item meets, and what both copies and the next start read.
TEST_F(PublishRecordDatabaseTest, ADatabaseDeletedInsideATransactionLosesNotItsClaim) {
  for (const Fault fault : {Fault::deleted_with_its_files, Fault::deleted_alone}) {
    SCOPED_TRACE(fault_name(fault));
    for (const char* tail : {"", "-wal", "-shm"}) fs::remove(file().string() + tail);
    PublishRecord a(file());
    PublishRecord b(file());
    const std::string item = item_of("连衣裙");
    a.look_begins(item);
    b.look_begins(item);
    std::atomic<bool> armed{true};
    a.set_before_commit([&] {
      if (armed.exchange(false)) strike(fault, {});
    });
    ASSERT_EQ(a.claim(item, claim_of("连衣裙", 1'700'000'000'111)).outcome, Outcome::claimed);
    a.set_before_commit({});
    EXPECT_FALSE(armed.load());
    const PublishRecord::Claim second = b.claim(item, claim_of("连衣裙", 1'700'000'000'222));
    EXPECT_EQ(second.outcome, Outcome::other_copy) << "claimed twice";
    for (PublishRecord* copy : {&a, &b}) {
      copy->look_begins(item);
      EXPECT_EQ(copy->find(item, "A").value_or(PublishMemory{}).sent_at, 1'700'000'000'111);
    }
    EXPECT_EQ(PublishRecord(file()).find(item, "A").value_or(PublishMemory{}).sent_at, 1'700'000'000'111);
  }
}

// The database deleted, or replaced by an older copy of it (a backup restored: the copies are
// made between the rounds, while nothing strikes), again and again while two copies write:
// every entry ends at the state its copy last gave it, and none appears that nobody wrote. (A
// change whose transaction met the file going waits, and is written once the file stays.)
void struck_again_and_again(const fs::path& folder, const std::vector<Fault>& faults) {
  const fs::path file = folder / std::string(kPublishRecordFileName);
  constexpr int kItems = 15;
  constexpr int kRounds = 4;
  {
    PublishRecord copies[2] = {PublishRecord(file), PublishRecord(file)};
    std::vector<std::string> older;  // the database's bytes before each round
    std::mutex striking;             // held by the striker while it strikes
    std::atomic<bool> writing{true};
    std::atomic<int> struck{0};
    std::thread striker([&] {
      for (std::size_t n = 0; writing; ++n) {
        std::this_thread::sleep_for(20ms);
        std::lock_guard guard(striking);
        const fs::path restored = folder / "restored.db";
        const Fault fault = faults[n % faults.size()];
        switch (fault) {
          case Fault::deleted_with_its_files:
            for (const char* tail : {"", "-wal", "-shm"}) fs::remove(file.string() + tail);
            break;
          case Fault::deleted_alone: fs::remove(file); break;
          case Fault::older_copy:
            std::ofstream(restored, std::ios::binary | std::ios::trunc) << older[n % older.size()];
            fs::rename(restored, file);
            break;
        }
        ++struck;
      }
    });
    for (int round = 0; round < kRounds; ++round) {
      {
        // Between the rounds: an older copy of the database as it stands.
        std::lock_guard guard(striking);
        for (PublishRecord& copy : copies) EXPECT_TRUE(copy.flush()) << readable(copy.write_problem());
        const fs::path snapshot = folder / "snapshot.db";
        fs::remove(snapshot);
        ASSERT_TRUE(tavrilo::test::sqlite_snapshot(file, snapshot)) << round;
        older.push_back(file_bytes(snapshot));
      }
      const auto write = [&](int copy) {
        for (int i = 0; i < kItems; ++i) {
          copies[copy].remember(item_of(std::to_string(copy) + "号" + std::to_string(i)),
                                memory_of(State::published, std::to_string(copy) + "-" + std::to_string(round)));
        }
      };
      std::thread second([&] { write(1); });
      write(0);
      second.join();
    }
    writing = false;
    striker.join();
    EXPECT_GE(struck.load(), 2) << "the database was hardly struck";
    for (PublishRecord& copy : copies) EXPECT_TRUE(copy.flush()) << readable(copy.write_problem());
  }
  EXPECT_EQ(tavrilo::test::sqlite_value(file, "PRAGMA integrity_check"), "ok");
  const PublishRecord after(file);
  EXPECT_EQ(after.size(), 2u * kItems);
  EXPECT_EQ(after.read_problem(), "");
  for (int copy = 0; copy < 2; ++copy) {
    for (int i = 0; i < kItems; ++i) {
      const auto found = after.find(item_of(std::to_string(copy) + "号" + std::to_string(i)), "A");
      ASSERT_TRUE(found.has_value()) << copy << " " << i;
      EXPECT_EQ(found->item_id, std::to_string(copy) + "-" + std::to_string(kRounds - 1)) << copy << " " << i;
    }
  }
}

TEST_F(PublishRecordDatabaseTest, ADatabaseDeletedAgainAndAgainWhileTwoCopiesWriteLosesNothing) {
  struck_again_and_again(folder.path(), {Fault::deleted_with_its_files, Fault::deleted_alone});
}

TEST_F(PublishRecordDatabaseTest, ADatabaseReplacedByOlderCopiesAgainAndAgainWhileTwoCopiesWriteLosesNothing) {
  struck_again_and_again(folder.path(), {Fault::older_copy});
}

TEST_F(PublishRecordDatabaseTest, ADatabaseStruckEveryWayAgainAndAgainWhileTwoCopiesWriteLosesNothing) {
  struck_again_and_again(folder.path(), {Fault::deleted_with_its_files, Fault::deleted_alone, Fault::older_copy});
}

// ---- a damaged database -----------------------------------------------------------------------------

// A database SQLite finds damaged (bytes overwritten, cut short) and a file that is not one
// (another program's text, a database's header overwritten): kept aside under a name that says
// so, as found, the seller told where, and a new record begun that works as any.
TEST_F(PublishRecordDatabaseTest, ADamagedDatabaseIsKeptAsideAsFoundAndANewOneBegun) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& file)> damage;
  };
  const auto overwrite = [](const fs::path& path, std::size_t at, std::size_t size) {
    std::string bytes = file_bytes(path);
    for (std::size_t i = at; i < at + size && i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5 ^ (i * 7));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  const Case cases[] = {
      {"its pages overwritten", [&](const fs::path& f) { overwrite(f, 4096, fs::file_size(f)); }},
      {"cut short", [](const fs::path& f) { fs::resize_file(f, 4096 + 100); }},
      {"its header overwritten", [&](const fs::path& f) { overwrite(f, 0, 100); }},
      {"another program's text", [](const fs::path& f) { std::ofstream(f, std::ios::trunc) << "这不是数据库\n"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tavrilo::test::TempFolder here;
    const fs::path path = here.path() / std::string(kPublishRecordFileName);
    {
      // Entries enough for pages besides the first, taken in from a text record at once.
      std::vector<PublishMemory> entries;
      for (int i = 0; i < 200; ++i) {
        PublishMemory m = memory_of(State::published, std::to_string(880000 + i), std::string(60, 'x'));
        m.sent_key = publish_item_key(item_of("商品" + std::to_string(i)));
        m.keys = {m.sent_key};
        entries.push_back(m);
      }
      ASSERT_TRUE(platform::write_file_atomically(here.path() / std::string(kPublishRecordTextFileName),
                                                  PublishRecord::file_text(entries)));
      ASSERT_EQ(PublishRecord(path).size(), 200u);
    }
    // The WAL stays when the last copy ends (it has two names), cut to nothing.
    const fs::path wal = path.string() + "-wal";
    ASSERT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0) << "all in the database itself";
    c.damage(path);
    const std::string found = file_bytes(path);
    {
      PublishRecord record(path);
      EXPECT_EQ(record.size(), 0u);
      const std::vector<fs::path> aside = files_with(here.path(), "publish_record.damaged-");
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(file_bytes(aside[0]) == found, true) << "kept aside as found";
      const std::string told = record.read_problem();
      EXPECT_NE(told.find(platform::gbk_name(aside[0])), std::string::npos) << readable(told);
      ASSERT_TRUE(record.remember(item_of("新商品"), memory_of(State::unsettled, "")));
    }
    const PublishRecord restarted(path);
    EXPECT_EQ(restarted.size(), 1u);
    EXPECT_EQ(restarted.read_problem(), "");
    EXPECT_EQ(files_with(here.path(), "publish_record.damaged-").size(), 1u);
  }
}

// ---- another copy inside a transaction -------------------------------------------------------------

// What a waiter was told, and a stop it asks for once told.
struct Listener {
  std::mutex lock;
  std::vector<std::string> told;
  std::stop_source stop;
  bool stop_when_told = true;
  RecordWait wait() {
    return {stop.get_token(), [this](const std::string& status) {
              {
                std::lock_guard guard(lock);
                told.push_back(status);
              }
              if (stop_when_told) stop.request_stop();
            }};
  }
  std::size_t count() {
    std::lock_guard guard(lock);
    return told.size();
  }
};

// Another copy inside a write transaction: a look reads on (readers never wait for a writer);
// a claim and an outcome wait for it in tries, say once that they wait for another copy, and
// end at their stop: the claim decides nothing, and the outcome waits for the record's next
// try. A claim that does not stop goes on as soon as the other copy commits.
TEST_F(PublishRecordDatabaseTest, AWaitForAnotherCopysTransactionTellsOnceAndEndsAtItsStop) {
  platform::ManualClock clock;
  PublishRecord record(file());
  record.set_lock_waits(tavrilo::test::paused_waits(clock));
  ASSERT_TRUE(record.remember(item_of("先前的商品"), memory_of(State::published, "880001", "先前的商品")));
  const std::string item = item_of("连衣裙");
  auto held = std::make_unique<tavrilo::test::HeldTransaction>(file());
  ASSERT_TRUE(held->holding());

  Listener look;
  record.look_begins(item, look.wait());
  EXPECT_EQ(look.count(), 0u) << "a look waits for nobody";
  EXPECT_EQ(record.find(item_of("先前的商品"), "A").value_or(PublishMemory{}).item_id, "880001");

  Listener claim;
  EXPECT_EQ(record.claim(item, claim_of("连衣裙"), claim.wait()).outcome, Outcome::unwritable);
  ASSERT_EQ(claim.count(), 1u);
  EXPECT_TRUE(claim.told[0].ends_with(kStatusRecordHeldTail)) << readable(claim.told[0]);
  EXPECT_TRUE(claim.told[0].starts_with("另一个本程序")) << readable(claim.told[0]);
  EXPECT_FALSE(record.find(item, "A").has_value()) << "a stopped claim decides nothing";

  Listener outcome;
  EXPECT_FALSE(record.remember(item_of("衬衫"), memory_of(State::published, "880002", "衬衫"), outcome.wait()));
  EXPECT_EQ(outcome.count(), 1u);
  EXPECT_EQ(record.behind(), 1u);

  // A claim that waits on: it goes once the other copy commits.
  Listener patient;
  patient.stop_when_told = false;
  record.look_begins(item);
  auto waiting = std::async(std::launch::async, [&] { return record.claim(item, claim_of("连衣裙"), patient.wait()); });
  while (patient.count() == 0) std::this_thread::yield();
  held->release();
  EXPECT_EQ(waiting.get().outcome, Outcome::claimed);
  EXPECT_EQ(patient.count(), 1u) << "told once";
  EXPECT_TRUE(record.flush());
  EXPECT_EQ(PublishRecord(file()).size(), 3u);
}

// Two copies claim one item; the first decides inside its transaction while the second waits
// for it: the second decides from what the first committed, and is refused.
TEST_F(PublishRecordDatabaseTest, AClaimWaitingForAnotherCopysClaimDecidesFromWhatItCommitted) {
  PublishRecord a(file());
  PublishRecord b(file());
  platform::ManualClock clock;
  b.set_lock_waits(tavrilo::test::paused_waits(clock));
  const std::string item = item_of("连衣裙");
  a.look_begins(item);
  b.look_begins(item);
  std::mutex lock;
  std::condition_variable changed;
  bool inside = false;
  bool let_go = false;
  a.set_before_commit([&] {
    std::unique_lock guard(lock);
    inside = true;
    changed.notify_all();
    changed.wait(guard, [&] { return let_go; });
  });
  auto first = std::async(std::launch::async, [&] { return a.claim(item, claim_of("连衣裙", 1'700'000'000'111)); });
  {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return inside; });
  }
  Listener waiter;
  waiter.stop_when_told = false;
  auto second = std::async(std::launch::async, [&] { return b.claim(item, claim_of("连衣裙"), waiter.wait()); });
  while (waiter.count() == 0) std::this_thread::yield();
  {
    std::lock_guard guard(lock);
    let_go = true;
    changed.notify_all();
  }
  EXPECT_EQ(first.get().outcome, Outcome::claimed);
  const PublishRecord::Claim refused = second.get();
  ASSERT_EQ(refused.outcome, Outcome::other_copy);
  ASSERT_TRUE(refused.other.has_value());
  EXPECT_EQ(refused.other->sent_at, 1'700'000'000'111);
  a.set_before_commit({});
}

// ---- a copy killed inside a transaction -------------------------------------------------------------

constexpr const char* kKillVariable = "TAVRILO_PUBLISH_RECORD_KILL_INSIDE";
constexpr int kCommitted = 20;

// The decisions a copy is killed inside.
enum class Inside { claim, outcome, forget, edits };

// The child: commits kCommitted outcomes, then makes the decision named, and is killed inside
// its transaction (it says so by a file beside the database, and waits there).
TEST(PublishRecordKilledInsideChild, DecidesUntilKilled) {
  const char* given = std::getenv(kKillVariable);
  if (given == nullptr) GTEST_SKIP() << "runs only as the child of PublishRecordDatabaseTest";
  const std::string value(given);
  const fs::path file = value.substr(2);
  const auto inside = static_cast<Inside>(value[0] - '0');
  PublishRecord record(file);
  for (int i = 0; i < kCommitted; ++i) {
    if (!record.remember(item_of("商品" + std::to_string(i)), memory_of(State::published, std::to_string(880000 + i)))) {
      std::_Exit(3);
    }
  }
  ItemStore store;
  store.set_rewrite_watcher(&record);
  for (int i = 0; i < kCommitted; ++i) store.append(StoreList::Items, "1|0|" + item_of("商品" + std::to_string(i)).substr(4));
  if (!record.flush()) std::_Exit(4);
  record.set_before_commit([&] {
    std::ofstream(file.string() + ".inside").put('1');
    for (;;) ::pause();
  });
  switch (inside) {
    case Inside::claim:
      record.look_begins(item_of("新商品"));
      record.claim(item_of("新商品"), claim_of("新商品"));
      break;
    case Inside::outcome: record.remember(item_of("商品0"), memory_of(State::published, "990000")); break;
    case Inside::forget: record.forget(item_of("商品1"), "A"); break;
    case Inside::edits:
      for (int i = 0; i < kCommitted; ++i) store.put(StoreList::Items, i, item_of("改" + std::to_string(i)));
      record.flush();
      break;
  }
  std::_Exit(5);
}

TEST_F(PublishRecordDatabaseTest, ACopyKilledInsideATransactionLosesNothingCommittedAndLeavesNothingHalfWritten) {
  struct Case {
    const char* what;
    Inside inside;
  };
  const Case cases[] = {{"a claim", Inside::claim},
                        {"an outcome", Inside::outcome},
                        {"a forgetting", Inside::forget},
                        {"a batch of edits", Inside::edits}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* tail : {"", "-wal", "-shm"}) fs::remove(file().string() + tail);
    const fs::path inside = file().string() + ".inside";
    fs::remove(inside);
    const tavrilo::test::KilledChild child = tavrilo::test::run_and_kill(
        "PublishRecordKilledInsideChild.DecidesUntilKilled", kKillVariable,
        std::to_string(static_cast<int>(c.inside)) + ":" + file().string(), 0ms, [&] { return fs::exists(inside); });
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(child.killed) << "the child ended by itself with status " << child.exit_status;
    ASSERT_TRUE(fs::exists(inside)) << "killed before its transaction";
    EXPECT_EQ(tavrilo::test::sqlite_value(file(), "PRAGMA integrity_check"), "ok");
    const PublishRecord next(file());
    EXPECT_EQ(readable(next.read_problem()), "");
    EXPECT_EQ(next.size(), static_cast<std::size_t>(kCommitted)) << "a claim half-made";
    for (int i = 0; i < kCommitted; ++i) {
      const auto found = next.find(item_of("商品" + std::to_string(i)), "A");
      ASSERT_TRUE(found.has_value()) << i;
      EXPECT_EQ(found->item_id, std::to_string(880000 + i)) << i;
      EXPECT_FALSE(next.find(item_of("改" + std::to_string(i)), "A").has_value()) << "an edit half-written: " << i;
    }
    EXPECT_FALSE(next.find(item_of("新商品"), "A").has_value());
  }
}

}  // namespace
}  // namespace tavrilo::items::record_database
