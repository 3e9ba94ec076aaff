// The publish record at its interface: an item is known by its content across its published
// mark, the rewrites of its published row through the store (an editor save, a batch edit), a
// restart and an import, while a copy changed into another item stays apart; entries are kept
// per shop, a shop not known counting as any; an entry keeps the version sent and the newest
// few; a listing seen, a hold's first look and its lag are the entry's, for a restart and for
// another copy on the folder; a record that cannot be written holds the save it was to
// protect and writes what waits once it can; two copies keep each other's entries, and one's
// outcome is news to the other; a kill at any moment of a copy writing over and over leaves
// every entry whole.

#include "items/publish_record.h"

#include "items/item_record.h"
#include "items/item_store.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/program_folder.h"
#include "support/failing_vfs.h"
#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/killed_child.h"
#include "support/sqlite_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavrilo::items::record_interface {
namespace {

namespace fs = std::filesystem;
using State = PublishMemory::State;
using tavrilo::test::readable;

// A record with a title and a price; field 1 is the published mark, field 2 the origin.
std::string record_of(const std::string& title, const std::string& price = "100", const char* lead = "0|0|") {
  std::vector<std::string> fields = item_record_split(tavrilo::test::titled_record(title));
  fields[6] = price;
  std::string line = item_record_join(fields);
  return lead + line.substr(4);
}

PublishMemory memory_of(State state, const std::string& shop, const std::string& id, const std::string& note = {}) {
  PublishMemory m;
  m.state = state;
  m.shop_id = shop;
  m.item_id = id;
  m.title = "连衣裙";
  m.note = note;
  return m;
}

// The record's database and the files SQLite keeps beside it go: a folder no copy has used.
void remove_record(const fs::path& file) {
  for (const char* tail : {"", "-wal", "-shm"}) fs::remove(file.string() + tail);
}

class PublishRecordTest : public ::testing::Test {
 protected:
  fs::path file() const { return folder.path() / std::string(kPublishRecordFileName); }
  fs::path text_file() const { return folder.path() / std::string(kPublishRecordTextFileName); }
  tavrilo::test::TempFolder folder;
};

TEST_F(PublishRecordTest, AnItemIsKnownByItsContentThroughItsMarkEveryRewriteAndARestart) {
  auto record = std::make_unique<PublishRecord>(file());
  ItemStore store;
  store.set_rewrite_watcher(record.get());
  const std::string collected = record_of("连衣裙", "100");
  const std::string never_published = record_of("衬衫", "50");
  store.append(StoreList::Items, collected);
  store.append(StoreList::Items, never_published);

  ASSERT_TRUE(record->remember(collected, memory_of(State::published, "", "880008")));
  // Publishing marks the record: the item is the same.
  const std::string marked = "1|0|" + collected.substr(4);
  store.replace(StoreList::Items, 0, marked);
  EXPECT_EQ(record->status_text(marked), "此前已发布，商品ID：880008");
  EXPECT_EQ(record->find(marked, "")->item_id, "880008");

  // The editor saves a new price ("0|1|", the mark cleared), then a batch edit a new title.
  const std::string saved = "0|1|" + record_of("连衣裙", "120").substr(4);
  store.put(StoreList::Items, 0, saved);
  const std::string batch = "0|1|" + record_of("新款连衣裙", "120").substr(4);
  store.update_rows(StoreList::Items, {0}, [&](std::size_t, const std::string&) { return batch; });
  for (const std::string& version : {saved, batch}) {
    EXPECT_EQ(readable(record->status_text(version)), readable("已发布，此后已修改，商品ID：880008"));
    ASSERT_TRUE(record->find(version, "").has_value());
    EXPECT_EQ(record->find(version, "")->state, State::published);
  }
  // An item nothing was known of stays unknown, and its rewrite writes nothing.
  store.replace(StoreList::Items, 1, record_of("衬衫", "60"));
  EXPECT_EQ(record->status_text(record_of("衬衫", "60")), "");
  EXPECT_EQ(record->size(), 1u);

  // A record marked published by a run that kept no entry (an older backup): the edit that
  // clears the mark leaves it known, by the title it was published under.
  const std::string older = record_of("半身裙", "80", "1|0|");
  store.append(StoreList::Items, older);
  store.put(StoreList::Items, 2, "0|1|" + record_of("半身裙", "90").substr(4));
  const auto legacy = record->find("0|1|" + record_of("半身裙", "90").substr(4), "");
  ASSERT_TRUE(legacy.has_value());
  EXPECT_EQ(legacy->title, "半身裙");
  EXPECT_EQ(legacy->item_id, "");
  EXPECT_EQ(record->status_text("0|1|" + record_of("半身裙", "90").substr(4)), "已发布，此后已修改");

  // A restart reads all of it back; an import of any version finds it. The program ends
  // before it starts again: the edits' lines, queued without a wait, are on the disk first.
  store.set_rewrite_watcher(nullptr);
  record.reset();
  record = std::make_unique<PublishRecord>(file());
  EXPECT_EQ(record->size(), 2u);
  for (const std::string& version : {collected, marked, saved, batch}) {
    EXPECT_EQ(record->find(version, "")->item_id, "880008") << readable(version);
  }
  EXPECT_EQ(record->status_text(collected), "此前已发布，商品ID：880008");
}

TEST_F(PublishRecordTest, EntriesAreKeptPerShopAndOneOfAnUnknownShopAnswersForAny) {
  PublishRecord record(file());
  const std::string item = record_of("连衣裙");
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::pair<std::string, std::string>> expected;  // shop → item id found ("-": none)
  };
  const Step steps[] = {
      {"published in shop A", [&] { record.remember(item, memory_of(State::published, "A", "1")); },
       {{"A", "1"}, {"B", "-"}, {"", "1"}}},
      {"unsettled with the shop unknown", [&] { record.remember(item, memory_of(State::unsettled, "", "")); },
       {{"A", "1"}, {"B", ""}, {"", ""}}},
      {"published in shop B", [&] { record.remember(item, memory_of(State::published, "B", "2")); },
       {{"A", "1"}, {"B", "2"}, {"", "2"}}},
      {"shop A's save failed", [&] { record.forget(item, "A"); }, {{"A", ""}, {"B", "2"}, {"", "2"}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    for (const auto& [shop, id] : step.expected) {
      const auto found = record.find(item, shop);
      EXPECT_EQ(found ? found->item_id : std::string("-"), id) << "shop " << shop;
    }
  }
  // The list shows what was learnt last.
  EXPECT_EQ(record.status_text(item), "此前已发布，商品ID：2");
  record.remember(item, memory_of(State::unsettled, "B", "", "保存无应答，请到店铺确认是否已发布（请求超时）"));
  EXPECT_EQ(readable(record.status_text(item)), readable("保存无应答，请到店铺确认是否已发布（请求超时）"));
}

// The entry that changed last answers for the item where no shop is named (the list's
// status): after a later change of an older entry, after the database was deleted under the
// running copy (it puts back what it holds), and at the next start.
TEST_F(PublishRecordTest, TheEntryChangedLastIsTheNewestThroughADeletedDatabaseAndARestart) {
  const std::string item = record_of("连衣裙");
  {
    PublishRecord record(file());
    ASSERT_TRUE(record.remember(item, memory_of(State::published, "A", "1")));
    ASSERT_TRUE(record.remember(item, memory_of(State::published, "B", "2")));
    ASSERT_TRUE(record.remember(item, memory_of(State::published, "A", "3")));
    EXPECT_EQ(record.find(item, "")->item_id, "3");
  }
  {
    // Read as the changes came: shop A's entry last.
    PublishRecord record(file());
    EXPECT_EQ(record.find(item, "")->item_id, "3");
    // The database gone: the next change puts back what the run's connection holds.
    fs::remove(file());
    ASSERT_TRUE(record.remember(record_of("衬衫"), memory_of(State::published, "A", "9")));
  }
  const PublishRecord restarted(file());
  EXPECT_EQ(restarted.size(), 3u);
  EXPECT_EQ(restarted.find(item, "")->item_id, "3");
  EXPECT_EQ(restarted.find(item, "B")->item_id, "2");
  EXPECT_EQ(restarted.status_text(item), "此前已发布，商品ID：3");
}

// An item published into two shops: its entry in the second shop knows the item's versions
// from before that save too, so that forgetting the first shop's entry (a save there that
// failed) leaves the item known there, also after a restart.
TEST_F(PublishRecordTest, AnItemInTwoShopsKeepsItsVersionsWhenOneShopsEntryGoes) {
  const std::string v1 = record_of("连衣裙", "100", "1|0|");
  const std::string v2 = record_of("连衣裙", "120");
  {
    PublishRecord record(file());
    ItemStore store;
    store.set_rewrite_watcher(&record);
    store.append(StoreList::Items, v1);
    ASSERT_TRUE(record.remember(v1, memory_of(State::published, "A", "1")));
    store.put(StoreList::Items, 0, v2);  // the seller's edit of the published row
    store.set_rewrite_watcher(nullptr);
    ASSERT_TRUE(record.remember(v2, memory_of(State::published, "B", "2")));
    ASSERT_TRUE(record.forget(v2, "A"));
    for (const std::string& version : {v1, v2}) {
      const auto found = record.find(version, "B");
      ASSERT_TRUE(found.has_value()) << readable(version);
      EXPECT_EQ(found->item_id, "2");
      EXPECT_FALSE(record.find(version, "A").has_value());
    }
  }
  PublishRecord again(file());
  for (const std::string& version : {v1, v2}) {
    const auto found = again.find(version, "B");
    ASSERT_TRUE(found.has_value()) << readable(version);
    EXPECT_EQ(found->item_id, "2");
  }
}

// The row of a save that got no answer, or of an item left in the placeholder category, is
// the item's as a published row is: its edits join the entry, also after a restart, while a
// row of another item stays apart. The entries of the item give every title its saves sent.
TEST_F(PublishRecordTest, TheRowOfAnUnsettledSaveIsTheItemsAcrossARestart) {
  for (const State state : {State::unsettled, State::placeholder}) {
    SCOPED_TRACE(state == State::unsettled ? "unsettled" : "placeholder");
    remove_record(file());
    const std::string sent = record_of("春季连衣裙");
    {
      PublishRecord record(file());
      ASSERT_TRUE(record.remember(sent, memory_of(state, "A", state == State::placeholder ? "5" : "")));
    }
    PublishRecord record(file());
    ItemStore store;
    store.set_rewrite_watcher(&record);
    const std::string other = record_of("半身裙");
    store.append_all(StoreList::Items, {sent, other});
    const std::string retitled = record_of("夏季连衣裙");
    const std::string repriced = record_of("夏季连衣裙", "130");
    store.put(StoreList::Items, 0, retitled);
    store.put(StoreList::Items, 0, repriced);
    store.put(StoreList::Items, 1, record_of("半身裙", "90"));
    store.set_rewrite_watcher(nullptr);
    const auto found = record.find(repriced, "A");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->state, state);
    EXPECT_FALSE(record.find(record_of("半身裙", "90"), "A").has_value());
    const std::vector<PublishMemory> entries = record.entries_of(repriced, "A");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, "连衣裙");  // memory_of's title: the one the save sent
    EXPECT_TRUE(record.entries_of(repriced, "B").empty());
  }
}

