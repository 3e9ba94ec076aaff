// What the shop shows of an item before publishing sends it, through the publishing worker
// and the fake marketplace on a manual clock: a listing no reading has shown yet is not
// shown yet, never gone, for as long as lists are seen to lag; one shown once and missing
// since was deleted; every listing the record knows for the item counts, its other
// records' too; the published mark is the list's and the record the shop's; the look
// comes right before the save; a hold is bounded by the record, not by a window; the row
// names the end of a hold by the second a press from then on finds it over.

#include "market/shop_presence.h"

#include "fakes/fake_market_shelf.h"
#include "items/item_editor.h"
#include "market/item_publish.h"
#include "market/listing_owners.h"
#include "market/market_session.h"
#include "market/publish_loop.h"
#include "market/publish_options.h"
#include "market/publish_texts.h"
#include "publish_fixture.h"
#include "web/time_text.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavrilo::market::presence {
namespace {

using fakes::MarketHost;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using std::chrono::minutes;
using std::chrono::seconds;
using tavrilo::test::readable;

class ShopPresenceTest : public test::PublishTest {
 protected:
  ShopPresenceTest() {
    choose_category();
    // A save leaves in the middle of a second: the end of a hold is too.
    clock.set(platform::from_local({2026, 6, 1, 10, 0, 0}) + std::chrono::milliseconds(400));
  }

  // An item of its own title collected from a page of its own (its cover's address), with a
  // picture file of its collection's own (a second collection cuts its pictures anew).
  std::string item(const std::string& title, const std::string& collection = "1") {
    return record_with({{3, title},
                        {14, cover_of(title) + "," + picture_file(title_file(title, collection), 640, 832)},
                        {20, "1002"}});
  }
  std::string cover_of(const std::string& page) const {
    return cover_address() + "?page=" + std::to_string(std::hash<std::string>{}(page));
  }
  static std::string title_file(const std::string& title, const std::string& collection) {
    return std::to_string(std::hash<std::string>{}(title)) + "_" + collection + ".jpg";
  }
  std::size_t saves() const { return market.call_count(MarketHost::backend, "/pcnew/item/save"); }
  // The publish record knows `id` as the listing a save of `record` made in `shop` (the
  // login's shop where none is named).
  bool listed_as(const std::string& record, const std::string& id, std::optional<std::string> shop = std::nullopt) {
    items::PublishMemory m;
    m.state = items::PublishMemory::State::published;
    m.shop_id = shop ? *shop : backend.session().values().market_shop_id;
    m.item_id = id;
    m.title = items::publish_sent_title(record);
    return publish_record->remember(record, m);
  }
  // One press of 开始发布 in a publishing window opened anew over the main list's rows, or
  // over the move queue: the rows' statuses after the run.
  std::vector<std::string> press(const std::vector<std::size_t>& rows, const PublishServices& with,
                                 items::ItemStore& list) {
    const bool move_mode = rows.empty();
    if (!move_mode) list.set_publish_selected_rows(rows);
    PublishWorker worker(with, list);
    worker.publish_list_fill(move_mode);
    EXPECT_TRUE(worker.publish_start(move_mode));
    worker.wait_until_idle();
    std::vector<std::string> out;
    for (const PublishRow& row : worker.rows()) out.push_back(row.status);
    return out;
  }
  std::vector<std::string> press(const std::vector<std::size_t>& rows) { return press(rows, services(), store); }
  // The listings of `title` the shop holds.
  std::vector<std::string> listed(const std::string& title) {
    return market.with_part<fakes::FakeShelfState>([&](fakes::FakeShelfState& s) {
      std::vector<std::string> ids;
      for (const fakes::FakeGoods& g : s.goods) {
        if (g.title == title && g.place != fakes::FakeGoods::Place::deleted) ids.push_back(g.item_id);
      }
      return ids;
    });
  }
  // A shop whose goods list shows a new listing `lag` after its save.
  void shop_lagging(std::chrono::milliseconds lag, fakes::FakeGoodsFilter filter = fakes::FakeGoodsFilter::substring) {
    market.with_part<fakes::FakeShelfState>([&](fakes::FakeShelfState& s) {
      s = fakes::FakeShelfState();
      s.goods.clear();
      s.goods_filter = filter;
      s.listing_lag = lag;
      s.lag_clock = &clock;
    });
  }
  void delete_listing(const std::string& id) {
    market.with_part<fakes::FakeShelfState>(
        [&](fakes::FakeShelfState& s) { s.find_goods(id)->place = fakes::FakeGoods::Place::deleted; });
  }
  static std::string id_of(const std::string& status) { return status.substr(status.find("商品ID：") + 8); }
  std::string lag_held(const std::vector<std::string>& ids, std::chrono::system_clock::time_point end) {
    return std::string(kPublishListingLagLead) + publish_id_list(ids) + std::string(kPublishListingLagMiddle) +
           publish_hold_end_text(end, clock) + std::string(kPublishListingLagTail);
  }
  // When the save of `record`'s listing left, by the record.
  std::chrono::system_clock::time_point left(const std::string& record) {
    const auto known = publish_record->find(record, backend.session().values().market_shop_id);
    EXPECT_TRUE(known.has_value());
    return known ? publish_moment_of(known->sent_at).value_or(clock.now()) : clock.now();
  }
  std::chrono::milliseconds lag_span() { return services().save_timeout + kListingLagDefault; }
  void fresh_shop() {
    market.forget_calls();
    market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) { s.items.clear(); });
    market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) {
      s = fakes::FakeShelfState();
      s.goods.clear();
    });
    publish_record_anew();
    store.clear(items::StoreList::Items);
    store.clear(items::StoreList::MoveQueue);
  }
  // The sample shop (7 listings on sale, 4 in the warehouse, 3 a page) behind a goods list
  // that ignores its filters, so that a look reads the whole shop; `more` changes it further.
  void sample_shop_unfiltered(const std::function<void(fakes::FakeShelfState&)>& more = {}) {
    market.with_part<fakes::FakeShelfState>([&](fakes::FakeShelfState& s) {
      s = fakes::FakeShelfState();
      s.goods_filter = fakes::FakeGoodsFilter::ignored;
      if (more) more(s);
    });
  }
};

// A goods list that shows a new listing five minutes after its save (past the two minutes
// a listing was once held for): pressed again every minute, each row waits while its
// listing is not shown yet, naming when a press would send it again, and is found once
// shown. Each item is listed once, with the filters honoured and through a reading of the
// whole shop.
TEST_F(ShopPresenceTest, AListThatLagsFiveMinutesListsEachItemOnce) {
  for (const auto filter : {fakes::FakeGoodsFilter::substring, fakes::FakeGoodsFilter::ignored}) {
    SCOPED_TRACE(filter == fakes::FakeGoodsFilter::ignored ? "the whole shop read" : "filters honoured");
    fresh_shop();
    shop_lagging(minutes(5), filter);
    const std::vector<std::string> titles = {"一", "二", "三"};
    for (const std::string& title : titles) store.append(items::StoreList::Items, item(title));
    for (const std::string& status : press({0, 1, 2})) ASSERT_THAT(status, HasSubstr("发布成功"));
    for (int minute = 1; minute <= 8; ++minute) {
      clock.advance(minutes(1));
      const std::vector<std::string> rows = press({0, 1, 2});
      for (std::size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(minute);
        const std::string id = listed(titles[r]).at(0);
        if (rows[r].starts_with(kPublishInShop)) {
          EXPECT_EQ(rows[r], std::string(kPublishInShop) + "，商品ID：" + id);
        } else {
          EXPECT_EQ(rows[r], lag_held({id}, left(*store.record(items::StoreList::Items, r)) + lag_span()));
        }
      }
      EXPECT_EQ(saves(), 3u) << minute;
    }
    for (const std::string& title : titles) EXPECT_EQ(listed(title).size(), 1u) << readable(title);
    for (const std::string& status : press({0, 1, 2})) EXPECT_THAT(status, StartsWith(std::string(kPublishInShop)));
  }
}

