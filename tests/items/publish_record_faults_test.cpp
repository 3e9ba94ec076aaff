// The publish record under what a seller's machine does to it: a second copy of the program
// sending the same items at the same moment, a disk that is full or fails (an SQLite VFS that
// fails writes on demand), a folder that may not be written, another copy's outcome read as
// news while an outcome or an edit of this copy's waits for the disk, and a database put back
// from an older copy of it: nothing is claimed twice, and nothing committed goes back.

#include "items/publish_record.h"

#include "items/item_record.h"
#include "items/item_store.h"
#include "platform/write_failures.h"
#include "support/failing_vfs.h"
#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/sqlite_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavrilo::items::record_faults {
namespace {

namespace fs = std::filesystem;
using State = PublishMemory::State;
using Outcome = PublishRecord::Claim::Outcome;
using tavrilo::test::FailingVfs;
using tavrilo::test::readable;

std::string item_of(const std::string& title, const char* lead = "0|0|") {
  return lead + tavrilo::test::titled_record(title).substr(4);
}

// An item of `title` at `price`: records of one title that are different items.
std::string item_line_of(const std::string& title, const std::string& price) {
  return tavrilo::test::item_line({{2, title}, {6, price}});
}

PublishMemory memory_of(State state, const std::string& id, const std::string& title = "连衣裙") {
  PublishMemory m;
  m.state = state;
  // Moved in, not assigned from the literal: GCC 12 at -O3 takes that assignment for a
  // copy of an impossible length (-Wstringop-overflow).
  m.shop_id = std::string("A");
  m.item_id = id;
  m.title = title;
  return m;
}

// The window's edit of a row holding `row`, which becomes `edited`, told to `record`.
void edit_row(PublishRecord& record, const std::string& row, const std::string& edited) {
  ItemStore store;
  store.set_rewrite_watcher(&record);
  store.append_all(StoreList::Items, {row});
  store.put(StoreList::Items, 0, edited);
  store.set_rewrite_watcher(nullptr);
}

// The record's database and the files SQLite keeps beside it go: a folder no copy has used.
void remove_record(const fs::path& file) {
  for (const char* tail : {"", "-wal", "-shm"}) fs::remove(file.string() + tail);
}

class PublishRecordFaultTest : public ::testing::Test {
 protected:
  fs::path file() const { return folder.path() / std::string(kPublishRecordFileName); }
  // An older copy of the database as it stands now, kept to be put back later.
  fs::path snapshot(const std::string& name) const {
    const fs::path older = folder.path() / name;
    fs::remove(older);
    EXPECT_TRUE(tavrilo::test::sqlite_snapshot(file(), older));
    return older;
  }
  // `older` put in the database's place, as a seller or a tool restoring a copy does.
  void put_in_place(const fs::path& older) const { fs::rename(older, file()); }
  tavrilo::test::TempFolder folder;
};

// ---- two copies ----------------------------------------------------------------------------------

// Two copies (two records on one file, as two processes have) look for the same items and
// then claim them: the one that claims second learns that the other's save is on its way,
// named by its time, and writes nothing. Another copy's edit of the item is no claim; a
// look that comes after the other's claim sees its entry (the publishing loop holds the row
// on it).
TEST_F(PublishRecordFaultTest, OfTwoCopiesClaimingAnItemOnlyTheFirstSendsIt) {
  PublishRecord first(file());
  PublishRecord second(file());
  const std::string item = item_of("连衣裙");
  first.look_begins(item);
  second.look_begins(item);
  PublishMemory claim = memory_of(State::unsettled, "");
  claim.sent_at = 1'700'000'000'123;
  EXPECT_EQ(first.claim(item, claim).outcome, PublishRecord::Claim::Outcome::claimed);
  const PublishRecord::Claim lost = second.claim(item, memory_of(State::unsettled, ""));
  ASSERT_EQ(lost.outcome, PublishRecord::Claim::Outcome::other_copy);
  ASSERT_TRUE(lost.other.has_value());
  EXPECT_EQ(lost.other->sent_at, 1'700'000'000'123);
  EXPECT_EQ(second.find(item, "A")->sent_at, 1'700'000'000'123) << "the other's entry, not a claim of its own";

  // The first's outcome after the look of the second is news of the item as well.
  const std::string other = item_of("衬衫");
  ASSERT_TRUE(first.remember(other, memory_of(State::published, "990001")));
  second.look_begins(other);
  ASSERT_TRUE(second.find(other, "A").has_value());
  ASSERT_TRUE(first.remember(other, memory_of(State::published, "990002")));
  EXPECT_EQ(second.claim(other, memory_of(State::unsettled, "")).outcome, PublishRecord::Claim::Outcome::other_copy);
  // Nothing came since this look: the claim is the second's.
  second.look_begins(other);
  EXPECT_EQ(second.claim(other, memory_of(State::unsettled, "")).outcome, PublishRecord::Claim::Outcome::claimed);
  EXPECT_EQ(PublishRecord(file()).find(other, "A")->state, State::unsettled);
}

// Two copies pressing the start button on the same rows at the same moment, round after
// round: every item is claimed by exactly one of them, whatever the order their threads
// take.
TEST_F(PublishRecordFaultTest, TwoCopiesSendingTheSameRowsAtOnceClaimEachItemOnce) {
  PublishRecord copies[2] = {PublishRecord(file()), PublishRecord(file())};
  constexpr int kRounds = 20;
  constexpr int kRows = 5;
  std::vector<std::atomic<int>> claims(kRounds * kRows);
  for (int round = 0; round < kRounds; ++round) {
    std::latch looked(2);
    const auto publish = [&](PublishRecord& copy) {
      for (int row = 0; row < kRows; ++row) copy.look_begins(item_of("商品" + std::to_string(round * kRows + row)));
      looked.arrive_and_wait();
      for (int row = 0; row < kRows; ++row) {
        const int n = round * kRows + row;
        if (copy.claim(item_of("商品" + std::to_string(n)), memory_of(State::unsettled, "")).outcome ==
            PublishRecord::Claim::Outcome::claimed) {
          ++claims[static_cast<std::size_t>(n)];
        }
      }
    };
    std::thread other([&] { publish(copies[1]); });
    publish(copies[0]);
    other.join();
  }
  for (std::size_t n = 0; n < claims.size(); ++n) EXPECT_EQ(claims[n].load(), 1) << "item " << n;
  EXPECT_EQ(PublishRecord(file()).size(), claims.size());
}

// Two copies that collected the same item (two records of one title) press the start
// button together: once both have looked, the claim of the second is refused on the first's
// save of the title into the shop, named by it, and writes nothing. A save of the title
// into another shop, or one the look came after (the look in the shop finds it), is no
// claim of this item's.
TEST_F(PublishRecordFaultTest, TwoCopiesThatCollectedTheSameItemDoNotBothSendIt) {
  PublishRecord a(file());
  PublishRecord b(file());
  const std::string ours = item_line_of("连衣裙", "99");
  const std::string theirs = item_line_of("连衣裙", "98");
  a.look_begins(ours);
  b.look_begins(theirs);
  PublishMemory claim = memory_of(State::unsettled, "");
  claim.sent_at = 1'700'000'000'123;
  ASSERT_EQ(a.claim(ours, claim).outcome, Outcome::claimed);
  const PublishRecord::Claim second = b.claim(theirs, memory_of(State::unsettled, ""));
  ASSERT_EQ(second.outcome, Outcome::other_copy);
  EXPECT_EQ(second.other->sent_at, 1'700'000'000'123);
  EXPECT_EQ(readable(second.other->title), readable("连衣裙"));
  EXPECT_FALSE(PublishRecord(file()).find(theirs, "A").has_value()) << "no claim of the second written";

  // The first's outcome in shop A since the second's look: a claim into shop B is the
  // second's own.
  b.look_begins(theirs);
  ASSERT_TRUE(a.remember(ours, memory_of(State::published, "880001")));
  PublishMemory elsewhere = memory_of(State::unsettled, "");
  elsewhere.shop_id = "B";
  EXPECT_EQ(b.claim(theirs, elsewhere).outcome, Outcome::claimed);
  // A save of the title read before the look is the look's to find in the shop.
  const std::string third = item_line_of("连衣裙", "97");
  b.look_begins(third);
  EXPECT_EQ(b.claim(third, memory_of(State::unsettled, "")).outcome, Outcome::claimed);
}

// Another copy's claim stays news since this copy's look through whatever the other copy
// later only marks or edits of the entry (a hold's lag, an edit of its row): the claim is
// refused.
TEST_F(PublishRecordFaultTest, AnotherCopysClaimStaysNewsThroughItsLaterMarksAndEdits) {
  const std::string item = item_of("连衣裙");
  struct Case {
    const char* what;
    std::function<void(PublishRecord& a, std::uint64_t number)> later;
  };
  const Case cases[] = {
      {"a hold's lag", [](PublishRecord& a, std::uint64_t n) { a.hold_lag(n, std::chrono::minutes(30)); }},
      {"an edit of its row",
       [&](PublishRecord& a, std::uint64_t) {
         edit_row(a, "1|0|" + item.substr(4), "1|0|" + item_of("夏季连衣裙").substr(4));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    remove_record(file());
    PublishRecord a(file());
    PublishRecord b(file());
    a.look_begins(item);
    b.look_begins(item);
    ASSERT_EQ(a.claim(item, memory_of(State::unsettled, "")).outcome, Outcome::claimed);
    b.look_begins(item_of("别的"));
    c.later(a, a.find(item, "A")->number);
    ASSERT_TRUE(a.flush());
    const PublishRecord::Claim second = b.claim(item, memory_of(State::unsettled, ""));
    EXPECT_EQ(second.outcome, Outcome::other_copy) << "both copies would send the item";
  }
}

// Another copy's claim stays news when the database is replaced by a copy of itself (another
// file of the same content, as a tool restoring it makes): the claim of the item since the
// look is refused, not made as if nothing had come.
TEST_F(PublishRecordFaultTest, AnotherCopysClaimStaysNewsWhenTheDatabaseIsReplacedByACopyOfItself) {
  PublishRecord a(file());
  PublishRecord b(file());
  const std::string item = item_of("连衣裙");
  a.look_begins(item);
  b.look_begins(item);
  ASSERT_EQ(b.claim(item, memory_of(State::unsettled, "")).outcome, Outcome::claimed);
  put_in_place(snapshot("copy.db"));
  EXPECT_EQ(a.claim(item, memory_of(State::unsettled, "")).outcome, Outcome::other_copy);
}

// The claimed save's moment, written as its request leaves (the pictures took longer than
// another copy's wait for the claim), is a claim again, since this copy's own claim: another
// copy's outcome of the item since then, or its save of the title, keeps the save from going,
// whether this copy looked at another item since or not. The other's entry of the item stays
// as it is; this copy's claim, where the entry is still its own, is withdrawn, here, for the
// next start and when an older copy of the database that holds the claim is put back. A save
// of the title before the claim is not news; with nothing since, the moment is written.
TEST_F(PublishRecordFaultTest, ASaveLeavesOnlyWhenNoOtherCopyWroteItsItemOrTitleSinceItsClaim) {
  constexpr std::int64_t kClaim = 1'700'000'000'123;
  constexpr std::int64_t kTheirs = 1'700'000'091'000;
  constexpr std::int64_t kLeft = 1'700'000'095'456;
  enum class Other { none, same_item, same_title };
  const auto sent_at = [](std::int64_t at) {
    PublishMemory m;
    m.shop_id = "A";
    m.title = "连衣裙";
    m.sent_at = at;
    return m;
  };
  for (const Other other : {Other::none, Other::same_item, Other::same_title}) {
    for (const bool read_before : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(other)) + (read_before ? ", another look between" : ""));
      remove_record(file());
      PublishRecord a(file());
      PublishRecord b(file());
      const std::string ours = item_line_of("连衣裙", "99");
      const std::string theirs = other == Other::same_title ? item_line_of("连衣裙", "98") : ours;
      ASSERT_TRUE(b.remember(item_line_of("连衣裙", "97"), memory_of(State::published, "880001")));
      a.look_begins(ours);
      ASSERT_EQ(a.claim(ours, sent_at(kClaim)).outcome, Outcome::claimed);
      const fs::path holding_the_claim = snapshot("claimed.db");
      if (other != Other::none) {
        b.look_begins(theirs);
        ASSERT_EQ(b.claim(theirs, sent_at(kTheirs)).outcome, Outcome::claimed);
      }
      if (read_before) a.look_begins(item_of("衬衫"));
      const PublishRecord::Claim leaving = a.claim(ours, sent_at(kLeft), {}, PublishRecord::Since::claim);
      const PublishRecord restarted(file());
      if (other == Other::none) {
        EXPECT_EQ(leaving.outcome, Outcome::claimed);
        EXPECT_EQ(restarted.find(ours, "A").value_or(PublishMemory{}).sent_at, kLeft);
        continue;
      }
      ASSERT_EQ(leaving.outcome, Outcome::other_copy);
      EXPECT_EQ(leaving.other->sent_at, kTheirs);
      if (other == Other::same_item) {
        EXPECT_EQ(a.find(ours, "A").value_or(PublishMemory{}).sent_at, kTheirs) << "the other's line, not withdrawn";
        EXPECT_EQ(restarted.find(ours, "A").value_or(PublishMemory{}).sent_at, kTheirs);
      } else {
        EXPECT_FALSE(a.find(ours, "A").has_value()) << "the claim withdrawn";
        EXPECT_FALSE(restarted.find(ours, "A").has_value());
        EXPECT_EQ(restarted.find(theirs, "A").value_or(PublishMemory{}).sent_at, kTheirs);
        // An older copy of the database that holds the claim put back: the withdrawn claim
        // stays gone.
        put_in_place(holding_the_claim);
        a.look_begins(ours);
        EXPECT_FALSE(a.find(ours, "A").has_value()) << "the withdrawn claim brought back";
      }
    }
  }
}

// ---- writes that fail ----------------------------------------------------------------------------

// A write that fails (a full disk, a failing one) leaves the database as it was: another copy
// and the next start read it whole, nothing half-written. The save it was to protect is told,
// with the reason, and so is a claim, and the seller sees the record is behind, while the run
// still knows the change; once the disk has room again the change is written.
TEST_F(PublishRecordFaultTest, AWriteThatFailsLeavesTheDatabaseAsItWasAndIsWrittenOnceItCan) {
  struct Case {
    const char* what;
    FailingVfs::Failure failure;
    int reason;
  };
  const Case cases[] = {
      {"a full disk", FailingVfs::Failure::full, ENOSPC},
      {"a disk that fails", FailingVfs::Failure::io, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    remove_record(file());
    FailingVfs disk;  // outlives the record, whose end writes through it
    PublishRecord record(file(), disk.name());
    ASSERT_TRUE(record.remember(item_of("一"), memory_of(State::published, "1")));
    disk.fail(c.failure);
    EXPECT_FALSE(record.remember(item_of("二"), memory_of(State::unsettled, "")));
    EXPECT_GE(disk.failed(), 1);
    EXPECT_EQ(readable(record.write_problem()), readable(platform::write_failure_reason(c.reason)));
    EXPECT_EQ(record.behind(), 1u);
    EXPECT_TRUE(record.find(item_of("二"), "A").has_value()) << "the run still knows it";
    // A claim (the outcome waiting goes first) writes nothing either: its save does not go.
    record.look_begins(item_of("三"));
    EXPECT_EQ(record.claim(item_of("三"), memory_of(State::unsettled, "")).outcome, Outcome::unwritable);
    EXPECT_EQ(readable(record.write_problem()), readable(platform::write_failure_reason(c.reason)));
    EXPECT_EQ(record.behind(), 1u) << "a claim is decided now or not at all";
    {
      const PublishRecord meanwhile(file());
      EXPECT_EQ(meanwhile.size(), 1u);
      EXPECT_EQ(meanwhile.read_problem(), "");
    }
    EXPECT_EQ(tavrilo::test::sqlite_value(file(), "PRAGMA integrity_check"), "ok");
    disk.fail(FailingVfs::Failure::none);
    EXPECT_TRUE(record.flush());
    EXPECT_EQ(record.behind(), 0u);
    EXPECT_EQ(record.write_problem(), "");
    const PublishRecord restarted(file());
    EXPECT_EQ(restarted.size(), 2u);
    EXPECT_EQ(restarted.find(item_of("二"), "A").value_or(PublishMemory{}).state, State::unsettled);
  }
}

// Edits that could not be written wait, and are written by the record's own tries once the
// disk has room, without any further change; a flush and the program's end write them too.
TEST_F(PublishRecordFaultTest, EditsThatCouldNotBeWrittenWaitAndAreWrittenLater) {
  constexpr int kPublished = 50;
  constexpr int kEdits = 20;
  std::vector<std::string> rows;
  FailingVfs disk;  // outlives the record, whose end writes through it
  {
    PublishRecord record(file(), disk.name());
    ItemStore store;
    store.set_rewrite_watcher(&record);
    for (int i = 0; i < kPublished; ++i) {
      rows.push_back(item_of("商品" + std::to_string(i), "1|0|"));
      ASSERT_TRUE(record.remember(rows.back(), memory_of(State::published, std::to_string(880000 + i))));
    }
    store.append_all(StoreList::Items, rows);
    std::vector<std::size_t> all(kPublished);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;

    // Twenty batch edits of every published row while the disk is full.
    disk.fail(FailingVfs::Failure::full);
    for (int edit = 0; edit < kEdits; ++edit) {
      store.update_rows(StoreList::Items, all, [&](std::size_t position, const std::string&) {
        return "0|1|" + item_of("商品" + std::to_string(position - 1) + "改" + std::to_string(edit)).substr(4);
      });
      EXPECT_FALSE(record.flush());
    }
    EXPECT_GE(record.behind(), static_cast<std::size_t>(kPublished));
    EXPECT_EQ(readable(record.write_problem()), readable(platform::write_failure_reason(ENOSPC)));
    {
      const PublishRecord meanwhile(file());
      EXPECT_FALSE(meanwhile.find("0|1|" + item_of("商品1改0").substr(4), "A").has_value());
    }

    // Room again: the record's tries write them.
    record.set_retry_interval(std::chrono::milliseconds(20));
    disk.fail(FailingVfs::Failure::none);
    for (int i = 0; i < 3000 && record.behind() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(record.behind(), 0u);
    EXPECT_EQ(record.write_problem(), "");

    // A change the end of the program finds waiting is written by it.
    disk.fail(FailingVfs::Failure::full);
    store.put(StoreList::Items, 0, "0|1|" + item_of("最后一改").substr(4));
    EXPECT_FALSE(record.flush());
    disk.fail(FailingVfs::Failure::none);
    store.set_rewrite_watcher(nullptr);
  }
  const PublishRecord restarted(file());
  EXPECT_EQ(restarted.size(), static_cast<std::size_t>(kPublished));
  EXPECT_EQ(restarted.find("0|1|" + item_of("最后一改").substr(4), "A")->item_id, "880000");
  for (int i = 1; i < kPublished; ++i) {
    const auto found =
        restarted.find("0|1|" + item_of("商品" + std::to_string(i) + "改" + std::to_string(kEdits - 1)).substr(4), "A");
    ASSERT_TRUE(found.has_value()) << i;
    EXPECT_EQ(found->item_id, std::to_string(880000 + i));
  }
}

// A folder the record may not write in: no claim is written, the save does not go, and the
// reason is the system's.
TEST_F(PublishRecordFaultTest, AFolderThatMayNotBeWrittenHoldsTheSaveAndSaysWhy) {
  if (::geteuid() == 0) GTEST_SKIP() << "rights do not bind root";
  const fs::path locked = folder.path() / "locked";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  {
    PublishRecord record(locked / std::string(kPublishRecordFileName));
    const std::string item = item_of("连衣裙");
    record.look_begins(item);
    EXPECT_EQ(record.claim(item, memory_of(State::unsettled, "")).outcome, Outcome::unwritable);
    EXPECT_NE(record.write_problem(), "");
  }
  fs::permissions(locked, fs::perms::owner_all);
}

// ---- another copy's outcome is news -----------------------------------------------------------------

// A copy whose edit of the item's row waits for the disk: the other copy's outcome of the item
// written meanwhile stands, and the edit adds only the version it gave the item. The item stays published with its id in both
// copies and after a restart, and is known by the edited row.
TEST_F(PublishRecordFaultTest, AnEditThatWaitedNeverUndoesAnotherCopysOutcome) {
  FailingVfs disk;  // outlives the records, whose end writes through it
  const std::string sent = item_of("连衣裙");
  const std::string edited = item_of("夏季连衣裙");
  {
    PublishRecord a(file());
    PublishRecord b(file(), disk.name());
    a.look_begins(sent);
    ASSERT_EQ(a.claim(sent, memory_of(State::unsettled, "")).outcome, Outcome::claimed);
    b.look_begins(sent);
    ASSERT_EQ(b.find(sent, "A")->state, State::unsettled);
    ItemStore store;
    store.set_rewrite_watcher(&b);
    store.append_all(StoreList::Items, {sent});
    disk.fail(FailingVfs::Failure::full);
    store.put(StoreList::Items, 0, edited);  // the row of an unsettled save: the item's
    store.set_rewrite_watcher(nullptr);
    EXPECT_FALSE(b.flush());
    ASSERT_TRUE(a.remember(sent, memory_of(State::published, "880001")));
    disk.fail(FailingVfs::Failure::none);
    ASSERT_TRUE(b.flush());
    a.look_begins(edited);
    for (const PublishRecord* copy : {&a, &b}) {
      SCOPED_TRACE(copy == &a ? "the copy that published" : "the copy that edited");
      for (const std::string& row : {sent, edited}) {
        const auto found = copy->find(row, "A");
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->state, State::published);
        EXPECT_EQ(found->item_id, "880001");
      }
    }
  }
  const PublishRecord restarted(file());
  EXPECT_EQ(restarted.size(), 1u);
  for (const std::string& row : {sent, edited}) {
    const auto found = restarted.find(row, "A");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->state, State::published);
    EXPECT_EQ(found->item_id, "880001");
  }
}

// Both copies know an old save that got no answer; one of them edits the row and the edit
// waits for the disk. The other claims the item: a claim of the first after its look is refused as the
// other copy's, and a look after the other's claim learns the claim's time (the publishing
// loop holds the row on it), whichever comes first.
TEST_F(PublishRecordFaultTest, AClaimOfAnotherCopyIsSeenByACopyWhoseEditWaits) {
  constexpr std::int64_t kOldSave = 1'600'000'000'000;
  constexpr std::int64_t kClaim = 1'700'000'000'123;
  for (const bool look_first : {true, false}) {
    SCOPED_TRACE(look_first ? "looked before the other's claim" : "looked after the other's claim");
    remove_record(file());
    FailingVfs disk;
    const std::string old = item_of("衬衫");
    const std::string edited = item_of("长袖衬衫");
    {
      PublishMemory unanswered = memory_of(State::unsettled, "");
      unanswered.sent_at = kOldSave;
      ASSERT_TRUE(PublishRecord(file()).remember(old, unanswered));
    }
    PublishRecord a(file(), disk.name());
    PublishRecord b(file());
    ItemStore store;
    store.set_rewrite_watcher(&a);
    store.append_all(StoreList::Items, {old});
    disk.fail(FailingVfs::Failure::full);
    store.put(StoreList::Items, 0, edited);
    store.set_rewrite_watcher(nullptr);
    EXPECT_FALSE(a.flush());

    if (look_first) a.look_begins(edited);
    b.look_begins(old);
    PublishMemory claim = memory_of(State::unsettled, "");
    claim.sent_at = kClaim;
    ASSERT_EQ(b.claim(old, claim).outcome, Outcome::claimed);
    if (look_first) {
      const PublishRecord::Claim second = a.claim(edited, memory_of(State::unsettled, ""));
      ASSERT_EQ(second.outcome, Outcome::other_copy);
      EXPECT_EQ(second.other->sent_at, kClaim);
    } else {
      a.look_begins(edited);
    }
    EXPECT_EQ(a.find(edited, "A")->sent_at, kClaim);
    disk.fail(FailingVfs::Failure::none);
    ASSERT_TRUE(a.flush());
    const PublishRecord restarted(file());
    EXPECT_EQ(restarted.find(edited, "A")->sent_at, kClaim) << "the claim, not the old save";
    EXPECT_EQ(restarted.find(old, "A")->sent_at, kClaim);
  }
}

// An entry forgotten here (its save failed for a reason the back-end gave) stays forgotten:
// another copy's edit of it that waited for the disk does not bring it back, nor does an
// older copy of the database that holds it, put back, here or at the next start.
TEST_F(PublishRecordFaultTest, AnEntryForgottenHereIsNotBroughtBackByAnotherCopysEditNorAnOlderDatabase) {
  FailingVfs disk;  // outlives the records, whose end writes through it
  const std::string failed = item_of("失败的商品");
  const std::string edited = item_of("改过的失败商品");
  {
    PublishRecord a(file());
    PublishRecord b(file(), disk.name());
    ASSERT_TRUE(a.remember(failed, memory_of(State::unsettled, "")));
    const fs::path holding_it = snapshot("older.db");
    b.look_begins(failed);
    ItemStore store;
    store.set_rewrite_watcher(&b);
    store.append_all(StoreList::Items, {failed});
    disk.fail(FailingVfs::Failure::full);
    store.put(StoreList::Items, 0, edited);
    store.set_rewrite_watcher(nullptr);
    EXPECT_FALSE(b.flush());
    ASSERT_TRUE(a.forget(failed, "A"));
    disk.fail(FailingVfs::Failure::none);
    ASSERT_TRUE(b.flush());
    EXPECT_FALSE(b.find(edited, "A").has_value());

    // An older copy of the database, which holds the entry, put back.
    put_in_place(holding_it);
    a.look_begins(failed);
    b.look_begins(failed);
    EXPECT_FALSE(a.find(failed, "A").has_value());
    EXPECT_FALSE(b.find(failed, "A").has_value());
    EXPECT_EQ(a.size(), 0u);
  }
  const PublishRecord restarted(file());
  EXPECT_FALSE(restarted.find(failed, "A").has_value());
  EXPECT_FALSE(restarted.find(edited, "A").has_value());
}

// Another copy's outcomes of an item while an outcome or an edit of this copy's waits for the
// disk: the other copy's outcome and id are news, a change of its state alone too; this
// copy's waiting outcome, written later, stands over the other's outcome and its forgetting;
// this copy's waiting edit adds only its version to the other's outcome. Both copies and the
// next start agree.
TEST_F(PublishRecordFaultTest, AnotherCopysOutcomesAreNewsAndThisCopysWaitingOutcomeStands) {
  constexpr std::int64_t kClaim = 1'700'000'000'123;
  const std::string sent = item_of("连衣裙");
  const std::string edited = item_of("夏季连衣裙");
  struct Seen {
    State state;
    const char* item_id;
    const std::string* row;  // the row the item is found by
    bool claims_moment;      // the entry keeps the moment of the claim's save
  };
  struct Case {
    const char* what;
    // What the copy `b` has waiting (its disk full), and what `a` writes of the item.
    std::function<void(PublishRecord& a, PublishRecord& b, FailingVfs& disk)> meanwhile;
    Seen seen;
    bool news = false;  // a claim of `b` since its look is refused
  };
  const auto edit = [&](PublishRecord& record) { edit_row(record, sent, edited); };
  const Case cases[] = {
      {"our outcome waits; theirs comes",
       [&](PublishRecord& a, PublishRecord& b, FailingVfs& disk) {
         disk.fail(FailingVfs::Failure::full);
         EXPECT_FALSE(b.remember(sent, memory_of(State::published, "880002")));
         ASSERT_TRUE(a.remember(sent, memory_of(State::published, "880001")));
       },
       {State::published, "880002", &sent, true}},
      // The entry it stands over is gone: its outcome makes one anew, which knows no save's
      // moment.
      {"our outcome waits; they forget the item",
       [&](PublishRecord& a, PublishRecord& b, FailingVfs& disk) {
         disk.fail(FailingVfs::Failure::full);
         EXPECT_FALSE(b.remember(sent, memory_of(State::published, "880002")));
         ASSERT_TRUE(a.forget(sent, "A"));
       },
       {State::published, "880002", &sent, false}},
      {"our outcome waits; they edited the item",
       [&](PublishRecord& a, PublishRecord& b, FailingVfs& disk) {
         disk.fail(FailingVfs::Failure::full);
         EXPECT_FALSE(b.remember(sent, memory_of(State::published, "880002")));
         edit(a);
         ASSERT_TRUE(a.flush());
       },
       {State::published, "880002", &edited, true}},
      {"our edit waits; their outcome comes",
       [&](PublishRecord& a, PublishRecord& b, FailingVfs& disk) {
         disk.fail(FailingVfs::Failure::full);
         edit(b);
         EXPECT_FALSE(b.flush());
         ASSERT_TRUE(a.remember(sent, memory_of(State::published, "880001")));
       },
       {State::published, "880001", &edited, true}},
      {"nothing waits; their state alone changes",
       [&](PublishRecord& a, PublishRecord&, FailingVfs&) {
         ASSERT_TRUE(a.remember(sent, memory_of(State::published, "")));
       },
       {State::published, "", &sent, true},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    remove_record(file());
    FailingVfs disk;  // outlives the records, whose end writes through it
    {
      PublishRecord a(file());
      PublishRecord b(file(), disk.name());
      a.look_begins(sent);
      PublishMemory claim = memory_of(State::unsettled, "");
      claim.sent_at = kClaim;
      ASSERT_EQ(a.claim(sent, claim).outcome, Outcome::claimed);
      b.look_begins(sent);
      ASSERT_EQ(b.find(sent, "A")->sent_at, kClaim);
      c.meanwhile(a, b, disk);
      disk.fail(FailingVfs::Failure::none);
      if (c.news) {
        // Since its look, the other copy changed the save: a claim of the item is refused.
        EXPECT_EQ(b.claim(sent, memory_of(State::unsettled, "")).outcome, Outcome::other_copy);
      }
      ASSERT_TRUE(b.flush());
      a.look_begins(sent);
      for (const PublishRecord* copy : {&a, &b}) {
        SCOPED_TRACE(copy == &a ? "the other copy" : "the copy whose change waited");
        const auto found = copy->find(*c.seen.row, "A");
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->state, c.seen.state);
        EXPECT_EQ(found->item_id, c.seen.item_id);
      }
    }
    const PublishRecord restarted(file());
    const auto found = restarted.find(*c.seen.row, "A");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->state, c.seen.state);
    EXPECT_EQ(found->item_id, c.seen.item_id);
    if (c.seen.claims_moment) {
      EXPECT_EQ(found->sent_at, kClaim) << "the moment of the claim's save, kept by every later outcome";
    }
  }
}

}  // namespace
}  // namespace tavrilo::items::record_faults
