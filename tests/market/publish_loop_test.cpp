// The publishing loop on its worker against the fake: rows skipped, the interval between
// items, re-publishing passes, the end of a run, stopping, and one worker at a time.

#include "market/publish_loop.h"

#include "fakes/fake_market_shelf.h"
#include "publish_fixture.h"

#include <gmock/gmock.h>

#include <thread>

namespace tavrilo::market {
namespace {

using fakes::MarketHost;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using std::chrono::seconds;

class PublishLoopTest : public test::PublishTest {
 protected:
  PublishLoopTest() { choose_category(); }

  std::string item(const std::string& title) {
    return record_with({{3, title}, {14, cover_address()}, {20, "1002"}});
  }
  std::size_t saves() const { return market.call_count(MarketHost::backend, "/pcnew/item/save"); }
  std::vector<std::string> statuses(const PublishWorker& worker) const {
    std::vector<std::string> out;
    for (const PublishRow& row : worker.rows()) out.push_back(row.status);
    return out;
  }
  std::string field1(items::StoreList list, std::size_t row) {
    return items::item_record_split(*store.record(list, row))[0];
  }
};

TEST_F(PublishLoopTest, ARunPublishesEveryRowWaitsBetweenThemAndEmptiesTheSources) {
  config.write_text("shezhi", "发布后提示", "1");
  for (const char* title : {"一", "二", "三"}) store.append(items::StoreList::MoveQueue, item(title));
  PublishWorker worker(services(), store);
  worker.publish_list_fill(true);
  EXPECT_THAT(statuses(worker), ElementsAre("等待发布", "等待发布", "等待发布"));
  ASSERT_TRUE(worker.publish_start(true));
  worker.wait_until_idle();

  EXPECT_EQ(saves(), 3u);
  for (const std::string& status : statuses(worker)) EXPECT_THAT(status, HasSubstr("发布成功"));
  EXPECT_EQ(observer.count_lines("60秒后继续发布，请等待..."), 3u);
  // The interval is waited twice, not after the last row: 6 waits of 10 seconds each time.
  EXPECT_EQ(wait.count(seconds(10)), 12u);
  EXPECT_EQ(observer.log_copy().back(), "已完成！");
  EXPECT_THAT(observer.boxes, ElementsAre("亲，商品发完了！快去看看吧！！"));
  EXPECT_THAT(observer.buttons, ElementsAre("正在发布 off", "开始发布 on"));
  EXPECT_EQ(store.count(items::StoreList::MoveQueue), 0u);
  EXPECT_FALSE(worker.running());
}

TEST_F(PublishLoopTest, RowsAlreadyPublishedOrWithoutTitleAreSkippedAndFailedOnesRetried) {
  config.write_text("shezhi", "发布失败后自动重发", "1");
  config.write_text("shezhi", "banjiajiange", "65");
  store.append(items::StoreList::Items, item("一"));
  store.append(items::StoreList::Items, record_with({{3, "@@@"}, {7, "5"}, {20, "1002"}}));
  store.append(items::StoreList::Items, item("二"));
  store.append(items::StoreList::Items, item("三"));
  store.set_publish_selected_rows({0, 1, 2, 3});
  PublishWorker worker(services(), store);
  worker.publish_list_fill(false);
  // The save of row 2 (the second item sent) fails once.
  std::atomic<int> save_count{0};
  observer.on_log = [&](const std::string& line) {
    if (line.find(" 正在上传主图1/1") != std::string::npos && ++save_count == 2) {
      market.fail_next(MarketHost::backend, "/pcnew/item/save", fakes::save_failure_list_answer({"标题过长"}));
    }
  };
  ASSERT_TRUE(worker.publish_start(false));
  worker.wait_until_idle();

  // Pass 1 sends three items (one fails), pass 2 only the failed one, pass 3 none.
  EXPECT_EQ(saves(), 4u);
  const auto rows = statuses(worker);
  EXPECT_THAT(rows[0], HasSubstr("发布成功"));
  EXPECT_EQ(rows[1], "等待发布");
  EXPECT_THAT(rows[2], HasSubstr("发布成功"));
  EXPECT_THAT(rows[3], HasSubstr("发布成功"));
  EXPECT_EQ(field1(items::StoreList::Items, 1), "0");
  EXPECT_EQ(field1(items::StoreList::Items, 2), "1");
  EXPECT_EQ(observer.count_lines("已完成！"), 1u);
  EXPECT_TRUE(store.publish_selected_rows().empty());
  // The main list showed the failure, then the success of row 2 (main row 2).
  std::vector<std::string> row2;
  for (const auto& [row, text] : observer.main_statuses) {
    if (row == 2) row2.push_back(text);
  }
  ASSERT_EQ(row2.size(), 4u);
  EXPECT_EQ(row2[1], "商品信息提交失败\r\n\r\n标题过长");
  EXPECT_THAT(row2[3], HasSubstr("发布成功！商品ID："));
  // An interval of 65: six waits of 10 seconds and one of 5, after items and between passes.
  EXPECT_EQ(wait.count(seconds(5)), wait.count(seconds(10)) / 6);
  // Two between the items of pass 1, one before pass 2, one after its item, one before pass 3.
  EXPECT_EQ(wait.count(seconds(5)), 5u);
}

// A record marked published (field 1 "1": an earlier run published it, or the backup it was
// imported from says so) is listed as published and never sent again, in either row source;
// the main list is not told anything about it.
TEST_F(PublishLoopTest, RecordsMarkedPublishedAreListedSoAndNotSentAgain) {
  for (const bool move_mode : {false, true}) {
    SCOPED_TRACE(move_mode ? "move queue" : "main list");
    const items::StoreList list = move_mode ? items::StoreList::MoveQueue : items::StoreList::Items;
    store.clear(list);
    market.forget_calls();
    observer.main_statuses.clear();
    store.append(list, record_with({{1, "1"}, {3, "一"}, {14, cover_address()}, {20, "1002"}}));
    store.append(list, item("二"));
    store.append(list, record_with({{1, "1"}, {3, "三"}, {14, cover_address()}, {20, "1002"}}));
    if (!move_mode) store.set_publish_selected_rows({0, 1, 2});
    PublishWorker worker(services(), store);
    worker.publish_list_fill(move_mode);
    EXPECT_THAT(statuses(worker), ElementsAre("此前已发布成功，不重复发布", "等待发布", "此前已发布成功，不重复发布"));
    ASSERT_TRUE(worker.publish_start(move_mode));
    worker.wait_until_idle();

    EXPECT_EQ(saves(), 1u);
    const auto rows = statuses(worker);
    EXPECT_EQ(rows[0], "此前已发布成功，不重复发布");
    EXPECT_THAT(rows[1], HasSubstr("发布成功"));
    EXPECT_EQ(rows[2], "此前已发布成功，不重复发布");
    for (const auto& [row, text] : observer.main_statuses) EXPECT_EQ(row, 1u) << text;
    EXPECT_EQ(observer.log_copy().back(), "已完成！");
  }
}

// A save that gets no answer, or none that can be read, may still have made the item: the
// row says so, and a re-publishing pass saves it again only when the shop's goods show
// that it is not there.
TEST_F(PublishLoopTest, AnUnansweredSaveIsSavedAgainOnlyWhenTheShopLacksTheItem) {
  enum class Save { answered_late, lost_behind_a_proxy, never_made };
  struct Case {
    const char* what;
    Save save;
    std::size_t saves;
    std::string first_status;  // empty: published on the second pass
  };
  const Case cases[] = {
      // The reason of the failed request follows the status, which still marks the row
      // for the shop check of the next pass.
      {"answered late", Save::answered_late, 2, "保存无应答，请到店铺确认是否已发布（请求超时）"},
      {"made, answered by a proxy's error page", Save::lost_behind_a_proxy, 2,
       "保存应答无法识别，请到店铺确认是否已发布（HTTP 502）"},
      {"never made", Save::never_made, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    config.write_text("shezhi", "发布失败后自动重发", "1");
    market.forget_calls();
    market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) { s.items.clear(); });
    market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s.goods.clear(); });
    store.clear(items::StoreList::MoveQueue);
    for (const char* title : {"一", "二"}) store.append(items::StoreList::MoveQueue, item(title));
    switch (c.save) {
      case Save::answered_late:
        market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) {
          s.late_saves = 1;
          s.late_delay = std::chrono::milliseconds(1500);
        });
        break;
      case Save::lost_behind_a_proxy:
        market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) { s.bad_gateway_saves = 1; });
        break;
      case Save::never_made:
        market.fail_next(MarketHost::backend, "/pcnew/item/save", fakes::empty_answer());
        break;
    }
    PublishServices s = services();
    s.save_timeout = std::chrono::milliseconds(300);
    PublishWorker worker(s, store);
    worker.publish_list_fill(true);
    ASSERT_TRUE(worker.publish_start(true));
    worker.wait_until_idle();

    EXPECT_EQ(saves(), c.saves);
    const auto state = publish_state();
    EXPECT_EQ(state.items.size(), 2u);  // never a second copy
    const auto rows = statuses(worker);
    if (!c.first_status.empty()) {
      EXPECT_EQ(rows[0], c.first_status);
    } else {
      EXPECT_THAT(rows[0], HasSubstr("发布成功"));
    }
    EXPECT_THAT(rows[1], HasSubstr("发布成功"));
    EXPECT_GE(market.call_count(MarketHost::backend, "/pcx/item/list"), 1u);
    EXPECT_EQ(observer.log_copy().back(), "已完成！");
  }
}