// A listing shown once (a publishing look saw it) that the lists lack since. The program
// knows it gone only where its shop items window (管理商品) deleted it: the item goes again
// at once, the log naming the listing. One that window moved (上架, 下架) is looked for in
// the list it went to, which shows a move only the listing lag after it: the row waits until
// then, naming the list and the end, and is done once the listing shows there. One that left
// otherwise (the seller's own move in the web back-end, which the lists show late; a deletion
// there; a listing switching lists as the reading of the whole shop reaches each) waits the
// lag from the first whole look that missed it, the end named and kept: a listing that comes
// back is found, one that does not is taken for deleted then, and the item goes again, once.
// With the filters honoured and the whole shop read, and with the program started again after
// the leaving and after the first look: a deletion is still known, and a wait keeps the end
// it named (never a new whole lag from the restart).
TEST_F(ShopPresenceTest, AListingThatLeftTheListsIsGoneAtOnceOnlyWhereTheProgramDeletedIt) {
  enum class Leaves { deleted_here, unlisted_here, listed_here, moved_elsewhere, deleted_elsewhere, switching };
  struct Case {
    const char* what;
    Leaves leaves;
    fakes::FakeGoodsFilter filter;
    bool restarted = false;  // the program started again after the leaving and after the first look
  };
  const Case cases[] = {
      {"deleted in 管理商品", Leaves::deleted_here, fakes::FakeGoodsFilter::exact},
      {"deleted in 管理商品, the program started again", Leaves::deleted_here, fakes::FakeGoodsFilter::exact, true},
      {"deleted in 管理商品, the whole shop read", Leaves::deleted_here, fakes::FakeGoodsFilter::ignored},
      {"taken off sale in 管理商品", Leaves::unlisted_here, fakes::FakeGoodsFilter::substring},
      {"taken off sale in 管理商品, the program started again", Leaves::unlisted_here, fakes::FakeGoodsFilter::substring,
       true},
      {"put on sale in 管理商品, the whole shop read", Leaves::listed_here, fakes::FakeGoodsFilter::ignored},
      {"put on sale in 管理商品", Leaves::listed_here, fakes::FakeGoodsFilter::exact},
      {"moved in the web back-end", Leaves::moved_elsewhere, fakes::FakeGoodsFilter::substring},
      {"moved in the web back-end, the whole shop read", Leaves::moved_elsewhere, fakes::FakeGoodsFilter::ignored},
      {"deleted in the web back-end", Leaves::deleted_elsewhere, fakes::FakeGoodsFilter::exact},
      {"deleted in the web back-end, the program started again", Leaves::deleted_elsewhere,
       fakes::FakeGoodsFilter::exact, true},
      {"deleted in the web back-end, the whole shop read", Leaves::deleted_elsewhere, fakes::FakeGoodsFilter::ignored},
      {"switching lists as the readings reach them", Leaves::switching, fakes::FakeGoodsFilter::ignored},
  };
  const auto lag = std::chrono::duration_cast<std::chrono::milliseconds>(kListingLagDefault);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_shop();
    shop_lagging(seconds(0), c.filter);
    store.append(items::StoreList::Items, item("连衣裙"));
    const std::string sent = press({0}).at(0);
    ASSERT_THAT(sent, HasSubstr("发布成功"));
    const std::string id = id_of(sent);
    if (c.leaves == Leaves::unlisted_here) {
      market.with_part<fakes::FakeShelfState>([&](fakes::FakeShelfState& s) { s.find_goods(id)->place = fakes::FakeGoods::Place::on_sale; });
    }
    clock.advance(seconds(20));
    ASSERT_EQ(press({0}).at(0), std::string(kPublishInShop) + "，商品ID：" + id) << "shown: seen";
    // From here the lists show a move the listing lag after it.
    market.with_part<fakes::FakeShelfState>([&](fakes::FakeShelfState& s) {
      s.listing_lag = lag;
      s.moves_lag = true;
    });
    const auto moved_at = clock.now();
    switch (c.leaves) {
      case Leaves::deleted_here: ASSERT_EQ(shop_items_batch({id}, ShelfBatchAction::remove), 1u); break;
      case Leaves::unlisted_here: ASSERT_EQ(shop_items_batch({id}, ShelfBatchAction::unlist), 1u); break;
      case Leaves::listed_here: ASSERT_EQ(shop_items_batch({id}, ShelfBatchAction::list), 1u); break;
      case Leaves::moved_elsewhere:
        market.with_part<fakes::FakeShelfState>([&](fakes::FakeShelfState& s) {
          s.find_goods(id)->place = fakes::FakeGoods::Place::on_sale;
          s.shown_from[id] = clock.steady_now() + lag;
        });
        break;
      case Leaves::deleted_elsewhere: delete_listing(id); break;
      case Leaves::switching:
        // In the warehouse, it goes on sale as the warehouse is read, and back as the list on
        // sale is read again: each reading misses it.
        market.with_part<fakes::FakeShelfState>([&](fakes::FakeShelfState& s) {
          s.listing_moves.push_back({"2", 1, id, {}, 1});
          s.listing_moves.push_back({"1", 1, id, {}, 2});
        });
        break;
    }
    if (c.restarted) reload_publish_record();
    clock.advance(seconds(10));
    {
      std::lock_guard guard(observer.lock);
      observer.log.clear();
    }
    const auto missed_at = clock.now();
    const std::string first = press({0}).at(0);
    if (c.leaves == Leaves::deleted_here) {
      EXPECT_THAT(first, HasSubstr("发布成功"));
      EXPECT_EQ(saves(), 2u);
      EXPECT_EQ(observer.count_lines(std::string(kPublishListingRemovedLead) + id + std::string(kPublishListingRemovedTail)), 1u);
      EXPECT_EQ(listed("连衣裙").size(), 1u);
      continue;
    }
    std::string held;
    if (c.leaves == Leaves::unlisted_here || c.leaves == Leaves::listed_here) {
      held = std::string(c.leaves == Leaves::unlisted_here ? kPublishListingUnlistedLead : kPublishListingListedLead) + id +
             std::string(kPublishListingMovedMiddle) + (c.leaves == Leaves::unlisted_here ? "仓库中的商品" : "出售中的商品") +
             std::string(kPublishListingMovedWait) + publish_hold_end_text(moved_at + lag, clock) +
             std::string(kPublishListingLagTail);
    } else {
      held = std::string(kPublishListingVanishedLead) + id + std::string(kPublishListingVanishedMiddle) +
             publish_hold_end_text(missed_at + lag, clock) + std::string(kPublishListingLagTail);
    }
    EXPECT_EQ(readable(first), readable(held));
    EXPECT_EQ(saves(), 1u);
    if (c.leaves == Leaves::switching) {
      // Where it stopped, the next reading finds it.
      EXPECT_EQ(press({0}).at(0), std::string(kPublishInShop) + "，商品ID：" + id);
      EXPECT_EQ(saves(), 1u);
      continue;
    }
    // The end named stays, pressed a second before the lists show a move.
    clock.advance(moved_at + lag - seconds(1) - clock.now());
    if (c.restarted) reload_publish_record();
    EXPECT_EQ(readable(press({0}).at(0)), readable(held)) << "the same end";
    clock.advance(seconds(2));
    if (c.leaves == Leaves::deleted_elsewhere) {
      clock.advance(missed_at + lag - clock.now());
      {
        std::lock_guard guard(observer.lock);
        observer.log.clear();
      }
      EXPECT_THAT(press({0}).at(0), HasSubstr("发布成功"));
      EXPECT_EQ(saves(), 2u);
      EXPECT_EQ(observer.count_lines(std::string(kPublishListingGoneLead) + id + std::string(kPublishListingGoneTail)), 1u);
    } else {
      EXPECT_EQ(press({0}).at(0), std::string(kPublishInShop) + "，商品ID：" + id) << "shown in the list it went to";
      EXPECT_EQ(saves(), 1u);
    }
    EXPECT_EQ(listed("连衣裙").size(), 1u);
  }
}

