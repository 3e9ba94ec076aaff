/*
 * Tests the one-click move run, which loads item pages into the store's move queue and hands them
 * to publishing through a MoveHandOver polled by move_timer_tick. A run starts only when
 * publishing is idle and no other collection run holds the worker. It empties the old queue,
 * starts its timer and loads each address. It then records how many items were handed over. A tick
 * waits while loading or publishing is busy, opens the publishing window with the queue count once
 * both are free, ends and stops the timer when there is nothing to publish, and is idle
 * afterwards. FakePublishing's busy flag and blocking message boxes let the tests hold each state.
 */
#include "collect/move_run.h"

#include "collect/download_run.h"
#include "collect/run_fixture.h"
#include "fakes/fake_source_sites.h"
#include "items/item_record.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace tavrilo::collect {
namespace {

using test::readable;
using test::RecordingRunObserver;

constexpr const char* kOther1 = "http://www.example.com/1";
constexpr const char* kOther2 = "http://www.example.com/2";
constexpr const char* kOther3 = "http://www.example.com/3";

class MoveRun : public test::RunFixture {
 protected:
  // Runs the move on the calling thread with the fixture's own observer and hand-over, so later
  // ticks see exactly the state the run left.
  CollectRunSummary move(CollectTab tab, std::string single, std::string multiple, bool unified = false,
                         items::EditorSnapshot snapshot = {}) {
    CollectRunServices s = services();
    return collect_move_queue({{tab, std::move(single), std::move(multiple)}, unified, std::move(snapshot)}, s,
                              observer, hand_over, {});
  }
  std::string taobao() const { return fakes::taobao_item_address(item); }
  // Input for the worker-started tests: no unified information and an empty editor snapshot.
  static MoveRunInput input(CollectTab tab, std::string single, std::string multiple) {
    return {{tab, std::move(single), std::move(multiple)}, false, {}};
  }

  RecordingRunObserver observer{seller};
  MoveHandOver hand_over;
  test::FakePublishing publishing;
};

TEST_F(MoveRun, BlankAddressLoadsNothingAndTheNextTickEndsTheMoveWithoutPublishing) {
  // Starting a move empties the queue, so this earlier row is gone even though nothing new is
  // loaded.
  store.append(items::StoreList::MoveQueue, "0|1|an earlier move");
  // On the first tab only the single address is read, and the second tab's text is ignored; the
  // blank address still counts as one dispatched line and shows the fill-in box.
  const CollectRunSummary summary = move(CollectTab::single, "   ", "ignored");
  EXPECT_EQ(boxes(), std::vector<std::string>{"请填写商品网址"});
  EXPECT_EQ(summary.dispatched, 1u);
  EXPECT_EQ(store.count(items::StoreList::MoveQueue), 0u);
  // Both flags read 1 after the load, yet the queue holds no rows and the first tick ends the
  // move.
  EXPECT_EQ(move_mode.load(), 1);
  EXPECT_EQ(hand_over.move_queue_ready(), 1);
  // On the first tab the editor is not cleared and the panel is only hidden, not shown.
  EXPECT_EQ(observer.events(),
            (std::vector<std::string>{"button 0 disabled", "caption 0 正在加载", "timer started 1000", "echo cleared",
                                      "caption 0 一键搬家", "panel hidden", "button 0 enabled"}))
      << readable(observer.events());

  EXPECT_EQ(move_timer_tick(hand_over, store, publishing, observer), MoveTick::ended);
  EXPECT_EQ(observer.events().back(), "timer stopped");
  EXPECT_TRUE(observer.events_starting("publish window").empty());
  EXPECT_FALSE(hand_over.timer_running());
  // A tick that was already on its way when the timer stopped does nothing.
  EXPECT_EQ(move_timer_tick(hand_over, store, publishing, observer), MoveTick::idle);
  EXPECT_EQ(observer.events_starting("timer stopped").size(), 1u);
}

TEST_F(MoveRun, SecondTabEchoesEveryAddressAndCountsBlankLinesInTheProgress) {
  const CollectRunSummary summary =
      move(CollectTab::multiple, "", std::string(kOther1) + "\r\n   \r\n " + kOther2 + " \r\n");
  EXPECT_EQ(summary.lines, 3u);
  EXPECT_EQ(summary.dispatched, 2u);
  // One refusal box for each unknown-site address.
  EXPECT_EQ(boxes().size(), 2u);
  EXPECT_EQ(observer.events_starting("queued "),
            (std::vector<std::string>{std::string("queued ") + kOther1 + "\r\n", std::string("queued ") + kOther2 + "\r\n"}));
  EXPECT_EQ(observer.events_starting("label "),
            (std::vector<std::string>{"label 正在加载第1/3个商品，请等待...", "label 正在加载第2/3个商品，请等待...",
                                      "label 正在加载第3/3个商品，请等待..."}));
  const auto events = observer.events();
  ASSERT_GE(events.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 7),
            (std::vector<std::string>{"button 0 disabled", "caption 0 正在加载", "timer started 1000", "echo cleared",
                                      "editor cleared", "panel shown", "tab 搬家队列"}))
      << readable(events);
  EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
            (std::vector<std::string>{"caption 0 一键搬家", "panel hidden", "button 0 enabled"}));
  // The move leaves the size notes alone: only a collect run empties them.
  EXPECT_TRUE(observer.events_starting("size notes").empty());
}

