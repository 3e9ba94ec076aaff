// The publishing loop on its worker against the fake: rows skipped, the interval between
// items, re-publishing passes, the end of a run, stopping, and one worker at a time.

#include "market/publish_loop.h"

#include "fakes/fake_market_shelf.h"
#include "items/unwritten_at_end.h"
#include "market/item_publish.h"
#include "market/publish_options.h"
#include "market/publish_texts.h"
#include "platform/file_lock.h"
#include "platform/program_folder.h"
#include "publish_fixture.h"
#include "web/time_text.h"
#include "support/stopped_record_copy.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <future>
#include <memory>
#include <stop_token>
#include <functional>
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
using tavrilo::test::readable;

class PublishLoopTest : public test::PublishTest {
 protected:
  PublishLoopTest() { choose_category(); }

  // An item of its own title, collected from a page of its own: its cover's address names
  // the page (publish_item_source), so that two records of one title are one item
  // collected twice.
  std::string item(const std::string& title) {
    return record_with({{3, title}, {14, cover_of(title)}, {20, "1002"}});
  }
  std::string cover_of(const std::string& page) const {
    return cover_address() + "?page=" + std::to_string(std::hash<std::string>{}(page));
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
  // The record learns that a save of `record` listed it in the shop as `item_id`.
  bool remember_listed(const std::string& record, const std::string& item_id) {
    items::PublishMemory m;
    m.state = items::PublishMemory::State::published;
    m.item_id = item_id;
    m.title = items::publish_sent_title(record);
    return publish_record->remember(record, m);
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
  // An interval of 65: six waits of 10 seconds and one of 5, each before a save that
  // follows another: two in pass 1, one before the save of pass 2; none before pass 3,
  // which saves nothing.
  EXPECT_EQ(wait.count(seconds(5)), wait.count(seconds(10)) / 6);
  EXPECT_EQ(wait.count(seconds(5)), 3u);
}

// A record marked published (field 1 "1": an earlier run published it, or the backup it was
// imported from says so) that the publish record knows nothing of is listed as published and
// looked for in the shop of the current login by its title: while the shop holds a listing
// of that title it is not sent, and its row names that listing as what may be the item
// itself (never asking for another title, which would list it twice). Where the shop holds
// none it is not sent either: an edit may have given it that title after it was published.
// Its row asks the seller to check the shop, and to save the item in the editor where the
// shop lacks it; done so, the next press sends it, once. In either row source.
TEST_F(PublishLoopTest, RecordsMarkedPublishedAreSentOnlyOnceTheSellerFoundTheShopLacksThem) {
  for (const bool move_mode : {false, true}) {
    SCOPED_TRACE(move_mode ? "move queue" : "main list");
    const items::StoreList list = move_mode ? items::StoreList::MoveQueue : items::StoreList::Items;
    store.clear(list);
    market.forget_calls();
    observer.main_statuses.clear();
    publish_record = std::make_unique<items::PublishRecord>();
    store.set_rewrite_watcher(publish_record.get());
    market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) { s.items.clear(); });
    market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) {
      fakes::FakeGoods held;
      held.item_id = "770001";
      held.title = "一";
      s.goods.push_back(held);
    });
    store.append(list, record_with({{1, "1"}, {3, "一"}, {14, cover_address()}, {20, "1002"}}));
    store.append(list, item("二"));
    const std::string third = record_with({{1, "1"}, {3, "三"}, {14, cover_address()}, {20, "1002"}});
    store.append(list, third);
    if (!move_mode) store.set_publish_selected_rows({0, 1, 2});
    PublishWorker worker(services(), store);
    worker.publish_list_fill(move_mode);
    EXPECT_THAT(statuses(worker), ElementsAre("此前已发布", "等待发布", "此前已发布"));
    ASSERT_TRUE(worker.publish_start(move_mode));
    worker.wait_until_idle();

    EXPECT_EQ(saves(), 1u);
    auto rows = statuses(worker);
    EXPECT_EQ(rows[0], "店铺中的商品（ID：770001）可能就是此前发布未确认的这件商品，请到店铺确认；要重新发布，请先删除该商品");
    EXPECT_THAT(rows[1], HasSubstr("发布成功"));
    EXPECT_EQ(rows[2], std::string(kPublishMarkedUnknown));
    EXPECT_EQ(observer.count_lines("店铺中没有此前发布的这件商品，重新发布"), 0u);
    if (!move_mode) {
      EXPECT_THAT(observer.main_statuses, Contains(std::pair<std::size_t, std::string>{0, rows[0]}));
      EXPECT_THAT(observer.main_statuses, Contains(std::pair<std::size_t, std::string>{2, rows[2]}));
      // The seller finds no listing of it in the shop and saves it in the editor, which
      // clears the mark; the next press sends it.
      store.put(list, 2, "0|1|" + third.substr(4));
      ASSERT_TRUE(worker.publish_start(move_mode));
      worker.wait_until_idle();
      rows = statuses(worker);
      EXPECT_THAT(rows[2], HasSubstr("发布成功"));
      EXPECT_EQ(saves(), 2u);
      market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) {
        EXPECT_EQ(std::count_if(s.goods.begin(), s.goods.end(), [](const fakes::FakeGoods& g) { return g.title == "三"; }),
                  1);
      });
    }
    EXPECT_EQ(observer.log_copy().back(), "已完成！");
    store.set_rewrite_watcher(nullptr);
    market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s.goods.clear(); });
  }
}

// The shop's goods that cannot be read whole leave the item unsent: a doubt never makes a
// second copy.
TEST_F(PublishLoopTest, AnItemIsNotSentOnADoubtWhenTheShopsGoodsCannotBeRead) {
  store.append(items::StoreList::MoveQueue, record_with({{1, "1"}, {3, "一"}, {14, cover_address()}, {20, "1002"}}));
  market.fail_next(MarketHost::backend, "/pcx/item/list", fakes::error_answer(500));
  market.fail_next(MarketHost::backend, "/pcx/item/list", fakes::error_answer(500));
  PublishWorker worker(services(), store);
  worker.publish_list_fill(true);
  ASSERT_TRUE(worker.publish_start(true));
  worker.wait_until_idle();
  EXPECT_EQ(saves(), 0u);
  // Which list and page, and why.
  EXPECT_EQ(statuses(worker)[0], std::string(kPublishShopUnread) + "（出售中的商品第1页：HTTP 500）");
  EXPECT_EQ(observer.log_copy().back(), "已完成！");
}

// A save that gets no answer, or none that can be read, may still have made the item: the
// row says so, and a re-publishing pass saves it again only when the shop's goods show
// that it is not there. A listing of the title the save sent is named as what may be the
// item, never taken for it: the record still does not know the item's id.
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
    // A listing shows in the goods list within a second: the unanswered save's hold (its
    // time-out, the margin and that lag) is over by the second pass.
    config.write_text("shezhi", "新商品显示延迟", "1");
    market.forget_calls();
    market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) { s.items.clear(); });
    market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s.goods.clear(); });
    store.clear(items::StoreList::MoveQueue);
    observer.statuses.clear();
    publish_record = std::make_unique<items::PublishRecord>();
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
      // The row said so after the first pass; the second found the listing and names it.
      EXPECT_THAT(observer.statuses, Contains(std::pair<std::size_t, std::string>{0, c.first_status}));
      EXPECT_EQ(rows[0], "店铺中的商品（ID：" + state.items.begin()->first +
                             "）可能就是此前发布未确认的这件商品，请到店铺确认；要重新发布，请先删除该商品");
      const auto known = publish_record->find(item("一"), "");
      ASSERT_TRUE(known.has_value());
      EXPECT_EQ(known->state, items::PublishMemory::State::unsettled);
      EXPECT_EQ(known->item_id, "");
    } else {
      EXPECT_THAT(rows[0], HasSubstr("发布成功"));
    }
    EXPECT_THAT(rows[1], HasSubstr("发布成功"));
    EXPECT_GE(market.call_count(MarketHost::backend, "/pcx/item/list"), 1u);
    EXPECT_EQ(observer.log_copy().back(), "已完成！");
  }
}

// A stop in the anti-merge wait comes after the first save made the item: the row says
// where the item stands, and the next start finds it in the shop instead of saving it again.
TEST_F(PublishLoopTest, StopEndsTheRunAtOnceAndAnotherStartGoesOnWithoutASecondCopy) {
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
  EXPECT_EQ(observer.buttons.back(), "开始发布 on");
  // Not "已停止发布": the shop holds the item.
  const std::string stray = "防止合并同款未完成，占位分类中留有商品，商品ID：880001";
  EXPECT_THAT(log, Contains(stray));
  EXPECT_THAT(statuses(worker), ElementsAre(stray, "等待发布"));
  EXPECT_THAT(observer.statuses.back(), (std::pair<std::size_t, std::string>{0, stray}));
  // Nothing of the store changed: no record half-marked, the queue whole.
  EXPECT_EQ(store.move_queue().to_vector(), before);

  // Started again, the run sends only the item the shop lacks.
  wait.block_at.reset();
  config.write_text("shezhi", "防止合并同款", "0");
  market.forget_calls();
  ASSERT_TRUE(worker.publish_start(true));
  worker.wait_until_idle();
  EXPECT_EQ(saves(), 1u);
  EXPECT_EQ(observer.log_copy().back(), "已完成！");
  const auto rows = statuses(worker);
  EXPECT_EQ(rows[0], "店铺中已有此商品，防止合并同款未完成，商品ID：880001");
  EXPECT_THAT(rows[1], HasSubstr("发布成功"));
  EXPECT_EQ(publish_state().items.size(), 2u);
}

// A stop at each step after a save of the first item went out; then the program ends and
// starts again (the publish record read from its file, a new publishing list over the same
// records, as an import gives them). The stop never says "已停止发布" of an item the shop
// may hold; after the restart the item is found in the shop (by its id, or a listing of
// its title when its save named none) and not saved again, and the item after it is
// published: the shop holds each item once.
TEST_F(PublishLoopTest, AStopAtAnyStepAfterASaveWentOutNeverLeadsToASecondCopy) {
  enum class Step { save_on_its_way, anti_merge_first_save, anti_merge_wait, anti_merge_second_save, interval };
  struct Case {
    const char* what;
    Step step;
    std::string stopped;  // the status after the stop; "{id}" stands for the shop's item
    std::string listed;   // the publishing list's status after the restart
    std::string found;    // the status once the restarted run looked in the shop
  };
  const std::string unanswered = "保存无应答，请到店铺确认是否已发布（已停止发布）";
  const std::string stray = "防止合并同款未完成，占位分类中留有商品，商品ID：{id}";
  const std::string held = "店铺中已有此商品，不重复发布，商品ID：{id}";
  // A listing of the title its unanswered save sent may be the item itself.
  const std::string held_by_title = "店铺中的商品（ID：{id}）可能就是此前发布未确认的这件商品，请到店铺确认；要重新发布，请先删除该商品";
  const std::string held_unfinished = "店铺中已有此商品，防止合并同款未完成，商品ID：{id}";
  const Case cases[] = {
      {"the save on its way", Step::save_on_its_way, unanswered, unanswered, held_by_title},
      {"the first anti-merge save on its way", Step::anti_merge_first_save, unanswered, unanswered, held_by_title},
      {"the anti-merge wait", Step::anti_merge_wait, stray, stray, held_unfinished},
      {"the second anti-merge save on its way", Step::anti_merge_second_save, stray, stray, held_unfinished},
      {"the interval after the item", Step::interval, "发布成功，商品ID：{id}", "此前已发布，商品ID：{id}", held},
  };
  const auto until = [](const std::function<bool()>& done) {
    for (int i = 0; i < 3000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    publish_record_anew();
    market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) { s.items.clear(); });
    market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s.goods.clear(); });
    market.forget_calls();
    store.clear(items::StoreList::Items);
    for (const char* title : {"一", "二"}) store.append(items::StoreList::Items, item(title));
    const bool anti_merge = c.step != Step::save_on_its_way && c.step != Step::interval;
    config.write_text("shezhi", "防止合并同款", anti_merge ? "1" : "0");
    {
      std::lock_guard guard(observer.lock);
      observer.statuses.clear();
      observer.main_statuses.clear();
    }
    wait.block_at.reset();
    wait.blocked = false;
    observer.on_log = [&](const std::string& line) {
      const bool wait_begins = line.starts_with("正在设置防止合并同款");
      if ((c.step == Step::anti_merge_wait && wait_begins) ||
          (c.step == Step::interval && line == "60秒后继续发布，请等待...")) {
        wait.block_at = wait.copy().size();  // the next wait holds the worker
      }
      if (c.step == Step::anti_merge_second_save && wait_begins) {
        market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) {
          s.late_saves = 1;
          s.late_delay = std::chrono::minutes(1);
        });
      }
    };
    if (c.step == Step::save_on_its_way || c.step == Step::anti_merge_first_save) {
      market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) {
        s.late_saves = 1;
        s.late_delay = std::chrono::minutes(1);
      });
    }

    store.set_publish_selected_rows({0, 1});
    auto worker = std::make_unique<PublishWorker>(services(), store);
    worker->publish_list_fill(false);
    ASSERT_TRUE(worker->publish_start(false));
    if (c.step == Step::anti_merge_wait || c.step == Step::interval) {
      ASSERT_TRUE(wait.wait_until_blocked());
    } else {
      const std::size_t on_its_way = c.step == Step::anti_merge_second_save ? 2 : 1;
      ASSERT_TRUE(until([&] { return saves() == on_its_way; }));
    }
    worker->publish_stop();
    observer.on_log = nullptr;
    ASSERT_TRUE(until([&] { return publish_state().items.size() == 1; }));
    const std::string id = publish_state().items.begin()->first;
    const auto with_id = [&](std::string text) {
      const std::size_t at = text.find("{id}");
      return at == std::string::npos ? text : text.replace(at, 4, id);
    };
    EXPECT_EQ(statuses(*worker), (std::vector<std::string>{with_id(c.stopped), "等待发布"}));
    const std::string main_stopped =
        c.step == Step::interval ? "发布成功！商品ID：" + id : with_id(c.stopped);
    EXPECT_EQ(observer.main_statuses.back(), (std::pair<std::size_t, std::string>{0, main_stopped}));

    // The program ends and starts again; the seller publishes the same two rows.
    worker.reset();
    reload_publish_record();
    wait.block_at.reset();
    config.write_text("shezhi", "防止合并同款", "0");
    market.forget_calls();
    store.set_publish_selected_rows({0, 1});
    worker = std::make_unique<PublishWorker>(services(), store);
    worker->publish_list_fill(false);
    EXPECT_EQ(statuses(*worker)[0], with_id(c.listed));
    ASSERT_TRUE(worker->publish_start(false));
    worker->wait_until_idle();
    EXPECT_EQ(saves(), 1u);
    const auto rows = statuses(*worker);
    EXPECT_EQ(rows[0], with_id(c.found));
    EXPECT_THAT(rows[1], HasSubstr("发布成功"));
    EXPECT_EQ(publish_state().items.size(), 2u);
  }
}