// What the shop items window (管理商品) shows is a sighting: a listing no publishing look has
// seen yet, shown by a load there and then deleted in the web back-end, is one that left the
// lists, never one "not shown yet": the row waits the lag from the first look that missed it.
// Deleted in that window after its load, the item goes again at once.
TEST_F(ShopPresenceTest, WhatTheShopItemsWindowShowsIsASightingAndWhatItDeletesIsGone) {
  for (const bool deleted_there : {false, true}) {
    SCOPED_TRACE(deleted_there ? "deleted in 管理商品" : "deleted in the web back-end");
    fresh_shop();
    shop_lagging(seconds(0));
    store.append(items::StoreList::Items, item("连衣裙"));
    const std::string sent = press({0}).at(0);
    ASSERT_THAT(sent, HasSubstr("发布成功"));
    const std::string id = id_of(sent);
    // The window's load, as it tells the record.
    GoodsListPage lists;
    market_goods_list_page(backend, kGoodsWarehouse, lists);
    ASSERT_THAT(lists.item_ids, ::testing::Contains(id));
    const std::string shop = backend.session().values().market_shop_id;
    ShelfRecordNews(publish_record.get(), shop, &clock, listing_lag(config)).listings_shown(lists.item_ids);
    EXPECT_TRUE(publish_record->find(*store.record(items::StoreList::Items, 0), shop)->seen);
    if (deleted_there) {
      ASSERT_EQ(shop_items_batch({id}, ShelfBatchAction::remove), 1u);
    } else {
      delete_listing(id);
    }
    clock.advance(seconds(10));
    const std::string row = press({0}).at(0);
    if (deleted_there) {
      EXPECT_THAT(row, HasSubstr("发布成功"));
      EXPECT_EQ(saves(), 2u);
    } else {
      EXPECT_THAT(row, StartsWith(std::string(kPublishListingVanishedLead) + id)) << readable(row);
      EXPECT_EQ(saves(), 1u);
    }
  }
}

// Two copies of the program on one folder, each with the item's row: a listing copy A's shop
// items window (管理商品) deleted is gone in copy B too, which sends the item again at once
// (before, B knew nothing of the deletion and waited the listing lag from its own first look
// that missed it). Pressed one after the other, the second copy finds the first one's new
// listing, not shown yet, and holds its row; pressed together (B's look and save between A's
// look and A's save), one of them sends. Either way the shop holds the item once.
TEST_F(ShopPresenceTest, AListingOneCopysShopItemsWindowDeletedIsSentAgainOnceFromEitherCopy) {
  for (const bool together : {false, true}) {
    SCOPED_TRACE(together ? "pressed together" : "the other copy presses first");
    fresh_shop();
    shop_lagging(seconds(0), fakes::FakeGoodsFilter::exact);
    store.append(items::StoreList::Items, item("连衣裙"));
    const std::string sent = press({0}).at(0);
    ASSERT_THAT(sent, HasSubstr("发布成功"));
    const std::string id = id_of(sent);
    clock.advance(seconds(20));
    ASSERT_EQ(press({0}).at(0), std::string(kPublishInShop) + "，商品ID：" + id) << "shown: seen";
    const auto b = second_copy();
    b->store.append(items::StoreList::Items, item("连衣裙"));
    // From here the lists show a listing, and what happens to it, the listing lag late.
    market.with_part<fakes::FakeShelfState>([&](fakes::FakeShelfState& s) {
      s.listing_lag = std::chrono::duration_cast<std::chrono::milliseconds>(kListingLagDefault);
      s.moves_lag = true;
    });
    ASSERT_EQ(shop_items_batch({id}, ShelfBatchAction::remove), 1u);
    ASSERT_TRUE(publish_record->flush());
    clock.advance(seconds(10));
    {
      std::lock_guard guard(observer.lock);
      observer.log.clear();
    }
    const std::string removed = std::string(kPublishListingRemovedLead) + id + std::string(kPublishListingRemovedTail);
    if (!together) {
      EXPECT_THAT(press({0}, b->worker_services(), b->store).at(0), HasSubstr("发布成功"));
      EXPECT_EQ(observer.count_lines(removed), 1u) << "B knows the listing deleted";
      EXPECT_EQ(saves(), 2u);
      const std::string a_row = press({0}).at(0);
      EXPECT_THAT(a_row, Not(HasSubstr("发布成功"))) << readable(a_row);
    } else {
      std::atomic<bool> b_pressed{false};
      observer.on_log_clear = [&] {
        if (!b_pressed.exchange(true)) {
          EXPECT_THAT(press({0}, b->worker_services(), b->store).at(0), HasSubstr("发布成功"));
        }
      };
      const std::string a_row = press({0}).at(0);
      observer.on_log_clear = nullptr;
      EXPECT_THAT(a_row, Not(HasSubstr("发布成功"))) << readable(a_row);
      EXPECT_GE(observer.count_lines(removed), 1u);
    }
    EXPECT_EQ(saves(), 2u);
    EXPECT_EQ(listed("连衣裙").size(), 1u);
  }
}

// Two records of one item (one source, one title) and a goods list that lags: the second
// is held while the first one's listing is not shown yet, naming it, and is known as sent
// from this folder once it is shown; the shop holds the item once. One copy that collected
// the page twice, two copies each with a collection of its own, and a one-key move of one
// address made twice.
TEST_F(ShopPresenceTest, TwoRecordsOfOneItemAndALaggingListListTheItemOnce) {
  enum class Road { collected_twice, two_copies, moved_twice };
  struct Case {
    const char* what;
    Road road;
  };
  const Case cases[] = {
      {"one copy collecting the page twice", Road::collected_twice},
      {"two copies, each with its own collection", Road::two_copies},
      {"a one-key move of one address, twice", Road::moved_twice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_shop();
    shop_lagging(seconds(90));
    const std::string first = item("连衣裙", "1");
    const std::string second = item("连衣裙", "2");
    ASSERT_EQ(items::publish_item_source(first), items::publish_item_source(second));
    ASSERT_NE(items::publish_item_key(first), items::publish_item_key(second));
    const auto b = second_copy();
    std::string sent;
    const auto publish_second = [&] {
      switch (c.road) {
        case Road::collected_twice:
          return press({1}).at(0);
        case Road::two_copies:
          return press({0}, services(), store).at(0);
        case Road::moved_twice:
          store.clear(items::StoreList::MoveQueue);
          store.append(items::StoreList::MoveQueue, second);
          return press({}).at(0);
      }
      return std::string();
    };
    switch (c.road) {
      case Road::collected_twice:
        store.append_all(items::StoreList::Items, {first, second});
        sent = press({0}).at(0);
        break;
      case Road::two_copies:
        b->store.append(items::StoreList::Items, first);
        store.append(items::StoreList::Items, second);
        sent = press({0}, b->worker_services(), b->store).at(0);
        break;
      case Road::moved_twice:
        store.append(items::StoreList::MoveQueue, first);
        sent = press({}).at(0);
        break;
    }
    ASSERT_THAT(sent, HasSubstr("发布成功"));
    const std::string id = id_of(sent);
    clock.advance(seconds(10));
    EXPECT_THAT(publish_second(), StartsWith(std::string(kPublishListingLagLead) + id));
    clock.advance(seconds(90));
    EXPECT_EQ(publish_second(), std::string(kPublishSentFromFolder) + "，商品ID：" + id);
    EXPECT_EQ(saves(), 1u);
    EXPECT_EQ(listed("连衣裙").size(), 1u);
  }
}

// The list is published into shop A; the seller logs into shop B (another shop id) and
// publishes it again: the published mark is the list's and the record the shop's, so each
// item goes into shop B once, with no edit. Pressed again in either shop, nothing is sent.
TEST_F(ShopPresenceTest, ASecondShopGetsEachItemOnceWithNoEdit) {
  const std::string shop_a = backend.session().values().market_shop_id;
  const std::string shop_b = shop_a + "9";
  std::map<std::string, std::vector<fakes::FakeGoods>> shops;
  const auto log_into = [&](const std::string& shop) {
    const std::string before = backend.session().values().market_shop_id;
    market.with_part<fakes::FakeShelfState>([&](fakes::FakeShelfState& s) {
      shops[before] = s.goods;
      s.goods = shops[shop];
    });
    market.with_state([&](fakes::FakeMarketState& s) { s.shop.shop_id = shop; });
    ASSERT_TRUE(market_session_check(backend, true));
    ASSERT_EQ(backend.session().values().market_shop_id, shop);
  };
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s.goods.clear(); });
  const std::vector<std::string> titles = {"一", "二", "三"};
  for (const std::string& title : titles) store.append(items::StoreList::Items, item(title));
  for (const std::string& status : press({0, 1, 2})) ASSERT_THAT(status, HasSubstr("发布成功"));
  for (std::size_t r = 0; r < titles.size(); ++r) {
    ASSERT_TRUE(items::item_record_published(*store.record(items::StoreList::Items, r)));
  }

  log_into(shop_b);
  clock.advance(minutes(1));
  {
    // Before the run, the rows name no listing of shop A as the item's in shop B.
    store.set_publish_selected_rows({0, 1, 2});
    PublishWorker filled(services(), store);
    filled.publish_list_fill(false);
    for (const PublishRow& row : filled.rows()) EXPECT_EQ(row.status, std::string(kPublishWaiting)) << readable(row.status);
  }
  for (const std::string& status : press({0, 1, 2})) EXPECT_THAT(status, HasSubstr("发布成功")) << readable(status);
  EXPECT_EQ(saves(), 6u);
  for (const std::string& title : titles) EXPECT_EQ(listed(title).size(), 1u) << "in shop B";
  clock.advance(minutes(1));
  for (const std::string& status : press({0, 1, 2})) EXPECT_THAT(status, StartsWith(std::string(kPublishInShop)));

  log_into(shop_a);
  for (const std::string& status : press({0, 1, 2})) EXPECT_THAT(status, StartsWith(std::string(kPublishInShop)));
  EXPECT_EQ(saves(), 6u);
  for (const std::string& title : titles) EXPECT_EQ(listed(title).size(), 1u) << "in shop A";
}

