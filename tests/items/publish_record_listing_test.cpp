// What the publish record learns of a listing leaving the shop's goods lists (the shop items
// window deleted it or moved it, a whole look missed it) is its entries', in their lines: the
// columns read back, and one that does not read costs only itself; a restart, in the same
// boot or another, keeps the end a wait named; another copy on the folder learns each mark on
// its own; a deletion stays; of two copies' leavings the later stands, its wait ending no
// earlier than either named; a sighting ends a leaving before it, never one after it.

#include "items/publish_record.h"

#include "items/publish_record_lines.h"
#include "platform/clock.h"
#include "platform/program_folder.h"
#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/record_read_back.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrilo::items::record_listing {
namespace {

namespace fs = std::filesystem;
using State = PublishMemory::State;
using Leaving = PublishRecord::ListingLeaving;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using tavrilo::test::readable;

constexpr char kListing[] = "880001";
const std::string kBoot = "00112233445566778899aabbccddeeff";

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

class PublishRecordListingTest : public ::testing::Test {
 protected:
  PublishRecordListingTest() { clock.advance(std::chrono::hours(3)); }
  fs::path file() const { return folder.path() / std::string(kPublishRecordFileName); }
  // A record on the folder that knows the listing, seen by a reading.
  std::unique_ptr<PublishRecord> knowing() {
    auto record = std::make_unique<PublishRecord>(file());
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

// Each column of a listing's leaving reads back alone and beside the others; a line without
// them (an older writer's) reads as nothing learnt; one that does not read costs only itself
// (the entry stays, the file is kept aside); a later program's column after them is no damage.
TEST_F(PublishRecordListingTest, ALeavingsColumnsReadBackAndOneThatDoesNotReadCostsOnlyItself) {
  PublishMemory m = published();
  m.sent_key = publish_item_key(item_record());
  m.keys = {m.sent_key};
  const auto line_of = [](const PublishMemory& entry) {
    const std::string text = PublishRecord::file_text({entry});
    return text.substr(text.find('\n') + 1);
  };
  const PublishMoment at{kBoot, 7'000'000, 1'780'000'000'000};
  const PublishMoment wall_alone{"", 0, 1'780'000'060'000};
  const PublishMoment seen{kBoot, 6'000'000, 1'779'999'000'000};
  PublishMemory deleted = m;
  deleted.left = Leaving::deleted;
  PublishMemory on_sale = m;
  on_sale.left = Leaving::moved;
  on_sale.left_list = std::string(kListOnSale);
  on_sale.left_at = at;
  on_sale.left_lag_ms = 1'800'000;
  PublishMemory warehouse = on_sale;
  warehouse.left_list = std::string(kListWarehouse);
  warehouse.left_at = wall_alone;
  PublishMemory vanished = on_sale;
  vanished.left = Leaving::vanished;
  vanished.left_list.clear();
  vanished.seen_at = seen;
  PublishMemory sighted = m;
  sighted.seen_at = seen;
  const std::string bare = line_of(m);
  // The line up to the columns of the leaving, every column before them standing empty.
  const std::string before_left = bare.substr(0, bare.size() - 1) + std::string(15 - 8, '\t');
  const std::string moment = kBoot + "00000000006acfc0" + "0000019e70448800";
  struct Case {
    const char* what;
    std::string line;
    Leaving left;
    std::string list;
    PublishMoment left_at;
    std::int64_t lag;
    PublishMoment seen_at;
    bool understood;
  };
  const Case cases[] = {
      {"nothing learnt (an older writer's line)", bare, Leaving::none, "", {}, 0, {}, true},
      {"deleted", line_of(deleted), Leaving::deleted, "", {}, 0, {}, true},
      {"moved on sale, on both clocks", line_of(on_sale), Leaving::moved, "1", at, 1'800'000, {}, true},
      {"moved into the warehouse, on the wall clock alone", line_of(warehouse), Leaving::moved, "2", wall_alone,
       1'800'000, {}, true},
      {"vanished after a sighting", line_of(vanished), Leaving::vanished, "", at, 1'800'000, seen, true},
      {"a sighting alone", line_of(sighted), Leaving::none, "", {}, 0, seen, true},
      {"a leaving of another letter", before_left + "\tx\n", Leaving::none, "", {}, 0, {}, false},
      {"a move without its lag", before_left + "\ts\t" + moment + "\n", Leaving::none, "", {}, 0, {}, false},
      {"a vanishing whose moment is cut short", before_left + "\tv\t" + moment.substr(1) + "\t00000000001b7740\n",
       Leaving::none, "", {}, 0, {}, false},
      {"a vanishing of no length", before_left + "\tv\t" + moment + "\t0000000000000000\n", Leaving::none, "", {}, 0,
       {}, false},
      {"a moment of no leaving", before_left + "\t\t" + moment + "\n", Leaving::none, "", {}, 0, {}, false},
      {"a deletion with a moment beside it", before_left + "\td\t" + moment + "\n", Leaving::deleted, "", {}, 0, {},
       false},
      {"a sighting of a boot of zeros", before_left + "\t\t\t\t" + std::string(32, '0') + moment.substr(32) + "\n",
       Leaving::none, "", {}, 0, {}, false},
      {"a later program's column after them", line_of(vanished).substr(0, line_of(vanished).size() - 1) + "\tabc\n",
       Leaving::vanished, "", at, 1'800'000, seen, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tavrilo::test::ReadBack read = tavrilo::test::read_back_line(c.line);
    const std::vector<PublishMemory>& back = read.entries;
    ASSERT_EQ(back.size(), 1u) << "the entry stays";
    EXPECT_EQ(back[0].item_id, kListing);
    EXPECT_EQ(back[0].left, c.left);
    EXPECT_EQ(back[0].left_list, c.list);
    EXPECT_EQ(back[0].left_at, c.left_at);
    EXPECT_EQ(back[0].left_lag_ms, c.lag);
    EXPECT_EQ(back[0].seen_at, c.seen_at);
    EXPECT_EQ(read.understood, c.understood) << readable(read.problem);
  }
}

// A listing the shop items window deleted is gone, in this copy, in another on the folder
// and at the next start, whatever a list that lags shows of it since and whatever a move of
// it answered. Of a listing no entry made (one of the title the record does not know) that is
// known for the run; an entry of it learnt since keeps it in its lines.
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
      << "no line keeps it";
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
      << "in its line";
}

// Two copies each miss the listing before reading the other's line: the first misses it, the
// second a minute later, their holds beginning with other listing-lag settings. Whichever
// line the file holds first, each copy, and the next start, ends the wait no earlier than
// the end it named, and all end it at one moment: the later leaving with the later end.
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
    fs::remove(file());
    auto first = knowing();
    auto second = knowing();
    const std::optional<std::int64_t> first_end = end_of(*first, clock, true, c.first_lag);
    ASSERT_TRUE(first_end.has_value());
    if (c.first_written_first) {
      ASSERT_TRUE(first->flush());
    }
    clock.advance(minutes(1));
    const std::optional<std::int64_t> second_end = end_of(*second, clock, true, c.second_lag);
    ASSERT_TRUE(second_end.has_value());
    ASSERT_TRUE(second->flush());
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
// back), in the copy that saw it and in another that read the leaving from a line: a sighting
// that wrote no line (the listing seen before, no leaving known) is told by the copy whose
// memory ends the other's leaving, so that the next start ends it too. A sighting before the
// leaving, read after it, ends nothing; a deletion no sighting ends.
TEST_F(PublishRecordListingTest, ASightingEndsALeavingBeforeItNeverOneAfterIt) {
  {
    SCOPED_TRACE("a sighting after the other copy's first miss");
    auto a = knowing();
    auto b = knowing();
    ASSERT_TRUE(end_of(*a, clock, true).has_value());
    ASSERT_TRUE(a->flush());
    clock.advance(seconds(30));
    b->listing_sighted(kListing, "A", clock);
    EXPECT_EQ(b->behind(), 0u) << "a sighting of a listing seen before, no leaving known, writes nothing";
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
    fs::remove(file());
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
    fs::remove(file());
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
// sighting that ends one) is news to a copy running alongside, in a line appended to the
// file and in a file written anew whose only entry holds it, whether that copy knew the
// entry or never had it.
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
    for (const bool anew : {false, true}) {
      for (const Mark& mark : marks) {
        SCOPED_TRACE(std::string(mark.what) + (knew ? ", the entry known" : ", the entry never had") +
                     (anew ? ", in a file written anew" : ", in a line appended"));
        fs::remove(file());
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
        if (anew) {
          ASSERT_TRUE(
              platform::write_file_atomically(file(), PublishRecord::file_text({*first->find(item_record(), "A")})));
        }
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
}

// A copy reads the file whole again (another hand put an older copy of it in its place) and
// passes an entry's claim line, which names no listing yet, before the line that names it:
// what the copy learnt of the listing's leaving, its own line not written yet, stays.
TEST_F(PublishRecordListingTest, AWholeReadingThroughAnEntrysClaimKeepsWhatTheCopyLearntOfItsListing) {
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted" : "moved into the warehouse");
    fs::remove(file());
    std::string older;
    {
      PublishRecord a(file());
      a.look_begins(item_record());
      PublishMemory claimed = published();
      claimed.state = State::unsettled;
      claimed.item_id.clear();
      ASSERT_EQ(a.claim(item_record(), claimed).outcome, PublishRecord::Claim::Outcome::claimed);
      ASSERT_TRUE(a.remember(item_record(), published()));
      ASSERT_TRUE(a.flush());
      older = platform::read_file(file()).value_or("");
      ASSERT_EQ(std::count(older.begin(), older.end(), '\n'), 3) << "the header, the claim and the outcome";
    }
    PublishRecord b(file());
    b.look_begins(item_record());
    if (deleted) {
      b.listing_deleted(kListing, "A");
    } else {
      b.listing_moved(kListing, "A", kListWarehouse, clock, minutes(30));
    }
    const std::optional<std::int64_t> named = end_of(b, clock);
    ASSERT_TRUE(platform::write_file_atomically(file(), older));
    clock.advance(seconds(5));
    b.look_begins(item_record());
    const PublishRecord::ListingLeft left = b.listing_left(kListing, "A", clock, false, minutes(1));
    EXPECT_EQ(left.how, deleted ? Leaving::deleted : Leaving::moved);
    EXPECT_EQ(end_of(b, clock), named) << "the end it named";
  }
}

}  // namespace
}  // namespace tavrilo::items::record_listing