// ---- the publish record on the road ----------------------------------------------------------

// A save whose record cannot be written does not go: its outcome could be forgotten and the
// item sent twice. The row says why, nothing claims that a save went out, and once the
// record can be written the item goes.
TEST_F(PublishLoopTest, ASaveWhoseRecordCannotBeWrittenDoesNotGo) {
  // A folder where the database should be: it cannot be opened, let alone written.
  const std::filesystem::path blocked = folder.path() / std::string(items::kPublishRecordFileName);
  publish_record.reset();
  record_files_remove();
  std::filesystem::create_directories(blocked / "inside");
  reload_publish_record();
  store.append(items::StoreList::MoveQueue, item("一"));
  {
    PublishWorker worker(services(), store);
    worker.publish_list_fill(true);
    ASSERT_TRUE(worker.publish_start(true));
    worker.wait_until_idle();
    EXPECT_EQ(saves(), 0u);
    // Refused before any of its pictures went.
    EXPECT_EQ(market.call_count(MarketHost::media, "/image/put"), 0u);
    EXPECT_THAT(statuses(worker)[0], ::testing::StartsWith("发布记录无法写入，暂不发布（"));
    EXPECT_EQ(observer.count_containing("发布记录无法写入，暂不发布（"), 1u);
    EXPECT_EQ(publish_record->status_text(item("一")), "");
  }
  std::filesystem::remove_all(blocked);
  // The refused row stays in the queue for the next press.
  ASSERT_EQ(store.count(items::StoreList::MoveQueue), 1u);
  PublishWorker worker(services(), store);
  worker.publish_list_fill(true);
  ASSERT_TRUE(worker.publish_start(true));
  worker.wait_until_idle();
  EXPECT_EQ(saves(), 1u);
  EXPECT_THAT(statuses(worker)[0], HasSubstr("发布成功"));
}

// Another copy of the program stopped inside a transaction of the record (a debugger, a
// suspended session).
TEST(PublishLoopStoppedCopyChild, StopsInsideARecordTransaction) { tavrilo::test::stopped_record_copy_child(); }

// That copy on this folder, holding the record's write lock.
std::unique_ptr<tavrilo::test::StoppedRecordCopy> stopped_copy_on(const std::filesystem::path& folder) {
  return std::make_unique<tavrilo::test::StoppedRecordCopy>("PublishLoopStoppedCopyChild.StopsInsideARecordTransaction",
                                                            folder / std::string(items::kPublishRecordFileName));
}

// Another copy stopped while it holds the record's write lock (a debugger, a suspended
// session): the shop is looked in (reads wait for no copy), the claim before the pictures
// waits, the log says which copy it waits for, the stop ends the wait at once with nothing
// claimed nor sent, and once that copy goes on the item is sent, once.
TEST_F(PublishLoopTest, ARunWaitingForAStoppedCopyNamesItAndStopsAtOnce) {
  using namespace std::chrono_literals;
  reload_publish_record();
  platform::ManualClock lock_clock;
  platform::LockWait waits;
  waits.clock = &lock_clock;
  waits.sleep = [&lock_clock](std::chrono::milliseconds pause, std::stop_token stop) {
    lock_clock.advance(pause);
    std::this_thread::yield();
    return !stop.stop_requested();
  };
  publish_record->set_lock_waits(waits);
  store.append(items::StoreList::MoveQueue, item("一"));
  auto holder = stopped_copy_on(folder.path());
  ASSERT_TRUE(holder->stopped());
  const std::string named = platform::lock_holder_text(holder->pid());
  std::promise<void> told;
  std::atomic<bool> once{false};
  observer.on_log = [&](const std::string& line) {
    if (line.find(named) != std::string::npos && !once.exchange(true)) told.set_value();
  };
  {
    PublishWorker worker(services(), store);
    worker.publish_list_fill(true);
    ASSERT_TRUE(worker.publish_start(true));
    told.get_future().wait();
    worker.publish_stop();
    EXPECT_FALSE(worker.running());
    EXPECT_EQ(saves(), 0u);
    EXPECT_EQ(market.call_count(MarketHost::media, "/image/put"), 0u);
    EXPECT_FALSE(publish_record->find(item("一"), "").has_value()) << "nothing claimed";
    std::lock_guard guard(observer.lock);
    ASSERT_GE(observer.log.size(), 2u);
    const std::string waiting = observer.log[observer.log.size() - 2];
    EXPECT_EQ(readable(waiting), readable(named + std::string(items::kStatusRecordHeldTail)));
    EXPECT_THAT(waiting, HasSubstr("（进程 " + std::to_string(holder->pid()) + "）"));
    // The row said it too while it waited.
    const bool row_told = std::any_of(observer.statuses.begin(), observer.statuses.end(),
                                      [&](const auto& s) { return s.first == 0u && s.second == waiting; });
    EXPECT_TRUE(row_told);
    EXPECT_EQ(observer.log.back(), "停止发布");
    // The row says the item was stopped, nothing more.
    EXPECT_EQ(statuses(worker)[0], kPublishStopped);
  }
  observer.on_log = {};
  holder.reset();  // the copy goes on (here: ends)
  PublishWorker worker(services(), store);
  worker.publish_list_fill(true);
  ASSERT_TRUE(worker.publish_start(true));
  worker.wait_until_idle();
  EXPECT_EQ(saves(), 1u);
  EXPECT_THAT(statuses(worker)[0], HasSubstr("发布成功"));
}

// The record on the disk through a save: "unsettled" before the request goes (a kill while
// it is on its way leaves the next run knowing it), nothing after a save the back-end
// refused with a reason, and "published" with the item's id after the second anti-merge
// save, whatever the first wrote.
TEST_F(PublishLoopTest, TheRecordOnTheDiskFollowsEachSave) {
  // What the database holds, as another copy opening it reads it.
  const auto on_disk = [&](const std::string& record) -> std::optional<items::PublishMemory> {
    const items::PublishRecord reader(folder.path() / std::string(items::kPublishRecordFileName));
    return reader.find(record, "");
  };
  reload_publish_record();
  const std::string slow = item("一");
  std::optional<items::PublishMemory> while_on_its_way;
  market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) {
    s.late_saves = 1;
    s.late_delay = std::chrono::milliseconds(300);
  });
  store.append(items::StoreList::MoveQueue, slow);
  store.append(items::StoreList::MoveQueue, item("二"));
  store.append(items::StoreList::MoveQueue, item("三"));
  {
    PublishWorker worker(services(), store);
    worker.publish_list_fill(true);
    ASSERT_TRUE(worker.publish_start(true));
    for (int i = 0; i < 3000 && saves() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while_on_its_way = on_disk(slow);
    worker.wait_until_idle();
  }
  ASSERT_TRUE(while_on_its_way.has_value());
  EXPECT_EQ(while_on_its_way->state, items::PublishMemory::State::unsettled);

  // A save refused for a reason of the back-end's leaves nothing; the anti-merge save ends
  // published, also read again after a restart.
  market.forget_calls();
  market.fail_next(MarketHost::backend, "/pcnew/item/save", fakes::save_forbidden_answer("禁词"));
  config.write_text("shezhi", "防止合并同款", "1");
  const std::string refused = item("四");
  const std::string anti_merge = item("五");
  store.append(items::StoreList::MoveQueue, refused);
  store.append(items::StoreList::MoveQueue, anti_merge);
  {
    PublishWorker worker(services(), store);
    worker.publish_list_fill(true);
    ASSERT_TRUE(worker.publish_start(true));
    worker.wait_until_idle();
    EXPECT_THAT(statuses(worker)[0], HasSubstr("存在违禁词"));
    EXPECT_THAT(statuses(worker)[1], HasSubstr("发布成功"));
  }
  reload_publish_record();
  EXPECT_FALSE(on_disk(refused).has_value());
  EXPECT_FALSE(publish_record->find(refused, "").has_value());
  const auto published = publish_record->find(anti_merge, "");
  ASSERT_TRUE(published.has_value());
  EXPECT_EQ(published->state, items::PublishMemory::State::published);
  EXPECT_EQ(published->item_id, market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) {
    return std::prev(s.items.end())->first;
  }));
}

// The shop counts two listings of one title as duplicates: an item whose title a save sent
// into the shop is looked up by that title first and held while the shop holds such a
// listing, named by its id, however the item came to the list. Another item of the title
// (pictures of its own), sent in this very run, is told to take another title, never to
// delete the listing, which is the first item's; the seller who gives it one has it
// published. An older version no entry saw and a copy changed in its colours (the item's
// pictures: the item as the shop would show it) are the item sent already, and never told
// to take another title, which would list it twice. The published item itself, edited, is
// held as such; deleting the listing in the shop items window is enough to publish it anew
// at once. No title is listed twice.
TEST_F(PublishLoopTest, AnItemOfATitleSentBeforeIsHeldWhileTheShopHoldsThatListing) {
  const auto with_field = [](const std::string& record, int n, const std::string& value, const char* lead) {
    std::vector<std::string> fields = items::item_record_split(record);
    fields[static_cast<std::size_t>(n - 1)] = value;
    return lead + items::item_record_join(fields).substr(4);
  };
  const auto run = [&](std::vector<std::size_t> rows) {
    store.set_publish_selected_rows(std::move(rows));
    PublishWorker worker(services(), store);
    worker.publish_list_fill(false);
    EXPECT_TRUE(worker.publish_start(false));
    worker.wait_until_idle();
    return statuses(worker);
  };
  const auto listed_once = [&] {
    market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) {
      for (const fakes::FakeGoods& g : s.goods) {
        if (g.place == fakes::FakeGoods::Place::deleted) continue;
        EXPECT_EQ(std::count_if(s.goods.begin(), s.goods.end(),
                                [&](const fakes::FakeGoods& o) {
                                  return o.title == g.title && o.place != fakes::FakeGoods::Place::deleted;
                                }),
                  1)
            << readable(g.title);
      }
    });
  };
  const auto sent_here = [](const std::string& id) {
    return "此商品已从本程序文件夹发送过（另一行、之前的运行或另一个本程序），不重复发布，商品ID：" + id;
  };
  // The store tells the record of its rewrites, as the program's does.
  store.set_rewrite_watcher(publish_record.get());
  const std::string published = item("连衣裙");
  const std::string twin = record_with({{3, "连衣裙"}, {7, "88"}, {14, cover_address()}, {20, "1002"}});
  store.append_all(items::StoreList::Items, {published, twin});
  auto rows = run({0, 1});
  EXPECT_THAT(rows[0], HasSubstr("发布成功"));
  const std::string id = publish_state().items.begin()->first;
  EXPECT_EQ(rows[1], "店铺中已有同标题的另一件商品（ID：" + id + "），修改标题后再发布")
      << "another item of the title, sent after it";

  // An older version no entry saw (a backup from before), a copy of the published record
  // changed into another colour, and the published row edited by the seller.
  const std::string older = with_field(published, 7, "90", "0|0|");
  store.append_all(items::StoreList::Items, {older, published});
  store.put(items::StoreList::Items, 3, with_field(published, 10, "红色", "0|1|"));
  store.put(items::StoreList::Items, 0, with_field(published, 7, "120", "0|1|"));
  rows = run({0, 2, 3});
  EXPECT_EQ(rows[0], "店铺中有修改前的商品，删除后才重发，商品ID：" + id);
  EXPECT_EQ(rows[1], sent_here(id));
  EXPECT_EQ(rows[2], sent_here(id));
  EXPECT_EQ(saves(), 1u);

  // The other item as its row told: another title, and it is published.
  store.put(items::StoreList::Items, 1, with_field(twin, 3, "红色连衣裙", "0|1|"));
  rows = run({1});
  EXPECT_THAT(rows[0], HasSubstr("发布成功"));
  EXPECT_EQ(saves(), 2u);
  listed_once();
  // The listing deleted in the shop items window (管理商品), the edited item goes anew at
  // once and the older version is held by the new listing.
  ASSERT_EQ(shop_items_batch({id}, ShelfBatchAction::remove), 1u);
  rows = run({0, 2});
  EXPECT_THAT(rows[0], HasSubstr("发布成功"));
  const std::string renewed = rows[0].substr(rows[0].find("商品ID：") + 8);
  EXPECT_EQ(rows[1], sent_here(renewed));
  EXPECT_EQ(saves(), 3u);
  listed_once();
  store.set_rewrite_watcher(nullptr);
}

