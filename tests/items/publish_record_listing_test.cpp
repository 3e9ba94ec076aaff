// What the publish record learns of a listing leaving the shop's goods lists (the shop items
// window deleted it or moved it, a whole look missed it) is its entries': a restart, in the
// same boot or another, keeps the end a wait named; another copy on the folder learns each
// mark; a deletion stays; of two copies' leavings the later stands, its wait ending no
// earlier than either named; a sighting ends a leaving before it, never one after it, and the
// end it named with it; a sighting whose moment lies ahead of the clock ends no leaving a
// later look begins; a wait is not begun again by each look that misses the listing; an
// older copy of the database put back takes away nothing the record learnt.

#include "items/publish_record.h"

#include "platform/clock.h"
#include "support/failing_vfs.h"
#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/sqlite_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrilo::items::record_listing {
namespace {

namespace fs = std::filesystem;
using State = PublishMemory::State;
using Leaving = PublishRecord::ListingLeaving;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using tavrilo::test::FailingVfs;
using tavrilo::test::readable;

constexpr char kListing[] = "880001";

std::string item_record() { return tavrilo::test::titled_record("连衣裙"); }

PublishMemory published() {
  PublishMemory m;
  m.state = State::published;
  m.shop_id = "A";
  m.item_id = kListing;
  m.title = "连衣裙";
  return m;
}

// The wall clock's milliseconds now.
std::int64_t wall_ms(const platform::Clock& clock) {
  return std::chrono::duration_cast<milliseconds>(clock.now().time_since_epoch()).count();
}

// When the wait of what `record` knows of the listing ends (wall milliseconds); none when no
// move or vanishing of it stands.
std::optional<std::int64_t> end_of(PublishRecord& record, const platform::Clock& clock, bool missed = false,
                                   milliseconds lag = minutes(30)) {
  const PublishRecord::ListingLeft left = record.listing_left(kListing, "A", clock, missed, lag);
  if (left.how != Leaving::moved && left.how != Leaving::vanished) return std::nullopt;
  return wall_ms(clock) + (left.lag - left.ago).count();
}

// The record's database and the files SQLite keeps beside it go: a folder no copy has used.
void remove_record(const fs::path& file) {
  for (const char* tail : {"", "-wal", "-shm"}) fs::remove(file.string() + tail);
}

class PublishRecordListingTest : public ::testing::Test {
 protected:
  PublishRecordListingTest() { clock.advance(std::chrono::hours(3)); }
  fs::path file() const { return folder.path() / std::string(kPublishRecordFileName); }
  // A record on the folder that knows the listing, seen by a reading (through `vfs`: empty,
  // the system's).
  std::unique_ptr<PublishRecord> knowing(const std::string& vfs = {}) {
    auto record = std::make_unique<PublishRecord>(file(), vfs);
    if (!record->find(item_record(), "A")) {
      EXPECT_TRUE(record->remember(item_record(), published()));
      record->listing_seen(kListing, "A");
      EXPECT_TRUE(record->flush());
    }
    return record;
  }
  tavrilo::test::TempFolder folder;
  platform::ManualClock clock{std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 56))};
};

// A listing the shop items window deleted is gone, in this copy, in another on the folder
// and at the next start, whatever a list that lags shows of it since and whatever a move of
// it answered. Of a listing no entry made (one of the title the record does not know) that is
// known for the run; an entry of it learnt since keeps it.
TEST_F(PublishRecordListingTest, ADeletionStaysInEveryCopyAndAcrossARestart) {
  auto a = knowing();
  PublishRecord b(file());
  a->listing_deleted(kListing, "A");
  EXPECT_EQ(a->listing_left(kListing, "A", clock, false, minutes(30)).how, Leaving::deleted);
  clock.advance(seconds(10));
  a->listing_sighted(kListing, "A", clock);
  EXPECT_EQ(a->listing_left(kListing, "A", clock, false, minutes(30)).how, Leaving::deleted) << "a list that lags";
  ASSERT_TRUE(a->flush());
  b.look_begins(item_record());
  EXPECT_EQ(b.listing_left(kListing, "A", clock, false, minutes(30)).how, Leaving::deleted) << "the copy alongside";
  b.listing_moved(kListing, "A", kListOnSale, clock, minutes(30));
  b.listing_sighted(kListing, "A", clock);
  ASSERT_TRUE(b.flush());
  a->look_begins(item_record());
  EXPECT_EQ(a->listing_left(kListing, "A", clock, true, minutes(30)).how, Leaving::deleted);
  a.reset();
  EXPECT_EQ(PublishRecord(file()).listing_left(kListing, "A", clock, true, minutes(30)).how, Leaving::deleted)
      << "the next start";

  // A listing of the title that no entry made.
  b.listing_deleted("990001", "A");
  EXPECT_EQ(b.listing_left("990001", "A", clock, false, minutes(30)).how, Leaving::deleted);
  EXPECT_EQ(b.listing_left("990001", "B", clock, false, minutes(30)).how, Leaving::none) << "another shop";
  ASSERT_TRUE(b.flush());
  EXPECT_EQ(PublishRecord(file()).listing_left("990001", "A", clock, false, minutes(30)).how, Leaving::none)
      << "no entry keeps it";
  {
    PublishRecord other(file());
    PublishMemory made = published();
    made.item_id = "990001";
    ASSERT_TRUE(other.remember(tavrilo::test::titled_record("衬衫"), made));
  }
  b.look_begins(item_record());
  EXPECT_EQ(b.listing_left("990001", "A", clock, false, minutes(30)).how, Leaving::deleted) << "an entry learnt since";
  ASSERT_TRUE(b.flush());
  EXPECT_EQ(PublishRecord(file()).listing_left("990001", "A", clock, false, minutes(30)).how, Leaving::deleted)
      << "in its entry";
}