TEST_F(MoveRun, TheEditorAsItWasAtTheStartOverridesTheMovedItems) {
  ASSERT_TRUE(sites.ok());
  items::EditorSnapshot snapshot;
  snapshot.编辑框_商品标题 = "统一标题";
  snapshot.编辑框_商品价格 = "66";
  snapshot.选择列表框_店铺分类 = {{"新品", true}, {"热卖", false}};

  struct Case {
    const char* name;
    CollectTab tab;
    bool unified;
    std::size_t items;
    bool editor_cleared;
    bool editor_texts_apply;
  };
  // The first tab applies the snapshot as given; the second tab with unified information applies
  // it to every item; the second tab without it clears the editor once, so the item pages' titles
  // and prices stand.
  const Case cases[] = {
      {"first tab: the editor applies and is not cleared", CollectTab::single, false, 1, false, true},
      {"second tab with unified information: the editor applies to every item", CollectTab::multiple, true, 2, false,
       true},
      {"second tab without it: the editor is cleared once and the pages' values stand", CollectTab::multiple, false, 2,
       true, false},
  };
  std::string shop_categories;
  for (const Case& c : cases) {
    RecordingRunObserver recorded{seller};
    CollectRunServices s = services();
    const CollectRunSummary summary = collect_move_queue(
        {{c.tab, taobao(), taobao() + "\r\n" + taobao()}, c.unified, snapshot}, s, recorded, hand_over, {});
    EXPECT_EQ(summary.handed_over, c.items) << c.name;
    EXPECT_EQ(recorded.events_starting("editor cleared").size(), c.editor_cleared ? 1u : 0u) << c.name;

    const items::ItemRows rows = store.move_queue();
    ASSERT_EQ(rows.size(), c.items) << c.name;
    for (const std::string& row : rows) {
      EXPECT_TRUE(row.starts_with("0|1|")) << c.name << " " << readable(row);
      const auto record = items::ItemRecord::parse(row);
      ASSERT_TRUE(record.has_value()) << c.name;
      EXPECT_EQ(record->item_title == "统一标题", c.editor_texts_apply) << c.name << " " << readable(record->item_title);
      EXPECT_EQ(record->item_price == "66", c.editor_texts_apply) << c.name << " " << readable(record->item_price);
      // Clearing the editor keeps its check lists: the shop category stays ticked.
      EXPECT_NE(record->item_shop_categories, "@@@") << c.name;
      // The first row's categories become the value every later row and case must match.
      if (shop_categories.empty()) shop_categories = record->item_shop_categories;
      EXPECT_EQ(record->item_shop_categories, shop_categories) << c.name;
    }
  }
  // The worker never asked the window for its editor.
  EXPECT_EQ(editor.calls, 0);
}

