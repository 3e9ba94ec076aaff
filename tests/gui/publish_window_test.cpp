// 窗口_发布商品 against the fake marketplace: the options as Config.ini holds them and as
// the boxes write them, the order of opening (options, list, then start), the one-key
// move starting by itself, start and stop, row statuses, the list's menu, and one window
// and one worker at a time.

#include "gui/market/publish_window.h"
#include "gui/qt_hooks.h"

#include "app/application.h"
#include "fakes/fake_market_shelf.h"
#include "gui/main_window.h"
#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "gui_fixture.h"
#include "items/backup_text.h"
#include "platform/program_folder.h"
#include "platform/write_failures.h"
#include "support/failing_vfs.h"
#include "market/publish_fixture.h"
#include "market/publish_loop.h"
#include "market/publish_texts.h"

#include <QAction>
#include <QToolBar>
#include <QCheckBox>
#include <QDir>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gmock/gmock.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tavrilo::gui {
namespace {

using fakes::MarketHost;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class PublishWindowTest : public market::test::PublishTest {
 protected:
  PublishWindowTest() {
    // The session check reaches the windows' seller, as the main window's session controls do.
    session_observer.port = &seller_port();
    choose_category();
    main_window.resize(300, 200);
    main_window.show();
    collect_window.show();
  }
  ~PublishWindowTest() override {
    host.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  PublishWindowServices window_services() {
    PublishWindowServices s{store, backend, choice, activities, hosts, clock, random, wait.function(), {}, {}};
    s.main_row_status = [this](std::size_t row, const QString& text) { main_statuses.emplace_back(row, to_gbk(text)); };
    s.main_row_status_of = [this](std::size_t row) {
      const auto shown = main_shown.find(row);
      return shown == main_shown.end() ? QString() : from_gbk(shown->second);
    };
    s.collect_window = [this] { return &collect_window; };
    return s;
  }
  PublishWindow* open(bool move_mode) {
    if (!host) host = std::make_unique<PublishWindowHost>(window_services(), &main_window);
    host->open(move_mode);
    return host->window();
  }

  std::string item(const std::string& title) {
    return record_with({{3, title}, {14, cover_address()}, {20, "1002"}});
  }
  std::string ini(std::string_view key) { return config.read_text("shezhi", key); }
  // The windows' message boxes, the session check's among them.
  std::vector<std::string> box_texts() const {
    std::vector<std::string> texts;
    for (const auto& asked : boxes.asked()) texts.push_back(asked.text);
    return texts;
  }

  template <class T>
  T* control(const char16_t* name) {
    T* found = host->window()->findChild<T*>(QString::fromUtf16(name));
    EXPECT_NE(found, nullptr) << to_gbk(QString::fromUtf16(name));
    return found;
  }
  QCheckBox* box(const char16_t* name) { return control<QCheckBox>(name); }
  QPushButton* start_button() { return control<QPushButton>(u"按钮_开始发布"); }
  QTreeWidget* list() { return control<QTreeWidget>(u"超级列表框_迷你商品列表"); }
  QLineEdit* interval() { return control<QLineEdit>(u"编辑框_发布商品间隔"); }

  std::vector<std::string> column(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < list()->topLevelItemCount(); ++i) out.push_back(to_gbk(list()->topLevelItem(i)->text(n)));
    return out;
  }
  std::string log_text() { return to_gbk(control<QPlainTextEdit>(u"编辑框_发布日志")->toPlainText()); }
  // Until the worker has ended and everything it posted is shown.
  void settle() {
    host->window()->worker().wait_until_idle();
    QCoreApplication::processEvents();
  }
  std::size_t saves() const { return market.call_count(MarketHost::backend, "/pcnew/item/save"); }
  void type_interval(const char* text) {
    interval()->selectAll();
    QTest::keyClicks(interval(), from_gbk(text));
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(interval(), &out);
  }

  void choose_activity() { activities.select("3002|周末特惠|9|2024-06-08 00:00:00|2024-06-09 23:59:59|2|限时折扣"); }

  tavrilo::test::ScopedBoxHooks ui;
  platform::ScriptedMessageBoxes& boxes = ui.boxes;
  std::vector<std::string>& opened = ui.opened;
  market::DiscountActivities activities;
  const platform::Hosts hosts = market.hosts();
  QWidget main_window;
  QWidget collect_window;
  std::vector<std::pair<std::size_t, std::string>> main_statuses;
  std::map<std::size_t, std::string> main_shown;  // what the main list shows of a row
  std::unique_ptr<PublishWindowHost> host;
};

TEST_F(PublishWindowTest, OpensWithTheStoredOptionsShownAndWritesNothing) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> stored;
    bool activity;
    std::string interval_shown;
    std::vector<bool> ticks;  // 白边, 合并, 上架, 打折, 重发, 提示
  };
  const Case cases[] = {
      {"nothing stored", {}, false, "60", {false, false, false, false, false, false}},
      {"interval below 60",
       {{"banjiajiange", "30"}, {"去白边", "1"}, {"自动上架", "1"}},
       false,
       "60",
       {true, false, true, false, false, false}},
      {"every box, no activity",
       {{"banjiajiange", "90"}, {"去白边", "1"}, {"防止合并同款", "1"}, {"自动上架", "1"}, {"自动打折", "1"},
        {"发布后提示", "1"}, {"发布失败后自动重发", "1"}},
       false,
       "90",
       {true, true, true, false, true, true}},
      {"discount with an activity", {{"自动打折", "1"}, {"防止合并同款", "2"}}, true, "60",
       {false, false, false, true, false, false}},
  };
  const char16_t* names[] = {u"选择框_主图防止白边",   u"选择框_防止合并同款",       u"选择框_发布后自动上架",
                             u"选择框_发布后自动打折", u"选择框_发布失败后自动重发", u"选择框_发布后有信息提示"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* key : {"banjiajiange", "去白边", "防止合并同款", "自动上架", "自动打折", "发布后提示",
                            "发布失败后自动重发"}) {
      config.write_text("shezhi", key, "");
    }
    for (const auto& [key, value] : c.stored) config.write_text("shezhi", key, value);
    if (c.activity) choose_activity();  // the last case: a choice is never taken back
    open(false);
    EXPECT_EQ(to_gbk(interval()->text()), c.interval_shown);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(box(names[i])->isChecked(), c.ticks[i]) << i;
    // The loader never writes: a stored 30 stays 30.
    for (const auto& [key, value] : c.stored) EXPECT_EQ(ini(key), value) << key;
    host->window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(PublishWindowTest, OpeningHidesTheCollectionWindowMinimisesTheMainOneAndEnablesStartWhenFilled) {
  store.append(items::StoreList::Items, item("一"));
  store.append(items::StoreList::Items, item("@@@"));
  store.append(items::StoreList::Items, item("三"));
  store.set_publish_selected_rows({2, 1});
  // Before it is filled the window cannot start.
  PublishWindow bare(window_services(), false, nullptr);
  EXPECT_FALSE(bare.findChild<QPushButton*>(QStringLiteral("按钮_开始发布"))->isEnabled());
  bare.publish_start();
  EXPECT_FALSE(bare.publishing());

  PublishWindow* window = open(false);
  EXPECT_TRUE(host->window_open());
  EXPECT_EQ(window->objectName(), QStringLiteral("窗口_发布商品"));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("发布商品"));
  EXPECT_FALSE(collect_window.isVisible());
  EXPECT_TRUE(main_window.isMinimized());
  EXPECT_THAT(column(0), ElementsAre("1", "2"));
  EXPECT_THAT(column(1), ElementsAre("三", ""));
  EXPECT_THAT(column(2), ElementsAre("等待发布", "等待发布"));
  EXPECT_TRUE(start_button()->isEnabled());
  EXPECT_FALSE(window->publishing());  // waits for the button
  EXPECT_EQ(saves(), 0u);

  // A second opening brings the same window forward.
  EXPECT_FALSE(host->open(true));
  EXPECT_EQ(host->window(), window);
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(host->window(), nullptr);
  EXPECT_FALSE(host->window_open());
}

