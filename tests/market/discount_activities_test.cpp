/*
 * Tests the discount-activity routines against the fake marketplace. It covers reloading the
 * activity list into DiscountActivities and an ActivityCombo, choosing an entry by splitting its
 * bar-separated fields, paging through an activity's items, and adding or cancelling items one at
 * a time or in a batch. Every request goes to the fixture's fake back end, which records it, so
 * tests check targets, headers, cookies and call counts as well as results. fail_next queues bad
 * answers ahead of the real route to show which state survives a failure and when a request is
 * sent again with other cookies.
 */
#include "market/discount_activities.h"

#include "fakes/fake_market_shelf.h"
#include "market/market_texts.h"
#include "market_fixture.h"

#include <gmock/gmock.h>

namespace tavrilo::market {
namespace {

using fakes::FakeDiscountActivity;
using fakes::FakeItemPagesEnd;
using fakes::FakeShelfState;
using fakes::MarketHost;
using tavrilo::test::readable;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// Prefix of every promotion route. Targets, referers and call lookups below are all built by
// appending to it, so a change here moves every one of them.
const std::string kPromotion = "/pc/shopadmin/promotion/discount/";

// Each TEST_F gets a fresh fixture, so activities and combo start empty and the fake shelf starts
// with its default activities and items.
class DiscountTest : public test::MarketTest {
 protected:
  // Logged in through the saved cookie, as the session check reads it.
  void logged_in() { backend.session().set_cookie(log_in()); }

  // Replaces the fake shelf's whole activity list. Activities listed before are gone from the next
  // answer, not merged with the new ones.
  void set_activities(std::vector<FakeDiscountActivity> list) {
    market.with_part<FakeShelfState>([&](FakeShelfState& s) { s.activities = std::move(list); });
  }
  // Runs readable over each text, keeping order, so both sides of a comparison go through the same
  // conversion.
  std::vector<std::string> readable_all(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back(readable(t));
    return out;
  }