TEST_F(PublishLoopTest, StopEndsTheRunAtOnceAndAnotherStartGoesOn) {
  config.write_text("shezhi", "防止合并同款", "1");
  for (const char* title : {"一", "二"}) store.append(items::StoreList::MoveQueue, item(title));
  const std::vector<std::string> before = store.move_queue().to_vector();
  PublishWorker worker(services(), store);
  worker.publish_list_fill(true);
  // Held in the anti-merge wait of the first item: the first save is done.
  wait.block_at = 5;
  ASSERT_TRUE(worker.publish_start(true));
  ASSERT_TRUE(wait.wait_until_blocked());
  EXPECT_TRUE(worker.running());
  EXPECT_FALSE(worker.publish_start(true));  // one worker at a time
  worker.publish_stop();

  EXPECT_FALSE(worker.running());
  EXPECT_EQ(saves(), 1u);
  EXPECT_THAT(shelf.calls.size(), 1u);
  const auto log = observer.log_copy();
  EXPECT_EQ(log.back(), "停止发布");
  EXPECT_THAT(log, Contains(HasSubstr("防止合并同款未完成，占位分类中留有商品，商品ID：")));
  EXPECT_EQ(observer.buttons.back(), "开始发布 on");
  // The row the stop broke off says so, not "正在发布".
  EXPECT_THAT(statuses(worker), ElementsAre("已停止发布", "等待发布"));
  EXPECT_THAT(observer.statuses.back(), (std::pair<std::size_t, std::string>{0, "已停止发布"}));
  // Nothing of the store changed: no record half-marked, the queue whole.
  EXPECT_EQ(store.move_queue().to_vector(), before);

  // Started again, the run publishes the rows not yet published and ends.
  wait.block_at.reset();
  config.write_text("shezhi", "防止合并同款", "0");
  market.forget_calls();
  ASSERT_TRUE(worker.publish_start(true));
  worker.wait_until_idle();
  EXPECT_EQ(saves(), 2u);
  EXPECT_EQ(observer.log_copy().back(), "已完成！");
  for (const std::string& status : statuses(worker)) EXPECT_THAT(status, HasSubstr("发布成功"));
}