// Titles are known per shop: a title a save sent into another shop holds no item of this
// one, however the shop holds a listing of it, while a title sent into this shop, or into
// a shop not known (a save of a run that knew no shop), has the item looked up by it.
TEST_F(PublishLoopTest, ATitleSentIntoAnotherShopHoldsNoItemHere) {
  const auto run = [&](std::vector<std::size_t> rows) {
    store.set_publish_selected_rows(std::move(rows));
    PublishWorker worker(services(), store);
    worker.publish_list_fill(false);
    EXPECT_TRUE(worker.publish_start(false));
    worker.wait_until_idle();
    return statuses(worker);
  };
  // The shop holds a listing of the title.
  const std::string published = item("连衣裙");
  store.append(items::StoreList::Items, published);
  ASSERT_THAT(run({0}).at(0), HasSubstr("发布成功"));
  const std::string id = publish_state().items.begin()->first;
  const std::string this_shop = backend.session().values().market_shop_id;
  ASSERT_FALSE(this_shop.empty());
  // Another item of the title, and a record that knows of the first one's save only.
  const std::string twin = record_with({{3, "连衣裙"}, {7, "88"}, {14, cover_address()}, {20, "1002"}});
  struct Case {
    const char* name;
    std::string shop;  // the shop the record says the title went into
    bool held;
  };
  // The held cases first: the twin published in the last adds a listing of the title.
  const Case cases[] = {
      {"this shop", this_shop, true},
      {"a shop not known", "", true},
      {"another shop", this_shop + "9", false},
  };
  for (const Case& c : cases) {
    publish_record = std::make_unique<items::PublishRecord>();
    items::PublishMemory memory;
    memory.state = items::PublishMemory::State::published;
    memory.shop_id = c.shop;
    memory.item_id = id;
    memory.title = "连衣裙";
    ASSERT_TRUE(publish_record->remember(published, memory)) << c.name;
    store.clear(items::StoreList::Items);
    store.append(items::StoreList::Items, twin);
    const std::size_t saves_before = saves();
    const std::vector<std::string> rows = run({0});
    if (c.held) {
      // The record knows that listing as another item's: the twin is told to take another
      // title, never to delete it.
      EXPECT_EQ(rows.at(0), "店铺中已有同标题的另一件商品（ID：" + id + "），修改标题后再发布") << c.name;
      EXPECT_EQ(saves(), saves_before) << c.name;
    } else {
      EXPECT_THAT(rows.at(0), HasSubstr("发布成功")) << c.name;
      EXPECT_EQ(saves(), saves_before + 1) << c.name;
    }
  }
}

// Another record of the item (another copy's collection of it) whose save of the title got
// no answer a moment ago holds the row while that save may still make a listing: when it
// went into this shop or a shop not known, never when it went into another shop.
TEST_F(PublishLoopTest, AnUnansweredSaveOfTheTitleIntoAnotherShopHoldsNoRowHere) {
  const std::string this_shop = backend.session().values().market_shop_id;
  ASSERT_FALSE(this_shop.empty());
  const std::string ours = item("连衣裙");
  const std::string theirs = record_with({{3, "连衣裙"}, {7, "88"}, {14, cover_address()}, {20, "1002"}});
  struct Case {
    const char* name;
    std::string shop;  // the shop the other record's save went into
    bool held;
  };
  const Case cases[] = {
      {"this shop", this_shop, true},
      {"a shop not known", "", true},
      {"another shop", this_shop + "9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publish_record = std::make_unique<items::PublishRecord>();
    items::PublishMemory unanswered = unanswered_save("连衣裙");
    unanswered.shop_id = c.shop;
    ASSERT_TRUE(publish_record->remember(theirs, unanswered));
    clock.advance(seconds(5));
    store.clear(items::StoreList::MoveQueue);
    store.append(items::StoreList::MoveQueue, ours);
    const std::size_t saves_before = saves();
    PublishWorker worker(services(), store);
    worker.publish_list_fill(true);
    EXPECT_TRUE(worker.publish_start(true));
    worker.wait_until_idle();
    if (c.held) {
      EXPECT_THAT(statuses(worker)[0], ::testing::StartsWith(std::string(kPublishTitleSaveLead)));
      EXPECT_EQ(saves(), saves_before);
    } else {
      EXPECT_THAT(statuses(worker)[0], HasSubstr("发布成功"));
      EXPECT_EQ(saves(), saves_before + 1);
    }
  }
}

// A shop of 20,000 items: an item whose listing was deleted there is sent again after a
// few requests of the goods list, and one the shop still holds is found as quickly.
TEST_F(PublishLoopTest, InAShopOfTwentyThousandItemsADeletedItemIsSentAgain) {
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) {
    s.goods.clear();
    s.goods_page_size = 20;
    for (int n = 0; n < 20000; ++n) {
      fakes::FakeGoods g;
      g.item_id = std::to_string(500000 + n);
      g.title = "样品" + std::to_string(n) + "号";
      g.place = n % 2 == 0 ? fakes::FakeGoods::Place::on_sale : fakes::FakeGoods::Place::warehouse;
      s.goods.push_back(g);
    }
    s.goods[19999].place = fakes::FakeGoods::Place::deleted;
  });
  const std::string deleted = item("样品19999号");
  const std::string held = item("样品12345号");
  ASSERT_TRUE(remember_listed(deleted, "519999"));
  ASSERT_TRUE(remember_listed(held, "512345"));
  store.append_all(items::StoreList::MoveQueue, {deleted, held});
  PublishWorker worker(services(), store);
  worker.publish_list_fill(true);
  ASSERT_TRUE(worker.publish_start(true));
  worker.wait_until_idle();
  const auto rows = statuses(worker);
  EXPECT_THAT(rows[0], HasSubstr("发布成功"));
  EXPECT_EQ(rows[1], "店铺中已有此商品，不重复发布，商品ID：512345");
  EXPECT_EQ(observer.count_lines("店铺中没有此前发布的这件商品，重新发布"), 1u);
  EXPECT_LE(market.call_count(MarketHost::backend, "/pcx/item/list"), 8u);
}

// ---- looking in every kind of shop ---------------------------------------------------------

// The shop's goods list as back-ends keep it (filters by a part of the title, the whole
// title or none at all; titles given back as saved, escaped, padded or folded; pages past
// the last empty or the last again), in a shop of 20,000 listings. On each, after a save
// that got no answer, with a record marked published that nothing else is known of, with
// an entry whose listing was deleted (its title a part of a thousand others) and with one
// whose listing stands: no item is listed twice, and no item the shop lacks is held.
TEST_F(PublishLoopTest, InEveryKindOfShopNoItemIsListedTwiceAndNoneIsHeldForEver) {
  using fakes::FakeGoodsFilter;
  using fakes::FakeTitleSpelling;
  struct Shop {
    FakeGoodsFilter filter;
    FakeTitleSpelling spelling;
    bool clamped;
  };
  const Shop shops[] = {
      {FakeGoodsFilter::substring, FakeTitleSpelling::as_saved, false},
      {FakeGoodsFilter::substring, FakeTitleSpelling::entities, true},
      {FakeGoodsFilter::exact, FakeTitleSpelling::padded, true},
      {FakeGoodsFilter::substring, FakeTitleSpelling::blanks_folded, true},
      {FakeGoodsFilter::exact, FakeTitleSpelling::entities, false},
      {FakeGoodsFilter::ignored, FakeTitleSpelling::entities, true},
      {FakeGoodsFilter::ignored, FakeTitleSpelling::padded, false},
  };
  const std::string unanswered = "春季 新款  连衣裙 & <韩版> 'A'";
  const std::string marked = "夏季\xA1\xA1T恤  &amp; 短袖";
  const std::string common = "连衣裙";
  const std::string standing = "样品12345号";
  const std::string maybe_own_tail = "）可能就是此前发布未确认的这件商品，请到店铺确认；要重新发布，请先删除该商品";
  config.write_text("shezhi", "发布失败后自动重发", "1");
  for (const Shop& shop : shops) {
    SCOPED_TRACE(testing::Message() << "filter " << static_cast<int>(shop.filter) << ", spelling "
                                    << static_cast<int>(shop.spelling) << (shop.clamped ? ", clamped" : ""));
    market.forget_calls();
    market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) {
      s.items.clear();
      s.late_saves = 1;
      s.late_delay = std::chrono::milliseconds(1500);
    });
    market.with_part<fakes::FakeShelfState>([&](fakes::FakeShelfState& s) {
      s.goods.clear();
      s.goods_page_size = 20;
      s.goods_filter = shop.filter;
      s.title_spelling = shop.spelling;
      s.pages_clamped = shop.clamped;
      for (int n = 0; n < 20000; ++n) {
        fakes::FakeGoods g;
        g.item_id = std::to_string(500000 + n);
        g.title = (n < 1000 ? "连衣裙" : "样品") + std::to_string(n) + "号";
        g.place = n % 2 == 0 ? fakes::FakeGoods::Place::on_sale : fakes::FakeGoods::Place::warehouse;
        s.goods.push_back(g);
      }
      fakes::FakeGoods g;
      g.item_id = "770001";
      g.title = marked;
      s.goods.push_back(g);
    });
    publish_record = std::make_unique<items::PublishRecord>();
    const std::string common_item = item(common);
    const std::string standing_item = item(standing);
    ASSERT_TRUE(remember_listed(common_item, "499999"));
    ASSERT_TRUE(remember_listed(standing_item, "512345"));
    store.clear(items::StoreList::MoveQueue);
    store.append_all(items::StoreList::MoveQueue,
                     {item(unanswered), record_with({{1, "1"}, {3, marked}, {14, cover_address()}, {20, "1002"}}),
                      common_item, standing_item});
    PublishServices s = services();
    s.save_timeout = std::chrono::milliseconds(300);
    PublishWorker worker(s, store);
    worker.publish_list_fill(true);
    ASSERT_TRUE(worker.publish_start(true));
    worker.wait_until_idle();

    const auto state = publish_state();
    ASSERT_EQ(state.items.size(), 2u);
    std::string made;
    for (const auto& [id, saved] : state.items) {
      if (market.with_part<fakes::FakeShelfState>([&](fakes::FakeShelfState& shelf) {
            return shelf.find_goods(id)->title == unanswered;
          })) {
        made = id;
      }
    }
    ASSERT_FALSE(made.empty());
    const auto rows = statuses(worker);
    EXPECT_EQ(rows[0], "店铺中的商品（ID：" + made + maybe_own_tail);
    EXPECT_EQ(rows[1], "店铺中的商品（ID：770001" + maybe_own_tail);
    EXPECT_THAT(rows[2], HasSubstr("发布成功"));
    EXPECT_EQ(rows[3], "店铺中已有此商品，不重复发布，商品ID：512345");
    // Every title stands in the shop once.
    market.with_part<fakes::FakeShelfState>([&](fakes::FakeShelfState& shelf) {
      for (const std::string& title : {unanswered, marked, common}) {
        EXPECT_EQ(std::count_if(shelf.goods.begin(), shelf.goods.end(),
                                [&](const fakes::FakeGoods& g) {
                                  return g.title == title && g.place != fakes::FakeGoods::Place::deleted;
                                }),
                  1)
            << readable(title);
      }
    });
    // A back-end that ignores the filters has the shop read once, page by page in the log,
    // and once more to confirm that it lacks the item whose listing was deleted.
    const bool ignored = shop.filter == FakeGoodsFilter::ignored;
    EXPECT_EQ(observer.count_lines("店铺商品列表未按条件筛选，读取整个店铺的商品，请等待..."), ignored ? 1u : 0u);
    EXPECT_EQ(observer.count_lines("店铺中没有此前发布的商品，再次读取整个店铺的商品以确认，请等待..."), ignored ? 1u : 0u);
    // 20,000 listings, the one marked published and the one the unanswered save made.
    EXPECT_EQ(observer.count_containing("店铺商品已读取，共20002件"), ignored ? 2u : 0u);
    EXPECT_EQ(observer.count_containing("正在读取店铺商品：仓库中的商品第500页"), ignored ? 2u : 0u);
    std::lock_guard guard(observer.lock);
    observer.log.clear();
  }
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) {
    s.goods_filter = fakes::FakeGoodsFilter::substring;
    s.title_spelling = fakes::FakeTitleSpelling::as_saved;
    s.pages_clamped = false;
  });
}

// ---- a goods list that does not answer whole -------------------------------------------------