  // Holds the loaded lines and the chosen id and discount. combo mirrors a combo box whose current
  // is -1 when it has no entries.
  DiscountActivities activities;
  ActivityCombo combo;
};

// ---- the activity list and the choice -------------------------------------------------------

TEST_F(DiscountTest, ReloadListsRunningThenNotStartedAndChoosesTheFirst) {
  // The cookie log_in returns is not put on the backend session here. Even so, the requests below
  // count as logged in (calls[0].logged_in()).
  log_in();
  discount_activities_reload(backend, activities, combo, seller);
  // Seven fields each: id, name, discount, start, end, status text, kind. The running activities
  // come first because status 2 is asked before status 1.
  const std::vector<std::string> lines = {
      "3001|夏季限时折扣|8.50|2024-06-01 00:00:00|2024-06-30 23:59:59|进行中|限时折扣",
      "3002|周末特惠|9|2024-06-08 00:00:00|2024-06-09 23:59:59|进行中|限时折扣",
      "3003|秋装预热|7.80|2024-09-01 00:00:00|2024-09-15 23:59:59|未开始|限时折扣",
  };
  EXPECT_EQ(readable_all(activities.activities()), readable_all(lines));
  EXPECT_EQ(combo.entries, activities.activities());
  EXPECT_EQ(combo.current, 0);
  EXPECT_TRUE(activities.chosen());
  EXPECT_EQ(activities.activity_id(), "3001");
  // The list line keeps "8.50", but the chosen discount is "8.5". In the select test, "10" stays
  // "10".
  EXPECT_EQ(activities.discount(), "8.5");
  EXPECT_THAT(box_texts(), IsEmpty());

  // Two list requests are expected, one for each status, each asking for page 1 only.
  const auto calls = market.calls(MarketHost::backend, kPromotion + "list");
  ASSERT_EQ(calls.size(), 2u);
  // The first request is for status 2, so running activities lead the list and become the default
  // choice.
  EXPECT_EQ(calls[0].request.target, kPromotion + "list?status=2&page=1&_ajax=1");
  EXPECT_EQ(calls[1].query_value("status"), "1");
  EXPECT_EQ(calls[0].request.header("Referer"), "http://seller.shop.example" + kPromotion + "list");
  // List requests carry a browser user agent with this build string; the item-paging requests
  // below carry none.
  EXPECT_THAT(calls[0].request.header("User-Agent"), HasSubstr("Chrome/38.0.2125.122"));
  EXPECT_TRUE(calls[0].logged_in());

  // A second reload shows each activity once.
  discount_activities_reload(backend, activities, combo, seller);
  EXPECT_THAT(activities.activities(), SizeIs(3));
  EXPECT_THAT(combo.entries, SizeIs(3));
}

// The cases run in order on the same activities and combo. The third case shows what the second
// left behind.
TEST_F(DiscountTest, ReloadEdgeCasesOfTheTwoStatuses) {
  struct Case {
    const char* name;
    std::vector<FakeDiscountActivity> list;
    std::vector<std::string> entries;
    std::string id;        // the choice afterwards
    std::string discount;
  };
  // The fake activity fields are id, name, discount, start, end, status number and member items.
  // Status 1 shows as not started and 2 as running.
  const Case cases[] = {
      {"only activities not yet started",
       {{"41", "早鸟", "9", "a", "b", 1, {}}, {"42", "晚场", "7.25", "c", "d", 1, {}}},
       {"41|早鸟|9|a|b|未开始|限时折扣", "42|晚场|7.25|c|d|未开始|限时折扣"},
       "41",
       "9"},
      {"a bar in the name is dropped",
       {{"43", "满|减", "6.5", "a", "b", 2, {}}},
       {"43|满减|6.5|a|b|进行中|限时折扣"},
       "43",
       "6.5"},
      {"ended activities are never loaded; no activity keeps the earlier choice",
       {{"44", "旧的", "8", "a", "b", 3, {}}},
       {},
       "43",
       "6.5"},
  };
  log_in();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_activities(c.list);
    discount_activities_reload(backend, activities, combo, seller);
    EXPECT_EQ(readable_all(combo.entries), readable_all(c.entries));
    // current is 0 whenever the reload listed something and -1 on an empty list.
    EXPECT_EQ(combo.current, c.entries.empty() ? -1 : 0);
    // An empty reload keeps the earlier choice, so the third case still reads 43 and 6.5.
    EXPECT_EQ(activities.activity_id(), c.id);
    EXPECT_EQ(activities.discount(), c.discount);
  }
}

// The first reload succeeds and fills combo; only then is permission withdrawn.
TEST_F(DiscountTest, ReloadWithoutPermissionWarnsAndKeepsComboAndChoice) {
  log_in();
  discount_activities_reload(backend, activities, combo, seller);
  const auto entries = combo.entries;
  // Calls are forgotten after the denial is set, so the count below covers only the second reload.
  market.with_part<FakeShelfState>([](FakeShelfState& s) { s.discount_denied = true; });
  market.forget_calls();

  discount_activities_reload(backend, activities, combo, seller);
  // Exactly one warning box, with the title and style checked on the first recorded question.
  EXPECT_THAT(box_texts(), ElementsAre(std::string(kMessageNoDiscountPermission)));
  EXPECT_EQ(seller.asked()[0].title, "提示");
  EXPECT_EQ(seller.asked()[0].style, kBoxWarning);
  EXPECT_EQ(combo.entries, entries);
  EXPECT_EQ(activities.activity_id(), "3001");
  // Only the status-2 request is sent: the denial ends the reload before status 1 is asked.
  EXPECT_EQ(market.call_count(MarketHost::backend, kPromotion + "list"), 1u);  // not asked for status 1
}

// No log_in at all: the session check opens the login window once and no list is requested.
TEST_F(DiscountTest, ReloadWithoutSessionEndsAtTheCheck) {
  discount_activities_reload(backend, activities, combo, seller);
  EXPECT_EQ(session_observer.login_windows, 1);
  EXPECT_EQ(market.call_count(MarketHost::backend, kPromotion + "list"), 0u);
  EXPECT_THAT(combo.entries, IsEmpty());
}

TEST_F(DiscountTest, AnswerThatIsNoListGivesNoActivity) {
  logged_in();
  // Not empty, so not asked again; without an id in it there is nothing to choose.
  market.fail_next(MarketHost::backend, kPromotion + "list", fakes::error_answer(502));
  // A 502 answer is not empty, so it is not sent again. It still reports kDiscountListed, though
  // it lists nothing.
  EXPECT_EQ(market_discount_activities_get(backend, activities, "2", "限时折扣", true, &combo), kDiscountListed);
  EXPECT_THAT(activities.activities(), IsEmpty());
  EXPECT_THAT(combo.entries, IsEmpty());
  EXPECT_EQ(market.call_count(MarketHost::backend, kPromotion + "list"), 1u);
}

// The first answer is empty, so the request goes again, and the retry carries only the
// cookie-store cookies.
TEST_F(DiscountTest, EmptyAnswerIsAskedAgainWithTheCookieStoresCookiesOnly) {
  logged_in();
  market.fail_next(MarketHost::backend, kPromotion + "list", fakes::empty_answer());
  // The session lives in the cookie store under another cookie text than the session's.
  const std::string stored = market.open_session();
  // The store keeps only the value after '=', under the mls_session name, for the seller host.
  store.set("http://seller.shop.example/", "mls_session", stored.substr(stored.find('=') + 1));
  EXPECT_EQ(market_discount_activities_get(backend, activities, "2", "限时折扣", false, nullptr), kDiscountListed);
  EXPECT_THAT(activities.activities(), SizeIs(2));
  const auto calls = market.calls(MarketHost::backend, kPromotion + "list");
  ASSERT_EQ(calls.size(), 2u);
  // substr(12) drops the 12 characters of "mls_session=", leaving the session's cookie value sent
  // on the first request.
  EXPECT_EQ(calls[0].cookie("mls_session"), backend.session().cookie().substr(12));
  // The retry carries the store's session, which differs from the backend session's cookie text.
  EXPECT_EQ("mls_session=" + calls[1].cookie("mls_session"), stored);
}

TEST_F(DiscountTest, ActivitiesGetResults) {
  logged_in();
  set_activities({{"50", "进行", "8", "a", "b", 2, {}}});
  // true starts a fresh list. In the next call, false keeps the list already there.
  EXPECT_EQ(market_discount_activities_get(backend, activities, "2", "限时折扣", true, nullptr), kDiscountListed);
  // No activity of the status: the list stays, and filling shows it.
  EXPECT_EQ(market_discount_activities_get(backend, activities, "1", "限时折扣", false, &combo), kDiscountNone);
  // Nothing of status 1 exists, yet filling the combo shows the status-2 entry kept from before.
  EXPECT_THAT(combo.entries, ElementsAre(activities.activities()[0]));
  // A status other than 1, 2 or 3 leaves the status text empty.
  set_activities({{"51", "x", "8", "a", "b", 4, {}}});
  EXPECT_EQ(market_discount_activities_get(backend, activities, "4", "kind", true, nullptr), kDiscountListed);
  // The sixth field is empty for status 4, while the kind text passes through as given.
  EXPECT_THAT(activities.activities(), ElementsAre("51|x|8|a|b||kind"));
}

// The cases run in order on the same activities, so each "stay" case keeps the values of the case
// before it.
TEST_F(DiscountTest, SelectTakesSevenFieldLinesOnly) {
  struct Case {
    const char* name;
    std::string entry;
    bool chosen;
    std::string id;
    std::string discount;
  };
  // "||||||" has six bars and so seven empty fields. It counts as a choice and sets the id and
  // discount to empty.
  const Case cases[] = {
      {"a full line", "7|n|8.50|s|e|进行中|限时折扣", true, "7", "8.5"},
      {"an empty entry changes nothing", "", true, "7", "8.5"},
      {"a line of other fields is no choice, id and discount stay", "8|n|9", false, "7", "8.5"},
      {"empty fields count", "||||||", true, "", ""},
      {"a whole-number discount", "9|n|10|s|e|t|k", true, "9", "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A combo holding the single entry, with current 0 pointing at it.
    discount_activity_select(activities, ActivityCombo{{c.entry}, 0});
    EXPECT_EQ(activities.chosen(), c.chosen);
    EXPECT_EQ(activities.activity_id(), c.id);
    EXPECT_EQ(activities.discount(), c.discount);
    // id_and_discount must agree with the two separate getters in every case.
    EXPECT_EQ(activities.id_and_discount(), std::make_pair(c.id, c.discount));
  }
}

// ---- activity items --------------------------------------------------------------------------

// Two items a page; 100001..100007 on sale, 100002 in activity 3001.
TEST_F(DiscountTest, ItemsOfEitherKindPageByPage) {
  logged_in();
  DiscountItems out;
  ItemsLoading loading;
  // Status "1" lists items on sale outside the activity; status "2" below lists those in it.
  market_discount_items_get(backend, "3001", "1", "8.5", out, &loading);
  // Six of the seven items on sale: 100002 is already in activity 3001, so it is left out.
  EXPECT_THAT(out.discount_item_ids, ElementsAre("100001", "100003", "100004", "100005", "100006", "100007"));
  ASSERT_THAT(out.discount_item_names, SizeIs(6));
  EXPECT_EQ(out.discount_item_names[1], "样品商品3");
  EXPECT_EQ(out.discount_item_pictures[1], "http://d01-res.shop.example/pic/_o/100003.jpg");
  // The loading flag is set during paging (see the stop test) and cleared again on return.
  EXPECT_FALSE(loading.items_loading);

  const auto calls = market.calls(MarketHost::backend, kPromotion + "getProItems");
  // Seven items at two a page fill four pages, so the fifth request is the one that finds no more.
  ASSERT_EQ(calls.size(), 5u);  // the fifth page says there are no more
  EXPECT_EQ(calls[4].request.target, kPromotion +
                                         "getProItems?proId=3001&status=0&page=5&keywords=&sortBy=&order=&discount=8.5"
                                         "&_ajax=1");
  // The referer names the item page in lower case with the activity id and discount, unlike the
  // request path.
  EXPECT_EQ(calls[0].request.header("Referer"),
            "http://seller.shop.example" + kPromotion + "getproitems?proId=3001&discount=8.5");
  // Item paging sends no browser user agent, unlike the list and add requests.
  EXPECT_THAT(calls[0].request.header("User-Agent"), Not(HasSubstr("Chrome")));
  EXPECT_TRUE(calls[0].logged_in());

  DiscountItems in;
  // The loading pointer is left to its default here; the result only needs the single member.
  market_discount_items_get(backend, "3001", "2", "8.5", in);
  EXPECT_THAT(in.discount_item_ids, ElementsAre("100002"));
  EXPECT_THAT(in.discount_item_pictures, ElementsAre("http://d01-res.shop.example/pic/_o/100002.jpg"));
}

TEST_F(DiscountTest, ItemPagingEndsOnEveryEnd) {
  struct Case {
    const char* name;
    FakeItemPagesEnd end;
    int cap;
    std::size_t requests;
  };
  // The end marker and a page without items both stop at the fifth request. An endless listing
  // stops only at the cap given, so a cap of 1 sends one request.
  const Case cases[] = {
      {"the end marker", FakeItemPagesEnd::docs_empty, kDiscountItemsPageCap, 5},
      {"a page without items", FakeItemPagesEnd::no_end_marker, kDiscountItemsPageCap, 5},
      {"the page cap", FakeItemPagesEnd::endless, 9, 9},
      {"the cap of one page", FakeItemPagesEnd::endless, 1, 1},
  };
  logged_in();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    market.with_part<FakeShelfState>([&](FakeShelfState& s) { s.item_pages_end = c.end; });
    market.forget_calls();
    DiscountItems items;
    // The cap is the last argument, after a null loading pointer and a default stop token.
    market_discount_items_get(backend, "3001", "2", "8.5", items, nullptr, {}, c.cap);
    EXPECT_EQ(market.call_count(MarketHost::backend, kPromotion + "getProItems"), c.requests);
    // 100002 is on the first page, so it shows up even with a cap of one page.
    EXPECT_THAT(items.discount_item_ids, ::testing::Contains("100002"));
  }
}

TEST_F(DiscountTest, ItemPagingEndsWhenTheLoginExpired) {
  // The answer of a lost session holds no "list": asked once more without the cookie
  // text, then paging ends on the page without items instead of going on for ever.
  backend.session().set_cookie("mls_session=expired");
  DiscountItems items;
  market_discount_items_get(backend, "3001", "1", "8.5", items);
  const auto calls = market.calls(MarketHost::backend, kPromotion + "getProItems");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].cookie("mls_session"), "expired");
  // The retry sends no Cookie header at all, the cookie store being empty.
  EXPECT_FALSE(calls[1].request.has_header("Cookie"));
  EXPECT_THAT(items.discount_item_ids, IsEmpty());
}