// The main window is minimised while this one is open: the publish record's changes that a
// full disk kept from the file are shown under the log, how many and why, until the
// record's own retry has written them.
TEST_F(PublishWindowTest, UnderTheLogItSaysThePublishRecordIsBehindUntilItIsWritten) {
  struct Quiet {
    ~Quiet() { platform::write_failure_report().reset(); }
  } quiet;
  platform::write_failure_report().set_teller([](const std::string&) {});
  // The record on a disk that fills up while the window is open. The disk outlives the
  // record, whose end writes through it: the window and the record go first, whichever way
  // the test ends, and the fixture gets a record on the system's disk again.
  tavrilo::test::FailingVfs disk;
  struct AtEnd {
    std::function<void()> run;
    ~AtEnd() { run(); }
  } record_back{[this] {
    host.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    reload_publish_record();
  }};
  publish_record.reset();
  publish_record = std::make_unique<items::PublishRecord>(
      folder.path() / std::string(items::kPublishRecordFileName), disk.name());
  PublishWindowServices services = window_services();
  services.publish_record = publish_record.get();
  host = std::make_unique<PublishWindowHost>(services, &main_window);
  host->open(false);
  auto* label = control<QLabel>(u"标签_发布记录未写入");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->isHidden());
  label->findChild<QTimer*>(QStringLiteral("时钟_发布记录"))->setInterval(20);

  disk.fail(tavrilo::test::FailingVfs::Failure::full);
  items::PublishMemory published;
  published.state = items::PublishMemory::State::published;
  published.item_id = "880003";
  EXPECT_FALSE(publish_record->remember(item("一"), published));
  const QString behind =
      from_gbk("发布记录有1条未写入磁盘（" + platform::write_failure_reason(ENOSPC) + "），程序会自动重试");
  EXPECT_TRUE(tavrilo::test::process_until([&] { return label->isVisible() && label->text() == behind; }, 30000))
      << to_gbk(label->text());
  EXPECT_TRUE(host->window()->rect().contains(label->geometry())) << "inside the window";
  EXPECT_FALSE(label->geometry().intersects(control<QPlainTextEdit>(u"编辑框_发布日志")->geometry()));

  disk.fail(tavrilo::test::FailingVfs::Failure::none);
  publish_record->set_retry_interval(std::chrono::milliseconds(50));
  EXPECT_TRUE(tavrilo::test::process_until([&] { return label->isHidden(); }, 30000)) << to_gbk(label->text());
  EXPECT_EQ(publish_record->behind(), 0u);
}