// A later outcome of the same save (its answer) keeps the moment the save left, on the wall
// clock and on the boot's own, also across a restart.
TEST_F(PublishRecordTest, ALaterOutcomeOfTheSameSaveKeepsItsMomentOnBothClocksAcrossARestart) {
  PublishMemory m = memory_of(State::unsettled, "shop", "");
  m.sent_at = 1'780'000'000'123;
  m.sent_boot_id = "00112233445566778899aabbccddeeff";
  m.sent_boot_ms = 5'000'123;
  {
    PublishRecord record(file());
    ASSERT_TRUE(record.remember(record_of("连衣裙"), m));
    PublishMemory answered = memory_of(State::published, "shop", "880001");
    ASSERT_TRUE(record.remember(record_of("连衣裙"), answered));
  }
  PublishRecord restarted(file());
  const std::optional<PublishMemory> known = restarted.find(record_of("连衣裙"), "shop");
  ASSERT_TRUE(known.has_value());
  EXPECT_EQ(known->item_id, "880001");
  EXPECT_EQ(known->sent_at, m.sent_at);
  EXPECT_EQ(known->sent_boot_id, m.sent_boot_id);
  EXPECT_EQ(known->sent_boot_ms, m.sent_boot_ms);
}

// A reading that showed a listing marks its entries (in that shop or a shop not known) as
// seen, also for the next start; a later outcome of the listing that does not say so (another
// copy's, which did not learn it) leaves it seen, and a new save's listing starts unseen. A hold's first look at a save is the record's: asked again, by another
// window or after a restart in the same boot, the time runs on from it; after a reboot, or
// for a new save, it begins anew.
TEST_F(PublishRecordTest, ASeenListingAndAHoldsFirstLookAreTheRecordsAcrossARestart) {
  platform::ManualClock clock(std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 56)));
  clock.advance(std::chrono::hours(3));
  const std::string item = record_of("连衣裙");
  const std::string other = record_of("衬衫");
  std::uint64_t number = 0;
  {
    PublishRecord record(file());
    ASSERT_TRUE(record.remember(item, memory_of(State::published, "A", "880001")));
    ASSERT_TRUE(record.remember(other, memory_of(State::published, "", "880002")));
    record.listing_seen("880001", "B");
    record.listing_seen("880002", "A");
    EXPECT_FALSE(record.find(item, "A")->seen) << "seen in another shop";
    EXPECT_TRUE(record.find(other, "A")->seen) << "a shop not known";
    record.listing_seen("880001", "A");
    number = record.find(item, "A")->number;
    EXPECT_EQ(record.held_since(number, clock), std::chrono::milliseconds(0));
    clock.advance(std::chrono::seconds(40));
    EXPECT_EQ(record.held_since(number, clock), std::chrono::seconds(40));
    ASSERT_TRUE(record.flush());
  }
  // Another copy's outcome of the listing, written after ours, that says nothing of either.
  ASSERT_TRUE(PublishRecord(file()).remember(item, memory_of(State::published, "A", "880001")));
  clock.advance(std::chrono::seconds(5));
  {
    PublishRecord record(file());
    const auto known = record.find(item, "A");
    ASSERT_TRUE(known.has_value());
    EXPECT_TRUE(known->seen);
    EXPECT_EQ(record.held_since(known->number, clock), std::chrono::seconds(45)) << "a restart in the same boot";
    // A new save of the item: a new listing, not yet seen, and a new first look.
    PublishMemory again = memory_of(State::published, "A", "880009");
    again.sent_at = 1'780'000'000'000;
    ASSERT_TRUE(record.remember(item, again));
    EXPECT_FALSE(record.find(item, "A")->seen);
    EXPECT_EQ(record.held_since(known->number, clock), std::chrono::milliseconds(0));
    clock.advance(std::chrono::seconds(7));
    ASSERT_TRUE(record.flush());
  }
  clock.reboot("ffeeddccbbaa99887766554433221100");
  clock.advance(std::chrono::minutes(2));
  PublishRecord rebooted(file());
  EXPECT_EQ(rebooted.held_since(number, clock), std::chrono::milliseconds(0)) << "another boot cannot tell";
  EXPECT_TRUE(rebooted.find(other, "A")->seen);
}