// Goods lists that answer otherwise than whole and steady, alone and with the filters and
// spellings of the kinds above: cut inside their array, saying they failed (a throttled
// back-end's empty list, or a failure beside the frame of 正常), in another order for a few
// answers, coming round to their first page, cut at another page size from their second
// page, with a total above what the pages show (a shop counting a listing it does not show,
// which no look can show absent). Where the shop can be read, a second press of the start
// button at most settles every row: the item the shop holds is held by its id, the deleted
// one is sent once, a second row of that item is held as the shop now holds it (through the
// run's whole-shop index where the filters are ignored), and a listing renamed after a save
// that left no id is found by its code. Where it cannot be read, nothing is sent, each row
// whose listing a page showed is held as found (the standing item's, in the warehouse, where
// every list comes up short) and every other says what ends its hold, which list and page
// and why, and the whole shop is read at most once a run, said once.
TEST_F(PublishLoopTest, AGoodsListThatDoesNotAnswerWholeNeverHasAnItemListedTwice) {
  using fakes::FakeGoodsFilter;
  using fakes::FakeShelfState;
  using fakes::FakeTitleSpelling;
  struct Shop {
    const char* what;
    FakeGoodsFilter filter;
    FakeTitleSpelling spelling;
    std::function<void(FakeShelfState&)> fault;
    bool readable;
    // Unreadable, the standing item's listing is shown all the same (its row is done).
    bool standing_shown = false;
  };
  const Shop shops[] = {
      {"one answer cut", FakeGoodsFilter::substring, FakeTitleSpelling::as_saved,
       [](FakeShelfState& s) { s.answers_cut = 1; }, true},
      {"one answer cut, filters ignored", FakeGoodsFilter::ignored, FakeTitleSpelling::entities,
       [](FakeShelfState& s) { s.answers_cut = 1; }, true},
      {"every third page cut, whole titles", FakeGoodsFilter::exact, FakeTitleSpelling::padded,
       [](FakeShelfState& s) { s.goods_page_seen = [&s](int page) { s.answers_cut = page == 3 ? 1 : 0; }; }, true},
      {"every second page cut, filters ignored", FakeGoodsFilter::ignored, FakeTitleSpelling::as_saved,
       [](FakeShelfState& s) { s.goods_page_seen = [&s](int page) { s.answers_cut = page == 2 ? 1 : 0; }; },
       false},
      {"reordered for three answers", FakeGoodsFilter::substring, FakeTitleSpelling::blanks_folded,
       [](FakeShelfState& s) { s.answers_reordered = 3; }, true},
      {"reordered for three answers, filters ignored", FakeGoodsFilter::ignored, FakeTitleSpelling::padded,
       [](FakeShelfState& s) { s.answers_reordered = 3; }, true},
      {"reordered on every answer, filters ignored", FakeGoodsFilter::ignored, FakeTitleSpelling::as_saved,
       [](FakeShelfState& s) { s.answers_reordered = 1000000; }, false},
      {"pages come round, filters ignored", FakeGoodsFilter::ignored, FakeTitleSpelling::entities,
       [](FakeShelfState& s) { s.pages_wrap = true; }, true},
      {"pages come round, whole titles", FakeGoodsFilter::exact, FakeTitleSpelling::blanks_folded,
       [](FakeShelfState& s) { s.pages_wrap = true; }, true},
      {"an answer that says it failed, its list empty", FakeGoodsFilter::substring, FakeTitleSpelling::as_saved,
       [](FakeShelfState& s) { s.answers_failed = 1; }, true},
      {"an answer that says it failed, filters ignored", FakeGoodsFilter::ignored, FakeTitleSpelling::entities,
       [](FakeShelfState& s) { s.answers_failed = 1; }, true},
      {"every answer says it failed", FakeGoodsFilter::substring, FakeTitleSpelling::padded,
       [](FakeShelfState& s) { s.answers_failed = 1000000; }, false},
      {"pages of 10 then 20, no total, whole titles", FakeGoodsFilter::exact, FakeTitleSpelling::as_saved,
       [](FakeShelfState& s) {
         s.page_size_at = [](int page) -> std::size_t { return page == 1 ? 10 : 20; };
         s.total_shown = false;
       },
       true},
      {"pages of 10 then 20, no total, filters ignored", FakeGoodsFilter::ignored, FakeTitleSpelling::as_saved,
       [](FakeShelfState& s) {
         s.page_size_at = [](int page) -> std::size_t { return page == 1 ? 10 : 20; };
         s.total_shown = false;
       },
       false},
      {"pages of 40 then 20, filters ignored", FakeGoodsFilter::ignored, FakeTitleSpelling::blanks_folded,
       [](FakeShelfState& s) { s.page_size_at = [](int page) -> std::size_t { return page == 1 ? 40 : 20; }; },
       false},
      // Two listings of the warehouse's first page leave while its third page is read (the list
      // on sale is read before it): the listings after them move up, two of them, 800123 among
      // them, onto that page already read, and only the larger total of the first pages shows
      // them missing.
      {"listings leave a page already read, filters ignored", FakeGoodsFilter::ignored, FakeTitleSpelling::as_saved,
       [](FakeShelfState& s) {
         s.goods_page_seen = [&s, thirds = 0](int page) mutable {
           if (page != 3 || ++thirds != 2) return;
           for (const char* id : {"800001", "800003"}) s.find_goods(id)->place = fakes::FakeGoods::Place::deleted;
         };
       },
       true},
      // 800123, changed while the warehouse is read, moves to the list's front (a list in the
      // order of the last change): it leaves a page not yet read for one already read, and
      // without a total only the listing then met twice shows it.
      {"a listing moves to the front while read, no total, filters ignored", FakeGoodsFilter::ignored,
       FakeTitleSpelling::as_saved,
       [](FakeShelfState& s) {
         fakes::FakeGoods moved = *s.find_goods("800123");
         moved.place = fakes::FakeGoods::Place::deleted;
         s.goods.insert(s.goods.begin(), moved);
         s.total_shown = false;
         s.goods_page_seen = [&s, seconds = 0](int page) mutable {
           if (page != 2 || ++seconds != 2) return;
           for (fakes::FakeGoods& g : s.goods) {
             if (g.item_id == "800123") {
               g.place = g.place == fakes::FakeGoods::Place::deleted ? fakes::FakeGoods::Place::warehouse
                                                                     : fakes::FakeGoods::Place::deleted;
             }
           }
         };
       },
       true},
      // Every list comes up short: the standing item's listing, in the warehouse, is read
      // all the same (by its id once the list on sale came up short, or in the whole shop).
      {"a total above the pages", FakeGoodsFilter::substring, FakeTitleSpelling::as_saved,
       [](FakeShelfState& s) { s.total_off = 2; }, false, true},
      {"a total one above the pages, filters ignored", FakeGoodsFilter::ignored, FakeTitleSpelling::entities,
       [](FakeShelfState& s) { s.total_off = 1; }, false, true},
      {"a failure said beside 正常, filters ignored", FakeGoodsFilter::ignored, FakeTitleSpelling::as_saved,
       [](FakeShelfState& s) {
         s.failed_shape = fakes::FakeFailedAnswer::failure_beside_normal;
         s.answers_failed = 1;
       },
       true},
      {"every answer fails beside 正常", FakeGoodsFilter::substring, FakeTitleSpelling::as_saved,
       [](FakeShelfState& s) {
         s.failed_shape = fakes::FakeFailedAnswer::failure_beside_normal;
         s.answers_failed = 1000000;
       },
       false},
  };
  const std::string deleted_title = "样品  连衣裙 & <韩版>";
  // A row held on a look that could not be finished: what ends the hold, then where and why.
  const auto unread = [](const std::string& text) {
    return text.starts_with(std::string(kPublishShopUnread) + "（") ||
           text.starts_with(std::string(kPublishShopCountsMore) + "（");
  };
  const std::string maybe_own_tail = "）可能就是此前发布未确认的这件商品，请到店铺确认；要重新发布，请先删除该商品";
  for (const Shop& shop : shops) {
    SCOPED_TRACE(shop.what);
    market.forget_calls();
    {
      std::lock_guard guard(observer.lock);
      observer.log.clear();
    }
    market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) { s.items.clear(); });
    market.with_part<FakeShelfState>([&](FakeShelfState& s) {
      s = FakeShelfState();
      s.goods.clear();
      s.goods_page_size = 20;
      s.goods_filter = shop.filter;
      s.title_spelling = shop.spelling;
      for (int n = 0; n < 400; ++n) {
        fakes::FakeGoods g;
        g.item_id = std::to_string(800000 + n);
        g.title = "样品" + std::to_string(n) + "号";
        g.place = n % 2 == 0 ? fakes::FakeGoods::Place::on_sale : fakes::FakeGoods::Place::warehouse;
        s.goods.push_back(g);
      }
      // The listing of an item whose save left no id, renamed in the shop since.
      s.goods[300].title = "店铺里改过的标题";
      s.codes["800300"] = "HX-5";
      shop.fault(s);
    });
    publish_record = std::make_unique<items::PublishRecord>();
    const std::string standing = item("样品123号");
    const std::string deleted = item(deleted_title);
    ASSERT_TRUE(remember_listed(standing, "800123"));
    ASSERT_TRUE(remember_listed(deleted, "799999"));
    const std::string renamed = record_with({{1, "1"}, {3, "发布时的标题"}, {9, "HX-5"}, {14, cover_address()}, {20, "1002"}});
    store.clear(items::StoreList::MoveQueue);
    store.append_all(items::StoreList::MoveQueue, {standing, deleted, deleted, renamed});
    PublishWorker worker(services(), store);
    worker.publish_list_fill(true);
    std::vector<std::string> rows;
    for (int press = 0; press < 2; ++press) {
      ASSERT_TRUE(worker.publish_start(true));
      worker.wait_until_idle();
      rows = statuses(worker);
      if (std::none_of(rows.begin(), rows.end(), unread)) break;
    }
    ASSERT_EQ(rows.size(), 4u);
    const auto listed = [&](const std::string& title) {
      return market.with_part<FakeShelfState>([&](FakeShelfState& s) {
        std::vector<std::string> ids;
        for (const fakes::FakeGoods& g : s.goods) {
          if (g.title == title && g.place != fakes::FakeGoods::Place::deleted) ids.push_back(g.item_id);
        }
        return ids;
      });
    };
    if (shop.readable) {
      const std::vector<std::string> made = listed(deleted_title);
      ASSERT_EQ(made.size(), 1u) << "the deleted item is listed once";
      EXPECT_EQ(rows[0], "店铺中已有此商品，不重复发布，商品ID：800123");
      EXPECT_THAT(rows[1], HasSubstr("发布成功"));
      EXPECT_EQ(rows[2], "店铺中已有此商品，不重复发布，商品ID：" + made[0]);
      EXPECT_EQ(rows[3], "店铺中的商品（ID：800300" + maybe_own_tail);
      EXPECT_EQ(saves(), 1u);
    } else {
      EXPECT_EQ(saves(), 0u);
      EXPECT_THAT(listed(deleted_title), IsEmpty());
      if (shop.standing_shown) {
        EXPECT_EQ(rows[0], "店铺中已有此商品，不重复发布，商品ID：800123");
      }
      for (const std::string& row : rows) {
        if (row == rows[0] && row == "店铺中已有此商品，不重复发布，商品ID：800123") continue;  // found is found
        EXPECT_TRUE(unread(row)) << readable(row);
        EXPECT_THAT(row, ::testing::MatchesRegex(".*第[0-9]+.*：.+）"));
      }
      if (shop.filter == FakeGoodsFilter::ignored) {
        // Read at most once a run, each list at most three times to its end and a page
        // past it, and said once a run (beside each held row's own line).
        EXPECT_LE(market.call_count(MarketHost::backend, "/pcx/item/list"), 2u * (2u + 2u * 3u * 11u));
        const std::vector<std::string> log = observer.log_copy();
        EXPECT_EQ(std::count_if(log.begin(), log.end(), unread), 2);
      }
    }
  }
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s = fakes::FakeShelfState(); });
}

// A listing the look by id missed (hidden a moment while the shop changed it) and the look
// by title then found is the item's own: its row says the shop holds it, and never names it
// as another item of the same title, which would have the seller change the title and list
// the item again.
TEST_F(PublishLoopTest, TheItemsOwnListingIsNeverNamedAsAnotherItem) {
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) {
    s.goods.clear();
    fakes::FakeGoods g;
    g.item_id = "800123";
    g.title = "样品123号";
    g.place = fakes::FakeGoods::Place::deleted;
    s.goods.push_back(g);
    s.goods_page_seen = [&s, calls = 0](int) mutable {
      if (++calls == 2) s.find_goods("800123")->place = fakes::FakeGoods::Place::on_sale;
    };
  });
  const std::string record = item("样品123号");
  ASSERT_TRUE(remember_listed(record, "800123"));
  store.append(items::StoreList::MoveQueue, record);
  PublishWorker worker(services(), store);
  worker.publish_list_fill(true);
  ASSERT_TRUE(worker.publish_start(true));
  worker.wait_until_idle();
  EXPECT_EQ(statuses(worker)[0], "店铺中已有此商品，不重复发布，商品ID：800123");
  EXPECT_EQ(saves(), 0u);
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s = fakes::FakeShelfState(); });
}

