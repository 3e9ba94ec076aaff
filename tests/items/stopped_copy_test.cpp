// Another copy of the program stopped while it holds what this one waits for (a debugger, a
// suspended session on a shared folder): stopped inside a transaction of the publish record, or
// holding the day file's lock. The record's and the backups' waits for it see their stop, name
// the copy they wait for, and at the program's end give up after their bound and say what was
// not written, in the log and to the next start; the end waits for an attempt of its own under
// way, and says only what that attempt left.

#include "items/backup_service.h"
#include "items/item_store.h"
#include "items/publish_record.h"
#include "items/unwritten_at_end.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "support/failing_vfs.h"
#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/paused_waits.h"
#include "support/stopped_child.h"
#include "support/stopped_lock_holder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tavrilo::items::stopped_copy {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavrilo::test::paused_waits;
using tavrilo::test::readable;

std::string item_of(const std::string& title) { return "0|0|" + tavrilo::test::titled_record(title).substr(4); }

PublishMemory unsettled(const std::string& title) {
  PublishMemory m;
  m.state = PublishMemory::State::unsettled;
  m.shop_id = std::string("A");
  m.title = title;
  return m;
}

// What a waiter was told, and a stop it asks for once told.
struct Listener {
  std::mutex lock;
  std::vector<std::string> told;
  std::stop_source stop;
  RecordWait wait() {
    return {stop.get_token(), [this](const std::string& status) {
              {
                std::lock_guard guard(lock);
                told.push_back(status);
              }
              stop.request_stop();
            }};
  }
};

constexpr const char* kStoppedVariable = "TAVRILO_PUBLISH_RECORD_STOPPED_IN";

// The other copy: its claim of an item of its own stops it inside the transaction, holding the
// database's write lock.
TEST(PublishRecordStoppedCopyChild, StopsInsideATransaction) {
  const char* file = std::getenv(kStoppedVariable);
  if (file == nullptr) GTEST_SKIP() << "runs only as the child of StoppedCopyTest";
  tavrilo::test::child_dies_with_parent();
  PublishRecord record{fs::path(file)};
  record.set_before_commit([] { ::raise(SIGSTOP); });
  record.look_begins(item_of("另一个的商品"));
  record.claim(item_of("另一个的商品"), unsettled("另一个的商品"));
  std::_Exit(3);
}

// The other copy, started on the record at `file`, stopped inside its transaction.
class StoppedCopy : public tavrilo::test::StoppedChild {
 public:
  explicit StoppedCopy(const fs::path& file)
      : StoppedChild("PublishRecordStoppedCopyChild.StopsInsideATransaction", kStoppedVariable, file.string()) {}
};

class StoppedCopyTest : public ::testing::Test {
 protected:
  fs::path record_file() const { return folder.path() / std::string(kPublishRecordFileName); }
  std::string holder_text(const tavrilo::test::StoppedChild& holder) const {
    return platform::lock_holder_text(holder.pid());
  }
  std::string holder_text(const tavrilo::test::StoppedLockHolder& holder) const {
    return platform::lock_holder_text(holder.pid());
  }

  tavrilo::test::TempFolder folder;
  platform::ManualClock clock;
};

TEST_F(StoppedCopyTest, APublishingWaitForAStoppedCopyNamesItAndEndsAtItsStop) {
  auto record = std::make_unique<PublishRecord>(record_file());
  record->set_lock_waits(paused_waits(clock, 10s));
  StoppedCopy holder(record_file());
  ASSERT_TRUE(holder.stopped());
  const std::string item = item_of("连衣裙");

  // The look reads on; the claim waits on the calling thread, names the copy and ends at its stop.
  Listener look;
  record->look_begins(item, look.wait());
  EXPECT_TRUE(look.told.empty());
  Listener claim_wait;
  const PublishRecord::Claim claim = record->claim(item, unsettled("连衣裙"), claim_wait.wait());
  EXPECT_EQ(claim.outcome, PublishRecord::Claim::Outcome::unwritable);
  ASSERT_EQ(claim_wait.told.size(), 1u);
  EXPECT_EQ(readable(claim_wait.told[0]), readable(holder_text(holder) + std::string(kStatusRecordHeldTail)));
  EXPECT_NE(claim_wait.told[0].find("（进程 " + std::to_string(holder.pid()) + "）"), std::string::npos);
  EXPECT_FALSE(record->find(item, "A").has_value()) << "a stopped claim decides nothing";

  // An outcome waits for the stopped copy too: the publishing thread hears whom it waits for,
  // and its stop ends its own wait; the outcome waits for the record's next try.
  Listener outcome;
  EXPECT_FALSE(record->remember(item, unsettled("连衣裙"), outcome.wait()));
  ASSERT_EQ(outcome.told.size(), 1u);
  EXPECT_NE(outcome.told[0].find(holder_text(holder)), std::string::npos) << readable(outcome.told[0]);
  EXPECT_EQ(record->behind(), 1u);

  // The copy goes on (here: ends, its transaction with it): what waits is written.
  holder.end();
  EXPECT_TRUE(record->flush()) << readable(record->write_problem());
  EXPECT_EQ(record->behind(), 0u);
  record.reset();
  PublishRecord again(record_file());
  EXPECT_TRUE(again.find(item, "A").has_value());
  EXPECT_FALSE(again.find(item_of("另一个的商品"), "A").has_value()) << "the stopped copy's claim never committed";
  EXPECT_EQ(unwritten_at_end_take(folder.path()), "") << "nothing was left unwritten";
}