TEST_F(PublishWindowTest, OptionBoxesWriteTheirKeysAndTheBoxesShowWhatIsInForce) {
  open(false);
  struct Case {
    const char16_t* box;
    const char* key;
  };
  const Case cases[] = {{u"选择框_主图防止白边", "去白边"},
                        {u"选择框_发布后自动上架", "自动上架"},
                        {u"选择框_发布失败后自动重发", "发布失败后自动重发"},
                        {u"选择框_发布后有信息提示", "发布后提示"}};
  for (const Case& c : cases) {
    box(c.box)->click();
    EXPECT_EQ(ini(c.key), "1") << c.key;
    EXPECT_TRUE(box(c.box)->isChecked());
    box(c.box)->click();
    EXPECT_EQ(ini(c.key), "0") << c.key;
    EXPECT_FALSE(box(c.box)->isChecked());
  }
  EXPECT_THAT(box_texts(), IsEmpty());

  // Anti-merge: the note once on ticking, nothing on unticking.
  box(u"选择框_防止合并同款")->click();
  box(u"选择框_防止合并同款")->click();
  EXPECT_EQ(ini("防止合并同款"), "0");
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.asked()[0].text, "本功可预防合并同款，降低被合并的几率，但不是杜绝合并！特此提示！");
  EXPECT_EQ(boxes.asked()[0].title, "功能说明");
  EXPECT_EQ(boxes.asked()[0].style, 64);

  // Discount without an activity: refused, unticked, nothing written.
  box(u"选择框_发布后自动打折")->click();
  EXPECT_FALSE(box(u"选择框_发布后自动打折")->isChecked());
  EXPECT_EQ(ini("自动打折"), "");
  ASSERT_EQ(boxes.count(), 2u);
  EXPECT_EQ(boxes.asked()[1].text, "还未选择折扣活动，请先到商品编辑界面选择");
  EXPECT_EQ(boxes.asked()[1].title, "提示");
  EXPECT_EQ(boxes.asked()[1].style, 4144);
  // With one chosen it is written.
  choose_activity();
  box(u"选择框_发布后自动打折")->click();
  EXPECT_TRUE(box(u"选择框_发布后自动打折")->isChecked());
  EXPECT_EQ(ini("自动打折"), "1");

  // The interval box: the typed text is stored; the box shows the interval in force, and
  // showing it does not write it back.
  type_interval("90");
  EXPECT_EQ(ini("banjiajiange"), "90");
  EXPECT_EQ(interval()->text(), QStringLiteral("90"));
  type_interval(" 5 ");
  EXPECT_EQ(ini("banjiajiange"), "5");
  EXPECT_EQ(interval()->text(), QStringLiteral("60"));
}