TEST_F(MoveRun, FiveAddressesOfWhichTwoGiveItemsHandTwoRecordsToPublishing) {
  ASSERT_TRUE(sites.ok());
  // Five lines alternate unknown sites and item pages: all five are dispatched, two items are
  // handed over, and the first tick stops the timer and then opens publishing with those two.
  const std::string lines =
      std::string(kOther1) + "\r\n" + taobao() + "\r\n" + kOther2 + "\r\n" + taobao() + "\r\n" + kOther3;
  const CollectRunSummary summary = move(CollectTab::multiple, "", lines);
  EXPECT_EQ(summary.dispatched, 5u);
  EXPECT_EQ(summary.handed_over, 2u);
  EXPECT_EQ(move_timer_tick(hand_over, store, publishing, observer), MoveTick::publish_opened);
  EXPECT_EQ(observer.events_starting("publish window"), std::vector<std::string>{"publish window 2"});
  EXPECT_EQ(hand_over.move_queue_count(), 2u);
  const auto events = observer.events();
  EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
            (std::vector<std::string>{"timer stopped", "publish window 2"}));
}

TEST_F(MoveRun, HandOverWaitsWhileTheMoveLoadsAndWhilePublishingIsBusy) {
  ASSERT_TRUE(sites.ok());
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> blocked;
  // The worker blocks in its first message box, the refusal of kOther1, and signals that it got
  // there, so the test can tick while the move is still loading.
  set_box_action([&] {
    blocked.set_value();
    released.wait();
  });
  CollectRunServices s = services();
  ASSERT_EQ(start_collect_move_queue(worker, input(CollectTab::multiple, "", std::string(kOther1) + "\r\n" + taobao()),
                                     s, observer, hand_over, publishing),
            MoveStart::started);
  ASSERT_EQ(blocked.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(hand_over.loading());
  EXPECT_EQ(move_timer_tick(hand_over, store, publishing, observer), MoveTick::waiting);

  set_box_action(nullptr);
  release.set_value();
  ASSERT_TRUE(observer.wait_for_end(CollectMode::Move));
  worker.stop_and_wait();
  EXPECT_FALSE(hand_over.loading());

  // The seller opened the publishing window meanwhile: the move waits for it to close.
  publishing.busy = true;
  EXPECT_EQ(move_timer_tick(hand_over, store, publishing, observer), MoveTick::waiting);
  EXPECT_TRUE(hand_over.timer_running());
  EXPECT_TRUE(observer.events_starting("publish window").empty());

  publishing.busy = false;
  EXPECT_EQ(move_timer_tick(hand_over, store, publishing, observer), MoveTick::publish_opened);
  // Once publishing has opened, the next tick is idle, so the hand-over happens only once.
  EXPECT_EQ(move_timer_tick(hand_over, store, publishing, observer), MoveTick::idle);
  EXPECT_EQ(observer.events_starting("publish window"), std::vector<std::string>{"publish window 1"});
}

TEST_F(MoveRun, NoMoveStartsWhilePublishingIsBusyOrAnotherCollectionRunWorks) {
  store.append(items::StoreList::MoveQueue, "0|1|being published");
  // A busy publishing window refuses the start before anything changes: the worker does not run,
  // the queued row stays, move_mode stays 0 and the observer hears nothing.
  publishing.busy = true;
  CollectRunServices s = services();
  EXPECT_EQ(start_collect_move_queue(worker, input(CollectTab::single, taobao(), ""), s, observer, hand_over, publishing),
            MoveStart::publishing_busy);
  EXPECT_FALSE(worker.running());
  EXPECT_EQ(store.count(items::StoreList::MoveQueue), 1u);
  EXPECT_EQ(move_mode.load(), 0);
  EXPECT_FALSE(hand_over.loading());
  EXPECT_TRUE(observer.events().empty());
  publishing.busy = false;

  // A picture download waits in a box: neither a move nor a collect run starts.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> blocked;
  set_box_action([&] {
    blocked.set_value();
    released.wait();
  });
  RecordingRunObserver download{seller};
  // Even with both addresses blank the download shows a box, which is where it blocks.
  ASSERT_TRUE(start_collect_download_pictures(worker, {CollectTab::single, "", ""}, s, download));
  ASSERT_EQ(blocked.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(start_collect_move_queue(worker, input(CollectTab::single, taobao(), ""), s, observer, hand_over, publishing),
            MoveStart::collection_busy);
  EXPECT_FALSE(start_collect_item_list(worker, {CollectTab::single, taobao(), ""}, s, observer));
  // The refused runs leave the queued row, the hand-over and the observer as they were.
  EXPECT_EQ(store.count(items::StoreList::MoveQueue), 1u);
  EXPECT_FALSE(hand_over.loading());
  EXPECT_TRUE(observer.events().empty());

  set_box_action(nullptr);
  release.set_value();
  ASSERT_TRUE(download.wait_for_end(CollectMode::DownloadPictures));
  worker.stop_and_wait();
  // Once the worker is free, a move with a blank address starts and finishes.
  EXPECT_EQ(start_collect_move_queue(worker, input(CollectTab::single, "", ""), s, observer, hand_over, publishing),
            MoveStart::started);
  ASSERT_TRUE(observer.wait_for_end(CollectMode::Move));
  worker.stop_and_wait();
}

TEST_F(MoveRun, AStoppedMoveIsNeverPublishedAndItsTimerStops) {
  ASSERT_TRUE(sites.ok());
  // The first item loads before the unknown site's box requests a stop, so one row is queued and
  // the third line is not loaded.
  set_box_action([this] { worker.request_stop(); });
  CollectRunServices s = services();
  ASSERT_EQ(start_collect_move_queue(worker,
                                     input(CollectTab::multiple, "", taobao() + "\r\n" + kOther1 + "\r\n" + taobao()), s,
                                     observer, hand_over, publishing),
            MoveStart::started);
  ASSERT_TRUE(observer.wait_for_end(CollectMode::Move));
  worker.stop_and_wait();
  EXPECT_EQ(store.count(items::StoreList::MoveQueue), 1u);
  // A stopped move reports nothing ready, so the tick ends it and stops the timer without
  // publishing even though a row is queued.
  EXPECT_EQ(hand_over.move_queue_ready(), 0);
  EXPECT_EQ(move_timer_tick(hand_over, store, publishing, observer), MoveTick::ended);
  EXPECT_FALSE(hand_over.timer_running());
  EXPECT_TRUE(observer.events_starting("publish window").empty());
  EXPECT_EQ(observer.events().back(), "timer stopped");
}

TEST(EditorSnapshotCleared, EmptiesTheBoxesAndPicturesButKeepsTheCheckLists) {
  items::EditorSnapshot snapshot;
  snapshot.编辑框_商品标题 = "标题";
  snapshot.编辑框_尺码说明 = "尺码";
  snapshot.编辑框_资质介绍 = "资质";
  snapshot.超级列表框_商品详情图列表 = {{"1", "细节", "http://a/1.jpg", "网络"}};
  snapshot.选择列表框_店铺分类 = {{"新品", true}};
  snapshot.选择列表框_属性元素 = {{"棉", true}};
  // Clearing empties the text boxes and picture lists but keeps each check list with its ticks.
  const items::EditorSnapshot cleared = editor_snapshot_cleared(snapshot);
  EXPECT_TRUE(cleared.编辑框_商品标题.empty());
  EXPECT_TRUE(cleared.编辑框_尺码说明.empty());
  EXPECT_TRUE(cleared.编辑框_资质介绍.empty());
  EXPECT_TRUE(cleared.超级列表框_商品详情图列表.empty());
  ASSERT_EQ(cleared.选择列表框_店铺分类.size(), 1u);
  EXPECT_TRUE(cleared.选择列表框_店铺分类[0].checked);
  ASSERT_EQ(cleared.选择列表框_属性元素.size(), 1u);
}

}  // namespace
}  // namespace tavrilo::collect