// No look comes before the save it looks at: a first look the record keeps from before the
// save (a column of the text record taken in damaged to zeros, a hand edit, a save whose boot
// was not kept and whose wall moment is later) reads as no look yet, and the look now is kept in its place, also
// for a restart in the same boot; a look after the save is the record's.
TEST_F(PublishRecordTest, AFirstLookBeforeItsSaveReadsAsNoLookYet) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const std::string item = record_of("连衣裙");
  const std::string this_boot(platform::ManualClock::kFirstBootId);
  const std::string other_boot = "fedcba9876543210fedcba9876543210";
  // The save left 3 h into the boot (boot-ms 10'800'000); the first look asks 10 s later.
  constexpr std::int64_t kSaveBootMs = 10'800'000;
  struct Case {
    const char* what;
    std::string sent_boot;  // the save's boot; empty: not kept
    std::int64_t look_ms;   // the look's moment in this boot
    milliseconds held;      // how long ago the first look was, as the record says
  };
  const Case cases[] = {
      {"a look 5 s after the save", this_boot, kSaveBootMs + 5'000, seconds(5)},
      {"a look at the save", this_boot, kSaveBootMs, seconds(10)},
      {"a look of boot-ms zero", this_boot, 0, milliseconds(0)},
      {"a look an hour before the save", this_boot, kSaveBootMs - 3'600'000, milliseconds(0)},
      {"a look a millisecond before the save", this_boot, kSaveBootMs - 1, milliseconds(0)},
      {"the save's boot not kept, a look 5 s after it", "", kSaveBootMs + 5'000, seconds(5)},
      {"the save's boot not kept, a look a minute before it", "", kSaveBootMs - 60'000, milliseconds(0)},
      {"a save of another boot, a look early in this one", other_boot, 1'000, milliseconds(kSaveBootMs + 10'000 - 1'000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ManualClock clock(std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 56)));
    clock.advance(milliseconds(kSaveBootMs));
    ASSERT_EQ(clock.boot_now().since_boot.count(), kSaveBootMs);
    PublishMemory m = memory_of(State::unsettled, "A", "", std::string(kStatusSaveUnanswered));
    m.sent_at = std::chrono::duration_cast<milliseconds>(clock.now().time_since_epoch()).count();
    m.sent_boot_id = c.sent_boot;
    m.sent_boot_ms = c.sent_boot.empty() ? 0 : kSaveBootMs;
    m.looked_boot_id = this_boot;
    m.looked_boot_ms = c.look_ms;
    m.sent_key = publish_item_key(item);
    m.keys = {m.sent_key};
    const tavrilo::test::TempFolder here;
    const fs::path path = here.path() / std::string(kPublishRecordFileName);
    ASSERT_TRUE(platform::write_file_atomically(here.path() / std::string(kPublishRecordTextFileName),
                                                PublishRecord::file_text({m})));
    clock.advance(seconds(10));
    {
      PublishRecord record(path);
      const std::uint64_t number = record.find(item, "A")->number;
      EXPECT_EQ(record.held_since(number, clock), c.held);
      clock.advance(seconds(2));
      EXPECT_EQ(record.held_since(number, clock), c.held + seconds(2)) << "the look kept";
      ASSERT_TRUE(record.flush());
    }
    clock.advance(seconds(1));
    PublishRecord restarted(path);
    EXPECT_EQ(restarted.held_since(restarted.find(item, "A")->number, clock), c.held + seconds(3))
        << "a restart in the same boot";
  }
}

// The listing lag a hold keeps is the first one asked for: kept in memory and in the entry's
// line from then on (a restart, a copy started since), whatever is asked later, and for the
// same save only: a new save of the item keeps none.
TEST_F(PublishRecordTest, AHoldKeepsTheListingLagItBeganWith) {
  using std::chrono::minutes;
  const std::string item = record_of("连衣裙");
  PublishMemory saved = memory_of(State::published, "A", "880001");
  saved.sent_at = 1'780'000'000'000;
  std::uint64_t number = 0;
  {
    PublishRecord record(file());
    ASSERT_TRUE(record.remember(item, saved));
    number = record.find(item, "A")->number;
    EXPECT_EQ(record.find(item, "A")->hold_lag_ms, 0) << "none before a hold asks";
    EXPECT_EQ(record.hold_lag(number, minutes(30)), minutes(30));
    EXPECT_EQ(record.hold_lag(number, minutes(1)), minutes(30)) << "a lower setting since";
    EXPECT_EQ(record.find(item, "A")->hold_lag_ms, 1'800'000);
    EXPECT_EQ(record.hold_lag(number + 1, minutes(1)), minutes(1)) << "an entry that is gone";
    ASSERT_TRUE(record.flush());
  }
  {
    PublishRecord restarted(file());
    PublishRecord other_copy(file());
    EXPECT_EQ(restarted.hold_lag(number, minutes(2)), minutes(30));
    EXPECT_EQ(other_copy.find(item, "A")->hold_lag_ms, 1'800'000);
    // The answer of the same save (another outcome, its moment the same) keeps it.
    PublishMemory answered = saved;
    answered.note = "answered";
    ASSERT_TRUE(restarted.remember(item, answered));
    EXPECT_EQ(restarted.find(item, "A")->hold_lag_ms, 1'800'000);
    // A new save of the item: a new listing and a hold of its own.
    PublishMemory again = memory_of(State::published, "A", "880009");
    again.sent_at = saved.sent_at + 60'000;
    ASSERT_TRUE(restarted.remember(item, again));
    EXPECT_EQ(restarted.find(item, "A")->hold_lag_ms, 0);
    EXPECT_EQ(restarted.hold_lag(number, minutes(2)), minutes(2));
  }

}

// What a reading and a hold learnt of a save reaches a copy already running on the folder:
// another copy's line that only marks the listing seen, keeps a hold's first look or the
// lag it began with is news there as it is at a start, so that a hold another window
// named keeps its end in every copy.
TEST_F(PublishRecordTest, ACopyRunningAlongsideLearnsAnotherCopysSeenMarkFirstLookAndHoldLag) {
  using std::chrono::minutes;
  platform::ManualClock clock(std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 56)));
  clock.advance(std::chrono::hours(3));
  const std::string item = record_of("连衣裙");
  PublishRecord first(file());
  PublishRecord second(file());
  PublishMemory saved = memory_of(State::published, "A", "880001");
  saved.sent_at = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
  ASSERT_TRUE(first.remember(item, saved));
  second.look_begins(item);
  const std::optional<PublishMemory> learnt = second.find(item, "A");
  ASSERT_TRUE(learnt.has_value());
  const std::uint64_t number = learnt->number;
  EXPECT_FALSE(learnt->seen);

  clock.advance(std::chrono::seconds(30));
  first.listing_seen("880001", "A");
  EXPECT_EQ(first.held_since(number, clock), std::chrono::milliseconds(0));
  EXPECT_EQ(first.hold_lag(number, minutes(30)), minutes(30));
  ASSERT_TRUE(first.flush());
  clock.advance(std::chrono::seconds(20));

  second.look_begins(item);
  const std::optional<PublishMemory> marks = second.find(item, "A");
  ASSERT_TRUE(marks.has_value());
  EXPECT_TRUE(marks->seen);
  EXPECT_EQ(marks->hold_lag_ms, 1'800'000);
  EXPECT_EQ(second.hold_lag(number, minutes(1)), minutes(30)) << "the lag the other copy's hold began with";
  EXPECT_EQ(second.held_since(number, clock), std::chrono::seconds(20)) << "the other copy's first look";
}

// Each mark alone (the listing seen, a hold's first look, the lag the hold began with) is
// news to a copy running alongside, whether that copy looked at the entry before or never
// did.
TEST_F(PublishRecordTest, EachMarkAloneReachesACopyAlongsideThatKnewTheEntryOrNeverHadIt) {
  using std::chrono::minutes;
  platform::ManualClock clock(std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 56)));
  clock.advance(std::chrono::hours(3));
  const std::string item = record_of("连衣裙");
  struct Mark {
    const char* what;
    std::function<void(PublishRecord& record, std::uint64_t number)> make;
    bool seen;
    bool looked;
    std::int64_t lag_ms;
  };
  const Mark marks[] = {
      {"the listing seen", [](PublishRecord& r, std::uint64_t) { r.listing_seen("880001", "A"); }, true, false, 0},
      {"a hold's first look", [&](PublishRecord& r, std::uint64_t n) { r.held_since(n, clock); }, false, true, 0},
      {"the hold's lag", [](PublishRecord& r, std::uint64_t n) { r.hold_lag(n, minutes(30)); }, false, false,
       1'800'000},
  };
  for (const bool knew : {true, false}) {
    for (const Mark& mark : marks) {
      SCOPED_TRACE(std::string(mark.what) + (knew ? ", the entry known" : ", the entry never had"));
      remove_record(file());
      PublishRecord first(file());
      PublishRecord second(file());
      ASSERT_TRUE(first.remember(item, memory_of(State::published, "A", "880001")));
      const std::uint64_t number = first.find(item, "A")->number;
      if (knew) {
        second.look_begins(item);
        ASSERT_TRUE(second.find(item, "A").has_value());
      }
      mark.make(first, number);
      ASSERT_TRUE(first.flush());
      second.look_begins(item);
      const std::optional<PublishMemory> learnt = second.find(item, "A");
      ASSERT_TRUE(learnt.has_value());
      EXPECT_EQ(learnt->item_id, "880001");
      EXPECT_EQ(learnt->seen, mark.seen);
      EXPECT_EQ(learnt->looked_boot_id, mark.looked ? std::string(platform::ManualClock::kFirstBootId) : "");
      EXPECT_EQ(learnt->hold_lag_ms, mark.lag_ms);
      ASSERT_TRUE(second.flush()) << "the copy alongside goes on writing";
    }
  }
}