// The publishing interval is waited before a save that follows another, and the item is
// looked at after it, right before its save: a listing of the item that the shop shows
// only during the wait (an unanswered save's, long past its hold) holds the row, and no
// second listing is made.
TEST_F(ShopPresenceTest, TheLookComesAfterTheIntervalRightBeforeTheSave) {
  const std::string first = item("一");
  const std::string late = item("二");
  store.append_all(items::StoreList::Items, {first, late});
  ASSERT_TRUE(publish_record->remember(late, unanswered_save("二")));
  clock.advance(unsettled_span() + minutes(10));
  // The listing the unanswered save made shows up while the interval is waited (its waits
  // are the run's only ones of 10 seconds).
  bool shown = false;
  wait.on_wait = [&](std::size_t index) {
    if (shown || wait.copy().at(index) != seconds(10)) return;
    shown = true;
    market.with_part<fakes::FakeShelfState>(
        [](fakes::FakeShelfState& s) { s.goods.push_back({"770002", "二", "", fakes::FakeGoods::Place::on_sale}); });
  };
  const std::vector<std::string> rows = press({0, 1});
  wait.on_wait = nullptr;
  EXPECT_THAT(rows[0], HasSubstr("发布成功"));
  EXPECT_EQ(rows[1], std::string(kPublishMaybeOwnLead) + "770002" + std::string(kPublishMaybeOwnTail));
  EXPECT_EQ(saves(), 1u);
  EXPECT_EQ(listed("二").size(), 1u);
}

// An earlier save whose moment cannot be trusted (its line's wall time ahead of the clock,
// set back since) holds its item one wait from the first look, and no longer: a publishing
// window opened anew, or the program started again in the same boot, holds it to the same
// end, named the same, and a press at that end sends it.
TEST_F(ShopPresenceTest, AHoldsBoundIsTheRecordsAcrossWindowsAndARestart) {
  publish_record_anew();
  const std::string one = item("一");
  ASSERT_EQ(publish_record->claim(one, unanswered_save("一")).outcome, items::PublishRecord::Claim::Outcome::claimed);
  clock.advance(seconds(10));
  clock.shift_wall(-std::chrono::hours(24));  // the wall clock set a day back
  store.append(items::StoreList::Items, one);
  const auto span = unsettled_span();
  const auto end = clock.now() + span;
  const std::string held =
      std::string(kPublishEarlierSaveLead) + publish_hold_end_text(end, clock) + std::string(kPublishEarlierSaveTail);
  EXPECT_EQ(press({0}).at(0), held);
  clock.advance(seconds(40));
  EXPECT_EQ(press({0}).at(0), held) << "a window opened anew";
  reload_publish_record();
  clock.advance(seconds(30));
  EXPECT_EQ(press({0}).at(0), held) << "the program started again";
  EXPECT_EQ(saves(), 0u);
  clock.advance(std::chrono::ceil<seconds>(end) - clock.now());
  EXPECT_THAT(press({0}).at(0), HasSubstr("发布成功"));
  EXPECT_EQ(saves(), 1u);
}

// Several saves hold a row (the item's own unanswered save, and another record's of its
// title that left later): the row waits for the longest, names its end, and goes at it,
// while a press at the end of the shorter would still be held.
TEST_F(ShopPresenceTest, TheLongestOfSeveralHoldingSavesHoldsTheRow) {
  publish_record_anew();
  const std::string ours = item("一", "1");
  const std::string theirs = item("一", "2");
  ASSERT_TRUE(publish_record->remember(ours, unanswered_save("一")));
  clock.advance(seconds(50));
  ASSERT_TRUE(publish_record->remember(theirs, unanswered_save("一")));
  const auto end = clock.now() + unsettled_span();
  store.append(items::StoreList::Items, ours);
  clock.advance(seconds(10));  // both saves hold the row
  EXPECT_EQ(press({0}).at(0),
            std::string(kPublishEarlierSaveLead) + publish_hold_end_text(end, clock) + std::string(kPublishEarlierSaveTail));
  clock.advance(seconds(40));  // past the first save's wait
  EXPECT_THAT(press({0}).at(0), HasSubstr(publish_hold_end_text(end, clock)));
  EXPECT_EQ(saves(), 0u);
  clock.advance(std::chrono::ceil<seconds>(end) - clock.now());
  EXPECT_THAT(press({0}).at(0), HasSubstr("发布成功"));
}

// A listing never shown and missing (deleted before any reading showed it) holds its item
// until the end its row names, the second at or after the lag's end: pressed at that
// second, the item goes.
TEST_F(ShopPresenceTest, ARowNamesTheSecondAHoldEndsInAndAPressThenFindsItOver) {
  store.append(items::StoreList::Items, item("一"));
  const std::string sent = press({0}).at(0);
  ASSERT_THAT(sent, HasSubstr("发布成功"));
  delete_listing(id_of(sent));
  const auto end = left(*store.record(items::StoreList::Items, 0)) + lag_span();
  ASSERT_NE(std::chrono::ceil<seconds>(end), end) << "an end inside a second";
  clock.advance(minutes(1));
  EXPECT_EQ(press({0}).at(0), lag_held({id_of(sent)}, end));
  clock.advance(std::chrono::ceil<seconds>(end) - clock.now());
  EXPECT_THAT(press({0}).at(0), HasSubstr("发布成功"));
  EXPECT_EQ(saves(), 2u);
}

// The item's listing is gone, and the shop holds another listing of its title that the
// record knows nothing of (the seller's own, or the item published where no record was
// kept): the row names it and asks the seller to look, offering a new title only for a
// listing that is not the item, and never tells the seller to delete a listing that may be
// another item's.
TEST_F(ShopPresenceTest, AListingOfTheTitleTheRecordDoesNotKnowIsNamedAndNeverToBeDeleted) {
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) {
    s.goods.clear();
    s.goods.push_back({"770001", "连衣裙", "", fakes::FakeGoods::Place::on_sale});
  });
  const std::string known = item("连衣裙");
  items::PublishMemory listed_before;
  listed_before.state = items::PublishMemory::State::published;
  listed_before.shop_id = backend.session().values().market_shop_id;
  listed_before.item_id = "760001";  // deleted long ago
  listed_before.title = "连衣裙";
  ASSERT_TRUE(publish_record->remember(known, listed_before));
  store.append(items::StoreList::Items, known);
  const std::string row = press({0}).at(0);
  EXPECT_EQ(row, std::string(kPublishSameTitleLead) + "770001" + std::string(kPublishSameTitleTail));
  EXPECT_THAT(row, Not(HasSubstr("删除")));
  EXPECT_EQ(saves(), 0u);
}