// A save that got no answer, then a restart and the seller's new title (as the old status
// advised): the row showing the unsettled save is the item's, its edit joins the entry, and
// the item is looked up by the title that save sent as well as by its new one. It is held,
// named as what may be the item, until the seller deletes that listing; the next press of
// the start button in the same window then sends it, once.
TEST_F(PublishLoopTest, AnItemIsLookedUpByEveryTitleItsSavesSentAcrossARestartAndAnEdit) {
  reload_publish_record();
  store.set_rewrite_watcher(publish_record.get());
  store.append(items::StoreList::Items, item("春季新款连衣裙"));
  market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) {
    s.late_saves = 1;
    s.late_delay = std::chrono::milliseconds(1500);
  });
  PublishServices late = services();
  late.save_timeout = std::chrono::milliseconds(300);
  {
    store.set_publish_selected_rows({0});
    PublishWorker worker(late, store);
    worker.publish_list_fill(false);
    ASSERT_TRUE(worker.publish_start(false));
    worker.wait_until_idle();
    EXPECT_THAT(statuses(worker)[0], ::testing::StartsWith("保存无应答，请到店铺确认是否已发布"));
  }
  ASSERT_EQ(publish_state().items.size(), 1u);
  const std::string made = publish_state().items.begin()->first;

  // The program ends and starts again; the seller gives the item a new title.
  store.set_rewrite_watcher(nullptr);
  reload_publish_record();
  store.set_rewrite_watcher(publish_record.get());
  store.put(items::StoreList::Items, 0, item("夏季新款连衣裙"));
  store.set_publish_selected_rows({0});
  PublishWorker worker(services(), store);
  worker.publish_list_fill(false);
  EXPECT_THAT(statuses(worker)[0], ::testing::StartsWith("保存无应答，请到店铺确认是否已发布"));
  ASSERT_TRUE(worker.publish_start(false));
  worker.wait_until_idle();
  EXPECT_EQ(saves(), 1u);
  EXPECT_EQ(statuses(worker)[0],
            "店铺中的商品（ID：" + made + "）可能就是此前发布未确认的这件商品，请到店铺确认；要重新发布，请先删除该商品");
  // The held row stays for the next press.
  EXPECT_THAT(store.publish_selected_rows(), ElementsAre(0u));

  // The seller deletes that listing, by then well after the unanswered save's time-out;
  // the next press sends the item under its new title.
  market.with_part<fakes::FakeShelfState>(
      [&](fakes::FakeShelfState& s) { s.find_goods(made)->place = fakes::FakeGoods::Place::deleted; });
  clock.advance(unsettled_span());
  ASSERT_TRUE(worker.publish_start(false));
  worker.wait_until_idle();
  EXPECT_EQ(saves(), 2u);
  EXPECT_THAT(statuses(worker)[0], HasSubstr("发布成功"));
  EXPECT_TRUE(store.publish_selected_rows().empty());
  // A third press finds nothing to publish.
  ASSERT_TRUE(worker.publish_start(false));
  worker.wait_until_idle();
  EXPECT_EQ(saves(), 2u);
  store.set_rewrite_watcher(nullptr);
}

// A row whose status says its save went unanswered is the item's only trace once its entry
// is gone (the record file deleted): the next press looks the item up by its title.
TEST_F(PublishLoopTest, ARowShowingAnUnansweredSaveIsLookedUpByItsTitleWhenItsEntryIsGone) {
  const std::string record = item("春季新款连衣裙");
  store.append(items::StoreList::MoveQueue, record);
  market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) {
    s.late_saves = 1;
    s.late_delay = std::chrono::milliseconds(1500);
  });
  PublishServices late = services();
  late.save_timeout = std::chrono::milliseconds(300);
  PublishWorker worker(late, store);
  worker.publish_list_fill(true);
  ASSERT_TRUE(worker.publish_start(true));
  worker.wait_until_idle();
  EXPECT_THAT(statuses(worker)[0], ::testing::StartsWith("保存无应答，请到店铺确认是否已发布"));
  ASSERT_TRUE(publish_record->forget(record, backend.session().values().market_shop_id));
  ASSERT_FALSE(publish_record->find(record, "").has_value());

  ASSERT_TRUE(worker.publish_start(true));
  worker.wait_until_idle();
  EXPECT_EQ(saves(), 1u);
  const std::string held = "店铺中的商品（ID：" + publish_state().items.begin()->first +
                           "）可能就是此前发布未确认的这件商品，请到店铺确认；要重新发布，请先删除该商品";
  EXPECT_EQ(statuses(worker)[0], held);

  // A window opened afresh over the main list lists the row as the main list shows it, and
  // holds it as well; a status that tells of no save is not taken over.
  store.append(items::StoreList::Items, record);
  store.set_publish_selected_rows({0});
  PublishWorker reopened(services(), store);
  reopened.publish_list_fill(false, [](std::size_t) { return std::string("发布失败"); });
  EXPECT_EQ(statuses(reopened)[0], "等待发布");
  const std::string shown = "保存无应答，请到店铺确认是否已发布（请求超时）";
  reopened.publish_list_fill(false, [&](std::size_t row) { return row == 0 ? shown : std::string(); });
  EXPECT_EQ(statuses(reopened)[0], shown);
  ASSERT_TRUE(reopened.publish_start(false));
  reopened.wait_until_idle();
  EXPECT_EQ(saves(), 1u);
  EXPECT_EQ(statuses(reopened)[0], held);
}

// The publishing interval comes before a save that follows another, not before rows that
// are only looked at and held, nor after the last save.
TEST_F(PublishLoopTest, TheIntervalIsWaitedOnlyBeforeASave) {
  const std::string held1 = item("二");
  const std::string held2 = item("三");
  ASSERT_TRUE(remember_listed(held1, "100001"));
  ASSERT_TRUE(remember_listed(held2, "100002"));
  store.append_all(items::StoreList::MoveQueue, {item("一"), held1, held2, item("四")});
  PublishWorker worker(services(), store);
  worker.publish_list_fill(true);
  ASSERT_TRUE(worker.publish_start(true));
  worker.wait_until_idle();
  const auto rows = statuses(worker);
  EXPECT_THAT(rows[0], HasSubstr("发布成功"));
  EXPECT_EQ(rows[1], "店铺中已有此商品，不重复发布，商品ID：100001");
  EXPECT_EQ(rows[2], "店铺中已有此商品，不重复发布，商品ID：100002");
  EXPECT_THAT(rows[3], HasSubstr("发布成功"));
  // One interval: six waits of 10 seconds, before the save of the fourth row.
  EXPECT_EQ(wait.count(seconds(10)), 6u);
  EXPECT_EQ(observer.count_lines("60秒后继续发布，请等待..."), 2u);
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

// Two copies of the program on one folder, on the same five rows: copy B publishes them
// while copy A, which had looked for its first item in the shop, found nothing and claimed
// it, is uploading that item's pictures. B holds that item (A's save may still arrive) and
// sends the other four; A's save goes, and A's later rows find B's listings: each item is
// listed once.
TEST_F(PublishLoopTest, TwoCopiesOnTheSameRowsListEachItemOnce) {
  clock.set(std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50)));
  config.write_text("shezhi", "banjiajiange", "0");
  reload_publish_record();
  const auto b = second_copy();
  PublishWorker& copy_b = b->worker;
  const std::vector<std::string> titles = {"一", "二", "三", "四", "五"};
  for (const std::string& title : titles) {
    store.append(items::StoreList::MoveQueue, item(title));
    b->store.append(items::StoreList::MoveQueue, item(title));
  }
  copy_b.publish_list_fill(true);
  std::atomic<bool> b_started{false};
  observer.on_log = [&](const std::string& line) {
    if (line.find(" 正在上传主图1/1") != std::string::npos && !b_started.exchange(true)) {
      ASSERT_TRUE(copy_b.publish_start(true));
      copy_b.wait_until_idle();
    }
  };
  PublishWorker copy_a(services(), store);
  copy_a.publish_list_fill(true);
  ASSERT_TRUE(copy_a.publish_start(true));
  copy_a.wait_until_idle();

  EXPECT_EQ(saves(), titles.size());
  EXPECT_EQ(publish_state().items.size(), titles.size());
  const auto b_rows = statuses(copy_b);
  EXPECT_THAT(b_rows[0], ::testing::StartsWith(std::string(kPublishEarlierSaveLead)));
  for (std::size_t r = 1; r < b_rows.size(); ++r) EXPECT_THAT(b_rows[r], HasSubstr("发布成功")) << r;
  const auto a_rows = statuses(copy_a);
  EXPECT_THAT(a_rows[0], HasSubstr("发布成功"));
  for (std::size_t r = 1; r < a_rows.size(); ++r) EXPECT_THAT(a_rows[r], Not(HasSubstr("发布成功"))) << r;
}

// Two copies of the program on one folder that each collected the same three items (records
// of one title each, collected apart) press the start button together: copy B publishes
// all three between copy A's look for its first item and A's save of it. A's save of that
// item is refused on B's save of its title, named by B's listing, and A's later rows find
// B's listings: each item is listed once.
TEST_F(PublishLoopTest, TwoCopiesThatCollectedTheSameItemsListEachOnce) {
  clock.set(std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50)));
  config.write_text("shezhi", "banjiajiange", "0");
  reload_publish_record();
  const auto b = second_copy();
  PublishWorker& copy_b = b->worker;
  const std::vector<std::string> titles = {"一", "二", "三"};
  for (const std::string& title : titles) {
    store.append(items::StoreList::MoveQueue, item(title));
    b->store.append(items::StoreList::MoveQueue,
                    record_with({{3, title}, {9, "B-" + title}, {14, cover_of(title)}, {20, "1002"}}));
  }
  copy_b.publish_list_fill(true);
  PublishWorker copy_a(services(), store);
  copy_a.publish_list_fill(true);
  std::atomic<bool> b_started{false};
  // The log is cleared once a row's look has found nothing, before its save.
  observer.on_log_clear = [&] {
    if (!b_started.exchange(true)) {
      ASSERT_TRUE(copy_b.publish_start(true));
      copy_b.wait_until_idle();
    }
  };
  ASSERT_TRUE(copy_a.publish_start(true));
  copy_a.wait_until_idle();
  observer.on_log_clear = nullptr;

  EXPECT_EQ(saves(), titles.size());
  EXPECT_EQ(publish_state().items.size(), titles.size());
  for (const std::string& status : statuses(copy_b)) EXPECT_THAT(status, HasSubstr("发布成功"));
  const auto a_rows = statuses(copy_a);
  EXPECT_THAT(a_rows[0], ::testing::StartsWith(std::string(kPublishOtherCopyLead) + "商品ID："));
  for (std::size_t r = 1; r < a_rows.size(); ++r) EXPECT_THAT(a_rows[r], Not(HasSubstr("发布成功"))) << r;
}

// Two copies that each collected the same item press the start button together, and copy B
// claims its record of it just before copy A looks: A's look reads B's claim, but the shop
// cannot hold B's listing while B's save is on its way, and A's claim counts only what came
// after the look. A holds the row on B's save of the title; B's pictures are still going, so
// the row names no moment of that save, and as the end of the wait the earliest: the one it
// has if the save never leaves (its wait runs from the moment it leaves). Once B's save is answered, A's next look finds B's listing by the title: the
// item sent from this folder, never another item whose title A should change.
TEST_F(PublishLoopTest, ACopyLookingJustAfterAnotherCopysClaimOfTheTitleWaitsForThatSave) {
  clock.set(std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50)));
  config.write_text("shezhi", "banjiajiange", "0");
  reload_publish_record();
  const auto b = second_copy();
  PublishWorker& copy_b = b->worker;
  store.append(items::StoreList::MoveQueue, item("一"));
  b->store.append(items::StoreList::MoveQueue,
                  record_with({{3, "一"}, {9, "B-一"}, {14, cover_of("一")}, {20, "1002"}}));
  copy_b.publish_list_fill(true);
  PublishWorker copy_a(services(), store);
  copy_a.publish_list_fill(true);
  // B's claim is written before its pictures go: A runs while B's last picture is on its way.
  std::atomic<bool> a_ran{false};
  std::chrono::system_clock::time_point claimed;
  observer.on_log = [&](const std::string& line) {
    if (line.find(" 正在上传主图1/1") != std::string::npos) claimed = clock.now();
    if (line.find(" 正在上传颜色图1/1") != std::string::npos && !a_ran.exchange(true)) {
      ASSERT_TRUE(copy_a.publish_start(true));
      copy_a.wait_until_idle();
    }
  };
  ASSERT_TRUE(copy_b.publish_start(true));
  copy_b.wait_until_idle();
  observer.on_log = nullptr;

  EXPECT_EQ(saves(), 1u);
  const std::string b_status = statuses(copy_b)[0];
  EXPECT_THAT(b_status, HasSubstr("发布成功"));
  EXPECT_EQ(statuses(copy_a)[0], std::string(kPublishTitleSaveLead) + std::string(kSaveNotLeftNamed) +
                                     std::string(kPublishTitleSaveMiddle) + std::string(kPublishSaveNotLeftLead) +
                                     publish_hold_end_text(claimed + unsettled_span(),
                                                           clock) +
                                     std::string(kPublishEarlierSaveTail));

  // Pressed again, as the row says.
  ASSERT_TRUE(copy_a.publish_start(true));
  copy_a.wait_until_idle();
  EXPECT_EQ(statuses(copy_a)[0],
            std::string(kPublishSentFromFolder) + "，商品ID：" + b_status.substr(b_status.find("商品ID：") + 8));
  EXPECT_EQ(saves(), 1u);
  EXPECT_EQ(publish_state().items.size(), 1u);
}