TEST_F(PublishLoopTest, AStopDuringTheIntervalKeepsWhatWasPublished) {
  for (const char* title : {"一", "二"}) store.append(items::StoreList::MoveQueue, item(title));
  PublishWorker worker(services(), store);
  worker.publish_list_fill(true);
  // Wait 0 is the cover's pause, wait 1 the first of the interval.
  wait.block_at = 1;
  ASSERT_TRUE(worker.publish_start(true));
  ASSERT_TRUE(wait.wait_until_blocked());
  worker.publish_stop();
  EXPECT_EQ(saves(), 1u);
  EXPECT_EQ(field1(items::StoreList::MoveQueue, 0), "1");
  EXPECT_EQ(field1(items::StoreList::MoveQueue, 1), "0");
  EXPECT_EQ(store.count(items::StoreList::MoveQueue), 2u);
  EXPECT_THAT(observer.log_copy(), Not(Contains("已完成！")));
}

// An item of the main list stopped in the middle: its main-list row says it was stopped
// (after the stop routine has ended the worker), and the next start publishes it.
TEST_F(PublishLoopTest, AnItemStoppedInTheMiddleSaysSoInBothLists) {
  for (const char* title : {"一", "二"}) store.append(items::StoreList::Items, item(title));
  store.set_publish_selected_rows({1, 0});
  PublishWorker worker(services(), store);
  worker.publish_list_fill(false);
  wait.block_at = 0;  // the cover's pause of the first item, before its save
  ASSERT_TRUE(worker.publish_start(false));
  ASSERT_TRUE(wait.wait_until_blocked());
  worker.publish_stop();

  EXPECT_EQ(saves(), 0u);
  EXPECT_THAT(statuses(worker), ElementsAre("已停止发布", "等待发布"));
  EXPECT_THAT(observer.main_statuses, ElementsAre(std::pair<std::size_t, std::string>{1, "正在发布"},
                                                  std::pair<std::size_t, std::string>{1, "已停止发布"}));
  EXPECT_EQ(field1(items::StoreList::Items, 1), "0");
  // A second stop, with nothing running, writes nothing more.
  worker.publish_stop();
  EXPECT_EQ(observer.main_statuses.size(), 2u);

  wait.block_at.reset();
  ASSERT_TRUE(worker.publish_start(false));
  worker.wait_until_idle();
  EXPECT_EQ(saves(), 2u);
  for (const std::string& status : statuses(worker)) EXPECT_THAT(status, HasSubstr("发布成功"));
  EXPECT_THAT(observer.main_statuses.back().second, HasSubstr("发布成功！商品ID："));
}