// An item whose save went unanswered long ago is looked for by its title, then by its code
// (the seller may have renamed the listing in the shop): a code look that could not be
// finished holds the row, naming where, and the listing behind it (past another item's of
// that code) is never listed twice.
TEST_F(ShopPresenceTest, ACodeLookThatDidNotFinishHoldsTheRow) {
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) {
    s = fakes::FakeShelfState();
    s.goods.clear();
    s.goods_page_size = 1;
    s.goods.push_back({"700001", "别的商品", "", fakes::FakeGoods::Place::on_sale});
    s.goods.push_back({"700002", "店铺里改过的标题", "", fakes::FakeGoods::Place::on_sale});
    s.codes["700001"] = "HX-5";
    s.codes["700002"] = "HX-5";
    // Only the code look reaches a second page: it is cut.
    s.goods_page_seen = [&s](int page) { s.answers_cut = page == 2 ? 1 : 0; };
  });
  const std::string other = record_with({{3, "别的商品"}, {9, "HX-5"}, {14, cover_of("别的商品")}, {20, "1002"}});
  items::PublishMemory listed_other;
  listed_other.state = items::PublishMemory::State::published;
  listed_other.shop_id = backend.session().values().market_shop_id;
  listed_other.item_id = "700001";
  listed_other.title = "别的商品";
  ASSERT_TRUE(publish_record->remember(other, listed_other));
  const std::string renamed = record_with({{3, "发布时的标题"}, {9, "HX-5"}, {14, cover_of("发布时的标题")}, {20, "1002"}});
  ASSERT_TRUE(publish_record->remember(renamed, unanswered_save("发布时的标题")));
  clock.advance(std::chrono::hours(1));
  store.append(items::StoreList::Items, renamed);
  const std::string row = press({0}).at(0);
  EXPECT_THAT(row, Not(HasSubstr("发布成功"))) << readable(row);
  EXPECT_THAT(row, Not(HasSubstr("700001"))) << readable(row);
  EXPECT_EQ(saves(), 0u);
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s = fakes::FakeShelfState(); });
}

// An item whose listing the record knows by its id, looked up by that id in a goods list
// whose answers fail in two ways: where the failing pages show no listing of the item the
// row is held, naming each list and page and why, and nothing is sent; where a failing page
// shows the listing, it is found there and the row is done.
TEST_F(ShopPresenceTest, ALookByIdThatCouldNotFinishAndShowedNothingHoldsTheRow) {
  const std::string one = item("一");
  store.append(items::StoreList::Items, one);
  ASSERT_TRUE(listed_as(one, "700009"));
  clock.advance(std::chrono::hours(1));
  struct Case {
    const char* what;
    std::function<void(fakes::FakeShelfState&)> fault;
    bool shown;  // the failing pages show the listing
    std::string held;
  };
  const Case cases[] = {
      {"every answer throttled",
       [](fakes::FakeShelfState& s) { s.answers_failed = 1000000; }, false,
       std::string(kPublishShopUnread) + "（出售中的商品第1页：应答表示失败：访问过于频繁，请稍后再试；"
                                         "仓库中的商品第1页：应答表示失败：访问过于频繁，请稍后再试）"},
      {"every answer cut", [](fakes::FakeShelfState& s) { s.answers_cut = 1000000; }, false,
       std::string(kPublishShopUnread) + "（出售中的商品第1页：应答不完整；仓库中的商品第1页：应答不完整）"},
      {"every answer throttled, the listing on its page",
       [](fakes::FakeShelfState& s) {
         s.answers_failed = 1000000;
         s.failed_with_page = true;
         s.goods.push_back({"700009", "一", "", fakes::FakeGoods::Place::warehouse});
       },
       true, std::string(kPublishInShop) + "，商品ID：700009"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    market.with_part<fakes::FakeShelfState>([&](fakes::FakeShelfState& s) {
      s = fakes::FakeShelfState();
      s.goods.clear();
      c.fault(s);
    });
    EXPECT_EQ(readable(press({0}).at(0)), readable(c.held));
    EXPECT_EQ(saves(), 0u);
  }
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s = fakes::FakeShelfState(); });
}