// Two copies each miss the listing before the other's miss is written (the first copy's disk
// full for a while): the first misses it, the second a minute later, their holds beginning
// with other listing-lag settings. Whichever is written first, each copy, and the next start,
// ends the wait no earlier than the end it named, and all end it at one moment: the later
// leaving with the later end.
TEST_F(PublishRecordListingTest, AnotherCopysEarlierFirstMissNeverMovesAnEndEarlier) {
  struct Case {
    const char* what;
    milliseconds first_lag;
    milliseconds second_lag;
    bool first_written_first;
  };
  const Case cases[] = {
      {"the earlier miss waits longer, written first", minutes(30), seconds(60), true},
      {"the earlier miss waits longer, written last", minutes(30), seconds(60), false},
      {"the earlier miss waits shorter, written first", seconds(60), minutes(30), true},
      {"the earlier miss waits shorter, written last", seconds(60), minutes(30), false},
      {"the same lag", minutes(5), minutes(5), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    remove_record(file());
    FailingVfs disk;  // outlives the first copy, whose end writes through it
    auto first = knowing(disk.name());
    auto second = knowing();
    disk.fail(FailingVfs::Failure::full);
    const std::optional<std::int64_t> first_end = end_of(*first, clock, true, c.first_lag);
    ASSERT_TRUE(first_end.has_value());
    EXPECT_FALSE(first->flush());
    if (c.first_written_first) {
      disk.fail(FailingVfs::Failure::none);
      ASSERT_TRUE(first->flush());
    }
    clock.advance(minutes(1));
    const std::optional<std::int64_t> second_end = end_of(*second, clock, true, c.second_lag);
    ASSERT_TRUE(second_end.has_value());
    if (!c.first_written_first) {
      EXPECT_EQ(*second_end, wall_ms(clock) + milliseconds(c.second_lag).count()) << "a miss of its own";
    }
    ASSERT_TRUE(second->flush());
    disk.fail(FailingVfs::Failure::none);
    ASSERT_TRUE(first->flush());
    clock.advance(seconds(5));
    first->look_begins(item_record());
    second->look_begins(item_record());
    const std::int64_t latest = std::max(*first_end, *second_end);
    EXPECT_EQ(end_of(*first, clock), latest) << "the first copy named " << *first_end;
    EXPECT_EQ(end_of(*second, clock), latest) << "the second copy named " << *second_end;
    EXPECT_EQ(end_of(*first, clock, true), latest) << "a look that misses it again begins nothing";
    first.reset();
    second.reset();
    PublishRecord next(file());
    EXPECT_EQ(end_of(next, clock), latest) << "the next start";
  }
}

// A sighting after a leaving ends it (a move the list it went to shows, a listing that came
// back), in the copy that saw it, in another that learnt the leaving from the record and at
// the next start. A sighting before the leaving, read after it, ends nothing.
TEST_F(PublishRecordListingTest, ASightingEndsALeavingBeforeItNeverOneAfterIt) {
  {
    SCOPED_TRACE("a sighting after the other copy's first miss");
    auto a = knowing();
    auto b = knowing();
    ASSERT_TRUE(end_of(*a, clock, true).has_value());
    ASSERT_TRUE(a->flush());
    clock.advance(seconds(30));
    b->listing_sighted(kListing, "A", clock);
    b->look_begins(item_record());
    EXPECT_EQ(end_of(*b, clock), std::nullopt);
    ASSERT_TRUE(b->flush());
    a->look_begins(item_record());
    EXPECT_EQ(end_of(*a, clock), std::nullopt);
    a.reset();
    b.reset();
    PublishRecord next(file());
    EXPECT_EQ(end_of(next, clock), std::nullopt) << "the next start";
  }
  {
    SCOPED_TRACE("a sighting before the other copy's first miss");
    remove_record(file());
    auto a = knowing();
    auto b = knowing();
    b->listing_sighted(kListing, "A", clock);
    clock.advance(seconds(30));
    const std::optional<std::int64_t> named = end_of(*a, clock, true);
    ASSERT_TRUE(named.has_value());
    ASSERT_TRUE(a->flush());
    b->look_begins(item_record());
    EXPECT_EQ(end_of(*b, clock), named);
    ASSERT_TRUE(b->flush());
    a->look_begins(item_record());
    EXPECT_EQ(end_of(*a, clock), named);
    clock.advance(seconds(30));
    a->listing_sighted(kListing, "A", clock);
    EXPECT_EQ(end_of(*a, clock), std::nullopt) << "its own sighting since";
  }
}

// The end a wait named stays across a restart: within the boot by the boot's clock, after a
// reboot by the wall clock, for a move and for a vanishing alike. A moment no clock can tell
// (the wall clock set back past it after a reboot) waits a whole lag from the first time the
// run asks, and no longer.
TEST_F(PublishRecordListingTest, ALeavingKeepsItsEndAcrossARestartInTheBootAndAfterAReboot) {
  for (const bool moved : {true, false}) {
    SCOPED_TRACE(moved ? "moved into the warehouse" : "vanished");
    remove_record(file());
    clock.reboot(std::string(platform::ManualClock::kFirstBootId));
    clock.advance(std::chrono::hours(1));
    std::optional<std::int64_t> named;
    {
      auto record = knowing();
      if (moved) record->listing_moved(kListing, "A", kListWarehouse, clock, minutes(30));
      named = end_of(*record, clock, true, minutes(30));
      ASSERT_TRUE(named.has_value());
      EXPECT_EQ(*named, wall_ms(clock) + milliseconds(minutes(30)).count());
      EXPECT_EQ(record->listing_left(kListing, "A", clock, false, minutes(1)).how,
                moved ? Leaving::moved : Leaving::vanished);
    }
    clock.advance(minutes(5));
    EXPECT_EQ(end_of(*knowing(), clock), named) << "a restart in the boot";
    clock.reboot("ffeeddccbbaa99887766554433221100");
    clock.advance(minutes(2));
    EXPECT_EQ(end_of(*knowing(), clock), named) << "a restart after a reboot";
    clock.reboot("0f0e0d0c0b0a09080706050403020100");
    clock.shift_wall(-std::chrono::hours(2));
    auto record = knowing();
    EXPECT_EQ(end_of(*record, clock), wall_ms(clock) + milliseconds(minutes(30)).count()) << "a moment ahead of the wall clock";
    clock.advance(minutes(1));
    EXPECT_EQ(end_of(*record, clock), wall_ms(clock) + milliseconds(minutes(29)).count()) << "from the first time it was asked";
    clock.shift_wall(std::chrono::hours(2));
  }
}

// Each mark of a listing's leaving alone (a deletion, a move to either list, a vanishing, a
// sighting that ends one) is news to a copy running alongside, whether that copy looked at the
// entry before or never did.
TEST_F(PublishRecordListingTest, EachMarkAloneReachesACopyAlongsideThatKnewTheEntryOrNeverHadIt) {
  struct Mark {
    const char* what;
    std::function<void(PublishRecord& record)> before;  // on the first copy, before the other reads
    std::function<void(PublishRecord& record)> make;
    Leaving how;
    std::string list;
  };
  const Mark marks[] = {
      {"a deletion", {}, [](PublishRecord& r) { r.listing_deleted(kListing, "A"); }, Leaving::deleted, ""},
      {"a move on sale", {},
       [&](PublishRecord& r) { r.listing_moved(kListing, "A", kListOnSale, clock, minutes(30)); }, Leaving::moved,
       "1"},
      {"a move into the warehouse", {},
       [&](PublishRecord& r) { r.listing_moved(kListing, "A", kListWarehouse, clock, minutes(30)); }, Leaving::moved,
       "2"},
      {"a vanishing", {}, [&](PublishRecord& r) { r.listing_left(kListing, "A", clock, true, minutes(30)); },
       Leaving::vanished, ""},
      {"a sighting after a vanishing",
       [&](PublishRecord& r) { r.listing_left(kListing, "A", clock, true, minutes(30)); },
       [&](PublishRecord& r) { r.listing_sighted(kListing, "A", clock); }, Leaving::none, ""},
  };
  for (const bool knew : {true, false}) {
    for (const Mark& mark : marks) {
      SCOPED_TRACE(std::string(mark.what) + (knew ? ", the entry known" : ", the entry never had"));
      remove_record(file());
      auto first = knowing();
      PublishRecord second(file());
      if (mark.before) {
        mark.before(*first);
        ASSERT_TRUE(first->flush());
      }
      if (knew) {
        second.look_begins(item_record());
        ASSERT_TRUE(second.find(item_record(), "A").has_value());
      }
      clock.advance(seconds(1));
      mark.make(*first);
      ASSERT_TRUE(first->flush());
      second.look_begins(item_record());
      ASSERT_TRUE(second.find(item_record(), "A").has_value());
      const PublishRecord::ListingLeft left = second.listing_left(kListing, "A", clock, false, minutes(1));
      EXPECT_EQ(left.how, mark.how);
      EXPECT_EQ(left.list, mark.list);
      if (mark.how == Leaving::moved || mark.how == Leaving::vanished) {
        EXPECT_EQ(left.lag, minutes(30));
      }
      ASSERT_TRUE(second.flush()) << "the copy alongside goes on writing";
    }
  }
}

// An older copy of the database put back (a seller restoring one, a tool), taken before a
// copy learnt of the listing's leaving: what it learnt stays, with the end it named.
TEST_F(PublishRecordListingTest, AnOlderDatabasePutBackKeepsWhatACopyLearntOfItsListing) {
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted" : "moved into the warehouse");
    remove_record(file());
    const fs::path older = folder.path() / "older.db";
    fs::remove(older);
    {
      PublishRecord a(file());
      a.look_begins(item_record());
      PublishMemory claimed = published();
      claimed.state = State::unsettled;
      claimed.item_id.clear();
      ASSERT_EQ(a.claim(item_record(), claimed).outcome, PublishRecord::Claim::Outcome::claimed);
      ASSERT_TRUE(a.remember(item_record(), published()));
      ASSERT_TRUE(a.flush());
      ASSERT_TRUE(tavrilo::test::sqlite_snapshot(file(), older));
    }
    PublishRecord b(file());
    b.look_begins(item_record());
    if (deleted) {
      b.listing_deleted(kListing, "A");
    } else {
      b.listing_moved(kListing, "A", kListWarehouse, clock, minutes(30));
    }
    const std::optional<std::int64_t> named = end_of(b, clock);
    ASSERT_TRUE(b.flush());
    fs::rename(older, file());
    clock.advance(seconds(5));
    b.look_begins(item_record());
    const PublishRecord::ListingLeft left = b.listing_left(kListing, "A", clock, false, minutes(1));
    EXPECT_EQ(left.how, deleted ? Leaving::deleted : Leaving::moved);
    EXPECT_EQ(end_of(b, clock), named) << "the end it named";
    const PublishRecord next(file());
    EXPECT_EQ(next.find(item_record(), "A").value_or(PublishMemory{}).left,
              deleted ? Leaving::deleted : Leaving::moved)
        << "the next start";
  }
}