// Copy B claims its record of an item, its pictures take 27 s, and its save leaves and gets
// no answer; copy A, which collected the item too, presses the start button while B's
// pictures go and again after B's save left. A's row names the moment B's save left (never
// the claim's) and the end of the wait from then; pressed a second before that end, the row
// names the same end, and pressed at it, A is not held by that save again: it looks, finds
// no listing, and sends the item, once.
TEST_F(PublishLoopTest, ACopyHeldOnAnotherCopysSaveOfTheTitleNamesTheMomentItLeftAndAnEndItKeeps) {
  clock.set(platform::from_local({2026, 6, 1, 7, 48, 55}));
  config.write_text("shezhi", "banjiajiange", "0");
  reload_publish_record();
  const auto b = second_copy();
  PublishWorker& copy_b = b->worker;
  store.append(items::StoreList::MoveQueue, item("一"));
  b->store.append(items::StoreList::MoveQueue,
                  record_with({{3, "一"}, {9, "B-一"}, {14, cover_of("一")}, {20, "1002"}}));
  copy_b.publish_list_fill(true);
  PublishWorker copy_a(services(), store);
  copy_a.publish_list_fill(true);
  const auto press_a = [&] {
    EXPECT_TRUE(copy_a.publish_start(true));
    copy_a.wait_until_idle();
    return statuses(copy_a)[0];
  };
  std::string while_uploading;
  std::chrono::system_clock::time_point claimed;
  std::chrono::system_clock::time_point left;
  observer.on_log = [&](const std::string& line) {
    if (line.find(" 正在上传主图1/1") != std::string::npos && while_uploading.empty()) {
      claimed = clock.now();
      while_uploading = press_a();
      clock.advance(std::chrono::seconds(27));
    }
    if (line.find(" 正在上传颜色图1/1") != std::string::npos) left = clock.now();
  };
  market.fail_next(MarketHost::backend, "/pcnew/item/save", fakes::empty_answer());
  ASSERT_TRUE(copy_b.publish_start(true));
  copy_b.wait_until_idle();
  observer.on_log = nullptr;
  ASSERT_THAT(statuses(copy_b)[0], ::testing::StartsWith(std::string(kPublishSaveUnanswered)));
  // While B's pictures go: the earliest end, B's claim's, which B's save leaving moves on.
  EXPECT_EQ(while_uploading, std::string(kPublishTitleSaveLead) + std::string(kSaveNotLeftNamed) +
                                 std::string(kPublishTitleSaveMiddle) + std::string(kPublishSaveNotLeftLead) +
                                 publish_hold_end_text(claimed + unsettled_span(), clock) +
                                 std::string(kPublishEarlierSaveTail));

  const auto end = left + unsettled_span();
  const std::string held = std::string(kPublishTitleSaveLead) + publish_moment_text(left, clock) + " 发送" +
                           std::string(kPublishTitleSaveMiddle) + publish_moment_text(end, clock) +
                           std::string(kPublishEarlierSaveTail);
  EXPECT_EQ(press_a(), held);
  clock.advance(end - std::chrono::seconds(1) - clock.now());
  EXPECT_EQ(press_a(), held) << "the same end, a second before it";
  EXPECT_EQ(saves(), 1u);
  clock.advance(std::chrono::seconds(1));
  EXPECT_THAT(press_a(), HasSubstr("发布成功"));
  EXPECT_EQ(saves(), 2u);
  EXPECT_EQ(publish_state().items.size(), 1u) << "B's save made nothing; A's made the item once";
}

// Copy A claims an item and uploads its pictures for longer than the save's time-out and the
// margin; meanwhile copy B's wait for A's claim ends, and B looks, finds nothing, claims and
// sends the item (the same record, or its own collection of the item). A's save then does
// not go: its row names B's save, and A's claim line, where the entry is still A's own, is
// withdrawn; a line of B's is left as B wrote it.
TEST_F(PublishLoopTest, ACopyWhoseUploadsOutlastAnotherCopysWaitDoesNotSendWhatThatCopySent) {
  config.write_text("shezhi", "banjiajiange", "0");
  for (const bool same_record : {true, false}) {
    SCOPED_TRACE(same_record ? "the same record" : "collected apart");
    clock.set(std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50)));
    market.forget_calls();
    market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) { s.items.clear(); });
    market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s.goods.clear(); });
    const std::filesystem::path file = folder.path() / std::string(items::kPublishRecordFileName);
    publish_record_anew();
    const auto b = second_copy();
    PublishWorker& copy_b = b->worker;
    const std::string ours = item("一");
    const std::string theirs =
        same_record ? ours : record_with({{3, "一"}, {9, "B-一"}, {14, cover_of("一")}, {20, "1002"}});
    store.clear(items::StoreList::MoveQueue);
    store.append(items::StoreList::MoveQueue, ours);
    b->store.append(items::StoreList::MoveQueue, theirs);
    copy_b.publish_list_fill(true);
    PublishWorker copy_a(services(), store);
    copy_a.publish_list_fill(true);
    std::atomic<bool> b_ran{false};
    observer.on_log = [&](const std::string& line) {
      if (line.find(" 正在上传主图1/1") != std::string::npos && !b_ran.exchange(true)) {
        clock.advance(unsettled_span() + seconds(1));
        ASSERT_TRUE(copy_b.publish_start(true));
        copy_b.wait_until_idle();
      }
    };
    ASSERT_TRUE(copy_a.publish_start(true));
    copy_a.wait_until_idle();
    observer.on_log = nullptr;

    EXPECT_EQ(saves(), 1u);
    EXPECT_EQ(publish_state().items.size(), 1u);
    EXPECT_THAT(statuses(copy_b)[0], HasSubstr("发布成功"));
    EXPECT_THAT(statuses(copy_a)[0], ::testing::StartsWith(std::string(kPublishOtherCopyLead) + "商品ID："));
    const items::PublishRecord restarted(file);
    const auto known = restarted.find(ours, backend.session().values().market_shop_id);
    if (same_record) {
      ASSERT_TRUE(known.has_value());
      EXPECT_EQ(known->state, items::PublishMemory::State::published) << "B's line, not withdrawn";
    } else {
      EXPECT_FALSE(known.has_value()) << "A's claim withdrawn";
    }
  }
}

// ---- what the record knows of listings -----------------------------------------------------

// A batch edit's 统一货号 gives three items one code. Copy B publishes two of them; copy A's
// save of the third goes unanswered, and past its hold A presses the start button again. The
// look by code finds B's listings first (one a page), which the record knows as the other
// items': they are never named as this item's, and the look reads on past them. Where A's
// save made nothing, A publishes the item; where it made a listing the seller renamed in the
// shop, the row names that listing alone, and the seller who deletes it as told has the item
// published once. B's listings stay as they were.
TEST_F(PublishLoopTest, AGoodsCodeSharedWithOtherItemsNeverNamesTheirListingsAsThisItems) {
  config.write_text("shezhi", "banjiajiange", "0");
  for (const bool made : {false, true}) {
    SCOPED_TRACE(made ? "A's save made a listing, renamed since" : "A's save made nothing");
    clock.set(std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50)));
    market.forget_calls();
    market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) { s.items.clear(); });
    market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) {
      s = fakes::FakeShelfState();
      s.goods.clear();
      s.goods_page_size = 1;
    });
    publish_record_anew();
    const auto b = second_copy();
    const auto coded = [&](const std::string& title) {
      return record_with({{3, title}, {9, "TY-1"}, {14, cover_of(title)}, {20, "1002"}});
    };
    b->store.append_all(items::StoreList::MoveQueue, {coded("二"), coded("三")});
    b->worker.publish_list_fill(true);
    ASSERT_TRUE(b->worker.publish_start(true));
    b->worker.wait_until_idle();
    const auto b_rows = statuses(b->worker);
    std::vector<std::string> b_ids;
    for (const std::string& row : b_rows) {
      ASSERT_THAT(row, HasSubstr("发布成功"));
      b_ids.push_back(row.substr(row.find("商品ID：") + 8));
    }

    store.clear(items::StoreList::MoveQueue);
    store.append(items::StoreList::MoveQueue, coded("一"));
    PublishServices quick = services();
    quick.save_timeout = std::chrono::milliseconds(300);
    if (made) {
      market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) {
        s.late_saves = 1;
        s.late_delay = std::chrono::milliseconds(1500);
      });
    } else {
      market.fail_next(MarketHost::backend, "/pcnew/item/save", fakes::empty_answer());
    }
    PublishWorker worker(quick, store);
    worker.publish_list_fill(true);
    const auto press = [&] {
      EXPECT_TRUE(worker.publish_start(true));
      worker.wait_until_idle();
      return statuses(worker)[0];
    };
    ASSERT_THAT(press(), ::testing::StartsWith(std::string(kPublishSaveUnanswered)));
    std::string own_listing;
    if (made) {
      own_listing = market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) {
        s.goods.back().title = "店铺里改过的标题";
        return s.goods.back().item_id;
      });
    }
    clock.advance(quick.save_timeout + kEarlierSaveMargin + listing_lag(config));
    std::string row = press();
    for (const std::string& id : b_ids) EXPECT_THAT(row, Not(HasSubstr(id))) << readable(row);
    if (made) {
      EXPECT_EQ(row, std::string(kPublishMaybeOwnLead) + own_listing + std::string(kPublishMaybeOwnTail));
      // As the row says: the seller finds it is the item, and deletes it.
      market.with_part<fakes::FakeShelfState>(
          [&](fakes::FakeShelfState& s) { s.find_goods(own_listing)->place = fakes::FakeGoods::Place::deleted; });
      row = press();
    }
    EXPECT_THAT(row, HasSubstr("发布成功"));
    EXPECT_EQ(saves(), 4u);
    // One listing of each item stands, B's as B made them.
    market.with_part<fakes::FakeShelfState>([&](fakes::FakeShelfState& s) {
      std::vector<std::string> standing;
      for (const fakes::FakeGoods& g : s.goods) {
        if (g.place != fakes::FakeGoods::Place::deleted) standing.push_back(g.title);
      }
      EXPECT_THAT(standing, ::testing::UnorderedElementsAre("二", "三", "一"));
      for (const std::string& id : b_ids) EXPECT_NE(s.find_goods(id)->place, fakes::FakeGoods::Place::deleted);
    });
  }
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s = fakes::FakeShelfState(); });
}

// An item sent from this folder by another record of it: collected by a second copy on the
// folder and published there, or moved again with 一键搬家 after its first move was published.
// The shop holds its listing under the title: the row says that this folder sent the item,
// and never that the title should change, which would list it twice. Pressed again, as
// the row leaves it, nothing is sent.
TEST_F(PublishLoopTest, AnItemSentFromThisFolderByAnotherRecordOfItIsNeverToldToTakeAnotherTitle) {
  config.write_text("shezhi", "banjiajiange", "0");
  for (const bool by_second_copy : {true, false}) {
    SCOPED_TRACE(by_second_copy ? "collected by a second copy" : "moved again");
    market.forget_calls();
    market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) { s.items.clear(); });
    market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s.goods.clear(); });
    publish_record_anew();
    const auto b = second_copy();
    // Each collection of the page cut its long picture into a file of a folder of its own.
    const std::string first = record_with({{3, "连衣裙"}, {8, "50"}, {14, cover_of("连衣裙")},
                                           {16, picture_file("long_cut.jpg", 640, 900)}, {20, "1002"}});
    const std::string again = record_with({{3, "连衣裙"}, {8, "80"}, {14, cover_of("连衣裙")},
                                           {16, picture_file("long_cut_1.jpg", 640, 900)}, {20, "1002"}});
    const auto move = [&](items::ItemStore& list, const PublishServices& with, const std::string& record) {
      list.clear(items::StoreList::MoveQueue);
      list.append(items::StoreList::MoveQueue, record);
      PublishWorker worker(with, list);
      worker.publish_list_fill(true);
      std::string row;
      for (int press = 0; press < 2; ++press) {
        EXPECT_TRUE(worker.publish_start(true));
        worker.wait_until_idle();
        row = statuses(worker).at(0);
      }
      return row;
    };
    const std::string sent = by_second_copy ? move(b->store, b->worker_services(), first) : move(store, services(), first);
    ASSERT_THAT(sent, HasSubstr("发布成功"));
    const std::string id = sent.substr(sent.find("商品ID：") + 8);
    EXPECT_EQ(move(store, services(), again), std::string(kPublishSentFromFolder) + "，商品ID：" + id);
    EXPECT_EQ(saves(), 1u);
    EXPECT_EQ(publish_state().items.size(), 1u);
  }
}

// Item B, made from item A's row into another item: A's cover (its address on the web) and
// code, with picture files and a title of its own. The pictures alone never make B A: B is
// never told that this folder sent it, nor to delete A's listing, and A's listing is never
// named as what may be B, whether B is new, was copied with A's published mark (held as a
// mark nothing places, until the seller saves it in the editor as its row says), or went
// out once in a save that got no answer and made nothing. B is listed once; A's listing
// stands.
TEST_F(PublishLoopTest, AnItemSharingAnotherItemsCoverIsSentAndThatItemsListingIsNeverNamed) {
  config.write_text("shezhi", "banjiajiange", "0");
  clock.set(std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50)));
  struct Case {
    const char* what;
    bool marked;
    bool unanswered;  // a save of B went out long ago and got no answer
    std::string first;  // B's row after the first press; empty: sent
  };
  const Case cases[] = {
      {"made anew", false, false, ""},
      {"copied with the published mark", true, false, std::string(kPublishMarkedUnknown)},
      {"its save unanswered long ago", false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    market.forget_calls();
    market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) { s.items.clear(); });
    market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s.goods.clear(); });
    publish_record_anew();
    store.set_rewrite_watcher(publish_record.get());
    const std::string a = record_with({{3, "连衣裙"}, {9, "HX-1"},
                                       {14, cover_address() + "," + picture_file("a_own.jpg", 640, 832)}, {20, "1002"}});
    const std::string b = record_with({{1, c.marked ? "1" : "0"}, {3, "新款衬衫"}, {9, "HX-1"},
                                       {14, cover_address() + "," + picture_file("b_own.jpg", 700, 900)}, {20, "1002"}});
    ASSERT_EQ(items::publish_item_source(a), items::publish_item_source(b)) << "one source by the pictures";
    store.clear(items::StoreList::Items);
    store.append_all(items::StoreList::Items, {a, b});
    const auto press = [&](std::size_t row) {
      store.set_publish_selected_rows({row});
      PublishWorker worker(services(), store);
      worker.publish_list_fill(false);
      EXPECT_TRUE(worker.publish_start(false));
      worker.wait_until_idle();
      return statuses(worker).at(0);
    };
    const std::string sent_a = press(0);
    ASSERT_THAT(sent_a, HasSubstr("发布成功"));
    const std::string a_id = sent_a.substr(sent_a.find("商品ID：") + 8);
    if (c.unanswered) {
      ASSERT_TRUE(publish_record->remember(b, unanswered_save("新款衬衫")));
    }
    clock.advance(std::chrono::hours(2));
    std::string row = press(1);
    EXPECT_THAT(row, Not(HasSubstr(a_id))) << readable(row);
    if (!c.first.empty()) {
      EXPECT_EQ(row, c.first);
      // As the row says: the shop lacks B, and the seller saves it in the editor.
      store.put(items::StoreList::Items, 1, "0|1|" + store.record(items::StoreList::Items, 1)->substr(4));
      row = press(1);
    }
    EXPECT_THAT(row, HasSubstr("发布成功"));
    EXPECT_EQ(saves(), 2u);
    market.with_part<fakes::FakeShelfState>([&](fakes::FakeShelfState& s) {
      EXPECT_NE(s.find_goods(a_id)->place, fakes::FakeGoods::Place::deleted);
      EXPECT_EQ(std::count_if(s.goods.begin(), s.goods.end(), [](const fakes::FakeGoods& g) { return g.title == "新款衬衫"; }),
                1);
    });
    store.set_rewrite_watcher(nullptr);
  }
}