// Two items of one title (the record's rule: other pictures, so another source), published
// one after the other: the shop would hold two of one title. While the first one's listing
// is not shown yet (a goods list 90 s late) the second is held as a shown listing holds it,
// naming when that hold ends; once shown, the listing holds it for good. A listing deleted
// before any reading showed it holds the second only to the end named. With the filters
// honoured and through readings of the whole shop.
TEST_F(ShopPresenceTest, AListingOfTheTitleNotShownYetHoldsAnotherItemOfThatTitle) {
  struct Case {
    const char* what;
    fakes::FakeGoodsFilter filter;
    seconds lag;
    bool deleted;
  };
  const Case cases[] = {
      {"a list without lag", fakes::FakeGoodsFilter::substring, seconds(0), false},
      {"a list 90 s late", fakes::FakeGoodsFilter::substring, seconds(90), false},
      {"a list 90 s late, the whole shop read", fakes::FakeGoodsFilter::ignored, seconds(90), false},
      {"a listing deleted before any reading showed it", fakes::FakeGoodsFilter::exact, seconds(90), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_shop();
    shop_lagging(c.lag, c.filter);
    const std::string first = item("连衣裙");
    const std::string other = record_with({{3, "连衣裙"}, {14, cover_of("另一个商品的页面")}, {20, "1002"}});
    ASSERT_NE(items::publish_item_source(first), items::publish_item_source(other));
    store.append_all(items::StoreList::Items, {first, other});
    const std::string sent = press({0}).at(0);
    ASSERT_THAT(sent, HasSubstr("发布成功"));
    const std::string id = id_of(sent);
    const std::string shown_held =
        std::string(kPublishSameTitleOtherLead) + id + std::string(kPublishSameTitleOtherTail);
    clock.advance(seconds(10));
    if (c.lag > seconds(0)) {
      if (c.deleted) delete_listing(id);
      const auto end = left(*store.record(items::StoreList::Items, 0)) + lag_span();
      const std::string lag_held = std::string(kPublishSameTitleOtherLead) + id + std::string(kPublishSameTitleLagMiddle) +
                                   publish_hold_end_text(end, clock) + std::string(kPublishSameTitleLagTail);
      EXPECT_EQ(press({1}).at(0), lag_held);
      clock.advance(c.lag);
      if (c.deleted) {
        EXPECT_EQ(press({1}).at(0), lag_held);
        EXPECT_EQ(saves(), 1u);
        clock.advance(std::chrono::ceil<seconds>(end) - clock.now());
        EXPECT_THAT(press({1}).at(0), HasSubstr("发布成功"));
        EXPECT_EQ(listed("连衣裙").size(), 1u);
        continue;
      }
    }
    EXPECT_EQ(press({1}).at(0), shown_held);
    EXPECT_EQ(saves(), 1u);
    EXPECT_EQ(listed("连衣裙").size(), 1u);
  }
}

// A row names the end of its hold; the seller then lowers 新商品显示延迟 and presses again:
// the hold keeps the end it named, in a publishing window opened anew, after a restart and
// in another copy started since, while a hold that begins after the change takes the new
// setting. The goods list shows new listings five minutes late.
TEST_F(ShopPresenceTest, AHoldKeepsTheEndItNamedWhenTheListingLagIsLoweredSince) {
  shop_lagging(minutes(5));
  store.append_all(items::StoreList::Items, {item("一"), item("二")});
  ASSERT_THAT(press({0}).at(0), HasSubstr("发布成功"));
  const std::string one = *store.record(items::StoreList::Items, 0);
  const std::string id = listed("一").at(0);
  clock.advance(seconds(10));
  const std::string held = lag_held({id}, left(one) + lag_span());
  EXPECT_EQ(press({0}).at(0), held);
  config.write_text("shezhi", "新商品显示延迟", "1");
  clock.advance(minutes(2));
  EXPECT_EQ(press({0}).at(0), held) << "a window opened anew";
  reload_publish_record();
  EXPECT_EQ(press({0}).at(0), held) << "the program started again";
  const auto b = second_copy();
  b->store.append(items::StoreList::Items, one);
  EXPECT_EQ(press({0}, b->worker_services(), b->store).at(0), held) << "another copy started since";
  EXPECT_EQ(saves(), 1u);

  // A hold that begins after the change takes the new setting.
  ASSERT_THAT(press({1}).at(0), HasSubstr("发布成功"));
  clock.advance(seconds(10));
  EXPECT_EQ(press({1}).at(0), lag_held({listed("二").at(0)}, left(*store.record(items::StoreList::Items, 1)) +
                                                                   services().save_timeout + seconds(1)));
  EXPECT_EQ(listed("一").size(), 1u);
}

// A login whose answer names no shop (the session check passes, its answer lacks shopId):
// the program cannot tell the shop, and a shop it cannot name is no other shop. The items
// published before are looked up as this shop's and found, and the publishing list says
// what the record knows of them: nothing is sent again.
TEST_F(ShopPresenceTest, ALoginWithoutAShopIdIsNoOtherShopAndSendsNothingAgain) {
  const std::vector<std::string> titles = {"一", "二", "三"};
  for (const std::string& title : titles) store.append(items::StoreList::Items, item(title));
  for (const std::string& status : press({0, 1, 2})) ASSERT_THAT(status, HasSubstr("发布成功"));
  clock.advance(minutes(1));
  market.fail_next(MarketHost::backend, "/cross/getsign",
                   fakes::json_answer(fakes::backend_json(1001, "正常", R"({"sign":"3f2a","uname":"shop","expire":7200})")));
  ASSERT_TRUE(market_session_check(backend, true));
  ASSERT_EQ(backend.session().values().market_shop_id, "");
  {
    store.set_publish_selected_rows({0, 1, 2});
    PublishWorker filled(services(), store);
    filled.publish_list_fill(false);
    for (const PublishRow& row : filled.rows()) {
      EXPECT_THAT(row.status, StartsWith(std::string(items::kStatusPublishedBefore))) << readable(row.status);
    }
  }
  for (const std::string& status : press({0, 1, 2})) {
    EXPECT_THAT(status, StartsWith(std::string(kPublishInShop))) << readable(status);
  }
  EXPECT_EQ(saves(), 3u);
  for (const std::string& title : titles) EXPECT_EQ(listed(title).size(), 1u);
}

// The list is published into shop A; the seller logs into shop B, whose login answer names
// no shop. Every shop's entries count where the shop is not known, so A's listings, which B's
// lists never show, hold the rows for their lag: each row says the shop could not be told,
// names shop A and the listing, and what ends the wait: its end, or a login that names the
// shop, after which each item goes into shop B at once, once.
TEST_F(ShopPresenceTest, AShopThatCannotBeToldIsSaidSoWithWhatEndsTheWait) {
  const std::string shop_a = backend.session().values().market_shop_id;
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s.goods.clear(); });
  const std::vector<std::string> titles = {"一", "二"};
  for (const std::string& title : titles) store.append(items::StoreList::Items, item(title));
  const std::vector<std::string> published = press({0, 1});
  for (const std::string& status : published) ASSERT_THAT(status, HasSubstr("发布成功"));

  // Shop B: none of A's listings, and a login answer without the shop's id.
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s.goods.clear(); });
  market.with_state([&](fakes::FakeMarketState& s) { s.shop.shop_id = shop_a + "9"; });
  market.fail_next(MarketHost::backend, "/cross/getsign",
                   fakes::json_answer(fakes::backend_json(1001, "正常", R"({"sign":"3f2a","uname":"shop","expire":7200})")));
  ASSERT_TRUE(market_session_check(backend, true));
  ASSERT_EQ(backend.session().values().market_shop_id, "");
  clock.advance(minutes(1));
  const std::vector<std::string> held = press({0, 1});
  for (std::size_t r = 0; r < titles.size(); ++r) {
    // The end of the listing's lag from the moment its save left.
    const auto sent = publish_moment_of(publish_record->find(*store.record(items::StoreList::Items, r), shop_a)->sent_at);
    ASSERT_TRUE(sent);
    const auto end = *sent + services().save_timeout + kListingLagDefault;
    EXPECT_EQ(readable(held[r]), readable(std::string(kPublishShopUntoldLead) + shop_a +
                                          std::string(kPublishShopUntoldItems) + id_of(published[r]) +
                                          std::string(kPublishShopUntoldMiddle) + publish_hold_end_text(end, clock) +
                                          std::string(kPublishShopUntoldTail)));
  }
  EXPECT_EQ(saves(), 2u);

  // A login that names the shop ends the wait.
  ASSERT_TRUE(market_session_check(backend, true));
  ASSERT_EQ(backend.session().values().market_shop_id, shop_a + "9");
  for (const std::string& status : press({0, 1})) EXPECT_THAT(status, HasSubstr("发布成功")) << readable(status);
  EXPECT_EQ(saves(), 4u);
  for (const std::string& title : titles) EXPECT_EQ(listed(title).size(), 1u) << "in shop B";
}

// With the filters ignored, the run's reading of the whole shop holds the listings the run's
// own saves made: a look that finds one there has not seen it in the shop. Two records of
// one item in one run (the second found as sent from this folder) and a goods list 90 s
// late: the listing stays unseen, so the next run, whose reading lacks it, holds the item
// for its lag instead of taking the listing for deleted and sending the item again.
TEST_F(ShopPresenceTest, ListingsThisRunMadeAreNeverMarkedSeenWhenTheFiltersAreIgnored) {
  shop_lagging(seconds(90), fakes::FakeGoodsFilter::ignored);
  market.with_part<fakes::FakeShelfState>(
      [](fakes::FakeShelfState& s) { s.goods.push_back({"770001", "别的商品", "", fakes::FakeGoods::Place::on_sale}); });
  // An item marked published that the record does not know, looked up by its title first:
  // the look finds the filters ignored, and the run reads the whole shop.
  std::string marked = item("旧商品");
  marked[0] = '1';
  const std::string first = item("连衣裙", "1");
  const std::string second = item("连衣裙", "2");
  store.append_all(items::StoreList::Items, {marked, first, second});
  const std::vector<std::string> rows = press({0, 1, 2});
  ASSERT_EQ(rows[0], kPublishMarkedUnknown);
  ASSERT_EQ(observer.count_lines(kPublishShopFilterIgnored), 1u);
  ASSERT_THAT(rows[1], HasSubstr("发布成功"));
  const std::string id = id_of(rows[1]);
  EXPECT_EQ(rows[2], std::string(kPublishSentFromFolder) + "，商品ID：" + id);
  EXPECT_FALSE(publish_record->find(first, backend.session().values().market_shop_id)->seen);
  clock.advance(seconds(10));
  for (const std::string& row : press({1, 2})) EXPECT_THAT(row, StartsWith(std::string(kPublishListingLagLead) + id));
  EXPECT_EQ(saves(), 1u);
  EXPECT_EQ(listed("连衣裙").size(), 1u);
}