TEST_F(DiscountTest, ItemPagingStopsAfterThePageInProgress) {
  logged_in();
  std::stop_source stop;
  ItemsLoading loading;
  std::vector<bool> loading_seen;
  market.with_part<FakeShelfState>([&](FakeShelfState& s) {
    // The fake calls this as it serves each page. The stop is requested while page 2 is served,
    // and that page still completes.
    s.items_page_seen = [&](int page) {
      loading_seen.push_back(loading.items_loading);
      if (page == 2) stop.request_stop();
    };
  });
  DiscountItems items;
  market_discount_items_get(backend, "3001", "1", "8.5", items, &loading, stop.get_token());
  EXPECT_EQ(market.call_count(MarketHost::backend, kPromotion + "getProItems"), 2u);
  // Page 1 gives 100001 (100002 is in the activity) and page 2 gives 100003 and 100004; page 3 is
  // never asked.
  EXPECT_THAT(items.discount_item_ids, ElementsAre("100001", "100003", "100004"));
  // Both served pages saw the flag already set, so it is raised before the first request.
  EXPECT_THAT(loading_seen, ElementsAre(true, true));
  EXPECT_FALSE(loading.items_loading);
}

// ---- adding and cancelling -------------------------------------------------------------------

TEST_F(DiscountTest, AddAndCancelReportTheBackEndsOutcome) {
  // The rows run in order against shared fake state, so "add again" meets the item the first row
  // added.
  struct Case {
    const char* name;
    std::string activity;
    std::string item;
    std::string_view action;
    bool ok;
    std::string message;
  };
  // 100002 starts in 3001 and the cancel row removes it, so 100001 is the only member left.
  const Case cases[] = {
      {"add", "3001", "100001", kDiscountAdd, true, ""},
      {"add again", "3001", "100001", kDiscountAdd, false, "商品已参加该活动"},
      {"cancel", "3001", "100002", kDiscountCancel, true, ""},
      {"cancel what is not in", "3001", "100003", kDiscountCancel, false, "商品未参加该活动"},
      {"an ended activity", "3000", "100004", kDiscountAdd, false, "活动已结束"},
      {"an item in the warehouse", "3002", "100009", kDiscountAdd, false, "商品不存在或未上架"},
  };
  logged_in();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DiscountOutcome outcome =
        discount_change_outcome(market_discount_items_change(backend, c.activity, c.item, c.action, "8.5"));
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(readable(outcome.message), readable(c.message));
  }
  // with_part returns the lambda's result: here a copy of the activity's members.
  const auto members = market.with_part<FakeShelfState>([](FakeShelfState& s) { return s.find_activity("3001")->items; });
  EXPECT_THAT(members, ElementsAre("100001"));

  const auto adds = market.calls(MarketHost::backend, kPromotion + "additem");
  ASSERT_FALSE(adds.empty());
  EXPECT_EQ(adds[0].request.method, "POST");
  // The form body holds only proId and itemIds; the discount travels in the referer.
  EXPECT_EQ(adds[0].request.body, "proId=3001&itemIds=100001");
  EXPECT_EQ(adds[0].request.header("Referer"),
            "http://seller.shop.example" + kPromotion + "getproitems?proId=3001&discount=8.5");
  EXPECT_THAT(adds[0].request.header("User-Agent"), HasSubstr("Chrome/38.0.2125.122"));
}