// Two copies whose holds of one save began with different lags (the listing-lag setting each
// had) before either could write its own (both disks full a while): the end a row named never
// moves earlier, in the copy that named it or the other, whichever is written first; each copy
// keeps the longer.
TEST_F(PublishRecordTest, AnotherCopysShorterLagNeverCutsAHoldThisCopyNamed) {
  using std::chrono::minutes;
  using std::chrono::seconds;
  using tavrilo::test::FailingVfs;
  const std::string item = record_of("连衣裙");
  for (const bool longer_first : {true, false}) {
    SCOPED_TRACE(longer_first ? "the longer lag written first" : "the shorter lag written first");
    remove_record(file());
    FailingVfs disk_a;  // outlive the copies, whose ends write through them
    FailingVfs disk_b;
    PublishRecord a(file(), disk_a.name());  // its hold begins with 30 minutes
    PublishRecord b(file(), disk_b.name());  // its hold with 60 seconds
    ASSERT_TRUE(a.remember(item, memory_of(State::published, "A", "880001")));
    const std::uint64_t number = a.find(item, "A")->number;
    disk_a.fail(FailingVfs::Failure::full);
    disk_b.fail(FailingVfs::Failure::full);
    EXPECT_EQ(a.hold_lag(number, minutes(30)), minutes(30));
    a.listing_seen("880001", "A");
    EXPECT_EQ(b.hold_lag(number, seconds(60)), seconds(60));
    EXPECT_EQ(a.find(item, "A")->hold_lag_ms, 1'800'000) << "known before it is written";
    PublishRecord& first = longer_first ? a : b;
    PublishRecord& second = longer_first ? b : a;
    (longer_first ? disk_a : disk_b).fail(FailingVfs::Failure::none);
    ASSERT_TRUE(first.flush());
    (longer_first ? disk_b : disk_a).fail(FailingVfs::Failure::none);
    ASSERT_TRUE(second.flush());
    for (PublishRecord* copy : {&a, &b}) {
      SCOPED_TRACE(copy == &a ? "the copy that named 30 minutes" : "the copy that named 60 seconds");
      EXPECT_EQ(copy->hold_lag(number, seconds(1)), minutes(30));
      EXPECT_EQ(copy->find(item, "A")->hold_lag_ms, 1'800'000);
      EXPECT_TRUE(copy->find(item, "A")->seen);
    }
    EXPECT_EQ(PublishRecord(file()).find(item, "A")->hold_lag_ms, 1'800'000) << "the next start";
  }
}