TEST_F(PublishWindowTest, AOneKeyMoveIsListedAndPublishedWithoutAClick) {
  config.write_text("shezhi", "发布后提示", "1");
  for (const char* title : {"一", "@@@", "三"}) store.append(items::StoreList::MoveQueue, item(title));
  open(true);
  EXPECT_THAT(column(0), ElementsAre("1", "2", "3"));
  EXPECT_THAT(column(1), ElementsAre("一", "", "三"));
  // Started by itself: the button shows the run.
  QCoreApplication::processEvents();
  settle();

  EXPECT_EQ(saves(), 2u);
  const auto statuses = column(2);
  EXPECT_THAT(statuses[0], HasSubstr("发布成功，商品ID："));
  EXPECT_EQ(statuses[1], "等待发布");  // no title: never published
  EXPECT_THAT(statuses[2], HasSubstr("发布成功，商品ID："));
  // A status longer than its column shows whole as the cell's tip.
  EXPECT_EQ(to_gbk(list()->topLevelItem(0)->toolTip(2)), statuses[0]);
  EXPECT_THAT(log_text(), HasSubstr("已完成！"));
  EXPECT_EQ(to_gbk(start_button()->text()), "开始发布");
  EXPECT_TRUE(start_button()->isEnabled());
  // The done message was shown from the GUI thread.
  EXPECT_THAT(box_texts(), ElementsAre("亲，商品发完了！快去看看吧！！"));
  EXPECT_EQ(store.count(items::StoreList::MoveQueue), 0u);
  EXPECT_THAT(main_statuses, IsEmpty());
}

