/*
 * Tests the shelf actions against a fake market back-end. They cover the single list, unlist or
 * delete request and the text it gives, batch runs that log each item's outcome to observers, and
 * the paged goods-list reader with its JSON item parser. They also cover the shop host's login
 * check and delete, and the share-page lookup. Fixtures log in first, then check what was sent
 * against the fake's recorded calls (host, path, headers, body, session) and check what changed
 * against its shelf state. fail_next swaps in the next answers on one path, and forget_calls
 * clears the record between cases.
 */
#include "market/shelf_actions.h"

#include "fakes/fake_market_shelf.h"
#include "market_fixture.h"
#include "web/encoding.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>

namespace tavrilo::market {
namespace {

using fakes::FakeGoods;
using fakes::FakeShelfState;
using fakes::MarketHost;
using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Place = FakeGoods::Place;
using tavrilo::test::readable;

class ShelfTest : public test::MarketTest {
 protected:
  // Every shelf and goods-list request in these tests is expected to carry this logged-in cookie.
  ShelfTest() { backend.session().set_cookie(log_in()); }

  // An id the fake no longer knows reads as deleted, so an unknown item and a deleted one look the
  // same here.
  Place place_of(const std::string& item_id) {
    return market.with_part<FakeShelfState>([&](FakeShelfState& s) {
      const FakeGoods* goods = s.find_goods(item_id);
      return goods == nullptr ? Place::deleted : goods->place;
    });
  }
  // The page numbers the goods list was asked for, in order.
  std::vector<std::string> goods_pages() const {
    std::vector<std::string> pages;
    // Retried pages appear once per request, so a page asked for twice shows up twice.
    for (const auto& call : market.calls(MarketHost::backend, "/pcx/item/list")) pages.push_back(call.query_value("page"));
    return pages;
  }
};

// The sample shop: 100001..100007 on sale, 100008..100011 in the warehouse.
TEST_F(ShelfTest, ShelfActionGivesSuccessOrTheBackEndsMessage) {
  // The operation code picks the path: "1" lists, "2" unlists, and "3" or any other value deletes.
  // Refused actions return the back-end's message and leave the item where it was.
  struct Case {
    const char* name;
    std::string item_id;
    std::string operation;
    std::string path;
    std::string result;
    Place after;
  };
  const Case cases[] = {
      {"list from the warehouse", "100008", "1", "/pcx/item/onShelf", "成功", Place::on_sale},
      {"unlist", "100001", "2", "/pcx/item/offShelf", "成功", Place::warehouse},
      {"delete", "100009", "3", "/pcx/item/delete", "成功", Place::deleted},
      {"any other operation deletes", "100010", "7", "/pcx/item/delete", "成功", Place::deleted},
      {"list what is on sale", "100002", "1", "/pcx/item/onShelf", "商品已经在售", Place::on_sale},
      {"delete what is on sale", "100003", "3", "/pcx/item/delete", "请先下架商品再删除", Place::on_sale},
      {"unknown item", "999", "2", "/pcx/item/offShelf", "商品不存在", Place::deleted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, so the count below sees only this case's request.
    market.forget_calls();
    EXPECT_EQ(readable(market_item_shelf(backend, c.item_id, c.operation)), readable(c.result));
    EXPECT_EQ(place_of(c.item_id), c.after);
    const auto calls = market.calls(MarketHost::backend, c.path);
    ASSERT_EQ(calls.size(), 1u);  // an answer with "msg" is never asked again
    // The form body carries the item id alone.
    EXPECT_EQ(calls[0].request.body, "itemId=" + c.item_id);
  }
}

TEST_F(ShelfTest, ShelfActionSendsTheItemManagersHeaderBlock) {
  market_item_shelf(backend, "100001", "2");
  const auto calls = market.calls(MarketHost::backend, "/pcx/item/offShelf");
  ASSERT_EQ(calls.size(), 1u);
  const auto& request = calls[0].request;
  EXPECT_EQ(request.method, "POST");
  EXPECT_TRUE(calls[0].logged_in());
  const auto names = request.header_names();
  // The caller's block comes first, in its order.
  ASSERT_GE(names.size(), 5u);
  // The caller's header block keeps its order ahead of any other headers.
  EXPECT_THAT(std::vector<std::string>(names.begin(), names.begin() + 5),
              ElementsAre("Host", "User-Agent", "Accept", "X-Requested-With", "Referer"));
  EXPECT_EQ(request.header("Host"), "seller.shop.example");
  EXPECT_EQ(request.header("User-Agent"), kShelfAgent);
  EXPECT_EQ(request.header("Accept"), kShelfAccept);
  EXPECT_EQ(request.header("Referer"), "http://seller.shop.example/pc/itemmanager/item/list?type=1");
  // User-Agent must appear once, so no second agent is sent beside the caller's.
  EXPECT_EQ(request.header_count("User-Agent"), 1u);
}

TEST_F(ShelfTest, ShelfActionAsksOnceMoreWhenTheAnswerLacksMsg) {
  // An error page has no "msg": the plain request follows and its answer counts.
  market.fail_next(MarketHost::backend, "/pcx/item/onShelf", fakes::error_answer(502));
  EXPECT_EQ(readable(market_item_shelf(backend, "100008", "1")), readable("成功"));
  const auto calls = market.calls(MarketHost::backend, "/pcx/item/onShelf");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[1].logged_in());  // the second request carries the session too
  // The fallback request still marks itself as an XMLHttpRequest.
  EXPECT_EQ(calls[1].request.header("X-Requested-With"), "XMLHttpRequest");

  // Both requests failing gives the empty text: no success, no message.
  market.fail_next(MarketHost::backend, "/pcx/item/onShelf", fakes::empty_answer(), 2);
  EXPECT_EQ(market_item_shelf(backend, "100009", "1"), "");
  EXPECT_EQ(place_of("100009"), Place::warehouse);
}

// ---- batch runs -----------------------------------------------------------------------------

struct RecordingBatch : test::WithSeller<BatchObserver> {
  // Each log line is stored readable, in the order the batch writes them.
  std::vector<std::string> lines;
  // Pairs of item index and whether its action was done, one per item handled.
  std::vector<std::pair<std::size_t, bool>> done;
  // Runs right after an item is recorded, letting a test react between items, for example by
  // asking the batch to stop.
  std::function<void(std::size_t)> on_done;
  void log_line(const std::string& text) override { lines.push_back(readable(text)); }
  void item_done(std::size_t index, bool ok) override {
    done.emplace_back(index, ok);
    if (on_done) on_done(index);
  }
};

// A shelf action is done only where its answer says so as JSON: whole, its frame saying 正常
// and no member anywhere saying failure (in an element of a list too). An answer cut short,
// one that is no JSON, or one that says failure beside the frame's 正常 leaves it not done,
// with what the answer said or why it says nothing; harmless members, however written,
// change nothing. A batch tells the record of a listing gone only when it is done.
TEST_F(ShelfTest, AShelfActionIsDoneOnlyWhereItsAnswerSaysSoAsJson) {
  // The frame every case starts from. Cases append members after it and close the object, except
  // the cut-short case, which breaks off inside result.
  const std::string normal = "{\"status\":{\"code\":1001,\"msg\":" + fakes::json_string("正常") + "}";
  struct Case {
    const char* what;
    std::string answer;
    std::string result;
  };
  // Extra success-looking members, such as code 200.0 or a nested ok true, change nothing. A
  // failure member (success false, errorMsg, error, or a code like 500) beside the frame's 正常
  // gives its own text. Cut-short and non-JSON answers give their fixed texts.
  const Case cases[] = {
      {"harmless members", normal + ",\"code\":200.0,\"message\":" + fakes::json_string("操作成功！") +
                               ",\"notes\":[{\"ok\":true}],\"result\":{\"itemId\":\"100004\"}}",
       "成功"},
      {"a failure beside 正常", normal + ",\"success\":false,\"errorMsg\":\"busy\"}", "busy"},
      {"a failure in an element of a list", normal + ",\"data\":[{\"error\":\"timeout\"}]}", "timeout"},
      {"a code of failure beside 正常", normal + ",\"code\":500}", "应答未表明成功（代码：500）"},
      {"cut short", normal + ",\"result\":{\"itemId\":\"1000", "应答不完整"},
      {"no JSON, 正常 in its text", web::utf8_from_gbk("<html><body>msg: 正常</body></html>"),
       "应答不是有效的JSON：<html><body>msg: 正常</body></html>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case feeds one answer to the next unlist of 100004.
    market.fail_next(MarketHost::backend, "/pcx/item/offShelf", fakes::json_answer(c.answer));
    EXPECT_EQ(readable(market_item_shelf(backend, "100004", "2")), readable(c.result));
  }
  // The batch: an item whose answer was cut short is not told as gone.
  struct Recorded : ShelfNews {
    std::vector<std::string> done;
    void action_done(std::string_view item_id, ShelfBatchAction) override { done.emplace_back(item_id); }
  } news;
  // Only the batch's first request, for 100004, gets the cut-short answer; 100005 gets the fake's
  // own.
  market.fail_next(MarketHost::backend, "/pcx/item/offShelf", fakes::json_answer(normal + ",\"result\":{"));
  RecordingBatch observer;
  // The empty braces pass no stop token; news hears action_done only for items whose action is
  // done.
  shelf_batch_apply(backend, {"100004", "100005"}, ShelfBatchAction::unlist, observer, {}, &news);
  EXPECT_THAT(observer.lines, ElementsAre(readable("商品：100004下架失败：应答不完整"), readable("商品：100005已下架")));
  EXPECT_THAT(news.done, ElementsAre("100005"));
}

TEST_F(ShelfTest, BatchLogsTheRealOutcomeOfEveryItem) {
  struct Case {
    const char* name;
    ShelfBatchAction action;
    std::vector<std::string> ids;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"list", ShelfBatchAction::list, {"100008", "100001"},
       {"商品：100008已上架", "商品：100001上架失败：商品已经在售"}},
      {"unlist", ShelfBatchAction::unlist, {"100002", "100009"},
       {"商品：100002已下架", "商品：100009下架失败：商品已经下架"}},
      {"delete an item on sale and one in the warehouse", ShelfBatchAction::remove, {"100003", "100010"},
       {"商品：100003已删除", "商品：100010已删除"}},
      {"delete an unknown item", ShelfBatchAction::remove, {"555"}, {"商品：555删除失败：商品不存在"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingBatch observer;
    platform::ScriptedSellerPort window;
    observer.port = &window;
    // The batch returns how many items it handled, here every one.
    EXPECT_EQ(shelf_batch_apply(backend, c.ids, c.action, observer), c.ids.size());
    // The seller's window is pumped once per item.
    EXPECT_EQ(window.pumps(), c.ids.size());  // the windows stay alive between items
    std::vector<std::string> expected;
    for (const auto& line : c.lines) expected.push_back(readable(line));
    EXPECT_EQ(observer.lines, expected);
    ASSERT_EQ(observer.done.size(), c.ids.size());
    for (std::size_t i = 0; i < c.ids.size(); ++i) {
      EXPECT_EQ(observer.done[i].first, i);
      // An item counts as done exactly when its line has no 失败, so the log and the done flags
      // agree.
      EXPECT_EQ(observer.done[i].second, observer.lines[i].find(readable("失败")) == std::string::npos);
    }
  }
}

TEST_F(ShelfTest, BatchDeleteTakesTheItemOffSaleFirstAndWaitsAMillisecond) {
  std::vector<std::string> order;
  // The pause is the seller's who waits on the back-end's requests.
  struct OrderedWaits final : platform::SellerPort {
    // On each wait, the hook moves the calls recorded so far into order, then records the pause,
    // so order interleaves requests and waits.
    std::function<void(std::chrono::microseconds)> on_wait;
    void wait(std::chrono::microseconds pause) override { on_wait(pause); }
  } seller;
  seller.on_wait = [&](std::chrono::microseconds pause) {
    for (const auto& call : market.calls()) order.push_back(call.request.path);
    order.push_back("wait " + std::to_string(pause.count()));
    market.forget_calls();
  };
  // A second back-end wired to this seller, so its waits reach the hook; it takes over the
  // fixture's logged-in cookie.
  MarketBackend waiting{{transport, store, {}, &seller}, MarketHosts::from(market.hosts()), config};
  waiting.session().set_cookie(backend.session().cookie());
  // Drops calls made while building, so order starts at the batch.
  market.forget_calls();
  RecordingBatch observer;
  shelf_batch_apply(waiting, {"100004"}, ShelfBatchAction::remove, observer);
  for (const auto& call : market.calls()) order.push_back(call.request.path);
  // Delete unlists first, waits 1000 microseconds, then deletes.
  EXPECT_THAT(order, ElementsAre("/pcx/item/offShelf", "wait 1000", "/pcx/item/delete"));
  EXPECT_EQ(place_of("100004"), Place::deleted);
}

TEST_F(ShelfTest, BatchEndsBetweenItemsWhenStopped) {
  std::stop_source stop;
  RecordingBatch observer;
  // Stop is requested after the first item; the batch checks between items, so it returns 1 and
  // 100009 is never listed.
  observer.on_done = [&](std::size_t) { stop.request_stop(); };
  EXPECT_EQ(shelf_batch_apply(backend, {"100008", "100009", "100010"}, ShelfBatchAction::list, observer, stop.get_token()),
            1u);
  EXPECT_EQ(place_of("100008"), Place::on_sale);
  EXPECT_EQ(place_of("100009"), Place::warehouse);
}

// ---- goods list -----------------------------------------------------------------------------

// The items read from one answer written here in GBK and sent as UTF-8, each as
// "id|title|picture" (readable).
std::vector<std::string> items_read(std::string_view answer) {
  GoodsListPage lists;
  // The answer is written here in GBK and converted to UTF-8, as the back-end sends it.
  goods_list_items_read(web::utf8_from_gbk(answer), lists);
  std::vector<std::string> items;
  for (std::size_t i = 0; i < lists.item_ids.size(); ++i) {
    // Joins the three parallel lists by index; at() throws if titles or pictures are shorter than
    // the ids, and the checks below catch longer ones.
    items.push_back(readable(lists.item_ids[i] + "|" + lists.titles.at(i) + "|" + lists.pictures.at(i)));
  }
  EXPECT_EQ(lists.titles.size(), lists.item_ids.size());
  EXPECT_EQ(lists.pictures.size(), lists.item_ids.size());
  return items;
}

// A goods list answer in the back-end's frame around the given item objects.
std::string goods_answer(std::string_view items) {
  return "{\"status\":{\"code\":1001,\"msg\":\"\\u6b63\\u5e38\"},\"result\":{\"goodsList\":[" + std::string(items) +
         "],\"page\":1,\"total\":3}}";
}

TEST(GoodsListItems, EveryMemberOrderGivesEachItemItsOwnValues) {
  // Three items a page, each written in its own order of four members (every one of the
  // 24 orders comes first once): the values of one item never land on another.
  const std::vector<std::array<std::string, 3>> items = {
      {"11", "红裙", "http:\\/\\/d01\\/pic\\/_o\\/a.jpg"},
      {"12", "蓝裙", "http:\\/\\/d01\\/pic\\/_o\\/b.jpg"},
      {"13", "白裙", "http:\\/\\/d01\\/pic\\/_o\\/c.jpg"}};
  // Starting sorted lets next_permutation walk all 24 orders before returning false.
  std::array<int, 4> order = {0, 1, 2, 3};  // itemId, title, image, price
  int tried = 0;
  do {
    std::string objects;
    for (std::size_t k = 0; k < items.size(); ++k) {
      // Each item of the page turns the order on by k, so a page mixes orders as well.
      const char* names[] = {"itemId", "title", "image", "price"};
      std::string object;
      for (std::size_t m = 0; m < order.size(); ++m) {
        // Item k starts k places further into the order. With order {0,1,2,3} and k = 1, the
        // members come as title, image, price, itemId.
        const int member = order[(m + k) % order.size()];
        // Member 3 is price, the same "99.00" for every item; pictures carry escaped slashes the
        // reader must undo.
        const std::string value = member < 3 ? items[k][static_cast<std::size_t>(member)] : "99.00";
        object += std::string(object.empty() ? "{" : ",") + "\"" + names[member] + "\":\"" + value + "\"";
      }
      objects += (objects.empty() ? "" : ",") + object + "}";
    }
    SCOPED_TRACE(objects);
    EXPECT_THAT(items_read(goods_answer(objects)),
                ElementsAre(readable("11|红裙|http://d01/pic/_o/a.jpg"), readable("12|蓝裙|http://d01/pic/_o/b.jpg"),
                            readable("13|白裙|http://d01/pic/_o/c.jpg")));
    ++tried;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(tried, 24);
}

TEST(GoodsListItems, EachItemIsReadWholeWhateverItsObjectHolds) {
  struct Case {
    const char* name;
    std::string answer;
    std::vector<std::string> items;  // "id|title|picture"
  };
  // Cases cover missing members, objects without their own non-empty id, nested ids, escapes,
  // whitespace, non-object elements, a broken-off answer, duplicate members where the first wins,
  // and answers with no or an empty list.
  const Case cases[] = {
      {"a member missing keeps its entry empty",
       goods_answer(R"({"image":"b.jpg","itemId":"12"},{"title":"蓝裙","itemId":"13"})"), {"12||b.jpg", "13|蓝裙|"}},
      {"an object without its own id gives no item",
       goods_answer(R"({"title":"无号","image":"x.jpg"},{"itemId":"","title":"空号"},{"itemId":"14","title":"白裙"})"),
       {"14|白裙|"}},
      {"nested objects with ids of their own are not the item",
       goods_answer(R"({"skus":[{"itemId":"901","title":"SKU","image":"sku.jpg"}],"title":"红裙",)"
                    R"("pictures":{"itemId":"902","image":"p.jpg","list":[{"itemId":"903"}]},"image":"a.jpg","itemId":"11"})"),
       {"11|红裙|a.jpg"}},
      {"an item whose only id is a nested one gives no item",
       goods_answer(R"({"skus":[{"itemId":"901"}],"title":"红裙","image":"a.jpg"},{"itemId":"12","title":"蓝裙"})"),
       {"12|蓝裙|"}},
      {"escaped quotes and braces inside strings are text",
       goods_answer(R"({"title":"红\"裙},{\"itemId\":\"666\",\"image\":\"evil.jpg","itemId":"11","image":"a.jpg"},)"
                    R"({"image":"[{b}].jpg","title":"\\\"","itemId":"12"})"),
       {"11|红\"裙},{\"itemId\":\"666\",\"image\":\"evil.jpg|a.jpg", "12|\\\"|[{b}].jpg"}},
      {"escapes undone",
       goods_answer(R"({"itemId":"11","title":"\u7ea2\u88d9\t\/\\","image":"http:\/\/d01\/pic\/_o\/a.jpg"})"),
       {"11|红裙\t/\\|http://d01/pic/_o/a.jpg"}},
      {"a GBK character whose second byte is a backslash ends no string",
       goods_answer("{\"title\":\"\x95\x5c\",\"itemId\":\"11\",\"image\":\"a.jpg\"}"), {"11|\x95\x5c|a.jpg"}},
      {"a goods list written inside a text is text",
       R"({"note":"\"goodsList\":[{\"itemId\":\"1\"}]","goodsList":[{"itemId":"2","title":"真"}]})", {"2|真|"}},
      {"values trimmed, blanks between members",
       "{ \"goodsList\" : [ { \"title\" : \" 白裙 \" ,\r\n \"itemId\" : \" 14 \" } ] }", {"14|白裙|"}},
      {"an element that is no object is passed over",
       goods_answer(R"("11",7,null,[{"itemId":"8"}],{"itemId":"12","title":"蓝裙"})"), {"12|蓝裙|"}},
      {"an answer broken off keeps the items read whole before it",
       R"({"goodsList":[{"itemId":"11","title":"红裙","image":"a.jpg"},{"title":"蓝裙","itemId":"1)", {"11|红裙|a.jpg"}},
      {"of two members of one name the first counts, as a search from the object's start finds it",
       goods_answer(R"({"itemId":"11","title":"先","image":"a.jpg","title":"后","itemId":"99","image":"z.jpg"})"),
       {"11|先|a.jpg"}},
      {"an empty list", goods_answer(""), {}},
      {"no goods list", R"({"status":{"code":4001,"msg":"未登录"}})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> expected;
    // Expected entries go through readable like the read ones, so both sides compare in one form.
    for (const auto& item : c.items) expected.push_back(readable(item));
    EXPECT_EQ(items_read(c.answer), expected);
  }
}

TEST_F(ShelfTest, BatchDeleteRemovesTheItemWhoseCellTheSellerTicked) {
  // The fake writes the items of a page in several member orders; the seller ticks the
  // cell that shows 样品商品9 and only that item goes.
  GoodsListPage lists;
  // The warehouse is read from page 1 with an end of 9; reading stops at the first empty page,
  // before 9, and no log is passed.
  market_goods_list_page(backend, kGoodsWarehouse, lists, nullptr, 1, 9);
  const auto cell = std::find(lists.titles.begin(), lists.titles.end(), "样品商品9");
  ASSERT_NE(cell, lists.titles.end());
  // The id and picture are taken at the title's index, which holds only if the three lists stay
  // aligned whatever order the fake writes members in.
  const std::size_t index = static_cast<std::size_t>(cell - lists.titles.begin());
  EXPECT_EQ(lists.pictures.at(index), "http://d01-res.shop.example/pic/_o/100009.jpg");
  RecordingBatch observer;
  shelf_batch_apply(backend, {lists.item_ids.at(index)}, ShelfBatchAction::remove, observer);
  EXPECT_EQ(place_of("100009"), Place::deleted);
  // Only the ticked item goes; the other warehouse items keep their place.
  for (const char* kept : {"100008", "100010", "100011"}) EXPECT_EQ(place_of(kept), Place::warehouse) << kept;
}

struct RecordingLog : ShopLog {
  std::vector<std::string> lines;
  std::function<void()> on_line;
  void log_line(const std::string& text) override {
    lines.push_back(readable(text));
    // The hook runs after the line is stored, so it sees its own line in the count.
    if (on_line) on_line();
  }
};

TEST_F(ShelfTest, GoodsListPagesUntilTheEmptyListOrTheEndPage) {
  // Three items a page: 7 on sale fill pages 1 to 3, 4 in the warehouse pages 1 and 2.
  struct Case {
    const char* name;
    std::string type;
    int start;
    int end;
    std::vector<std::string> pages;
    std::vector<std::string> ids;
  };
  // A start below 1 reads from page 1, and an end of 0 or below the start reads the start page
  // alone. Otherwise paging runs to the end page or the first empty list, and that empty page is
  // still requested. With 7 items on sale at three a page, pages 1 to 4 are asked for. With 11
  // items in all, page 4 holds the 10th and 11th.
  const Case cases[] = {
      {"on sale up to the empty list", "1", 1, 99, {"1", "2", "3", "4"},
       {"100001", "100002", "100003", "100004", "100005", "100006", "100007"}},
      {"warehouse up to the empty list", "2", 0, 99, {"1", "2", "3"}, {"100008", "100009", "100010", "100011"}},
      {"no end page reads the start page alone", "1", 2, 0, {"2"}, {"100004", "100005", "100006"}},
      {"an end page below the start page", "1", 3, 2, {"3"}, {"100007"}},
      {"up to the end page", "1", -4, 2, {"1", "2"}, {"100001", "100002", "100003", "100004", "100005", "100006"}},
      {"every item", "0", 4, 4, {"4"}, {"100010", "100011"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    market.forget_calls();
    GoodsListPage lists;
    RecordingLog log;
    market_goods_list_page(backend, c.type, lists, &log, c.start, c.end);
    EXPECT_EQ(goods_pages(), c.pages);
    EXPECT_EQ(lists.item_ids, c.ids);
    ASSERT_EQ(lists.titles.size(), c.ids.size());
    ASSERT_EQ(lists.pictures.size(), c.ids.size());
    for (std::size_t i = 0; i < c.ids.size(); ++i) {
      // The fake names each item after its id: 100007 gives 样品商品7.
      EXPECT_EQ(lists.titles[i], "样品商品" + std::to_string(std::stoi(c.ids[i]) - 100000));
      EXPECT_EQ(lists.pictures[i], "http://d01-res.shop.example/pic/_o/" + c.ids[i] + ".jpg");
    }
    // One log line per page requested, the first naming the first page.
    ASSERT_EQ(log.lines.size(), c.pages.size());
    EXPECT_EQ(log.lines[0], readable("正在加载第" + c.pages[0] + "页商品，请等待..."));
  }
}

// Titles with quotes, braces and backslashes, as the back-end escapes them in its answer:
// each comes back whole, and the items after it keep their own values.
TEST_F(ShelfTest, GoodsListTitlesWithQuotesComeBackWhole) {
  market.with_part<FakeShelfState>([](FakeShelfState& s) {
    // The fake escapes these titles in its JSON. The embedded "itemId":"1" must stay text and not
    // become an item.
    s.find_goods("100009")->title = "样品\"商品9\",\"itemId\":\"1\"}";
    s.find_goods("100010")->title = "样品{商品10}\\";
  });
  GoodsListPage lists;
  market_goods_list_page(backend, kGoodsWarehouse, lists, nullptr, 1, 9);
  EXPECT_EQ(lists.item_ids, (std::vector<std::string>{"100008", "100009", "100010", "100011"}));
  ASSERT_EQ(lists.titles.size(), 4u);
  EXPECT_EQ(readable(lists.titles[1]), readable("样品\"商品9\",\"itemId\":\"1\"}"));
  EXPECT_EQ(readable(lists.titles[2]), readable("样品{商品10}\\"));
  EXPECT_EQ(lists.pictures[1], "http://d01-res.shop.example/pic/_o/100009.jpg");
  EXPECT_EQ(lists.pictures[2], "http://d01-res.shop.example/pic/_o/100010.jpg");
}

TEST_F(ShelfTest, GoodsListRequestCarriesTypeRefererAndSession) {
  GoodsListPage lists;
  market_goods_list_page(backend, "2", lists, nullptr, 2, 0);
  const auto calls = market.calls(MarketHost::backend, "/pcx/item/list");
  ASSERT_EQ(calls.size(), 1u);
  // Every filter is left blank except type and page, and _ajax=1 is always present.
  EXPECT_EQ(calls[0].request.target,
            "/pcx/item/list?goodsName=&goodsCode=&_ajax=1&type=2&page=2&itemId=&lastUpdateStart=&lastUpdateEnd="
            "&searchStatus=");
  EXPECT_EQ(calls[0].request.header("Referer"), "http://seller.shop.example/pcx/itemmanager/item/list?type=2");
  EXPECT_THAT(calls[0].request.header("User-Agent"), HasSubstr("Chrome/38.0.2125.122"));
  EXPECT_TRUE(calls[0].logged_in());
}

TEST_F(ShelfTest, GoodsListEmptyShopEndsOnTheFirstPage) {
  market.with_part<FakeShelfState>([](FakeShelfState& s) { s.goods.clear(); });
  GoodsListPage lists;
  market_goods_list_page(backend, "1", lists, nullptr, 1, 50);
  // An empty shop's first page is already the empty list, so paging stops there despite an end of
  // 50.
  EXPECT_EQ(goods_pages(), std::vector<std::string>{"1"});
  EXPECT_THAT(lists.item_ids, IsEmpty());
  EXPECT_THAT(lists.pictures, IsEmpty());
}

TEST_F(ShelfTest, GoodsListFailedPageAddsNothingAndPagingGoesOn) {
  // Page 1 fails both ways; the plain request carries the session as well.
  market.fail_next(MarketHost::backend, "/pcx/item/list", fakes::error_answer(500), 2);
  GoodsListPage lists;
  market_goods_list_page(backend, "1", lists, nullptr, 1, 2);
  EXPECT_EQ(goods_pages(), (std::vector<std::string>{"1", "1", "2"}));
  EXPECT_THAT(lists.item_ids, ElementsAre("100004", "100005", "100006"));
  // Both the fallback and the later requests carry the session.
  EXPECT_THAT(market.calls(), Each(::testing::Property(&fakes::MarketCall::logged_in, true)));
}

TEST_F(ShelfTest, GoodsListStopEndsAfterThePageInProgressKeepingItsItems) {
  std::stop_source stop;
  ItemsLoading loading;
  RecordingLog log;
  std::vector<bool> loading_seen;
  log.on_line = [&] {
    loading_seen.push_back(loading.items_loading);
    // Stop arrives as page 2's loading line is written. Page 2 still completes and its three items
    // are kept, but page 3 is never asked for.
    if (log.lines.size() == 2) stop.request_stop();  // while page 2 is being asked for
  };
  GoodsListPage lists;
  market_goods_list_page(backend, "1", lists, &log, 1, 99, &loading, stop.get_token());
  EXPECT_EQ(goods_pages(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(lists.item_ids.size(), 6u);
  // The loading flag is set whenever a page line is logged and cleared once reading returns.
  EXPECT_THAT(loading_seen, Each(true));
  EXPECT_FALSE(loading.items_loading);
}

// ---- the shop host and the share page ------------------------------------------------------

class ShopHostTest : public test::MarketTest {
 protected:
  Place place_of_goods(const std::string& item_id) {
    // find_goods is dereferenced, so only ids the fake knows may be asked.
    return market.with_part<FakeShelfState>([&](FakeShelfState& s) { return s.find_goods(item_id)->place; });
  }
  // A live session in the cookie store for the shop host; gives its id.
  std::string session_in_store() {
    const std::string cookie = market.open_session();
    // The id is the cookie text after its first '='; it is stored under mls_session for the shop
    // host.
    const std::string id = cookie.substr(cookie.find('=') + 1);
    store.set("https://shopadmin.shop.example/", "mls_session", id);
    return id;
  }
};

TEST_F(ShopHostTest, LoginCheckTakesUpTheShopHostsCookies) {
  struct Case {
    const char* name;
    bool session_cookie;  // the session cookie holds a live session
    bool stored;          // the cookie store holds one for the shop host
    bool logged_in;
  };
  const Case cases[] = {
      {"session cookie", true, false, true},
      {"cookie store only", false, true, true},
      {"neither", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the store and calls so one case's session cannot carry into the next.
    store.clear();
    market.forget_calls();
    const std::string cookie = c.session_cookie ? market.open_session() : std::string();
    backend.session().set_cookie(cookie);
    const std::string stored = c.stored ? session_in_store() : std::string();

    EXPECT_EQ(market_shop_login_check(backend), c.logged_in);
    const auto calls = market.calls(MarketHost::shop, "/goods/select_category/");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].https);
    EXPECT_THAT(calls[0].request.header("User-Agent"), HasSubstr("Chrome/38.0.2125.122"));
    // The session the shop host saw comes from the cookie text when one was set, otherwise from
    // the store.
    const std::string session = c.session_cookie ? cookie.substr(cookie.find('=') + 1) : stored;
    if (c.session_cookie) {
      // Sent as it was; the answer's cookie merged into it.
      EXPECT_EQ(calls[0].cookie("mls_session"), session);
      EXPECT_THAT(backend.session().cookie(), HasSubstr(cookie));
      EXPECT_THAT(backend.session().cookie(), HasSubstr("shop_token=T" + session));
    } else if (c.stored) {
      // The store's cookies went along; the answer's cookies alone became the session.
      EXPECT_EQ(backend.session().cookie(), "shop_token=T" + session);
    } else {
      EXPECT_EQ(backend.session().cookie(), "");
    }
  }
}

TEST_F(ShopHostTest, DeleteGoesWithTheCookieStoresSessionAndGivesTheMessage) {
  // The session cookie text is not sent: without the store's session the shop host refuses.
  backend.session().set_cookie(market.open_session());
  // Only the cookie text holds a session and the store is empty, so the shop host refuses with its
  // login message.
  EXPECT_EQ(readable(market_item_delete(backend, "100001")), readable("请先登录"));

  session_in_store();
  market.forget_calls();
  EXPECT_EQ(readable(market_item_delete(backend, "100001")), readable("正常"));
  // The same id deleted again gives the shop host's message that the item no longer exists.
  EXPECT_EQ(readable(market_item_delete(backend, "100001")), readable("商品不存在请刷新后再试"));
  const auto calls = market.calls(MarketHost::shop, "/data/onsale/group_updnrm");
  // Two calls, because forget_calls ran after the refused attempt.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].https);
  EXPECT_EQ(calls[0].request.method, "POST");
  EXPECT_EQ(calls[0].request.body, "twitter_ids=100001&status=3");
  EXPECT_TRUE(calls[0].logged_in());
  EXPECT_EQ(place_of_goods("100001"), Place::deleted);

  // Ids are sent percent-encoded as UTF-8; letters, digits, "-" and "." as they are.
  market_item_delete(backend, "a-1.2,中");
  // The comma becomes %2C and 中 becomes %E4%B8%AD; letters, digits, '-' and '.' pass unchanged.
  EXPECT_EQ(market.calls(MarketHost::shop, "/data/onsale/group_updnrm").back().request.body,
            "twitter_ids=a-1.2%2C%E4%B8%AD&status=3");
}

TEST_F(ShopHostTest, SalesAndLikesFromTheSharePage) {
  // The share page is read on the main host over plain http.
  const SalesLikes found = market_item_sales_likes_get(backend, "100004");
  EXPECT_EQ(found.sales, "12");
  EXPECT_EQ(found.likes, "40");
  const auto calls = market.calls(MarketHost::main, "/share/item/100004");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].https);

  // An id the share page does not know leaves both values empty.
  const SalesLikes missing = market_item_sales_likes_get(backend, "999999");
  EXPECT_EQ(missing.sales, "");
  EXPECT_EQ(missing.likes, "");
}

}  // namespace
}  // namespace tavrilo::market
