// The publishing loop over what the record's file says when it comes from elsewhere: a
// record a newer program wrote holds every row without a look in the shop or a save, and
// says why; an earlier save whose two clock columns disagree after a restart (one of them
// damaged, the wall clock set, the boot not readable) holds its item for the longer of their
// holds, never past one span from the first look, and then lets it go.

#include "market/publish_loop.h"

#include "fakes/fake_market_shelf.h"
#include "items/item_editor.h"
#include "market/item_publish.h"
#include "market/market_session.h"
#include "market/publish_texts.h"
#include "platform/program_folder.h"
#include "publish_fixture.h"

#include <gmock/gmock.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrilo::market::record_from_elsewhere {
namespace {

using fakes::MarketHost;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;
using tavrilo::test::readable;

class PublishLoopRecordTest : public test::PublishTest {
 protected:
  PublishLoopRecordTest() { choose_category(); }

  std::string item(const std::string& title) {
    return record_with({{3, title}, {14, cover_address()}, {20, "1002"}});
  }
  std::size_t saves() const { return market.call_count(MarketHost::backend, "/pcnew/item/save"); }
  // A case begins on a morning of a boot hours old, with no calls counted and a shop
  // without items.
  void morning_anew() {
    clock.set(platform::from_local({2026, 6, 1, 10, 0, 0}));
    clock.reboot(std::string(platform::ManualClock::kFirstBootId));
    clock.advance(5h);  // the boot began hours before the save
    market.forget_calls();
    market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) { s.items.clear(); });
  }
  std::filesystem::path record_file() const { return folder.path() / std::string(items::kPublishRecordFileName); }
  // One run of `worker` over what it lists; the first row's status.
  static std::string run(PublishWorker& worker) {
    EXPECT_TRUE(worker.publish_start(true));
    worker.wait_until_idle();
    return worker.rows()[0].status;
  }
};

TEST_F(PublishLoopRecordTest, ARecordOfANewerProgramHoldsEveryRowWithoutALookOrASave) {
  // A database a newer program made: its schema's version after this program's.
  publish_record.reset();
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(record_file().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=DELETE; CREATE TABLE later(what); PRAGMA user_version=9", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  const auto written = platform::read_file(record_file());
  ASSERT_TRUE(written.has_value());
  reload_publish_record();
  for (const char* title : {"一", "二"}) store.append(items::StoreList::MoveQueue, item(title));

  PublishWorker worker(services(), store);
  worker.publish_list_fill(true);
  market.forget_calls();
  run(worker);
  EXPECT_TRUE(market.calls().empty()) << "no look in the shop, no picture, no save";
  for (const PublishRow& row : worker.rows()) EXPECT_EQ(row.status, items::kStatusRecordNewer) << readable(row.status);
  EXPECT_EQ(observer.count_lines(items::kStatusRecordNewer), 1u);
  EXPECT_EQ(observer.buttons.back(), std::string(kStartCaption) + " on");
  EXPECT_EQ(store.count(items::StoreList::MoveQueue), 2u) << "the rows wait for a program that may write the record";
  EXPECT_EQ(platform::read_file(record_file()), written);
}

// A run killed just after its save left (its line holding the moment on both clocks), then
// a restart: whatever the columns say against each other, the item is not sent again
// within the longer of their holds, and is sent once that has passed (by the same worker:
// the hold of a moment that cannot be trusted runs from its first look).
TEST_F(PublishLoopRecordTest, AnEarlierSaveWhoseClockColumnsDisagreeIsNeverSentAgainInsideItsHold) {
  const auto span = unsettled_span();
  using Change = std::function<void(items::PublishMemory&, platform::ManualClock&)>;
  struct Case {
    const char* what;
    Change between;  // what the line holds and what happened before the restart's look
    std::chrono::milliseconds held_for;  // from that look
  };
  const auto hour_ms = std::chrono::duration_cast<std::chrono::milliseconds>(1h).count();
  const Case cases[] = {
      {"a boot moment of zero", [](auto& line, auto&) { line.sent_boot_ms = 0; }, span - 10s},
      {"a boot moment an hour early", [&](auto& line, auto&) { line.sent_boot_ms -= hour_ms; }, span - 10s},
      {"a wall moment an hour early", [&](auto& line, auto&) { line.sent_at -= hour_ms; }, span - 10s},
      {"the wall clock set a day forward", [](auto&, auto& clock) { clock.shift_wall(24h); }, span - 10s},
      {"the wall clock set a day back", [](auto&, auto& clock) { clock.shift_wall(-24h); }, span},
      {"the boot id not readable after the restart, the wall clock set forward",
       [](auto&, auto& clock) {
         clock.reboot("");
         clock.shift_wall(24h);
       },
       span},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    morning_anew();
    market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s.goods.clear(); });
    publish_record_anew();
    const std::string one = item("一");
    items::PublishMemory line = unanswered_save("一");
    c.between(line, clock);
    ASSERT_EQ(publish_record->claim(one, line).outcome, items::PublishRecord::Claim::Outcome::claimed);
    clock.advance(10s);
    reload_publish_record();

    store.clear(items::StoreList::MoveQueue);
    store.append(items::StoreList::MoveQueue, one);
    PublishWorker worker(services(), store);
    worker.publish_list_fill(true);
    EXPECT_THAT(run(worker), StartsWith(std::string(kPublishEarlierSaveLead)));
    clock.advance(c.held_for - 1s);
    EXPECT_THAT(run(worker), StartsWith(std::string(kPublishEarlierSaveLead))) << "a second before the hold ends";
    EXPECT_EQ(saves(), 0u);
    clock.advance(1s);
    EXPECT_THAT(run(worker), HasSubstr("发布成功"));
    EXPECT_EQ(saves(), 1u);
  }
}