// Two records are one item only where their source and their title agree; the source is
// every picture field (covers, colour pictures, detail groups), never the covers alone: a
// row copied and made into another item may keep its covers. Whose a listing of the first
// record's save is, asked for the second record.
TEST(ListingOwnersTest, ASourceOfTheCoversAloneNeverMakesTwoItemsOne) {
  // A record of 35 fields; `price` tells two collections of one page apart.
  const auto record = [](const std::string& title, const std::string& covers, const std::string& colours,
                         const std::string& details, const std::string& price = "99") {
    std::vector<std::string> fields(items::kItemFieldCount, std::string(items::kEmptyField));
    fields[0] = fields[1] = "0";
    fields[2] = title;
    fields[6] = price;
    fields[13] = covers;
    fields[14] = colours;
    fields[15] = details;
    fields[19] = "1002";
    return items::item_record_join(fields);
  };
  const std::string covers = "http://pic.example/a1.jpg,http://pic.example/a2.jpg";
  const std::string colours = "http://pic.example/c1.jpg";
  const std::string details = "http://pic.example/d1.jpg";
  const std::string first = record("连衣裙", covers, colours, details);
  struct Case {
    const char* what;
    std::string second;
    ListingOwner owner;
  };
  const Case cases[] = {
      {"the page collected again", record("连衣裙", covers, colours, details, "98"), ListingOwner::same_item},
      {"the covers, other colour pictures", record("连衣裙", covers, "http://pic.example/c2.jpg", details),
       ListingOwner::other_item},
      {"the covers, other detail pictures", record("连衣裙", covers, colours, "http://pic.example/d2.jpg"),
       ListingOwner::other_item},
      {"every picture, another title", record("衬衫", covers, colours, details), ListingOwner::other_item},
  };
  const std::string covers_only = record("连衣裙", covers, "@@@", "@@@");
  const Case covers_alone[] = {
      {"covers alone, collected again", record("连衣裙", covers, "@@@", "@@@", "98"), ListingOwner::same_item},
      {"covers alone, another title", record("衬衫", covers, "@@@", "@@@"), ListingOwner::other_item},
      {"no pictures", record("连衣裙", "@@@", "@@@", "@@@"), ListingOwner::other_item},
  };
  for (const auto& [sent, table] : {std::pair{first, std::span<const Case>(cases)},
                                    std::pair{covers_only, std::span<const Case>(covers_alone)}}) {
    items::PublishRecord known;
    items::PublishMemory listing;
    listing.state = items::PublishMemory::State::published;
    listing.shop_id = "7654321";
    listing.item_id = "880001";
    listing.title = items::publish_sent_title(sent);
    ASSERT_TRUE(known.remember(sent, listing));
    for (const Case& c : table) {
      SCOPED_TRACE(c.what);
      ASSERT_NE(items::publish_item_key(c.second), items::publish_item_key(sent));
      const ListingOwners owners(&known, items::publish_item_keys(c.second), "7654321");
      EXPECT_EQ(owners.of("880001"), c.owner);
      EXPECT_EQ(owners.of("880002"), ListingOwner::unknown);
    }
  }
}

// A shop whose goods list never reads whole: it counts a listing under review that no page
// shows, or gives a total one too many. A listing seen on any page of any list is there,
// whatever else that reading could not finish: the row of an item whose listing is on sale,
// in the warehouse (the list on sale came up short first), or known beside a listing never
// seen, is done, press after press, with the filters honoured and through the whole shop
// read. The row of an item whose listing was never seen is held, saying what ends the hold
// (the list showing as many as it counts, or the listing), and where and why; once the list
// reads whole it ends so: the listing out of review is found, the one never there is sent.
TEST_F(ShopPresenceTest, AListingSeenOnAnyPageOfAnyListSettlesItsRowWhateverTheReadingCouldNotFinish) {
  enum class Fault { under_review, total_over };
  const std::string shop_id = backend.session().values().market_shop_id;
  for (const Fault fault : {Fault::under_review, Fault::total_over}) {
    for (const auto filter : {fakes::FakeGoodsFilter::substring, fakes::FakeGoodsFilter::ignored}) {
      SCOPED_TRACE(std::string(fault == Fault::under_review ? "a listing under review" : "a total one too many") +
                   (filter == fakes::FakeGoodsFilter::ignored ? ", the whole shop read" : ", filters honoured"));
      fresh_shop();
      const auto on_sale = fakes::FakeGoods::Place::on_sale;
      const auto warehouse = fakes::FakeGoods::Place::warehouse;
      market.with_part<fakes::FakeShelfState>([&](fakes::FakeShelfState& s) {
        s.goods_filter = filter;
        s.goods = {{"700001", "一", "", on_sale},    {"700003", "三", "", on_sale},   {"700005", "其他五", "", on_sale},
                   {"700006", "其他六", "", on_sale}, {"700002", "二", "", warehouse}, {"700004", "四", "", warehouse},
                   {"700007", "其他七", "", warehouse}};
        if (fault == Fault::under_review) {
          s.counted_not_shown = {"700003"};
        } else {
          s.find_goods("700003")->place = fakes::FakeGoods::Place::deleted;
          s.total_off = 1;
        }
      });
      const std::vector<std::string> records = {item("一"), item("二"), item("三"), item("四")};
      for (std::size_t r = 0; r < 3; ++r) ASSERT_TRUE(listed_as(records[r], "70000" + std::to_string(r + 1), shop_id));
      // The item of 四: its listing in this shop never shown, another (an older line's,
      // its shop not known) in the warehouse.
      ASSERT_TRUE(listed_as(records[3], "760004", shop_id));
      ASSERT_TRUE(listed_as(records[3], "700004", ""));
      store.append_all(items::StoreList::Items, records);
      const auto in_shop = [](const std::string& id) { return std::string(kPublishInShop) + "，商品ID：" + id; };
      for (int pressed = 1; pressed <= 2; ++pressed) {
        SCOPED_TRACE(pressed);
        const std::vector<std::string> rows = press({0, 1, 2, 3});
        EXPECT_EQ(rows[0], in_shop("700001"));
        EXPECT_EQ(rows[1], in_shop("700002"));
        EXPECT_THAT(rows[2], StartsWith(std::string(kPublishShopCountsMore) + "（出售中的商品第")) << readable(rows[2]);
        EXPECT_THAT(rows[2], HasSubstr("少于列表所说的")) << readable(rows[2]);
        EXPECT_EQ(rows[3], in_shop("700004"));
        EXPECT_EQ(saves(), 0u);
      }
      market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) {
        s.counted_not_shown.clear();
        s.total_off = 0;
      });
      const std::vector<std::string> rows = press({0, 1, 2, 3});
      EXPECT_EQ(rows[0], in_shop("700001"));
      EXPECT_EQ(rows[1], in_shop("700002"));
      if (fault == Fault::under_review) {
        EXPECT_EQ(rows[2], in_shop("700003")) << "out of review";
        EXPECT_EQ(saves(), 0u);
      } else {
        EXPECT_THAT(rows[2], HasSubstr("发布成功")) << readable(rows[2]);
        EXPECT_EQ(saves(), 1u);
      }
      EXPECT_EQ(rows[3], in_shop("700004"));
    }
  }
}

// A save that got no answer may have made a listing the run's reading of the whole shop
// cannot know; but where that reading could not be finished it shows no absence anyway,
// and what its pages showed stays there: the row after the save, whose listing the reading
// showed, is done.
TEST_F(ShopPresenceTest, ASaveWithoutAnAnswerLeavesWhatAnUnfinishedReadingShowed) {
  sample_shop_unfiltered([](fakes::FakeShelfState& s) { s.total_off = 1; });
  const std::string shop_id = backend.session().values().market_shop_id;
  const std::vector<std::string> records = {item("样品商品9"), item("五"), item("样品商品3")};
  for (const auto& [r, id] : {std::pair{0, "100009"}, std::pair{2, "100003"}}) {
    items::PublishMemory m;
    m.state = items::PublishMemory::State::published;
    m.shop_id = shop_id;
    m.item_id = id;
    m.title = items::publish_sent_title(records[static_cast<std::size_t>(r)]);
    ASSERT_TRUE(publish_record->remember(records[static_cast<std::size_t>(r)], m));
  }
  store.append_all(items::StoreList::Items, records);
  market.fail_next(MarketHost::backend, "/pcnew/item/save", fakes::empty_answer());
  const std::vector<std::string> rows = press({0, 1, 2});
  EXPECT_EQ(rows[0], std::string(kPublishInShop) + "，商品ID：100009");
  EXPECT_THAT(rows[1], StartsWith(std::string(kPublishSaveUnanswered))) << readable(rows[1]);
  EXPECT_EQ(rows[2], std::string(kPublishInShop) + "，商品ID：100003");
  EXPECT_EQ(saves(), 1u);
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s = fakes::FakeShelfState(); });
}