// Where the login's shop is not known (an answer without its id), no entry is another
// shop's: the item's entries of every shop count, its published mark is no other shop's,
// and the titles sent anywhere count; with a shop known, only its own and those of a shop
// not known.
TEST_F(PublishRecordTest, ALoginWithoutAShopIsNoOtherShop) {
  PublishRecord record;
  const std::string item = record_of("连衣裙");
  ASSERT_TRUE(record.remember(item, memory_of(State::published, "A", "880001")));
  const std::string marked = "1|0|" + item.substr(4);
  EXPECT_FALSE(record.known_elsewhere_only(marked, ""));
  EXPECT_TRUE(record.known_elsewhere_only(marked, "B"));
  EXPECT_EQ(record.entries_of(marked, "").size(), 1u);
  EXPECT_TRUE(record.entries_of(marked, "B").empty());
  EXPECT_TRUE(record.title_sent("连衣裙", ""));
  EXPECT_FALSE(record.title_sent("连衣裙", "B"));
  EXPECT_EQ(record.listed_as("880001", "").size(), 1u);
  EXPECT_EQ(record.status_text(marked, ""), "此前已发布，商品ID：880001");
  EXPECT_EQ(record.status_text(marked, "B"), "");
  record.listing_seen("880001", "");
  EXPECT_TRUE(record.find(marked, "A")->seen);
}

// A published item whose edit was lost (an end that could not write it) is a row no entry
// knows; the entries of the same item that made a listing (its pictures and its title
// agree) say where the shop holds it, also after a restart, and its next rewrite joins them.
// Neither witness alone makes a row the item: the same pictures under another title (a row
// copied and made into another item keeps them) and the title with other pictures are other
// items: a batch edit of such a marked row gives it an entry of its own, without a listing,
// never joins it to the item. Records of the title are found apart from the item's.
TEST_F(PublishRecordTest, TheSameItemsEntriesFindItsListingAfterAnEditThatWasLostAndThePicturesAloneDoNot) {
  const auto line = [](const char* lead, const std::string& title, const std::string& price, const char* picture) {
    return lead + tavrilo::test::item_line({{2, title}, {6, price}, {13, picture}}).substr(4);
  };
  const std::string published = line("1|0|", "连衣裙", "100", "http://pic.example/a.jpg");
  const std::string lost_edit = line("1|0|", "连衣裙", "120", "http://pic.example/a.jpg");
  const std::string same_pictures = line("1|0|", "新款连衣裙", "100", "http://pic.example/a.jpg");
  const std::string same_title = line("1|0|", "连衣裙", "100", "http://pic.example/b.jpg");
  {
    PublishRecord record(file());
    ASSERT_TRUE(record.remember(published, memory_of(State::published, "A", "880001")));
  }
  PublishRecord record(file());
  using Others = PublishRecord::Others;
  EXPECT_FALSE(record.find(lost_edit, "A").has_value());
  const std::vector<PublishMemory> kin = record.others_of(lost_edit, "A", Others::same_item);
  ASSERT_EQ(kin.size(), 1u);
  EXPECT_EQ(kin[0].item_id, "880001");
  EXPECT_EQ(kin[0].source, publish_item_source(published));
  struct Case {
    const char* what;
    std::string row;
    std::string shop;
    Others which;
    std::size_t found;
  };
  const Case cases[] = {
      {"another shop's listings are not this shop's", lost_edit, "B", Others::same_item, 0},
      {"the item's own entry is no other record's", published, "A", Others::same_item, 0},
      {"the same pictures under another title", same_pictures, "A", Others::same_item, 0},
      {"the title with other pictures", same_title, "A", Others::same_item, 0},
      {"no pictures at all", record_of("连衣裙", "100", "1|0|"), "A", Others::same_item, 0},
      {"the title with other pictures, by its title", same_title, "A", Others::titled, 1},
      {"the same pictures under another title, by its title", same_pictures, "A", Others::titled, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(record.others_of(c.row, c.shop, c.which).size(), c.found) << c.what;
  }
  const std::vector<PublishMemory> listed = record.listed_as("880001", "A");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].title, "连衣裙");
  EXPECT_TRUE(record.listed_as("880002", "A").empty());

  // The next batch edit of each marked row: the lost edit joins the item's entry, the
  // other items get entries of their own, without a listing.
  ItemStore store;
  store.set_rewrite_watcher(&record);
  store.append_all(StoreList::Items, {lost_edit, same_pictures, same_title});
  store.update_rows(StoreList::Items, {0, 1, 2}, [&](std::size_t, const std::string& row) {
    std::vector<std::string> fields = item_record_split(row);
    fields[6] = "130";
    return item_record_join(fields);
  });
  EXPECT_EQ(record.find(*store.record(StoreList::Items, 0), "A")->item_id, "880001");
  EXPECT_EQ(record.find(lost_edit, "A")->item_id, "880001");
  for (const std::size_t row : {1u, 2u}) {
    const auto found = record.find(*store.record(StoreList::Items, row), "A");
    ASSERT_TRUE(found.has_value()) << row;
    EXPECT_EQ(found->item_id, "") << row;
  }
  store.set_rewrite_watcher(nullptr);
  EXPECT_EQ(record.listed_as("880001", "A").size(), 1u);
}

// ---- which row is the item ---------------------------------------------------------------------

// Only the published row's edits join the item: a record marked published, its row through
// the edits of the run that saw it marked (the editor's save clears the mark), and the row
// this run sent. A copy of the item (the same content, unmarked) changed into another item
// stays apart, or it would be held for ever as an edited published item.
TEST_F(PublishRecordTest, OnlyThePublishedRowsEditsJoinTheItemAndACopyChangedStaysApart) {
  PublishRecord record(file());
  ItemStore store;
  store.set_rewrite_watcher(&record);
  const std::string published = record_of("连衣裙", "100", "1|0|");
  const std::string copy = record_of("连衣裙", "100", "0|0|");  // the same item, unmarked
  const std::string sent = record_of("衬衫", "50");
  store.append_all(StoreList::Items, {published, copy, sent});
  ASSERT_TRUE(record.remember(published, memory_of(State::published, "A", "880006")));
  ASSERT_TRUE(record.remember(sent, memory_of(State::unsettled, "A", "")));
  record.follow_row(store.serial_record(StoreList::Items, 2)->serial);

  const std::string other_colour = "0|1|" + record_of("连衣裙", "100").substr(4) + "红";
  store.put(StoreList::Items, 1, other_colour);
  EXPECT_FALSE(record.find(other_colour, "A").has_value()) << "the copy became another item";
  EXPECT_EQ(record.find(copy, "A")->item_id, "880006") << "an unchanged copy is the item itself";

  // The published row: edited in the editor (mark cleared), then in a batch.
  const std::string edited = "0|1|" + record_of("连衣裙", "120").substr(4);
  const std::string batch = "0|1|" + record_of("连衣裙", "130").substr(4);
  store.put(StoreList::Items, 0, edited);
  store.update_rows(StoreList::Items, {0}, [&](std::size_t, const std::string&) { return batch; });
  for (const std::string& version : {edited, batch}) {
    ASSERT_TRUE(record.find(version, "A").has_value()) << readable(version);
    EXPECT_EQ(record.find(version, "A")->item_id, "880006");
  }
  // The row this run sent, never marked.
  const std::string sent_edited = "0|1|" + record_of("衬衫", "55").substr(4);
  store.put(StoreList::Items, 2, sent_edited);
  ASSERT_TRUE(record.find(sent_edited, "A").has_value());
  EXPECT_EQ(record.find(sent_edited, "A")->state, State::unsettled);
  // A copy of the edited item, changed again, is not the item either.
  store.append(StoreList::Items, batch);
  const std::string copy_changed = "0|1|" + record_of("连衣裙", "140").substr(4);
  store.put(StoreList::Items, 3, copy_changed);
  EXPECT_FALSE(record.find(copy_changed, "A").has_value());
}