// A stop while a picture is on its way aborts the transfer; nothing follows it.
TEST_F(PublishLoopTest, AStopDuringAnUploadSendsNothingMore) {
  store.append(items::StoreList::MoveQueue, item("一"));
  PublishWorker worker(services(), store);
  worker.publish_list_fill(true);
  market.fail_next(MarketHost::media, "/image/put", fakes::slow_answer(std::chrono::minutes(10), "{}"));
  ASSERT_TRUE(worker.publish_start(true));
  for (int i = 0; i < 3000 && market.call_count(MarketHost::media, "/image/put") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(market.call_count(MarketHost::media, "/image/put"), 1u);
  worker.publish_stop();
  EXPECT_FALSE(worker.running());
  EXPECT_EQ(saves(), 0u);
  EXPECT_EQ(field1(items::StoreList::MoveQueue, 0), "0");
  EXPECT_EQ(observer.log_copy().back(), "停止发布");
}

TEST(PublishWaitSeconds, TensThenTheRest) {
  struct Case {
    int seconds;
    std::vector<int> waits;
  };
  const Case cases[] = {{5, {5}}, {60, {10, 10, 10, 10, 10, 10}}, {65, {10, 10, 10, 10, 10, 10, 5}}, {0, {0}}};
  for (const Case& c : cases) {
    std::vector<int> waits;
    const PublishWait wait = [&](std::chrono::milliseconds d, std::stop_token) {
      waits.push_back(static_cast<int>(std::chrono::duration_cast<seconds>(d).count()));
      return true;
    };
    EXPECT_TRUE(publish_wait_seconds(wait, c.seconds, {}));
    EXPECT_EQ(waits, c.waits) << c.seconds;
  }
}

TEST(PublishSleepWait, AStopRequestEndsTheWaitAtOnce) {
  std::stop_source source;
  const PublishWait wait = publish_sleep_wait();
  std::jthread stopper([&] { source.request_stop(); });
  EXPECT_FALSE(wait(std::chrono::hours(1), source.get_token()));
  EXPECT_TRUE(wait(std::chrono::milliseconds(1), {}));
}

}  // namespace
}  // namespace tavrilo::market