// A reading anew of the whole shop, made to confirm that the shop lacks a listing a first
// reading lacked, that could not be finished holds the row, saying what ends the hold and
// where: a page failing beside 正常, a list that counts more than it shows. It is begun once
// a run: the next row it would confirm is held by it too.
TEST_F(ShopPresenceTest, AConfirmingReadingThatCouldNotFinishHoldsTheRow) {
  struct Case {
    const char* what;
    std::function<void(fakes::FakeShelfState&)> fault;
    std::string held;
  };
  const Case cases[] = {
      {"every answer failing beside 正常",
       [](fakes::FakeShelfState& s) {
         s.failed_shape = fakes::FakeFailedAnswer::failure_beside_normal;
         s.answers_failed = 1000000;
       },
       std::string(kPublishShopUnread) +
           "（出售中的商品第1页：应答表示失败：服务器繁忙；仓库中的商品第1页：应答表示失败：服务器繁忙）"},
      // Both lists short of their totals: each is named.
      {"a total one too many", [](fakes::FakeShelfState& s) { s.total_off = 1; },
       std::string(kPublishShopCountsMore) +
           "（出售中的商品第4页：只读到7件，少于列表所说的8件；仓库中的商品第3页：只读到4件，少于列表所说的5件）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_shop();
    sample_shop_unfiltered();
    // Two items whose listings (known, never shown, saved long ago) the shop lacks.
    for (const std::string title : {"一", "二"}) {
      const std::string record = item(title);
      items::PublishMemory m;
      m.state = items::PublishMemory::State::published;
      m.shop_id = backend.session().values().market_shop_id;
      m.item_id = title == std::string("一") ? "760001" : "760002";
      m.title = title;
      ASSERT_TRUE(publish_record->remember(record, m));
      store.append(items::StoreList::Items, record);
    }
    {
      std::lock_guard guard(observer.lock);
      observer.log.clear();
    }
    observer.on_log = [&](const std::string& line) {
      if (line == kPublishShopReadAgain) market.with_part<fakes::FakeShelfState>(c.fault);
    };
    const std::vector<std::string> rows = press({0, 1});
    observer.on_log = nullptr;
    EXPECT_EQ(readable(rows[0]), readable(c.held));
    EXPECT_EQ(readable(rows[1]), readable(c.held));
    EXPECT_EQ(saves(), 0u);
    EXPECT_EQ(observer.count_lines(kPublishShopReadAgain), 1u);
  }
}

// The run's reading of the whole shop lacks two listings: one that moved onto a page already
// read while it was paged, and one another copy's unanswered save made meanwhile, which the
// record learns of after that reading began. The reading anew for the first ends where it
// finds it: no whole reading, so it leaves the mark where the whole reading began, and the
// look for the second item, whose title that other save sent, reads the shop again and finds
// its listing. The shop holds each item once.
TEST_F(ShopPresenceTest, AReadingAnewThatEndedAtWhatItSoughtMovesNoReadingMark) {
  fresh_shop();
  sample_shop_unfiltered([](fakes::FakeShelfState& s) {
    // 100001 leaves the list on sale as its page 2 is asked for: 100004 slips onto page 1,
    // already read.
    s.listing_moves.push_back({"1", 2, "100001", fakes::fake_sample_goods(50, fakes::FakeGoods::Place::on_sale)});
  });
  // In the warehouse: the look for it by its id meets others first, and the whole shop is
  // read before the row of the moved listing is looked at.
  const std::string standing = item("样品商品9");
  const std::string moved = item("样品商品4");
  const std::string ours = item("四", "1");
  ASSERT_TRUE(listed_as(standing, "100009"));
  ASSERT_TRUE(listed_as(moved, "100004"));
  store.append_all(items::StoreList::Items, {standing, moved, ours});

  const auto other = second_copy();
  std::atomic<bool> during{false};
  observer.on_log = [&](const std::string& line) {
    if (!line.starts_with("正在读取店铺商品：仓库中的商品第1页") || during.exchange(true)) return;
    // The list on sale is read: the other copy's save of 四 makes its listing there, its
    // answer never comes, and its wait passes before this copy looks at 四.
    ASSERT_EQ(other->record.claim(item("四", "2"), unanswered_save("四")).outcome,
              items::PublishRecord::Claim::Outcome::claimed);
    market.with_part<fakes::FakeShelfState>(
        [](fakes::FakeShelfState& s) { s.goods.push_back({"770004", "四", "", fakes::FakeGoods::Place::on_sale}); });
    clock.advance(unsettled_span() + seconds(1));
  };
  const std::vector<std::string> rows = press({0, 1, 2});
  observer.on_log = nullptr;
  ASSERT_TRUE(during);
  EXPECT_EQ(rows[0], std::string(kPublishInShop) + "，商品ID：100009");
  EXPECT_EQ(rows[1], std::string(kPublishInShop) + "，商品ID：100004");
  EXPECT_THAT(rows[2], HasSubstr("770004")) << readable(rows[2]);
  EXPECT_THAT(rows[2], Not(HasSubstr("发布成功")));
  EXPECT_EQ(saves(), 0u);
  EXPECT_EQ(listed("四").size(), 1u);
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s = fakes::FakeShelfState(); });
}

// Another copy's save of 四 got no answer and made nothing, and its wait has passed. Where the
// record learnt of it before a whole reading of the shop began (the run's first, the line
// written before the run; or a reading anew made for an item whose listing the shop lacks,
// the line written while the first paged), that reading shows what the save made: the mark
// moved with it, and 四 goes without the shop read again for it.
TEST_F(ShopPresenceTest, AWholeReadingMovesTheReadingMarkToWhereItBegan) {
  struct Case {
    const char* what;
    bool line_before_run;  // else while the run's first reading pages
    bool lacking_row;      // a row before 四's whose listing the shop lacks
  };
  const Case cases[] = {
      {"learnt before the run's reading began", true, false},
      {"learnt before a whole reading anew began", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_shop();
    sample_shop_unfiltered();
    // In the warehouse: the look for it by its id meets others first, and the whole shop is
    // read. Then an item whose listing the shop lacks (a whole reading anew confirms it).
    const std::string standing = item("样品商品9");
    const std::string lacking = item("一");
    ASSERT_TRUE(listed_as(standing, "100009"));
    ASSERT_TRUE(listed_as(lacking, "760001"));
    store.append_all(items::StoreList::Items, {standing, lacking, item("四", "1")});
    const std::vector<std::size_t> pressed = c.lacking_row ? std::vector<std::size_t>{0, 1, 2} : std::vector<std::size_t>{0, 2};

    const auto other = second_copy();
    const auto lost_save = [&] {
      ASSERT_EQ(other->record.claim(item("四", "2"), unanswered_save("四")).outcome,
                items::PublishRecord::Claim::Outcome::claimed);
      clock.advance(unsettled_span() + seconds(1));
    };
    if (c.line_before_run) lost_save();
    std::atomic<bool> during{false};
    observer.on_log = [&](const std::string& line) {
      if (c.line_before_run || !line.starts_with("正在读取店铺商品：") || during.exchange(true)) return;
      lost_save();
    };
    {
      std::lock_guard guard(observer.lock);
      observer.log.clear();
    }
    const std::vector<std::string> rows = press(pressed);
    observer.on_log = nullptr;
    EXPECT_EQ(rows.front(), std::string(kPublishInShop) + "，商品ID：100009");
    for (std::size_t r = 1; r < rows.size(); ++r) EXPECT_THAT(rows[r], HasSubstr("发布成功")) << readable(rows[r]);
    EXPECT_EQ(observer.count_lines(kPublishShopReadAgain), c.lacking_row ? 1u : 0u) << "none for 四";
  }
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s = fakes::FakeShelfState(); });
}

}  // namespace
}  // namespace tavrilo::market::presence