// ---- many edits ---------------------------------------------------------------------------------

// Repeated edits of a published row keep the version sent and the newest few of its entry,
// in the run and after a restart; an older version is let go.
TEST_F(PublishRecordTest, AnEntryKeepsTheVersionSentAndTheNewestFewThroughManyEdits) {
  std::vector<std::string> versions;
  {
    PublishRecord record(file());
    ItemStore store;
    store.set_rewrite_watcher(&record);
    const std::string item = record_of("连衣裙", "100", "1|0|");
    ASSERT_TRUE(record.remember(item, memory_of(State::published, "A", "880999")));
    store.append(StoreList::Items, item);
    versions.push_back(item);
    for (int price = 101; price <= 120; ++price) {
      versions.push_back("0|1|" + record_of("连衣裙", std::to_string(price)).substr(4));
      store.put(StoreList::Items, 0, versions.back());
    }
    store.set_rewrite_watcher(nullptr);
    ASSERT_TRUE(record.flush());
    const auto known = record.find(versions.back(), "A");
    ASSERT_TRUE(known.has_value());
    EXPECT_EQ(known->keys.size(), PublishRecord::kVersionsKept + 1);
  }
  const PublishRecord restarted(file());
  EXPECT_EQ(restarted.size(), 1u);
  EXPECT_EQ(restarted.find(versions.front(), "A")->item_id, "880999") << "the version sent stays";
  for (std::size_t i = versions.size() - PublishRecord::kVersionsKept; i < versions.size(); ++i) {
    EXPECT_TRUE(restarted.find(versions[i], "A").has_value()) << "version " << i;
  }
  EXPECT_FALSE(restarted.find(versions[5], "A").has_value()) << "an old version is let go";
}

// A batch edit of many published rows, in turns, again and again, the first clearing their
// mark as an editor's save does: every row stays its item's (the record follows hundreds
// of rows by serial, long after the serials have wrapped round its table), its oldest
// versions go, and a row never published stays unknown, in this run and the next.
TEST_F(PublishRecordTest, EveryPublishedRowOfABatchEditStaysItsItemsThroughManyEditsAndARestart) {
  constexpr int kRows = 600;
  constexpr int kEdits = 7;
  std::vector<std::string> rows;
  {
    PublishRecord record(file());
    ItemStore store;
    store.set_rewrite_watcher(&record);
    for (int i = 0; i < kRows; ++i) {
      const bool published = i % 3 == 0;
      const std::string row = record_of("商品" + std::to_string(i), "100", published ? "1|0|" : "0|0|");
      if (published) {
        ASSERT_TRUE(record.remember(row, memory_of(State::published, "A", std::to_string(880000 + i))));
      }
      store.append(StoreList::Items, row);
    }
    for (int edit = 1; edit <= kEdits; ++edit) {
      for (std::size_t begin = 0; begin < kRows; begin += 64) {
        std::vector<std::size_t> turn;
        for (std::size_t row = begin; row < std::min<std::size_t>(kRows, begin + 64); ++row) turn.push_back(row);
        store.update_rows(StoreList::Items, turn, [&](std::size_t, const std::string& before) {
          std::vector<std::string> fields = item_record_split(before);
          fields[0].assign(1, '0');
          fields[6] = std::to_string(100 + edit);
          return std::optional<std::string>(item_record_join(fields));
        });
      }
    }
    store.set_rewrite_watcher(nullptr);
    ASSERT_TRUE(record.flush());
    const ItemRows now = store.items();
    for (std::size_t i = 0; i < now.size(); ++i) rows.push_back(now[i]);
    for (int i = 0; i < kRows; ++i) {
      const std::optional<PublishMemory> known = record.find(rows[static_cast<std::size_t>(i)], "A");
      if (i % 3 != 0) {
        EXPECT_FALSE(known.has_value()) << "row " << i << " was never published";
        continue;
      }
      ASSERT_TRUE(known.has_value()) << "row " << i;
      EXPECT_EQ(known->item_id, std::to_string(880000 + i));
      EXPECT_EQ(known->keys.size(), PublishRecord::kVersionsKept + 1) << "row " << i;
      EXPECT_FALSE(record.find(record_of("商品" + std::to_string(i), "101"), "A").has_value())
          << "row " << i << ": its first edit's version is let go";
    }
    EXPECT_EQ(record.size(), static_cast<std::size_t>(kRows / 3));
  }
  const PublishRecord restarted(file());
  EXPECT_EQ(restarted.size(), static_cast<std::size_t>(kRows / 3));
  for (int i = 0; i < kRows; ++i) {
    EXPECT_EQ(restarted.find(rows[static_cast<std::size_t>(i)], "A").has_value(), i % 3 == 0) << "row " << i;
  }
}

// Waits until the record has learnt the digests of the rows it was told of.
void wait_learnt(const PublishRecord& record) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (record.learning_rows() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(record.learning_rows());
}

// A loaded list's published rows, their digests learnt by the record on its own thread,
// edited in turns as a batch edit does before that thread has started, while it digests,
// or after it is done: every published row stays its item's (a digest learnt is the
// row's own, never another's), the rows never published stay unknown, and a rewrite
// takes the row's learnt digest out. What is learnt never outgrows the newest list told,
// however many lists come and go.
TEST_F(PublishRecordTest, EveryPublishedRowOfALoadedListStaysItsItemsWhetherItsDigestIsLearntBeforeItsEditOrNot) {
  constexpr int kRows = 1500;
  std::vector<std::string> loaded;
  std::vector<PublishMemory> known;
  for (int i = 0; i < kRows; ++i) {
    const bool published = i % 3 == 0;
    loaded.push_back(record_of("商品" + std::to_string(i), "100", published ? "1|0|" : "0|0|"));
    if (published) {
      PublishMemory m = memory_of(State::published, "A", std::to_string(880000 + i));
      m.sent_key = publish_item_key(loaded.back());
      m.keys.push_back(m.sent_key);
      known.push_back(std::move(m));
    }
  }
  ASSERT_TRUE(platform::write_file_atomically(text_file(), PublishRecord::file_text(known)));
  for (const bool wait : {false, true}) {
    SCOPED_TRACE(wait ? "edited once the digests are learnt" : "edited at once");
    PublishRecord record(file());
    ItemStore store;
    store.set_rewrite_watcher(&record);
    store.append_all(StoreList::Items, loaded);
    if (wait) {
      wait_learnt(record);
      EXPECT_EQ(record.rows_learnt(), known.size());
    }
    for (int edit = 1; edit <= 2; ++edit) {
      for (std::size_t begin = 0; begin < kRows; begin += 64) {
        std::vector<std::size_t> turn;
        for (std::size_t row = begin; row < std::min<std::size_t>(kRows, begin + 64); ++row) turn.push_back(row);
        store.update_rows(StoreList::Items, turn, [&](std::size_t, const std::string& before) {
          std::vector<std::string> fields = item_record_split(before);
          fields[6] = std::to_string(100 + edit);
          return std::optional<std::string>(item_record_join(fields));
        });
      }
    }
    wait_learnt(record);
    if (wait) {
      EXPECT_EQ(record.rows_learnt(), 0u);
    }
    EXPECT_LE(record.rows_learnt(), known.size());
    const ItemRows now = store.items();
    for (int i = 0; i < kRows; ++i) {
      const std::optional<PublishMemory> found = record.find(now[static_cast<std::size_t>(i)], "A");
      if (i % 3 != 0) {
        EXPECT_FALSE(found.has_value()) << "row " << i << " was never published";
        continue;
      }
      ASSERT_TRUE(found.has_value()) << "row " << i;
      EXPECT_EQ(found->item_id, std::to_string(880000 + i));
    }
    EXPECT_EQ(record.size(), known.size());
    store.set_rewrite_watcher(nullptr);
  }

  // Lists loaded and cleared again and again: what is learnt is the newest list's rows.
  PublishRecord record(file());
  ItemStore store;
  store.set_rewrite_watcher(&record);
  for (int load = 1; load <= 12; ++load) {
    store.clear(StoreList::Items);
    const std::vector<std::string> part(loaded.begin(), loaded.begin() + 30 * load);
    store.append_all(StoreList::Items, part);
    wait_learnt(record);
    EXPECT_EQ(record.rows_learnt(), static_cast<std::size_t>(10 * load)) << "load " << load;
  }
  store.set_rewrite_watcher(nullptr);
}