// A 500 answer has no msg, so the add is sent again without the cookie text.
TEST_F(DiscountTest, ChangeAnswerWithoutMsgIsAskedAgainWithoutTheCookieText) {
  logged_in();
  market.fail_next(MarketHost::backend, kPromotion + "additem", fakes::error_answer(500));
  // Only the cookie store speaks for the seller on the second request; it is empty here.
  const DiscountOutcome outcome =
      discount_change_outcome(market_discount_items_change(backend, "3001", "100001", kDiscountAdd, "8.5"));
  EXPECT_FALSE(outcome.ok);
  // With the store empty the retry is anonymous, and its answer gives the not-logged-in message.
  EXPECT_EQ(readable(outcome.message), readable("未登录"));
  const auto adds = market.calls(MarketHost::backend, kPromotion + "additem");
  ASSERT_EQ(adds.size(), 2u);
  EXPECT_TRUE(adds[0].logged_in());
  EXPECT_FALSE(adds[1].request.has_header("Cookie"));
  EXPECT_EQ(adds[1].request.body, "proId=3001&itemIds=100001");
}

// Records each logged line through readable and each item's done flag, in call order; the item
// index is ignored.
struct RecordingBatch : BatchObserver {
  std::vector<std::string> lines;
  std::vector<bool> ok;
  void log_line(const std::string& text) override { lines.push_back(readable(text)); }
  void item_done(std::size_t, bool done) override { ok.push_back(done); }
};