// A published item's title changed by a batch edit, and the program ended while a stopped
// copy held the record's lock: the edit's line went to the end's note, not into the record.
// After the start that follows, this copy and a second one on the folder (the same row in
// its list) hold the row, marked published, as a mark the record cannot place: its pictures
// alone do not make it the listing they share (a copy of a row made into another item keeps
// them), and a look by its new title cannot tell that the shop lacks it. A second batch edit
// (the mark kept) changes nothing of that. The seller, who finds the item in the shop under
// its old title, deletes that listing and saves the row in the editor, as the row says; the
// next press sends the item once, and the second copy then finds it.
TEST_F(PublishLoopTest, AnEditTheEndCouldNotWriteNeverHasThePublishedItemSentAgain) {
  using namespace std::chrono_literals;
  clock.set(std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50)));
  config.write_text("shezhi", "banjiajiange", "0");
  reload_publish_record();
  store.set_rewrite_watcher(publish_record.get());
  store.append(items::StoreList::Items, item("连衣裙"));
  const auto press = [&](PublishWorker& worker) {
    EXPECT_TRUE(worker.publish_start(false));
    worker.wait_until_idle();
    return statuses(worker).at(0);
  };
  const auto retitled = [](const std::string& record, const std::string& title) {
    std::vector<std::string> fields = items::item_record_split(record);
    fields[2] = title;
    return items::item_record_join(fields);
  };
  store.set_publish_selected_rows({0});
  std::string id;
  {
    PublishWorker worker(services(), store);
    worker.publish_list_fill(false);
    const std::string row = press(worker);
    ASSERT_THAT(row, HasSubstr("发布成功"));
    id = row.substr(row.find("商品ID：") + 8);
  }

  // The batch edit, and the end while a stopped copy holds the record's write lock.
  platform::ManualClock lock_clock;
  platform::LockWait waits;
  waits.clock = &lock_clock;
  waits.bound = 2s;
  waits.sleep = [&lock_clock](std::chrono::milliseconds pause, std::stop_token stop) {
    lock_clock.advance(pause);
    std::this_thread::yield();
    return !stop.stop_requested();
  };
  publish_record->set_lock_waits(waits);
  auto holder = stopped_copy_on(folder.path());
  ASSERT_TRUE(holder->stopped());
  store.update_rows(items::StoreList::Items, {0},
                    [&](std::size_t, const std::string& record) { return retitled(record, "新款连衣裙"); });
  ASSERT_TRUE(items::item_record_published(*store.record(items::StoreList::Items, 0)));
  EXPECT_FALSE(publish_record->flush_at_end());
  store.set_rewrite_watcher(nullptr);
  publish_record.reset();
  holder.reset();
  EXPECT_THAT(items::unwritten_at_end_take(folder.path()), Not(IsEmpty()));

  // The next start, and a second copy with the row in its list. Each press is made in a
  // publishing window opened anew, which lists the row afresh (a row held as the shop's
  // item is done for the window that held it).
  reload_publish_record();
  store.set_rewrite_watcher(publish_record.get());
  const auto b = second_copy();
  b->store.append(items::StoreList::Items, *store.record(items::StoreList::Items, 0));
  const auto publish = [&](const PublishServices& with, items::ItemStore& list) {
    list.set_publish_selected_rows({0});
    PublishWorker worker(with, list);
    worker.publish_list_fill(false);
    return press(worker);
  };
  const std::string held(kPublishMarkedUnknown);
  EXPECT_EQ(publish(services(), store), held);
  EXPECT_EQ(publish(b->worker_services(), b->store), held);
  // A second batch edit, whose line is written: the row is still the mark nothing places.
  store.update_rows(items::StoreList::Items, {0}, [&](std::size_t, const std::string& record) {
    std::vector<std::string> fields = items::item_record_split(record);
    fields[6] = "120";
    return items::item_record_join(fields);
  });
  EXPECT_EQ(publish(services(), store), held);
  EXPECT_EQ(saves(), 1u);

  // As the row says: the seller deletes the listing and saves the row in the editor, which
  // clears the mark; the item goes anew, once, and the second copy finds it.
  market.with_part<fakes::FakeShelfState>(
      [&](fakes::FakeShelfState& s) { s.find_goods(id)->place = fakes::FakeGoods::Place::deleted; });
  store.put(items::StoreList::Items, 0, "0|1|" + store.record(items::StoreList::Items, 0)->substr(4));
  const std::string sent = publish(services(), store);
  EXPECT_THAT(sent, HasSubstr("发布成功"));
  const std::string renewed = sent.substr(sent.find("商品ID：") + 8);
  EXPECT_EQ(publish(b->worker_services(), b->store), std::string(kPublishInShopEdited) + "，商品ID：" + renewed);
  EXPECT_EQ(saves(), 2u);
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) {
    EXPECT_EQ(std::count_if(s.goods.begin(), s.goods.end(),
                            [](const fakes::FakeGoods& g) {
                              return g.title == "新款连衣裙" && g.place != fakes::FakeGoods::Place::deleted;
                            }),
              1);
  });
  store.set_rewrite_watcher(nullptr);
}

// A run killed right after its "unsettled" line, its save on its way to a back-end that
// answers late, and the program started again a moment later: the shop does not hold the
// item yet, and the row waits, saying so and until when, instead of sending it again. Once
// the late save has made the item the next start finds it; an earlier save that never
// arrived lets the item go once its time has passed.
TEST_F(PublishLoopTest, ARunKilledAfterItsUnsettledLineDoesNotSendTheItemAgainWhileItsSaveMayArrive) {
  clock.set(std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50)));
  const std::string one = item("一");
  reload_publish_record();
  {
    items::PublishMemory killed;
    killed.state = items::PublishMemory::State::unsettled;
    killed.shop_id = backend.session().values().market_shop_id;
    killed.title = "一";
    killed.note = std::string(kPublishSaveUnanswered);
    killed.sent_at =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
    ASSERT_EQ(publish_record->claim(one, killed).outcome, items::PublishRecord::Claim::Outcome::claimed);
  }
  reload_publish_record();
  clock.advance(std::chrono::milliseconds(200));
  const auto run = [&] {
    store.clear(items::StoreList::MoveQueue);
    store.append(items::StoreList::MoveQueue, one);
    PublishWorker worker(services(), store);
    worker.publish_list_fill(true);
    EXPECT_TRUE(worker.publish_start(true));
    worker.wait_until_idle();
    return statuses(worker)[0];
  };
  EXPECT_THAT(run(), ::testing::StartsWith(std::string(kPublishEarlierSaveLead)));
  EXPECT_EQ(saves(), 0u);
  EXPECT_EQ(publish_state().items.size(), 0u);

  // The late save made the item: found by its title once the wait is over.
  clock.advance(unsettled_span());
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) {
    fakes::FakeGoods made;
    made.item_id = "770009";
    made.title = "一";
    s.goods.push_back(made);
  });
  // The listing has the title the killed run's save sent: it may be the item itself.
  EXPECT_EQ(run(), std::string(kPublishMaybeOwnLead) + "770009" + std::string(kPublishMaybeOwnTail));
  EXPECT_EQ(saves(), 0u);

  // It never arrived (the listing is gone): the item goes.
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s.goods.clear(); });
  EXPECT_THAT(run(), HasSubstr("发布成功"));
  EXPECT_EQ(saves(), 1u);
}

// A run killed while its pictures went, after its claim and before its save left: the next
// start lists the row as begun and not sent, and holds it, naming no moment of a save (the
// claim's is not a save's) and the earliest end of the wait: the claim as old as a save's
// wait, which it keeps, as the save never left; then the item goes, once.
TEST_F(PublishLoopTest, ARunKilledBeforeItsSaveLeftNamesNoMomentOfASave) {
  clock.set(std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50)));
  const std::string one = item("一");
  reload_publish_record();
  {
    items::PublishMemory claimed;
    claimed.state = items::PublishMemory::State::unsettled;
    claimed.shop_id = backend.session().values().market_shop_id;
    claimed.title = "一";
    claimed.note = std::string(items::kStatusSaveNotLeft);
    claimed.sent_at = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
    ASSERT_EQ(publish_record->claim(one, claimed).outcome, items::PublishRecord::Claim::Outcome::claimed);
  }
  reload_publish_record();
  store.append(items::StoreList::MoveQueue, one);
  PublishWorker worker(services(), store);
  worker.publish_list_fill(true);
  EXPECT_EQ(statuses(worker)[0], std::string(items::kStatusSaveNotLeft));
  const auto press = [&] {
    EXPECT_TRUE(worker.publish_start(true));
    worker.wait_until_idle();
    return statuses(worker)[0];
  };
  const auto end = clock.now() + unsettled_span();
  const std::string held = std::string(kPublishEarlierSaveLead) + std::string(kPublishSaveNotLeftLead) +
                           publish_hold_end_text(end, clock) + std::string(kPublishEarlierSaveTail);
  EXPECT_EQ(press(), held);
  EXPECT_EQ(saves(), 0u);
  clock.advance(end - std::chrono::seconds(1) - clock.now());
  EXPECT_EQ(press(), held) << "the same end, a second before it";
  clock.advance(std::chrono::seconds(1));
  EXPECT_THAT(press(), HasSubstr("发布成功"));
  EXPECT_EQ(saves(), 1u);
}

// A save whose pictures took long to upload and that got no answer, then the program killed
// and started again: the record keeps the moment the save request left (not the claim's,
// written before the pictures), the outcome line keeps it too, and the restart holds the
// item until the save's time-out and the margin have passed since that moment, counted by
// the boot's own clock even when the wall clock was set a day forward in between; one
// moment later the item goes.
TEST_F(PublishLoopTest, TheHoldRunsTheSavesTimeOutAndMarginFromWhenItsRequestLeftAcrossARestartAndAClockJump) {
  const std::chrono::milliseconds uploads_take[] = {std::chrono::milliseconds(5400), std::chrono::seconds(90)};
  for (const std::chrono::milliseconds upload : uploads_take) {
    SCOPED_TRACE(std::to_string(upload.count()) + " ms of uploads");
    clock.set(platform::from_local({2026, 6, 1, 10, 0, 0}));
    market.forget_calls();
    market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) { s.items.clear(); });
    market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s.goods.clear(); });
    publish_record_anew();
    const std::string one = item("一");
    const auto run = [&] {
      store.clear(items::StoreList::MoveQueue);
      store.append(items::StoreList::MoveQueue, one);
      PublishWorker worker(services(), store);
      worker.publish_list_fill(true);
      EXPECT_TRUE(worker.publish_start(true));
      worker.wait_until_idle();
      return statuses(worker)[0];
    };

    // The cover takes its time after the claim; the last picture (the cover again, as the
    // colour picture) takes none, and the save goes right after it and is never answered.
    std::chrono::system_clock::time_point left;
    observer.on_log = [&](const std::string& line) {
      if (line.find(" 正在上传主图1/1") != std::string::npos) clock.advance(upload);
      if (line.find(" 正在上传颜色图1/1") != std::string::npos) left = clock.now();
    };
    market.fail_next(MarketHost::backend, "/pcnew/item/save", fakes::empty_answer());
    const auto claimed = clock.now();
    EXPECT_THAT(run(), ::testing::StartsWith(std::string(kPublishSaveUnanswered)));
    observer.on_log = nullptr;
    ASSERT_GE(left - claimed, upload);
    ASSERT_EQ(saves(), 1u);

    reload_publish_record();
    const auto known = publish_record->find(one, backend.session().values().market_shop_id);
    ASSERT_TRUE(known.has_value());
    EXPECT_EQ(known->sent_at, std::chrono::duration_cast<std::chrono::milliseconds>(left.time_since_epoch()).count())
        << "the moment the save left, kept by its outcome line";

    // A second before the hold ends, by the boot's clock; the wall clock set a day forward.
    // The row names the whole second the hold ends in or after (never the one before it).
    const auto span = unsettled_span();
    clock.advance(left + span - std::chrono::seconds(1) - clock.now());
    clock.shift_wall(std::chrono::hours(24));
    const auto named = std::chrono::ceil<std::chrono::seconds>(clock.now() + std::chrono::seconds(1));
    EXPECT_EQ(run(), std::string(kPublishEarlierSaveLead) + web::时间_到文本(platform::to_local(named), 1, 3) +
                         std::string(kPublishEarlierSaveTail));
    EXPECT_EQ(saves(), 1u);

    // Pressed at the second the row names, as it says.
    clock.advance(named - clock.now());
    EXPECT_THAT(run(), HasSubstr("发布成功"));
    EXPECT_EQ(saves(), 2u);
    clock.shift_wall(-std::chrono::hours(24));
  }
}

// ---- what "the shop lacks the item" rests on -------------------------------------------------