// One record watching two stores: each store's published row learnt, then edited (its mark
// cleared, as the editor's save does): each row is its own item, never the other store's
// row that the other store gave the same place.
TEST_F(PublishRecordTest, ARecordWatchingTwoStoresNeverTakesOneStoresRowForTheOthers) {
  const std::string in_a = record_of("春季连衣裙", "100", "1|0|");
  const std::string in_b = record_of("半身裙", "90", "1|0|");
  PublishRecord record(file());
  ItemStore a;
  ItemStore b;
  a.set_rewrite_watcher(&record);
  b.set_rewrite_watcher(&record);
  a.append(StoreList::Items, in_a);
  wait_learnt(record);
  b.append(StoreList::Items, in_b);
  wait_learnt(record);
  const std::string edited_b = record_of("半身裙", "95");
  const std::string edited_a = record_of("春季连衣裙", "105");
  b.put(StoreList::Items, 0, edited_b);
  a.put(StoreList::Items, 0, edited_a);
  a.set_rewrite_watcher(nullptr);
  b.set_rewrite_watcher(nullptr);
  for (const auto& [before, after] : {std::pair{in_a, edited_a}, std::pair{in_b, edited_b}}) {
    const std::optional<PublishMemory> found = record.find(after, "");
    ASSERT_TRUE(found.has_value()) << readable(after);
    EXPECT_EQ(found->title, publish_sent_title(before));
    const std::optional<PublishMemory> sent = record.find(before, "");
    ASSERT_TRUE(sent.has_value()) << readable(before);
    EXPECT_EQ(sent->sent_key, publish_item_key(before));
  }
}

// ---- one copy's threads --------------------------------------------------------------------------

// Threads of one copy (claims on the publishing thread, outcomes on another) hand the
// record's database to each other: none waits a pause for another of its own, which only
// another copy's transaction may cost.
TEST_F(PublishRecordTest, ThisCopysThreadsHandTheRecordToEachOtherWithoutAPause) {
  PublishRecord record(file());
  platform::ManualClock clock;
  std::atomic<int> pauses{0};
  platform::LockWait waits;
  waits.clock = &clock;
  waits.sleep = [&](std::chrono::milliseconds pause, std::stop_token stop) {
    ++pauses;
    clock.advance(pause);
    std::this_thread::yield();
    return !stop.stop_requested();
  };
  record.set_lock_waits(waits);
  constexpr int kItems = 150;
  std::atomic<int> claimed{0};
  std::thread claims([&] {
    for (int i = 0; i < kItems; ++i) {
      const std::string item = record_of("认领" + std::to_string(i));
      record.look_begins(item);
      if (record.claim(item, memory_of(State::unsettled, "A", "")).outcome == PublishRecord::Claim::Outcome::claimed) {
        ++claimed;
      }
    }
  });
  std::thread outcomes([&] {
    for (int i = 0; i < kItems; ++i) {
      ASSERT_TRUE(record.remember(record_of("结果" + std::to_string(i)), memory_of(State::published, "A", "88")));
    }
  });
  claims.join();
  outcomes.join();
  EXPECT_EQ(claimed.load(), kItems);
  EXPECT_EQ(pauses.load(), 0);
  EXPECT_EQ(PublishRecord(file()).size(), static_cast<std::size_t>(2 * kItems));
}

// ---- writes that fail ---------------------------------------------------------------------------

// A record whose database cannot be opened (a folder in its place, another hand moved the
// file away) says so to the save it was to protect and writes over nothing; what it learnt
// meanwhile is written once the path is free again, with everything the record held.
TEST_F(PublishRecordTest, AChangeThatCannotBeWrittenSaysSoAndIsWrittenOnceItCan) {
  {
    // A folder where the database belongs from the start.
    const tavrilo::test::TempFolder here;
    const fs::path path = here.path() / std::string(kPublishRecordFileName);
    fs::create_directories(path / "inside");
    PublishRecord unreadable(path);
    EXPECT_FALSE(unreadable.remember(record_of("连衣裙"), memory_of(State::unsettled, "", "")));
    EXPECT_NE(unreadable.write_problem(), "");
    EXPECT_TRUE(fs::is_directory(path / "inside"));
  }
  PublishRecord record(file());
  ASSERT_TRUE(record.remember(record_of("一"), memory_of(State::published, "A", "1")));
  // A folder where the file belongs (another hand moved the file away).
  const fs::path moved = folder.path() / "moved.db";
  fs::rename(file(), moved);
  fs::create_directories(file() / "inside");
  EXPECT_FALSE(record.remember(record_of("二"), memory_of(State::unsettled, "A", "")));
  EXPECT_NE(record.write_problem(), "");
  EXPECT_GE(record.behind(), 1u);
  EXPECT_TRUE(fs::is_directory(file() / "inside"));

  fs::remove_all(file());
  EXPECT_TRUE(record.flush());
  EXPECT_EQ(record.write_problem(), "");
  EXPECT_EQ(record.behind(), 0u);
  const PublishRecord restarted(file());
  EXPECT_TRUE(restarted.find(record_of("一"), "A").has_value());
  EXPECT_TRUE(restarted.find(record_of("二"), "A").has_value());
}

// ---- two copies -----------------------------------------------------------------------------------