TEST_F(DiscountTest, BatchLogsEachItemsRealOutcome) {
  logged_in();
  RecordingBatch added;
  // Returns 2 even though only one item succeeded: the count matches the items given.
  EXPECT_EQ(discount_batch_apply(backend, "3001", "8.5", {"100001", "100002"}, kDiscountAdd, added), 2u);
  EXPECT_THAT(added.lines, ElementsAre(readable("商品：100001已打折"), readable("商品：100002打折失败：商品已参加该活动")));
  EXPECT_THAT(added.ok, ElementsAre(true, false));

  RecordingBatch cancelled;
  // The items are handled in the order given: 100003 was never in, while 100001 was added above.
  discount_batch_apply(backend, "3001", "8.5", {"100003", "100001"}, kDiscountCancel, cancelled);
  EXPECT_THAT(cancelled.lines,
              ElementsAre(readable("商品：100003取消打折失败：商品未参加该活动"), readable("商品：100001已取消打折")));

  // A request that failed both ways has no message and still is no success.
  market.fail_next(MarketHost::backend, kPromotion + "additem", fakes::empty_answer(), 2);
  RecordingBatch failed;
  discount_batch_apply(backend, "3001", "8.5", {"100005"}, kDiscountAdd, failed);
  EXPECT_THAT(failed.lines, ElementsAre(readable("商品：100005打折失败")));
}

}  // namespace
}  // namespace tavrilo::market