// Copies of the program on one folder, and a goods list that ignores its filters. The reader
// reads the whole shop for its first row; another copy lists the reader's next items while
// that reading goes on (on sale, on pages it has read), or a third copy lists the last one
// once it ended. When the reader comes to them its record has learnt their listings, which
// join its reading: each item is found, and the shop is not read again for it. Where
// another copy's save of a title got no answer but made its listing after the reading
// began, the reading cannot show that title absent: the shop is read anew, and the
// reader's own record of the title is held. Each item is listed once.
TEST_F(PublishLoopTest, CopiesOnAShopIgnoringTheFiltersFindWhatTheOthersListedAfterTheReadingBegan) {
  struct Case {
    const char* what;
    bool third_copy;   // lists the last item once the reading ended
    bool late_answer;  // the other copy's save of the title 四 made it during the reading, unanswered
  };
  const Case cases[] = {
      {"two copies", false, false},
      {"three copies, one late answer between them", true, true},
  };
  const std::filesystem::path file = folder.path() / std::string(items::kPublishRecordFileName);
  clock.set(std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50)));
  config.write_text("shezhi", "banjiajiange", "0");
  config.write_text("shezhi", "自动上架", "1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    market.forget_calls();
    market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) { s.items.clear(); });
    market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) {
      s = fakes::FakeShelfState();
      s.goods_filter = fakes::FakeGoodsFilter::ignored;
    });
    {
      std::lock_guard guard(observer.lock);
      observer.log.clear();
    }
    publish_record_anew();
    const std::string shop_id = backend.session().values().market_shop_id;
    // A listing in the warehouse: the look for it by its id meets others first, and the
    // whole shop is read.
    const std::string standing = item("样品商品11");
    items::PublishMemory known;
    known.state = items::PublishMemory::State::published;
    known.shop_id = shop_id;
    known.item_id = "100011";
    known.title = "样品商品11";
    ASSERT_TRUE(publish_record->remember(standing, known));
    const std::string ours_of_four = record_with({{3, "四"}, {9, "R-四"}, {14, cover_address()}, {20, "1002"}});
    store.clear(items::StoreList::MoveQueue);
    store.append_all(items::StoreList::MoveQueue, {standing, item("二"), item("三")});
    if (c.late_answer) store.append(items::StoreList::MoveQueue, ours_of_four);

    const auto other = second_copy();
    other->store.append(items::StoreList::MoveQueue, item("二"));
    if (!c.third_copy) other->store.append(items::StoreList::MoveQueue, item("三"));
    other->worker.publish_list_fill(true);
    const auto third = c.third_copy ? second_copy() : nullptr;
    if (third) {
      third->store.append(items::StoreList::MoveQueue, item("三"));
      third->worker.publish_list_fill(true);
    }
    std::atomic<bool> during{false};
    std::atomic<bool> after{false};
    observer.on_log = [&](const std::string& line) {
      if (line.starts_with("正在读取店铺商品：仓库中的商品第1页") && !during.exchange(true)) {
        ASSERT_TRUE(other->worker.publish_start(true));
        other->worker.wait_until_idle();
        if (c.late_answer) {
          // The other copy's save of its record of 四 made the listing, and its answer never
          // came; the wait for it has passed by the time the reader comes to the title.
          items::PublishMemory lost;
          lost.state = items::PublishMemory::State::unsettled;
          lost.shop_id = shop_id;
          lost.title = "四";
          lost.note = std::string(kPublishSaveUnanswered);
          lost.sent_at = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
          ASSERT_EQ(other->record.claim(item("四"), lost).outcome, items::PublishRecord::Claim::Outcome::claimed);
          market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) {
            s.goods.push_back({"770004", "四", "", fakes::FakeGoods::Place::on_sale});
          });
          clock.advance(unsettled_span() + seconds(1));
        }
      }
      if (third && line.starts_with(kPublishShopReadLead) && !after.exchange(true)) {
        ASSERT_TRUE(third->worker.publish_start(true));
        third->worker.wait_until_idle();
      }
    };
    PublishWorker reader(services(), store);
    reader.publish_list_fill(true);
    ASSERT_TRUE(reader.publish_start(true));
    reader.wait_until_idle();
    observer.on_log = nullptr;
    ASSERT_TRUE(during);
    ASSERT_EQ(after.load(), c.third_copy);

    const auto listed = [&](const std::string& title) {
      return market.with_part<fakes::FakeShelfState>([&](fakes::FakeShelfState& s) {
        std::vector<std::string> ids;
        for (const fakes::FakeGoods& g : s.goods) {
          if (g.title == title && g.place != fakes::FakeGoods::Place::deleted) ids.push_back(g.item_id);
        }
        return ids;
      });
    };
    EXPECT_EQ(saves(), 2u);
    const std::vector<std::string> two = listed("二");
    const std::vector<std::string> three = listed("三");
    ASSERT_EQ(two.size(), 1u);
    ASSERT_EQ(three.size(), 1u);
    const auto rows = statuses(reader);
    EXPECT_EQ(rows[0], "店铺中已有此商品，不重复发布，商品ID：100011");
    EXPECT_EQ(rows[1], "店铺中已有此商品，不重复发布，商品ID：" + two[0]);
    EXPECT_EQ(rows[2], "店铺中已有此商品，不重复发布，商品ID：" + three[0]);
    EXPECT_EQ(observer.count_lines(kPublishShopLacksItem), 0u);
    if (c.late_answer) {
      EXPECT_EQ(listed("四").size(), 1u);
      EXPECT_THAT(rows[3], HasSubstr("770004"));
      EXPECT_THAT(rows[3], Not(HasSubstr("发布成功")));
    }
    // The others' listings joined the reading; only a save whose listing's id is not known
    // had the shop read again.
    EXPECT_EQ(observer.count_lines(kPublishShopReadAgain), c.late_answer ? 1u : 0u);
  }
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s = fakes::FakeShelfState(); });
}

// A goods list that shows a listing only a while after its save was answered (a search
// that lags behind the saves): a second run within that while does not find the listing by
// its id. The row is held, naming the listing and the moment from which a look that lacks
// it sends the item (the save's time-out and the lag setting after the save left); a press
// just before it holds the row with the same text, and from that moment on the row is held
// no longer for it: the listing shown by then is found, a listing the seller deleted
// before any reading showed it has the item sent again, once. With the filters honoured,
// and ignored.
TEST_F(PublishLoopTest, AListingTheGoodsListShowsLateHoldsItsItemUntilTheMomentTheRowNames) {
  struct Case {
    const char* what;
    fakes::FakeGoodsFilter filter;
    const char* lag_setting;  // 新商品显示延迟, seconds
    seconds lag;
    bool deleted;
  };
  const Case cases[] = {
      {"shown, filters honoured", fakes::FakeGoodsFilter::substring, "", kListingLagDefault, false},
      {"deleted meanwhile, filters honoured", fakes::FakeGoodsFilter::exact, "90", seconds(90), true},
      {"shown, the whole shop read", fakes::FakeGoodsFilter::ignored, "90", seconds(90), false},
      {"deleted meanwhile, the whole shop read", fakes::FakeGoodsFilter::ignored, "", kListingLagDefault, true},
  };
  const std::filesystem::path file = folder.path() / std::string(items::kPublishRecordFileName);
  clock.set(std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    config.write_text("shezhi", "新商品显示延迟", c.lag_setting);
    market.forget_calls();
    market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) { s.items.clear(); });
    market.with_part<fakes::FakeShelfState>([&](fakes::FakeShelfState& s) {
      s = fakes::FakeShelfState();
      s.goods_filter = c.filter;
      s.listing_lag = seconds(40);
      s.lag_clock = &clock;
    });
    publish_record_anew();
    const std::string one = item("一");
    const auto run = [&] {
      store.clear(items::StoreList::MoveQueue);
      store.append(items::StoreList::MoveQueue, one);
      PublishWorker worker(services(), store);
      worker.publish_list_fill(true);
      EXPECT_TRUE(worker.publish_start(true));
      worker.wait_until_idle();
      return statuses(worker)[0];
    };
    ASSERT_THAT(run(), HasSubstr("发布成功"));
    ASSERT_EQ(publish_state().items.size(), 1u);
    const std::string id = publish_state().items.begin()->first;
    const auto saved = publish_record->find(one, backend.session().values().market_shop_id);
    ASSERT_TRUE(saved.has_value());
    const auto left = publish_moment_of(saved->sent_at);
    ASSERT_TRUE(left.has_value());
    const auto until = *left + services().save_timeout + c.lag;
    const std::string held = std::string(kPublishListingLagLead) + id + std::string(kPublishListingLagMiddle) +
                             publish_hold_end_text(until, clock) + std::string(kPublishListingLagTail);

    clock.advance(seconds(10));
    EXPECT_EQ(run(), held);
    if (c.deleted) {
      market.with_part<fakes::FakeShelfState>(
          [&](fakes::FakeShelfState& s) { s.find_goods(id)->place = fakes::FakeGoods::Place::deleted; });
    }
    clock.advance(until - seconds(1) - clock.now());
    EXPECT_EQ(run(), c.deleted ? held : "店铺中已有此商品，不重复发布，商品ID：" + id);
    EXPECT_EQ(saves(), 1u);
    if (c.deleted) {
      clock.advance(seconds(1));
      EXPECT_THAT(run(), HasSubstr("发布成功"));
      EXPECT_EQ(saves(), 2u);
      // The new listing, saved a moment ago and not shown yet, holds the item in turn.
      EXPECT_THAT(run(), ::testing::StartsWith(std::string(kPublishListingLagLead)));
      EXPECT_EQ(saves(), 2u);
    }
  }
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s = fakes::FakeShelfState(); });
}

// While the whole shop is read, the listing before another is taken off sale and a new one
// put on sale at the end of the list: the one after moves onto a page already read, no id
// comes twice and the total stays, so the reading ends whole without it. The item known by
// that listing's id is not sent on that reading: a second one, begun after the first ended,
// finds it, ending where it does. An item whose listing is gone from both is sent, once; the
// shop is read again once for every row that needs it.
TEST_F(PublishLoopTest, AListingThatMovesOntoAPageAlreadyReadIsFoundByASecondReading) {
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) {
    // Seven listings on sale, three a page: 100004 opens page 2 until 100001 leaves.
    s.goods_filter = fakes::FakeGoodsFilter::ignored;
    s.listing_moves.push_back({"1", 2, "100001", fakes::fake_sample_goods(50, fakes::FakeGoods::Place::on_sale)});
  });
  const std::string moved = item("样品商品4");
  const std::string gone = item("样品商品99");
  ASSERT_TRUE(remember_listed(moved, "100004"));
  ASSERT_TRUE(remember_listed(gone, "100099"));
  store.append_all(items::StoreList::MoveQueue, {moved, gone});
  PublishWorker worker(services(), store);
  worker.publish_list_fill(true);
  ASSERT_TRUE(worker.publish_start(true));
  worker.wait_until_idle();

  const auto rows = statuses(worker);
  EXPECT_EQ(rows[0], "店铺中已有此商品，不重复发布，商品ID：100004");
  EXPECT_THAT(rows[1], HasSubstr("发布成功"));
  EXPECT_EQ(saves(), 1u);
  EXPECT_EQ(observer.count_lines(kPublishShopReadAgain), 2u);
  EXPECT_EQ(observer.count_lines(kPublishShopLacksItem), 1u);
  market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) {
    EXPECT_TRUE(s.listing_moves.empty()) << "the listing moved during the first reading";
  });
}

// The run's reading of the whole shop cannot hold what a save that got no answer may have
// made: the shop is read anew before a look relies on it. Here the reading had been
// confirmed by a second one already (for an item whose listing was deleted), and the
// unanswered save's wait has passed by its row's next pass, which finds the listing it made
// and sends nothing.
TEST_F(PublishLoopTest, AfterASaveWithoutAnAnswerTheWholeShopIsReadAnewBeforeItsItemIsLookedFor) {
  config.write_text("shezhi", "发布失败后自动重发", "1");
  config.write_text("shezhi", "banjiajiange", "100");
  market.with_part<fakes::FakeShelfState>(
      [](fakes::FakeShelfState& s) { s.goods_filter = fakes::FakeGoodsFilter::ignored; });
  const std::string gone = item("样品商品99");
  ASSERT_TRUE(remember_listed(gone, "100099"));
  store.append_all(items::StoreList::MoveQueue, {gone, item("二"), item("三")});
  // The save after the first is made, and its answer lost behind a proxy.
  std::atomic<bool> armed{false};
  observer.on_log = [&](const std::string& line) {
    if (line.find(kPublishIntervalLine) != std::string::npos && !armed.exchange(true)) {
      market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) { s.bad_gateway_saves = 1; });
    }
  };
  PublishWorker worker(services(), store);
  worker.publish_list_fill(true);
  ASSERT_TRUE(worker.publish_start(true));
  worker.wait_until_idle();
  observer.on_log = nullptr;

  EXPECT_EQ(saves(), 3u);
  const std::vector<std::string> made = market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) {
    std::vector<std::string> ids;
    for (const fakes::FakeGoods& g : s.goods) {
      if (g.title == "二" && g.place != fakes::FakeGoods::Place::deleted) ids.push_back(g.item_id);
    }
    return ids;
  });
  ASSERT_EQ(made.size(), 1u);
  const auto rows = statuses(worker);
  EXPECT_THAT(rows[0], HasSubstr("发布成功"));
  EXPECT_THAT(rows[1], HasSubstr(made[0]));
  EXPECT_THAT(rows[1], Not(HasSubstr("发布成功")));
  EXPECT_THAT(rows[2], HasSubstr("发布成功"));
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