// ---- the rules of waiting ------------------------------------------------------------------------

// A sighting written while the computer's clock ran ahead (2 h, a day), the clock put right
// since and the program started again: a whole look that misses the listing later begins its
// wait, the whole listing lag from that look (the sighting's moment is taken as the first time
// the run reads it, not as a moment after every leaving since), in the same boot and after a
// reboot; a later look that misses it again begins nothing.
TEST_F(PublishRecordListingTest, ASightingAheadOfTheClockEndsNoLeavingALaterLookBegins) {
  struct Case {
    const char* what;
    hours ahead;
    bool reboot;
  };
  const Case cases[] = {
      {"2 h ahead, a reboot since", hours(2), true},
      {"a day ahead, a reboot since", hours(24), true},
      {"2 h ahead, the same boot", hours(2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    remove_record(file());
    clock.reboot(std::string(platform::ManualClock::kFirstBootId));
    clock.advance(hours(1));
    clock.shift_wall(c.ahead);
    knowing()->listing_sighted(kListing, "A", clock);
    clock.shift_wall(-c.ahead);
    if (c.reboot) clock.reboot("ffeeddccbbaa99887766554433221100");
    clock.advance(minutes(3));
    auto record = knowing();
    const PublishRecord::ListingLeft left = record->listing_left(kListing, "A", clock, true, minutes(30));
    EXPECT_EQ(left.how, Leaving::vanished);
    EXPECT_EQ(left.ago, milliseconds(0));
    EXPECT_EQ(left.lag, minutes(30));
    const std::int64_t named = wall_ms(clock) + milliseconds(minutes(30)).count();
    clock.advance(minutes(10));
    EXPECT_EQ(end_of(*record, clock, true), named) << "a later look that misses it";
    ASSERT_TRUE(record->flush());
    record.reset();
    clock.advance(minutes(1));
    EXPECT_EQ(end_of(*knowing(), clock, true), named) << "the next start";
  }
}

// 下架 in the shop items window (a wait of 30 minutes), the listing then seen in the warehouse
// list, the listing lag lowered to 60 s, the listing deleted on the web: the look that first
// misses it begins a wait of its own, 60 s from that look; the move's end is not carried on,
// whichever copy learnt the move and the sighting, and after a restart.
TEST_F(PublishRecordListingTest, AWaitASightingEndedIsNotCarriedOn) {
  struct Case {
    const char* what;
    bool move_by_other;
    bool sighting_by_other;
    bool restart;
  };
  const Case cases[] = {
      {"all in one copy", false, false, false},
      {"the move by another copy", true, false, false},
      {"the sighting by another copy", false, true, false},
      {"a restart before the look", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    remove_record(file());
    auto record = knowing();
    auto other = knowing();
    (c.move_by_other ? other : record)->listing_moved(kListing, "A", kListWarehouse, clock, minutes(30));
    ASSERT_TRUE(other->flush());
    clock.advance(minutes(1));
    (c.sighting_by_other ? other : record)->listing_sighted(kListing, "A", clock);
    ASSERT_TRUE(other->flush());
    EXPECT_EQ(end_of(*record, clock), std::nullopt) << "the sighting ended the move's wait";
    clock.advance(minutes(1));
    if (c.restart) {
      record.reset();
      record = knowing();
    }
    const PublishRecord::ListingLeft left = record->listing_left(kListing, "A", clock, true, seconds(60));
    EXPECT_EQ(left.how, Leaving::vanished);
    EXPECT_EQ(left.ago, milliseconds(0));
    EXPECT_EQ(left.lag, seconds(60)) << "the move's end carried on";
    const std::int64_t named = wall_ms(clock) + 60'000;
    clock.advance(seconds(30));
    EXPECT_EQ(end_of(*record, clock, true, seconds(60)), named);
    ASSERT_TRUE(record->flush());
    other->look_begins(item_record());
    EXPECT_EQ(end_of(*other, clock, true, seconds(60)), named) << "the other copy";
  }
}

// A wait begun by the first whole look that misses the listing keeps its end through every
// later look that misses it, a restart and another copy's look, whatever lag is in force at
// those looks.
TEST_F(PublishRecordListingTest, AWaitIsNotBegunAgainByEachLaterLookThatMissesTheListing) {
  auto record = knowing();
  auto other = knowing();
  const std::int64_t named = *end_of(*record, clock, true, minutes(30));
  EXPECT_EQ(named, wall_ms(clock) + milliseconds(minutes(30)).count());
  struct Step {
    const char* what;
    milliseconds after;
    std::function<PublishRecord&()> copy;
    milliseconds lag;
  };
  const Step steps[] = {
      {"a look 5 min later", minutes(5), [&]() -> PublishRecord& { return *record; }, minutes(30)},
      {"a look with a lower lag", minutes(5), [&]() -> PublishRecord& { return *record; }, seconds(60)},
      {"a restart", minutes(5),
       [&]() -> PublishRecord& {
         record.reset();
         record = knowing();
         return *record;
       },
       minutes(30)},
      {"another copy's look", minutes(5), [&]() -> PublishRecord& { return *other; }, minutes(30)},
      {"a look a minute before the end", minutes(9), [&]() -> PublishRecord& { return *record; }, minutes(30)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    clock.advance(step.after);
    PublishRecord& copy = step.copy();
    EXPECT_EQ(end_of(copy, clock, true, step.lag), named);
    ASSERT_TRUE(copy.flush());
  }
}

}  // namespace
}  // namespace tavrilo::items::record_listing