TEST_F(StoppedCopyTest, TheEndGivesUpAfterItsBoundAndSaysOnceWhatWasNotWritten) {
  struct Case {
    const char* name;
    bool flush_at_end;  // the program's end (else only the record's own end)
  };
  for (const Case c : {Case{"flush at the end", true}, Case{"the record's end alone", false}}) {
    SCOPED_TRACE(c.name);
    tavrilo::test::TempFolder here;
    const fs::path file = here.path() / std::string(kPublishRecordFileName);
    auto record = std::make_unique<PublishRecord>(file);
    record->set_lock_waits(paused_waits(clock, 10s));
    StoppedCopy holder(file);
    ASSERT_TRUE(holder.stopped());
    Listener publishing;
    EXPECT_FALSE(record->remember(item_of("半身裙"), unsettled("半身裙"), publishing.wait()));

    const auto began = clock.steady_now();
    if (c.flush_at_end) {
      EXPECT_FALSE(record->flush_at_end());
    }
    record.reset();  // ends: the wait had a bound
    EXPECT_GE(clock.steady_now() - began, 10s) << "waited its bound first";

    const std::string note = unwritten_at_end_take(here.path());
    EXPECT_NE(note.find(holder_text(holder)), std::string::npos) << readable(note);
    EXPECT_NE(note.find("半身裙"), std::string::npos) << readable(note);
    EXPECT_NE(note.find("1 条"), std::string::npos) << readable(note);
    EXPECT_EQ(note.find('\n'), std::string::npos) << "said once: " << readable(note);
    EXPECT_EQ(unwritten_at_end_take(here.path()), "") << "the next start takes it once";
  }
}

TEST_F(StoppedCopyTest, TheDayFileOfAStoppedCopyEndsTheBackupsWaitAtTheEnd) {
  platform::ManualClock wall(platform::from_local({2016, 10, 1, 9, 5, 0}));
  ItemStore store;
  store.append(StoreList::Items, item_of("甲"));
  store.append(StoreList::Items, item_of("乙"));
  BackupServiceOptions options;
  options.program_folder = folder.path();
  options.clock = &wall;
  options.day_file_wait = paused_waits(clock, 5s);
  auto service = std::make_unique<BackupService>(store, std::move(options));
  const fs::path day_file = service->backup_file_path(BackupKind::WholeDay);
  const fs::path last_data = service->backup_file_path(BackupKind::LastData);
  fs::create_directories(day_file.parent_path());
  tavrilo::test::StoppedLockHolder holder(day_file);
  ASSERT_TRUE(holder.holding());

  // A backup on the worker waits for the stopped copy until the end begins; the final
  // backup then waits no longer than the bound.
  service->backup_start_auto();
  service->end_lock_waits();
  service->wait_idle();
  const auto began = clock.steady_now();
  EXPECT_EQ(service->backup_write(BackupKind::WholeDay), BackupOutcome::Failed);
  EXPECT_LE(clock.steady_now() - began, 5s + 50ms);
  service.reset();

  const std::string note = unwritten_at_end_take(folder.path());
  EXPECT_NE(note.find(holder_text(holder)), std::string::npos) << readable(note);
  EXPECT_NE(note.find(platform::gbk_name(day_file)), std::string::npos) << readable(note);
  EXPECT_NE(note.find("2 条"), std::string::npos) << readable(note);
  // The last data, which the next start reads first, was written all the same.
  EXPECT_TRUE(fs::exists(last_data));
}