// Two copies of the program on one folder: each reads what the other wrote at once, and
// neither loses the other's entries.
TEST_F(PublishRecordTest, TwoCopiesOnOneFileKeepEachOthersEntries) {
  PublishRecord first(file());
  PublishRecord second(file());
  ASSERT_TRUE(first.remember(record_of("一"), memory_of(State::published, "A", "1")));
  ASSERT_TRUE(second.remember(record_of("二"), memory_of(State::published, "A", "2")));
  EXPECT_TRUE(second.find(record_of("一"), "A").has_value());
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(second.remember(record_of("二"), memory_of(State::published, "A", std::to_string(20 + i))));
  }
  ASSERT_TRUE(first.remember(record_of("三"), memory_of(State::published, "A", "3")));
  ASSERT_TRUE(second.remember(record_of("四"), memory_of(State::published, "A", "4")));
  EXPECT_EQ(first.find(record_of("二"), "A")->item_id, "31");
  const PublishRecord third(file());
  EXPECT_EQ(third.size(), 4u);
  EXPECT_EQ(third.find(record_of("一"), "A")->item_id, "1");
  EXPECT_EQ(third.find(record_of("二"), "A")->item_id, "31");
  EXPECT_EQ(third.find(record_of("三"), "A")->item_id, "3");
  EXPECT_EQ(third.find(record_of("四"), "A")->item_id, "4");
}

// What another copy's outcomes tell the record: the listings they name (the shop items their
// saves made) after a mark, each once, of the shop asked for or of a shop not known; and when
// each entry was last told so, which a look in the shop compares with the moment its reading
// began. What the record held at the start (told before any mark of this copy's), a claim (no
// listing yet) and this copy's own saves are no such news.
TEST_F(PublishRecordTest, AnotherCopysListingsAreNewsFromWhenTheRecordLearnsThem) {
  PublishRecord other(file());
  ASSERT_TRUE(other.remember(record_of("一"), memory_of(State::published, "A", "1")));
  PublishRecord ours(file());
  std::uint64_t mark = ours.learnt_mark();
  EXPECT_TRUE(ours.listings_learnt(mark, "A").empty());
  EXPECT_LE(ours.find(record_of("一"), "A")->learnt, mark) << "told before the start";

  ASSERT_TRUE(ours.remember(record_of("二"), memory_of(State::published, "A", "2")));
  ASSERT_TRUE(other.remember(record_of("三"), memory_of(State::unsettled, "A", "")));
  ours.look_begins(record_of("三"));
  const std::uint64_t claim_read = ours.find(record_of("三"), "A")->learnt;
  EXPECT_GT(claim_read, mark);
  EXPECT_EQ(claim_read, ours.learnt_mark());
  std::uint64_t after_claim = mark;
  EXPECT_TRUE(ours.listings_learnt(after_claim, "A").empty()) << "a claim names no listing";

  ASSERT_TRUE(other.remember(record_of("三"), memory_of(State::published, "A", "3")));
  ASSERT_TRUE(other.remember(record_of("四"), memory_of(State::published, "B", "4")));
  ASSERT_TRUE(other.remember(record_of("五"), memory_of(State::placeholder, "", "5")));
  ours.look_begins(record_of("六"));
  EXPECT_GT(ours.find(record_of("三"), "A")->learnt, claim_read);
  std::vector<std::string> ids;
  for (const PublishMemory& m : ours.listings_learnt(mark, "A")) ids.push_back(m.item_id + ":" + m.title);
  EXPECT_EQ(ids, (std::vector<std::string>{"3:连衣裙", "5:连衣裙"}));
  EXPECT_EQ(mark, ours.learnt_mark());
  EXPECT_TRUE(ours.listings_learnt(mark, "A").empty()) << "each once";
  EXPECT_EQ(ours.find(record_of("二"), "A")->learnt, 0u) << "our own save";
  // Another copy's record learns this one's listing as news in turn.
  std::uint64_t theirs = 0;
  other.look_begins(record_of("六"));
  ASSERT_EQ(other.listings_learnt(theirs, "A").size(), 1u);
}

// ---- a kill in the middle of a write ------------------------------------------------------------

constexpr const char* kChildFileVariable = "TAVRILO_PUBLISH_RECORD_KILL_FILE";
constexpr std::size_t kEntries = 1000;

std::string numbered_record(std::size_t i) { return tavrilo::test::titled_record("商品" + std::to_string(i)); }

// The child: changes one entry after another, each change a transaction of its own, until
// it is killed.
TEST(PublishRecordKillChild, WritesUntilKilled) {
  const char* file = std::getenv(kChildFileVariable);
  if (file == nullptr) GTEST_SKIP() << "runs only as the child of PublishRecordKill";
  PublishRecord record{fs::path(file)};
  if (record.size() != kEntries) std::_Exit(3);
  for (std::size_t n = 0;; ++n) {
    if (!record.remember(numbered_record(n % kEntries), memory_of(State::published, "", std::to_string(n)))) {
      std::_Exit(4);
    }
    // The parent's cue: the writes have begun.
    if (n == 0) std::ofstream(std::string(file) + ".writing").put('1');
  }
}

// A copy killed at any moment of its writes leaves every entry, each whole, and the
// database as SQLite finds it sound: the next start reads it without a word.
TEST(PublishRecordKill, EveryKillLeavesEveryEntryWhole) {
  tavrilo::test::TempFolder folder;
  const fs::path file = folder.path() / std::string(kPublishRecordFileName);
  {
    std::vector<PublishMemory> entries;
    for (std::size_t i = 0; i < kEntries; ++i) {
      PublishMemory m = memory_of(State::unsettled, "", "");
      m.sent_key = publish_item_key(numbered_record(i));
      m.keys = {m.sent_key};
      entries.push_back(m);
    }
    ASSERT_TRUE(platform::write_file_atomically(folder.path() / std::string(kPublishRecordTextFileName),
                                                PublishRecord::file_text(entries)));
    ASSERT_EQ(PublishRecord(file).size(), kEntries) << "taken in";
  }
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pause_ms(0, 40);
  const fs::path writing = file.string() + ".writing";
  int rewritten = 0;
  for (int kill = 1; kill <= 6; ++kill) {
    fs::remove(writing);
    const tavrilo::test::KilledChild child =
        tavrilo::test::run_and_kill("PublishRecordKillChild.WritesUntilKilled", kChildFileVariable, file.string(),
                                    std::chrono::milliseconds(pause_ms(random)), [&] { return fs::exists(writing); });
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(child.killed) << "the child ended by itself with status " << child.exit_status;
    EXPECT_EQ(tavrilo::test::sqlite_value(file, "PRAGMA integrity_check"), "ok") << "kill " << kill;
    const PublishRecord next_start(file);
    ASSERT_EQ(next_start.size(), kEntries) << "kill " << kill;
    EXPECT_EQ(readable(next_start.read_problem()), "") << "kill " << kill;
    for (std::size_t i = 0; i < kEntries; i += 97) {
      ASSERT_TRUE(next_start.find(numbered_record(i), "").has_value()) << "kill " << kill << ", entry " << i;
    }
    rewritten += next_start.find(numbered_record(0), "")->state == State::published ? 1 : 0;
  }
  EXPECT_GE(rewritten, 1) << "no child got a write done";
}

}  // namespace
}  // namespace tavrilo::items::record_interface