TEST_F(PublishWindowTest, StartPublishesTheChosenRowsOnceAndStopHoldsTheRest) {
  for (const char* title : {"一", "二", "三"}) store.append(items::StoreList::Items, item(title));
  store.set_publish_selected_rows({0, 2});
  open(false);
  // Held in the interval after the first item.
  wait.block_at = 1;
  QTest::mouseClick(start_button(), Qt::LeftButton);
  ASSERT_TRUE(wait.wait_until_blocked());
  QCoreApplication::processEvents();
  EXPECT_TRUE(host->window()->publishing());
  EXPECT_EQ(to_gbk(start_button()->text()), "正在发布");
  EXPECT_FALSE(start_button()->isEnabled());
  // A picture of the window mid-run, in the build folder's screenshots folder.
  QDir().mkpath(QStringLiteral(TAVRILO_SCREENSHOTS));
  EXPECT_TRUE(host->window()->grab().save(QStringLiteral(TAVRILO_SCREENSHOTS "/publish_window_mid_run.png")));
  // A second start while the worker runs does nothing.
  host->window()->publish_start();
  QTest::mouseClick(start_button(), Qt::LeftButton);
  EXPECT_EQ(saves(), 1u);

  QTest::mouseClick(control<QPushButton>(u"按钮_停止发布"), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_FALSE(host->window()->publishing());
  EXPECT_THAT(log_text(), HasSubstr("停止发布"));
  EXPECT_EQ(to_gbk(start_button()->text()), "开始发布");
  EXPECT_TRUE(start_button()->isEnabled());
  EXPECT_THAT(column(2)[0], HasSubstr("发布成功"));
  EXPECT_EQ(column(2)[1], "等待发布");
  ASSERT_FALSE(main_statuses.empty());
  EXPECT_EQ(main_statuses.front(), (std::pair<std::size_t, std::string>{0, "正在发布"}));
  EXPECT_EQ(main_statuses.back().first, 0u);
  EXPECT_THAT(main_statuses.back().second, HasSubstr("发布成功！商品ID："));

  // Started again, the run goes on with the row not yet published.
  wait.block_at.reset();
  QTest::mouseClick(start_button(), Qt::LeftButton);
  settle();
  EXPECT_EQ(saves(), 2u);
  EXPECT_THAT(column(2)[1], HasSubstr("发布成功"));
  EXPECT_EQ(main_statuses.back().first, 2u);
  EXPECT_EQ(items::item_record_split(*store.record(items::StoreList::Items, 1))[0], "0");
  EXPECT_EQ(items::item_record_split(*store.record(items::StoreList::Items, 2))[0], "1");
}

// A row held because the shop could not be read is tried again by the next press of
// 开始发布 in the same window. A row whose main-list status says its save went unanswered,
// while the record knows nothing of it, is listed so and looked for in the shop first.
// Held rows are tried again by the next press. Every status reads whole as its cell's tip,
// the one the list opens with too; a held row's line stays in the log, which is emptied for
// each item that goes out, until the row moves on.
TEST_F(PublishWindowTest, ASecondPressTriesTheHeldRowsAgain) {
  store.append(items::StoreList::Items, record_with({{1, "1"}, {3, "一"}, {14, cover_address()}, {20, "1002"}}));
  store.append(items::StoreList::Items, item("二"));
  store.set_publish_selected_rows({0, 1});
  const std::string unanswered = "保存无应答，请到店铺确认是否已发布（请求超时）";
  main_shown[1] = unanswered;
  open(false);
  EXPECT_THAT(column(2), ElementsAre("此前已发布", unanswered));
  EXPECT_EQ(to_gbk(list()->topLevelItem(1)->toolTip(2)), unanswered);
  // The first look cannot read the shop (a request and its second try).
  market.fail_next(MarketHost::backend, "/pcx/item/list", fakes::error_answer(500), 2);
  QTest::mouseClick(start_button(), Qt::LeftButton);
  settle();
  const std::string held = std::string(market::kPublishShopUnread) + "（出售中的商品第1页：HTTP 500）";
  EXPECT_EQ(column(2)[0], held);
  EXPECT_EQ(to_gbk(list()->topLevelItem(0)->toolTip(2)), held);
  EXPECT_THAT(column(2)[1], HasSubstr("发布成功"));
  EXPECT_THAT(log_text(), HasSubstr("店铺中没有此前发布的这件商品，重新发布"));
  EXPECT_THAT(log_text(), ::testing::StartsWith("第1个商品：" + held + "\n"));
  EXPECT_EQ(saves(), 1u);
  EXPECT_TRUE(start_button()->isEnabled());

  QTest::mouseClick(start_button(), Qt::LeftButton);
  settle();
  EXPECT_EQ(saves(), 2u);
  EXPECT_THAT(column(2)[0], HasSubstr("发布成功"));
  EXPECT_THAT(log_text(), ::testing::Not(HasSubstr("第1个商品：")));
  EXPECT_TRUE(store.publish_selected_rows().empty());
}

TEST_F(PublishWindowTest, ClosingDuringARunStopsTheWorkerFirst) {
  for (const char* title : {"一", "二"}) store.append(items::StoreList::MoveQueue, item(title));
  wait.block_at = 1;
  open(true);
  ASSERT_TRUE(wait.wait_until_blocked());
  EXPECT_TRUE(host->window_open());
  host->window()->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(host->window(), nullptr);
  EXPECT_FALSE(host->window_open());
  EXPECT_EQ(saves(), 1u);
  // The queue stays for another run.
  EXPECT_EQ(store.count(items::StoreList::MoveQueue), 2u);
}

// Closed in the middle of an item of the main list: the window's stop ends the worker, and
// the item's main-list row says it was stopped (not "正在发布") once the window is gone.
TEST_F(PublishWindowTest, ClosingInTheMiddleOfAnItemLeavesItsMainRowSayingStopped) {
  for (const char* title : {"一", "二"}) store.append(items::StoreList::Items, item(title));
  store.set_publish_selected_rows({1, 0});
  open(false);
  wait.block_at = 0;  // the cover's pause of the first item, before its save
  QTest::mouseClick(start_button(), Qt::LeftButton);
  ASSERT_TRUE(wait.wait_until_blocked());
  host->window()->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(host->window(), nullptr);
  QCoreApplication::processEvents();

  EXPECT_EQ(saves(), 0u);
  ASSERT_FALSE(main_statuses.empty());
  EXPECT_EQ(main_statuses.back(), (std::pair<std::size_t, std::string>{1, "已停止发布"}));
  for (const auto& [row, text] : main_statuses) EXPECT_EQ(row, 1u) << text;
  EXPECT_EQ(items::item_record_split(*store.record(items::StoreList::Items, 1))[0], "0");
}

TEST_F(PublishWindowTest, TheListMenuOpensThePublishedItem) {
  store.append(items::StoreList::Items, item("一"));
  store.append(items::StoreList::Items, item("二"));
  store.set_publish_selected_rows({0, 1});
  PublishWindow* window = open(false);
  list()->topLevelItem(0)->setText(2, from_gbk("发布成功，上架成功，商品ID：1234 "));
  const auto right_click = [&](int row) {
    window->list_right_click(list()->visualItemRect(list()->topLevelItem(row)).center());
    window->findChild<QMenu*>(QStringLiteral("发布的商品"))->hide();
  };
  const auto trigger = [&](const char16_t* action) {
    window->findChild<QAction*>(QString::fromUtf16(action))->trigger();
  };

  right_click(0);
  EXPECT_EQ(window->current_item_id(), "1234");
  trigger(u"打开编辑页");
  trigger(u"打开商品");
  EXPECT_THAT(opened, ElementsAre(backend.session().base_url() + "/goods/publish/edit?itemId=1234",
                                  "http://" + fakes::FakeMarket::host_name(MarketHost::item_page) + "/detail/1234"));

  right_click(1);  // still waiting: no item
  EXPECT_EQ(window->current_item_id(), "");
  trigger(u"打开编辑页");
  trigger(u"打开商品");
  EXPECT_EQ(opened.size(), 2u);

  right_click(0);
  window->list_right_click(QPoint(5, list()->viewport()->height() - 2));  // below the rows
  window->findChild<QMenu*>(QStringLiteral("发布的商品"))->hide();
  EXPECT_EQ(window->current_item_id(), "");
}

// The published item, on sale, joins the chosen activity through the back-end.
TEST_F(PublishWindowTest, DiscountAfterPublishingGoesThroughTheChosenActivity) {
  choose_activity();
  config.write_text("shezhi", "自动上架", "1");
  config.write_text("shezhi", "自动打折", "1");
  store.append(items::StoreList::MoveQueue, item("一"));
  open(true);
  EXPECT_TRUE(box(u"选择框_发布后自动打折")->isChecked());
  settle();

  const std::string status = column(2)[0];
  EXPECT_THAT(status, HasSubstr("发布成功，上架成功，打折成功，商品ID："));
  const std::string id = status.substr(status.rfind("：") + std::string("：").size());
  const bool joined = market.with_part<fakes::FakeShelfState>(
      [&](fakes::FakeShelfState& shelf_state) { return shelf_state.find_activity("3002")->items.contains(id); });
  EXPECT_TRUE(joined) << id;
}

// The main window's 发布商品 opens the window for the rows it chose; the tray's 退出 stops
// the run and closes the window before the program ends.
TEST_F(PublishWindowTest, TheMainWindowOpensItAndItsExitStopsIt) {
  app::Application application(folder.path() / "home", &clock, &seller_port());
  std::vector<std::string> remote(23, "0");
  remote[0] = "9.4.6";
  application.version_service().set_remote_config(app::RemoteConfig(remote), 946);
  MainWindow main(application);
  std::vector<int> ended;
  main.end_process = [&](int code) { ended.push_back(code); };
  for (const char* title : {"一", "二"}) application.item_store().append(items::StoreList::Items, item(title));
  main.services().selected_rows = [] { return std::vector<std::size_t>{1}; };

  PublishWindowServices s = window_services();
  PublishWindowServices own{application.item_store(), s.backend, s.choice, s.activities, s.hosts, s.clock,
                            s.random,                  s.wait,    {},       {}};
  host = std::make_unique<PublishWindowHost>(own, &main);
  publish_window_install(main, *host);

  main.toolbar()->findChild<QAction*>(QStringLiteral("发布商品"))->trigger();
  ASSERT_NE(host->window(), nullptr);
  EXPECT_TRUE(host->window_open());
  EXPECT_THAT(column(1), ElementsAre("二"));
  EXPECT_TRUE(main.isMinimized());

  wait.block_at = 0;
  QTest::mouseClick(start_button(), Qt::LeftButton);
  ASSERT_TRUE(wait.wait_until_blocked());

  // The automatic backups go on while the window is open: a run of hours must not leave what
  // the list gained meanwhile in no file.
  application.item_store().append(items::StoreList::Items, item("三"));
  clock.advance(items::kAutoBackupPeriod);
  main.findChild<QTimer*>(QStringLiteral("时钟_自动备份数据"))->start(0);
  const auto last_data = [&] {
    const auto bytes = platform::read_file(application.backups().backup_file_path(items::BackupKind::LastData));
    return bytes ? items::backup_import_lines(*bytes).records : std::vector<std::string>{};
  };
  ASSERT_TRUE(tavrilo::test::process_until([&] { return last_data().size() == 3; }));
  EXPECT_EQ(last_data()[2], item("三"));

  main.tray_menu_exit();
  EXPECT_FALSE(host->window()->publishing());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(host->window(), nullptr);
  EXPECT_FALSE(host->window_open());
  EXPECT_EQ(ended, std::vector<int>{0});
  host.reset();
}

}  // namespace
}  // namespace tavrilo::gui