// The end's note names every item whose change it leaves, and is only written when one is
// left: an edit and an entry let go (named by the title it had) wait behind a stopped copy;
// an attempt of the writer's own that is under way as the end gives up (its write held by a
// slow disk) is waited for, and what it leaves (nothing when its write went through) is what
// the note says.
TEST_F(StoppedCopyTest, TheEndsNoteNamesEveryItemItLeavesAndIsWrittenOnlyWhenOneIsLeft) {
  const std::string kept = item_of("甲");
  const std::string let_go = item_of("乙");
  {
    auto record = std::make_unique<PublishRecord>(record_file());
    record->set_lock_waits(paused_waits(clock, 10s));
    PublishMemory published = unsettled("甲");
    published.state = PublishMemory::State::published;
    published.item_id = "880001";
    ASSERT_TRUE(record->remember(kept, published));
    ASSERT_TRUE(record->remember(let_go, unsettled("乙")));
    StoppedCopy holder(record_file());
    ASSERT_TRUE(holder.stopped());
    ItemStore store;
    store.set_rewrite_watcher(record.get());
    store.append(StoreList::Items, "1|0|" + kept.substr(4));
    store.replace(StoreList::Items, 0, item_of("甲改"));
    store.set_rewrite_watcher(nullptr);
    Listener publishing;
    EXPECT_FALSE(record->forget(let_go, "A", publishing.wait()));
    EXPECT_FALSE(record->flush_at_end());
    record.reset();
    const std::string note = unwritten_at_end_take(folder.path());
    EXPECT_NE(note.find("2 条"), std::string::npos) << readable(note);
    EXPECT_NE(note.find("甲"), std::string::npos) << readable(note);
    EXPECT_NE(note.find("乙"), std::string::npos) << "the entry let go, by its title: " << readable(note);
  }

  // The changes taken by the writer's attempt, whose write the disk holds while the end waits
  // its bound for that attempt.
  struct Case {
    const char* what;
    bool write_goes_through;
  };
  for (const Case c : {Case{"the write goes through", true}, Case{"the disk is full", false}}) {
    SCOPED_TRACE(c.what);
    tavrilo::test::TempFolder here;
    const fs::path file = here.path() / std::string(kPublishRecordFileName);
    tavrilo::test::FailingVfs disk;  // outlives the record
    auto record = std::make_unique<PublishRecord>(file, disk.name());
    std::mutex lock;
    std::condition_variable changed;
    bool blocking = false;
    bool entered = false;
    bool released = false;
    bool gave_up = false;
    disk.set_before_write([&](const char*) {
      std::unique_lock guard(lock);
      if (!blocking) return;
      entered = true;
      changed.notify_all();
      changed.wait(guard, [&] { return released; });
      blocking = false;
      if (!c.write_goes_through) disk.fail(tavrilo::test::FailingVfs::Failure::full);
    });
    platform::LockWait waits = paused_waits(clock, 10s);
    // The end waits in pauses of a second for the attempt under way.
    waits.pause = 1s;
    const auto began = clock.steady_now();
    waits.sleep = [&](std::chrono::milliseconds pause, std::stop_token stop) {
      clock.advance(pause);
      if (clock.steady_now() - began >= 10s) {
        std::lock_guard guard(lock);
        gave_up = true;
        changed.notify_all();
      }
      std::this_thread::yield();
      return !stop.stop_requested();
    };
    record->set_lock_waits(waits);
    ASSERT_TRUE(record->remember(kept, unsettled("甲")));
    {
      std::lock_guard guard(lock);
      blocking = true;
    }
    ItemStore store;
    store.set_rewrite_watcher(record.get());
    store.append(StoreList::Items, "1|0|" + kept.substr(4));
    store.replace(StoreList::Items, 0, item_of("甲改"));
    store.set_rewrite_watcher(nullptr);
    {
      std::unique_lock guard(lock);
      changed.wait(guard, [&] { return entered; });
    }
    auto end = std::async(std::launch::async, [&] { return record->flush_at_end(); });
    {
      std::unique_lock guard(lock);
      changed.wait(guard, [&] { return gave_up; });
    }
    // The end has waited its bound; it does not tell before the attempt has ended.
    EXPECT_EQ(end.wait_for(100ms), std::future_status::timeout);
    {
      std::lock_guard guard(lock);
      released = true;
      changed.notify_all();
    }
    EXPECT_EQ(end.get(), c.write_goes_through);
    disk.fail(tavrilo::test::FailingVfs::Failure::none);
    if (c.write_goes_through) record.reset();
    const std::string note = unwritten_at_end_take(here.path());
    if (c.write_goes_through) {
      EXPECT_EQ(note, "") << "nothing was left: " << readable(note);
    } else {
      EXPECT_NE(note.find("1 条"), std::string::npos) << readable(note);
      EXPECT_NE(note.find("甲"), std::string::npos) << readable(note);
    }
    record.reset();
  }
}

}  // namespace
}  // namespace tavrilo::items::stopped_copy
