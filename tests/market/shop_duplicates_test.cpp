/*
 * Tests the check that finds duplicate goods in a shop and the pieces it is built from. The check
 * reads goods-list JSON into parallel id, title and picture lists and keys each picture by the
 * text after "/pic/_o/". A DuplicateFinder then compares each item only with the items before it,
 * and a rule picks which item of a pair may be deleted. The full runs drive duplicates_check
 * against the fake shop through a recording observer and check the rows, progress, log lines and
 * deletion requests.
 */
#include "market/shop_duplicates.h"

#include "fakes/fake_market_shelf.h"
#include "market_fixture.h"
#include "web/encoding.h"

#include <gmock/gmock.h>

#include <functional>

namespace tavrilo::market {
namespace {

using fakes::FakeGoods;
using fakes::FakeShelfState;
using fakes::MarketHost;
using ::testing::ElementsAre;
using Place = FakeGoods::Place;
using tavrilo::test::readable;

// Five objects go in but the call returns 4, because the object with an empty itemId is dropped.
// The lists already hold "1", "t" and "p", which stay in front. A missing title or picture is
// appended as "", so index i of each list always belongs to the same item. " 14 " and " 白裙 " come
// back trimmed.
TEST(GoodsListItems, EachItemObjectIsReadAsAWholeSoTheListsStayAligned) {
  // The second item has no title and the third no picture: with three separate searches
  // the third item's title would slide into the second item's place.
  const std::string answer =
      "{\"goodsList\":[{\"itemId\":\"11\",\"title\":\"红裙\",\"image\":\"http://p/pic/_o/a.jpg\"},"
      "{\"itemId\":\"12\",\"image\":\"http://p/pic/_o/b.jpg\",\"price\":\"9\"},"
      "{\"itemId\":\"13\",\"title\":\"蓝裙\"},"
      "{\"itemId\":\"\",\"title\":\"无号\",\"image\":\"x\"},"
      "{\"itemId\":\" 14 \",\"title\":\" 白裙 \",\"image\":\"http://p/pic/_o/d.jpg\"}]}";
  GoodsListPage lists;
  lists.item_ids = {"1"};
  lists.titles = {"t"};
  lists.pictures = {"p"};
  EXPECT_EQ(goods_list_items_read(web::utf8_from_gbk(answer), lists), 4u);
  EXPECT_THAT(lists.item_ids, ElementsAre("1", "11", "12", "13", "14"));
  const std::vector<std::string> titles{"t", "红裙", "", "蓝裙", "白裙"};
  EXPECT_EQ(lists.titles, titles);
  EXPECT_THAT(lists.pictures,
              ElementsAre("p", "http://p/pic/_o/a.jpg", "http://p/pic/_o/b.jpg", "", "http://p/pic/_o/d.jpg"));
}

TEST(PictureKey, TextAfterTheOriginalPicturePath) {
  // Only the text after "/pic/_o/" is the key, and it is trimmed, so " key.jpg " gives "key.jpg".
  // A "_m" path or an empty URL has no key and gives "".
  EXPECT_EQ(picture_key("http://d01.example/pic/_o/ab/cd.jpg"), "ab/cd.jpg");
  EXPECT_EQ(picture_key("http://d01.example/pic/_o/ key.jpg "), "key.jpg");
  EXPECT_EQ(picture_key("http://d01.example/pic/_m/cd.jpg"), "");
  EXPECT_EQ(picture_key(""), "");
}

// Runs the items through one finder: "" for an item that pairs with nothing, else the
// earlier id, the match ("T" whole title, "t" title inside, "K" key) and the advice.
std::vector<std::string> compare_all(const std::vector<ShopItem>& items) {
  // One finder serves the whole sequence, so each item is compared with every unpaired item before
  // it. For example, B after A with the same title and key gives "A:TK:" followed by the
  // both-advice.
  DuplicateFinder finder;
  std::vector<std::string> found;
  for (const auto& item : items) {
    const auto match = finder.compare(item);
    if (!match) {
      found.emplace_back();
      continue;
    }
    // An item can show T or t together with K. T and t never appear together, since a title match
    // is either whole or inside.
    std::string how = match->earlier_id + ":";
    if (match->title == TitleMatch::whole) how += "T";
    if (match->title == TitleMatch::inside) how += "t";
    if (match->key) how += "K";
    found.push_back(how + ":" + readable(std::string(duplicate_advice(*match))));
  }
  return found;
}

TEST(DuplicateFinder, ComparesWholeItems) {
  const std::string title = readable(std::string(kAdviceTitle));
  const std::string picture = readable(std::string(kAdvicePicture));
  const std::string both = readable(std::string(kAdviceBoth));
  struct Case {
    const char* name;
    std::vector<ShopItem> items;
    std::vector<std::string> found;
  };
  // In "the key decides the pair before a title", C's title equals A's but its key equals B's, and
  // the result is "B:K" with no T. The title flag only counts against the earlier item that was
  // chosen. In "a paired item is no earlier item", B was paired, so C pairs with A instead of B.
  const Case cases[] = {
      {"A, B and C with one title pair with A alone",
       {{"A", "连衣裙", "a"}, {"B", "连衣裙", "b"}, {"C", "连衣裙", "c"}},
       {"", "A:T:" + title, "A:T:" + title}},
      {"same key, other titles", {{"A", "红裙", "k1"}, {"B", "蓝裙", "k1"}}, {"", "A:K:" + picture}},
      {"same title and key", {{"A", "红裙", "k1"}, {"B", "红裙", "k1"}}, {"", "A:TK:" + both}},
      {"an item listed twice is one item", {{"A", "红裙", "k1"}, {"A", "红裙", "k1"}}, {"", ""}},
      {"a title inside a longer earlier title", {{"A", "新款红色连衣裙", "k1"}, {"B", "红色", "k2"}},
       {"", "A:t:" + title}},
      {"a longer title never pairs with a shorter earlier one", {{"A", "红色", "k1"}, {"B", "新款红色", "k2"}},
       {"", ""}},
      {"an id or key elsewhere proves nothing", {{"A", "k9 裙", "k1"}, {"B", "k1", "k9"}, {"C", "A", "k3"}},
       {"", "", ""}},
      {"'*' and ']' in titles change nothing",
       {{"A", "裙*k2]", "k1"}, {"B", "裙", "k2"}, {"C", "]", "k3"}, {"D", "裙*k2]", "k4"}},
       {"", "A:t:" + title, "A:t:" + title, "A:T:" + title}},
      {"empty keys compare by title alone", {{"A", "裙", ""}, {"B", "衣", ""}, {"C", "裙", ""}},
       {"", "", "A:T:" + title}},
      {"an empty title matches nothing", {{"A", "裙", "k1"}, {"B", "", "k2"}}, {"", ""}},
      {"the key decides the pair before a title", {{"A", "裙", "k1"}, {"B", "衣", "k2"}, {"C", "裙", "k2"}},
       {"", "", "B:K:" + picture}},
      {"a paired item is no earlier item", {{"A", "新款裙", "k1"}, {"B", "裙", "k2"}, {"C", "裙", "k3"}},
       {"", "A:t:" + title, "A:t:" + title}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compare_all(c.items), c.found);
  }
}

// B pairs with A, so B is not kept as an earlier item. replace("A", B) puts B in A's slot, and C
// then pairs with B. This matches a run in which A was deleted and B survived.
TEST(DuplicateFinder, ADeletedEarlierItemGivesItsPlaceToTheSurvivor) {
  DuplicateFinder finder;
  EXPECT_FALSE(finder.compare({"A", "裙", "k1"}));
  ASSERT_TRUE(finder.compare({"B", "裙", "k2"}));
  finder.replace("A", {"B", "裙", "k2"});
  const auto match = finder.compare({"C", "裙", "k3"});
  ASSERT_TRUE(match);
  EXPECT_EQ(match->earlier_id, "B");
}

// chosen is the item to delete: 1 or 2. The item with fewer likes is deleted only if its own sales
// are zero, and equal likes delete item 2. An inside-title match, empty counts, or counts that do
// not parse as numbers all give nullopt, so nothing is deleted.
TEST(DuplicateAutoDelete, FewerLikesGoesItemsWithSalesStay) {
  const DuplicateMatch by_title{"A", TitleMatch::whole, false};
  const DuplicateMatch by_key{"A", TitleMatch::none, true};
  const DuplicateMatch inside{"A", TitleMatch::inside, false};
  struct Case {
    const char* name;
    DuplicateMatch match;
    SalesLikes first;
    SalesLikes second;
    std::optional<int> chosen;
  };
  const Case cases[] = {
      {"item 1 has fewer likes", by_title, {"0", "3"}, {"0", "9"}, 1},
      {"item 2 has fewer likes", by_key, {"0", "9"}, {"0", "3"}, 2},
      {"equal likes delete item 2", by_title, {"0", "5"}, {"0", "5"}, 2},
      {"the item with fewer likes has sales", by_title, {"2", "3"}, {"0", "9"}, std::nullopt},
      {"sales of the other item do not matter", by_title, {"0", "3"}, {"7", "9"}, 1},
      {"a title inside a longer title is never deleted", inside, {"0", "3"}, {"0", "9"}, std::nullopt},
      {"an unreadable share page", by_title, {"", ""}, {"0", "9"}, std::nullopt},
      {"counts that are no numbers", by_title, {"0", "3"}, {"0", "多"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(duplicate_auto_delete_choice(c.match, c.first, c.second), c.chosen);
  }
}

// ---- the run against the fake shop ------------------------------------------------------------

struct RecordingDuplicates : DuplicatesObserver {
  std::vector<std::string> lines;
  // Each field goes through readable, so expected rows must be built with readable as well.
  std::vector<std::string> rows;  // "first|counts|second|counts|advice", readable
  std::vector<std::size_t> progress_seen;
  bool deleting = false;
  // This runs after each recorded row, so a test can act in the middle of a run.
  std::function<void()> on_row;
  void log_line(const std::string& text) override { lines.push_back(readable(text)); }
  void progress(std::size_t i, std::size_t n) override {
    progress_seen.push_back(i);
    (void)n;
  }
  void row_found(const DuplicateRow& row) override {
    rows.push_back(readable(row.first_id + "|" + row.first_counts + "|" + row.second_id + "|" + row.second_counts +
                            "|" + row.advice));
    if (on_row) on_row();
  }
  bool auto_delete() override { return deleting; }
};

class DuplicatesRunTest : public test::MarketTest {
 protected:
  DuplicatesRunTest() {
    backend.session().set_cookie(log_in());
    // The shop host's deletion goes with the cookie store's session.
    const std::string cookie = market.open_session();
    // The value after the first '=' is stored. If the cookie has no '=', find returns npos and
    // npos + 1 wraps to 0, so the whole string is stored.
    store.set("https://shopadmin.shop.example/", "mls_session", cookie.substr(cookie.find('=') + 1));
    // Page 1 of the goods list: A, B (A's title), C (A's picture, sold), D, D again, E.
    market.with_part<FakeShelfState>([](FakeShelfState& s) {
      // A page of 20 holds all five goods, so one list request is enough, as checked further down.
      s.goods_page_size = 20;
      s.goods = {
          {"201", "韩版连衣裙", "http://d01.example/pic/_o/k1.jpg", Place::on_sale, 0, 8},
          {"202", "韩版连衣裙", "http://d01.example/pic/_o/k2.jpg", Place::on_sale, 0, 3},
          {"203", "复古长裙", "http://d01.example/pic/_o/k1.jpg", Place::warehouse, 5, 1},
          {"204", "纯棉T恤", "http://d01.example/pic/_o/k4.jpg", Place::on_sale, 0, 2},
          {"205", "T恤", "http://d01.example/pic/_o/k5.jpg", Place::on_sale, 0, 1},
      };
      // 204 appears twice on the page. It counts as one item for pairing but takes its own
      // progress step, which gives six steps for five goods.
      s.listed_twice = {"204"};
    });
  }
  Place place_of(const std::string& id) {
    // This dereferences find_goods without a check, so the id must exist in the fake shelf.
    return market.with_part<FakeShelfState>([&](FakeShelfState& s) { return s.find_goods(id)->place; });
  }
};

TEST_F(DuplicatesRunTest, ListsEveryPairWithSalesLikesAndAdvice) {
  RecordingDuplicates observer;
  EXPECT_TRUE(duplicates_check(backend, observer));
  // 201 and 202 share a whole title. 203 shares 201's picture key k1. 205's title "T恤" occurs
  // inside 204's title. 204's second listing adds no row.
  EXPECT_EQ(observer.rows, (std::vector<std::string>{
                               readable("201|销量：0 喜欢：8|202|销量：0 喜欢：3|修改标题或删除其中一个"),
                               readable("201|销量：0 喜欢：8|203|销量：5 喜欢：1|更换图片或删除其中一个"),
                               readable("204|销量：0 喜欢：2|205|销量：0 喜欢：1|修改标题或删除其中一个"),
                           }));
  EXPECT_EQ(observer.progress_seen, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(observer.lines, std::vector<std::string>{readable("已完成")});
  // With auto_delete false, no deletion request reaches the shop host.
  EXPECT_EQ(market.call_count(MarketHost::shop, "/data/onsale/group_updnrm"), 0u);
  const auto pages = market.calls(MarketHost::backend, "/pcx/item/list");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].query_value("type"), "0");
  EXPECT_EQ(pages[0].query_value("page"), "1");
}

// 202 has 3 likes against 201's 8 and no sales, so item 2 is deleted. 203 has 1 like but 5 sales,
// so it stays. 205 matches 204 only inside the title, so it is never chosen.
TEST_F(DuplicatesRunTest, AutomaticDeletionRemovesOnlyTheProvenDuplicateByTheRule) {
  RecordingDuplicates observer;
  observer.deleting = true;
  EXPECT_TRUE(duplicates_check(backend, observer));
  // 202 has fewer likes than 201 and no sales; 203 has fewer likes but sold, so it stays;
  // 205's title only occurs inside 204's, so the pair is shown and nothing deleted.
  EXPECT_EQ(observer.rows, (std::vector<std::string>{
                               readable("201|销量：0 喜欢：8|202|销量：0 喜欢：3|商品：202已删除"),
                               readable("201|销量：0 喜欢：8|203|销量：5 喜欢：1|更换图片或删除其中一个"),
                               readable("204|销量：0 喜欢：2|205|销量：0 喜欢：1|修改标题或删除其中一个"),
                           }));
  EXPECT_EQ(place_of("202"), Place::deleted);
  for (const char* kept : {"201", "203", "204", "205"}) EXPECT_NE(place_of(kept), Place::deleted) << kept;
  const auto deletions = market.calls(MarketHost::shop, "/data/onsale/group_updnrm");
  ASSERT_EQ(deletions.size(), 1u);
  EXPECT_EQ(deletions[0].form_value("twitter_ids"), "202");
}

TEST_F(DuplicatesRunTest, ARefusedDeletionShowsTheShopHostsReason) {
  // Refusals whose words hold a word of success are refusals all the same.
  for (const std::string reason : {"商品参加活动中", "删除不成功", "请登录成功后再试", "商品状态不正常"}) {
    SCOPED_TRACE(readable(reason));
    market.with_part<FakeShelfState>([&](FakeShelfState& s) { s.refusals["202"] = reason; });
    RecordingDuplicates observer;
    observer.deleting = true;
    duplicates_check(backend, observer);
    ASSERT_FALSE(observer.rows.empty());
    EXPECT_EQ(observer.rows[0], readable("201|销量：0 喜欢：8|202|销量：0 喜欢：3|商品：202删除失败：" + reason));
    EXPECT_EQ(readable(duplicate_delete_item(backend, "202")), readable("商品：202删除失败：" + reason));
    EXPECT_EQ(place_of("202"), Place::on_sale);
  }
}

// The refusal means the finder keeps 301 as the earlier item, so 303's row pairs with 301. Only
// the row's prefix is checked.
TEST_F(DuplicatesRunTest, AnEarlierItemWhoseDeletionWasRefusedStaysTheOneLaterItemsPairWith) {
  // A (fewer likes) is chosen for deletion against B; the shop host refuses. C, with the
  // same title, must pair with A, which the shop still holds, not with B.
  market.with_part<FakeShelfState>([](FakeShelfState& s) {
    s.goods = {
        {"301", "连衣裙", "http://d01.example/pic/_o/k1.jpg", Place::on_sale, 0, 1},
        {"302", "连衣裙", "http://d01.example/pic/_o/k2.jpg", Place::on_sale, 0, 9},
        {"303", "连衣裙", "http://d01.example/pic/_o/k3.jpg", Place::on_sale, 5, 20},
    };
    s.listed_twice.clear();
    s.refusals["301"] = "删除不成功";
  });
  RecordingDuplicates observer;
  observer.deleting = true;
  duplicates_check(backend, observer);
  ASSERT_EQ(observer.rows.size(), 2u);
  EXPECT_EQ(observer.rows[0], readable("301|销量：0 喜欢：1|302|销量：0 喜欢：9|商品：301删除失败：删除不成功"));
  EXPECT_EQ(observer.rows[1].substr(0, 4), "301|");
  EXPECT_EQ(place_of("301"), Place::on_sale);
}

// 201's counts come back empty, which is shown as empty text after each label. The choice is then
// nullopt, so even with deletion on, no request is sent.
TEST_F(DuplicatesRunTest, AnUnreadableSharePageKeepsBothItems) {
  market.with_part<FakeShelfState>([](FakeShelfState& s) { s.share_page_missing = {"201"}; });
  RecordingDuplicates observer;
  observer.deleting = true;
  duplicates_check(backend, observer);
  ASSERT_FALSE(observer.rows.empty());
  EXPECT_EQ(observer.rows[0], readable("201|销量： 喜欢：|202|销量：0 喜欢：3|修改标题或删除其中一个"));
  EXPECT_EQ(market.call_count(MarketHost::shop, "/data/onsale/group_updnrm"), 0u);
}

// The stop is requested while 202's share pages load. The run still finishes 202's row, then
// returns false and logs one stop line. Progress never reaches item 3.
TEST_F(DuplicatesRunTest, StopEndsTheRunAfterTheItemInProgress) {
  std::stop_source stop;
  market.with_part<FakeShelfState>([&](FakeShelfState& s) {
    s.share_page_seen = [&](const std::string& id) {
      if (id == "202") stop.request_stop();  // while item 2's share pages load
    };
  });
  RecordingDuplicates observer;
  EXPECT_FALSE(duplicates_check(backend, observer, stop.get_token()));
  ASSERT_EQ(observer.rows.size(), 1u);  // item 2's row is completed
  EXPECT_EQ(observer.progress_seen, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(observer.lines, std::vector<std::string>{readable("已停止")});
}

// Unlisting 201 moves it to the warehouse. Unlisting 203, already in the warehouse, is refused.
// Deleting 203 twice succeeds once and then fails, and each message carries the shop host's own
// reason.
TEST_F(DuplicatesRunTest, MenuActionsLogTheRealOutcome) {
  EXPECT_EQ(readable(duplicate_unlist_item(backend, "201")), readable("商品：201已下架"));
  EXPECT_EQ(readable(duplicate_unlist_item(backend, "203")), readable("商品：203下架失败：商品已经下架"));
  EXPECT_EQ(readable(duplicate_delete_item(backend, "203")), readable("商品：203已删除"));
  EXPECT_EQ(readable(duplicate_delete_item(backend, "203")), readable("商品：203删除失败：商品不存在请刷新后再试"));
  EXPECT_EQ(place_of("201"), Place::warehouse);
  EXPECT_EQ(place_of("203"), Place::deleted);
}

}  // namespace
}  // namespace tavrilo::market