// A save answered with its listing, a goods list that shows it five minutes late, and a
// first look in the save's line from before the save (a column damaged to zeros, a hand
// edit), found after a kill and a restart: no look comes before its save, so the listing
// holds its item as one no hold has looked at yet, and the item is never sent again while
// the list may still show it.
TEST_F(PublishLoopRecordTest, AFirstLookBeforeItsSaveEndsNoHold) {
  using Change = std::function<void(items::PublishMemory&)>;
  const auto hour_ms = std::chrono::duration_cast<std::chrono::milliseconds>(1h).count();
  struct Case {
    const char* what;
    Change damage;
  };
  const Case cases[] = {
      {"a first look of boot-ms zero", [](auto& line) { line.looked_boot_ms = 0; }},
      {"a first look an hour before the save", [&](auto& line) { line.looked_boot_ms = line.sent_boot_ms - hour_ms; }},
      {"a first look before a save whose boot was not kept",
       [&](auto& line) {
         line.looked_boot_ms = line.sent_boot_ms - hour_ms;
         line.sent_boot_id.clear();
         line.sent_boot_ms = 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    morning_anew();
    market.with_part<fakes::FakeShelfState>([&](fakes::FakeShelfState& s) {
      s = fakes::FakeShelfState();
      s.goods.clear();
      s.listing_lag = 5min;
      s.lag_clock = &clock;
    });
    publish_record_anew();
    const std::string one = item("一");
    const auto press = [&] {
      store.clear(items::StoreList::MoveQueue);
      store.append(items::StoreList::MoveQueue, one);
      PublishWorker worker(services(), store);
      worker.publish_list_fill(true);
      return run(worker);
    };
    ASSERT_THAT(press(), HasSubstr("发布成功"));
    // Killed, and its line found so when the program starts again.
    auto line = publish_record->find(one, backend.session().values().market_shop_id);
    ASSERT_TRUE(line.has_value());
    ASSERT_FALSE(line->item_id.empty());
    line->looked_boot_id = clock.boot_now().boot_id;
    c.damage(*line);
    publish_record_from_text(items::PublishRecord::file_text({*line}));
    clock.advance(10s);
    EXPECT_THAT(press(), StartsWith(std::string(kPublishListingLagLead) + line->item_id));
    EXPECT_EQ(saves(), 1u);
    clock.advance(5min);
    EXPECT_THAT(press(), StartsWith(std::string(kPublishInShop)));
    EXPECT_EQ(saves(), 1u);
  }
}

// The publishing list, before a run looks in the shop, shows what the record knows of each
// row in the shop of the login: a login whose shop the back-end did not name (an answer
// without its id) is no other shop, so every entry counts there, with its status and the
// listing's id, as in the shop the entries name; in another shop none does, and a row
// marked published that the record places only elsewhere waits.
TEST_F(PublishLoopRecordTest, ThePublishingListOfALoginWithoutAShopIdShowsWhatTheRecordKnowsOfEveryShop) {
  const std::string one = item("一");
  const std::string two = item("二");
  items::PublishMemory published;
  published.state = items::PublishMemory::State::published;
  published.shop_id = "7654321";
  published.item_id = "880001";
  published.title = "一";
  published.sent_key = items::publish_item_key(one);
  items::PublishMemory unanswered = published;
  unanswered.state = items::PublishMemory::State::unsettled;
  unanswered.item_id.clear();
  unanswered.title = "二";
  unanswered.note = std::string(items::kStatusSaveUnanswered);
  unanswered.sent_key = items::publish_item_key(two);
  publish_record_from_text(items::PublishRecord::file_text({published, unanswered}));
  store.append(items::StoreList::Items, "1|0|" + one.substr(4));  // marked published
  store.append(items::StoreList::Items, two);
  store.set_publish_selected_rows({0, 1});
  const std::string one_known =
      std::string(items::kStatusPublishedBefore) + std::string(items::kStatusIdLead) + "880001";
  struct Case {
    const char* what;
    std::optional<std::string> shop_id;  // none: the back-end names no shop
    std::string one;
    std::string two;
  };
  const Case cases[] = {
      {"the shop the entries name", "7654321", one_known, std::string(items::kStatusSaveUnanswered)},
      {"a login without a shop id", std::nullopt, one_known, std::string(items::kStatusSaveUnanswered)},
      {"another shop", "1111111", std::string(kPublishWaiting), std::string(kPublishWaiting)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shop = c.shop_id ? ",\"shopId\":\"" + *c.shop_id + "\"" : "";
    market.fail_next(MarketHost::backend, "/cross/getsign",
                     fakes::json_answer(fakes::backend_json(1001, "正常", R"({"sign":"3f2a")" + shop +
                                                                          R"(,"uname":"shop","expire":7200})")));
    ASSERT_TRUE(market_session_check(backend, true));
    ASSERT_EQ(backend.session().values().market_shop_id, c.shop_id.value_or(""));
    PublishWorker worker(services(), store);
    worker.publish_list_fill(false);
    ASSERT_EQ(worker.rows().size(), 2u);
    EXPECT_EQ(worker.rows()[0].status, c.one) << readable(worker.rows()[0].status);
    EXPECT_EQ(worker.rows()[1].status, c.two) << readable(worker.rows()[1].status);
  }
}

}  // namespace
}  // namespace tavrilo::market::record_from_elsewhere
