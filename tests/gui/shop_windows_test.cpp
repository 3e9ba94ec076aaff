// The shop windows against the fake marketplace, driven by their controls: 窗口_店铺商品
// (load, tick, list, unlist, delete, refusals, stop and the close guard), 窗口_批量限时折扣
// (activities, items not discounted and discounted, add and remove), 窗口_去除重复商品 (pairs,
// automatic deletion, stop and close mid-run, the menu), the inert 窗口_批量定时上架 and the
// toolbar's openers.

#include "gui/market/discount_window.h"
#include "gui/qt_hooks.h"
#include "gui/market/duplicates_window.h"
#include "gui/market/shop_items_window.h"
#include "gui/market/shop_windows.h"
#include "gui/market/timed_listing_window.h"

#include "app/application.h"
#include "fakes/fake_market_shelf.h"
#include "gui/caption_check.h"
#include "gui/main_window.h"
#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "gui_fixture.h"
#include "items/publish_record.h"
#include "market/publish_options.h"
#include "market/market_fixture.h"
#include "support/temp_folder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolTip>
#include <QTimer>
#include <QTreeWidget>

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace tavrilo::gui {
namespace {

using fakes::FakeGoods;
using fakes::FakeShelfState;
using fakes::MarketHost;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Place = FakeGoods::Place;
using tavrilo::test::readable;

// Thumbnails without a picture host: no bytes, the cells stay blank.
class NoThumbnails final : public ThumbnailSource {
 public:
  // Returns no bytes for any address, so cells stay blank and no picture request reaches the fake
  // marketplace.
  picture::Bytes thumbnail_bytes(const std::string&) override { return {}; }
};

class ShopWindowTest : public market::test::MarketTest {
 protected:
  ShopWindowTest() {
    // The session check reaches the windows' seller, as the main window's session controls do.
    session_observer.port = &seller_port();
    // Every window built by these tests therefore starts with a logged-in seller; tests that need
    // no session clear the cookie themselves.
    backend.session().set_cookie(log_in());
  }
  // Objects the windows handed to deleteLater are destroyed here, while the fake marketplace and
  // the other fixture members still exist.
  ~ShopWindowTest() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  // Each hook counts its calls or hands back a fixture member, so tests can check how often the
  // session was checked and which login window was asked for. logged_in decides the check's
  // answer.
  ShopWindowServices services() {
    ShopWindowServices s{backend, activities, flags, std::make_shared<NoThumbnails>()};
    s.session_check = [this] {
      ++session_checks;
      return logged_in;
    };
    s.open_login_window = [this] { ++login_windows; };
    s.open_backend_login_window = [this] { ++backend_login_windows; };
    // Plain widgets stand in for the collection and main windows, so a test can see whether a shop
    // window hid them.
    s.collect_window = [this] { return &collect_window; };
    s.main_window = [this] { return &main_window; };
    s.support_contact = "客服QQ：10001";
    return s;
  }

  // Goods that the fake shelf no longer finds count as deleted.
  Place place_of(const std::string& id) {
    return market.with_part<FakeShelfState>([&](FakeShelfState& s) {
      const FakeGoods* goods = s.find_goods(id);
      return goods == nullptr ? Place::deleted : goods->place;
    });
  }
  // The texts of every message box asked through the UI hooks, in order, in readable form.
  std::vector<std::string> box_texts() const {
    std::vector<std::string> texts;
    for (const auto& box : ui.boxes.asked()) texts.push_back(readable(box.text));
    return texts;
  }
  template <class T>
  static T* control(QWidget& window, const char16_t* name) {
    // A missing control is recorded as a failure that names it, but the null is still returned to
    // the caller.
    T* found = window.findChild<T*>(QString::fromUtf16(name));
    EXPECT_NE(found, nullptr) << readable(to_gbk(QString::fromUtf16(name)));
    return found;
  }
  static void click(QWidget& window, const char16_t* name) {
    QTest::mouseClick(control<QPushButton>(window, name), Qt::LeftButton);
  }
  static void choose(QWidget& window, const char16_t* name) {
    QTest::mouseClick(control<QRadioButton>(window, name), Qt::LeftButton);
  }
  // Clicks a cell's check box in the grid's viewport.
  static void tick(ThumbnailGrid* grid, int cell) {
    // Clicks the centre of the cell's check box inside the viewport, so ticking goes through the
    // grid's own mouse handling rather than set_ticked.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->check_box_rect_in_view(cell).center());
  }
  static std::string log_of(QWidget& window, const char16_t* name) {
    return readable(to_gbk(control<QPlainTextEdit>(window, name)->toPlainText()));
  }
  static std::vector<std::string> log_lines(QWidget& window, const char16_t* name) {
    std::vector<std::string> lines;
    // Empty lines are dropped, so a trailing newline does not add an element to the exact-sequence
    // checks.
    for (const QString& line : control<QPlainTextEdit>(window, name)->toPlainText().split(QLatin1Char('\n'))) {
      if (!line.isEmpty()) lines.push_back(readable(to_gbk(line)));
    }
    return lines;
  }
  template <class Window>
  static bool settle(Window& window) {
    // True once the window reports it is no longer busy; callers ASSERT on it, so a hang stops the
    // test.
    return tavrilo::test::process_until([&] { return !window.busy(); });
  }

  // The first of this fixture's own members, so it is destroyed after all the others.
  tavrilo::test::ScopedUiHooks ui;
  market::DiscountActivities activities;
  PictureLoadingFlags flags;
  QWidget main_window;
  QWidget collect_window;
  bool logged_in = true;
  int session_checks = 0;
  int login_windows = 0;
  int backend_login_windows = 0;
};

// ---- 窗口_店铺商品 ------------------------------------------------------------------------------

class ShopItemsWindowTest : public ShopWindowTest {
 protected:
  ShopItemsWindowTest() {
    // Each test starts from a shown window built with the fixture's services; tests that need
    // other services reset and rebuild it.
    window = std::make_unique<ShopItemsWindow>(services());
    window->show();
  }
  // The window goes before the base destructor runs, so the deferred deletes it posts while
  // closing are handled there.
  ~ShopItemsWindowTest() override { window.reset(); }
  // Chooses the list, fills the page range (1 to 2 unless given) and loads; the ASSERT inside a
  // helper ends only the helper, so a settle failure is recorded but the test goes on.
  void load(const char16_t* list_radio, const char* first = "1", const char* last = "2") {
    choose(*window, list_radio);
    control<QLineEdit>(*window, u"编辑框_起始页_管理商品")->setText(QString::fromLatin1(first));
    control<QLineEdit>(*window, u"编辑框_末尾页_管理商品")->setText(QString::fromLatin1(last));
    click(*window, u"按钮_管理商品_加载商品");
    ASSERT_TRUE(settle(*window));
  }
  std::string log() { return log_of(*window, u"编辑框_批量管理商品显示"); }
  std::vector<std::string> lines() { return log_lines(*window, u"编辑框_批量管理商品显示"); }

  std::unique_ptr<ShopItemsWindow> window;
};

TEST_F(ShopItemsWindowTest, OpensWithItsCaptionAndDefaultsAndHidesTheCollectionWindow) {
  collect_window.show();
  ShopItemsWindow fresh(services());
  EXPECT_FALSE(collect_window.isVisible());
  EXPECT_EQ(readable(to_gbk(fresh.windowTitle())), readable("批量管理商品  [提示：鼠标右键可全选反选商品]  客服QQ：10001"));
  // As wide as designed, taller by the room its log box needs for five lines.
  EXPECT_EQ(fresh.width(), 900);
  EXPECT_GE(fresh.height(), 680);
  EXPECT_TRUE(control<QRadioButton>(fresh, u"单选框_仓库中的")->isChecked());
  EXPECT_TRUE(control<QRadioButton>(fresh, u"单选框_批量上架")->isChecked());
  EXPECT_EQ(control<QLineEdit>(fresh, u"编辑框_起始页_管理商品")->text(), QStringLiteral("1"));
  EXPECT_EQ(control<QLineEdit>(fresh, u"编辑框_末尾页_管理商品")->text(), QStringLiteral("2"));
  EXPECT_EQ(control<QPushButton>(fresh, u"按钮_下载选中图片")->text(), QStringLiteral("批量处理"));
}

TEST_F(ShopItemsWindowTest, ListsExactlyTheTickedWarehouseItems) {
  // The warehouse holds 100008..100011, three a page.
  load(u"单选框_仓库中的");
  ThumbnailGrid* grid = window->grid();
  EXPECT_TRUE(control<QRadioButton>(*window, u"单选框_仓库中的")->isChecked());  // a click keeps the choice
  // Four warehouse items at three per page: page 1 gives 3 and page 2 gives 1, which is why the
  // log shows two page lines and then 1/4 to 4/4.
  ASSERT_EQ(grid->picture_count(), 4);
  // The caption is prefixed with the cell number in brackets.
  EXPECT_EQ(readable(to_gbk(grid->caption(3))), readable("(3)样品商品10"));
  EXPECT_THAT(lines(), ElementsAre(readable("正在加载第1页商品，请等待..."), readable("正在加载第2页商品，请等待..."),
                                   readable("正在加载第1/4个商品"), readable("正在加载第2/4个商品"),
                                   readable("正在加载第3/4个商品"), readable("正在加载第4/4个商品")));
  // Taking items off sale is disabled for the warehouse list, since they are already off sale.
  EXPECT_FALSE(control<QRadioButton>(*window, u"单选框_批量下架")->isEnabled());
  EXPECT_TRUE(control<QPushButton>(*window, u"按钮_下载选中图片")->isEnabled());

  // Cells follow load order, so cells 1 and 3 are 100008 and 100010, the two the log reports.
  tick(grid, 1);
  tick(grid, 3);
  click(*window, u"按钮_下载选中图片");
  ASSERT_TRUE(settle(*window));
  EXPECT_THAT(box_texts(), ElementsAre(readable("亲，确定要立即批量上架这些商品吗？")));
  EXPECT_THAT(lines(), ElementsAre(readable("开始批量处理"), readable("商品：100008已上架"),
                                   readable("商品：100010已上架")));
  EXPECT_EQ(place_of("100008"), Place::on_sale);
  EXPECT_EQ(place_of("100009"), Place::warehouse);
  EXPECT_EQ(place_of("100010"), Place::on_sale);
  EXPECT_EQ(place_of("100011"), Place::warehouse);
  // Done cells lose their tick and are disabled, so a second click cannot act on them again; cell
  // 2, untouched, stays enabled.
  for (int cell : {1, 3}) {
    EXPECT_FALSE(grid->ticked(cell));
    EXPECT_FALSE(grid->cell_enabled(cell));
  }
  EXPECT_TRUE(grid->cell_enabled(2));
  EXPECT_TRUE(control<QPushButton>(*window, u"按钮_管理商品_加载商品")->isEnabled());
  EXPECT_TRUE(control<QPushButton>(*window, u"按钮_下载选中图片")->isEnabled());
}

// Titles of every length in the grid: each shows whole within its cell, or cut short with
// an ellipsis and the whole title as the cell's tooltip; nothing is drawn over a picture.
TEST_F(ShopItemsWindowTest, EachTitleShowsWithinItsCellOrWholeAsItsTooltip) {
  // Fails instead of skipping, since without a Chinese font the caption checks would measure the
  // wrong glyphs.
  ASSERT_TRUE(test::chinese_font_installed()) << "no font for Chinese: install fonts-wqy-microhei";
  // The window as the program shows it: built in the program's skin.
  window.reset();
  test::ScopedProgramSkin skin;
  window = std::make_unique<ShopItemsWindow>(services());
  window->show();
  const std::string titles[] = {
      "短裙",
      "2016夏季新款韩版修身显瘦连衣裙",
      "2016夏季新款韩版修身显瘦中长款雪纺碎花连衣裙女装大码宽松百搭",  // 60 units: three lines
      "Summer2016NewArrivalSlimFitFloralChiffonMaxiDressForWomenPlusSize",
  };
  // Titles go round-robin to warehouse goods in shelf order (n % 4), so the four warehouse cells
  // get them in order, and cells 3 and 4 get the two long ones.
  market.with_part<FakeShelfState>([&](FakeShelfState& s) {
    std::size_t n = 0;
    for (FakeGoods& goods : s.goods) {
      if (goods.place == Place::warehouse) goods.title = titles[n++ % std::size(titles)];
    }
  });
  load(u"单选框_仓库中的");
  ThumbnailGrid* grid = window->grid();
  ASSERT_EQ(grid->picture_count(), 4);
  const std::vector<std::string> faults = test::caption_faults(*window);
  // gtest builds the failure message only when the check fails, so faults[0] is read only when the
  // list is not empty.
  EXPECT_TRUE(faults.empty()) << faults.size() << " captions cannot be read, first: " << faults[0];

  // The seller rests the pointer on each cell's caption.
  for (int cell = 1; cell <= 4; ++cell) {
    SCOPED_TRACE(cell);
    const QPoint at = grid->caption_rect_in_view(cell).center();
    // A tooltip help event at the caption's centre, with local and global positions, is delivered
    // synchronously to the viewport as hovering would deliver it.
    QHelpEvent hover(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(grid->viewport(), &hover);
    const bool cut = cell == 3 || cell == 4;
    EXPECT_EQ(grid->caption_lines(cell).elided, cut);
    if (cut) {
      EXPECT_TRUE(QToolTip::isVisible());
      EXPECT_EQ(QToolTip::text(), grid->caption(cell));
    } else {
      // An uncut caption's lines, joined, give back the whole caption, so nothing was dropped
      // between lines.
      EXPECT_EQ(grid->caption_lines(cell).lines.join(QString()), grid->caption(cell));
    }
    // Hidden before the next cell, so one cell's tooltip cannot pass the next cell's check.
    QToolTip::hideText();
  }
  window.reset();
}

TEST_F(ShopItemsWindowTest, ARefusedItemKeepsItsCellAndLogsTheReason) {
  // The fake shelf answers the request to take 100002 off sale with this reason instead of doing
  // it.
  market.with_part<FakeShelfState>([](FakeShelfState& s) { s.refusals["100002"] = "商品参加活动中，不能下架"; });
  // Page 1 alone of the on-sale list, which holds 100001 to 100003.
  load(u"单选框_出售中的", "1", "1");
  ThumbnailGrid* grid = window->grid();
  ASSERT_EQ(grid->picture_count(), 3);
  // Loading the on-sale list chooses taking items off sale by itself.
  EXPECT_TRUE(control<QRadioButton>(*window, u"单选框_批量下架")->isChecked());
  tick(grid, 1);
  tick(grid, 2);
  click(*window, u"按钮_下载选中图片");
  ASSERT_TRUE(settle(*window));
  EXPECT_THAT(lines(), ElementsAre(readable("开始批量处理"), readable("商品：100001已下架"),
                                   readable("商品：100002下架失败：商品参加活动中，不能下架")));
  EXPECT_EQ(place_of("100001"), Place::warehouse);
  EXPECT_EQ(place_of("100002"), Place::on_sale);
  // The refused item keeps its cell enabled and its tick, so the seller can try it again; the item
  // that was done loses both.
  EXPECT_FALSE(grid->cell_enabled(1));
  EXPECT_TRUE(grid->cell_enabled(2));
  EXPECT_TRUE(grid->ticked(2));
}

TEST_F(ShopItemsWindowTest, DeletingTakesTheItemOffSaleFirst) {
  // Deletion is chosen before the load to check that loading the on-sale list does not switch it
  // to taking items off sale.
  choose(*window, u"单选框_批量删除");
  load(u"单选框_出售中的", "1", "1");
  // A chosen deletion stays chosen; only listing is forbidden for items on sale.
  EXPECT_TRUE(control<QRadioButton>(*window, u"单选框_批量删除")->isChecked());
  EXPECT_FALSE(control<QRadioButton>(*window, u"单选框_批量上架")->isEnabled());
  tick(window->grid(), 2);
  // Earlier calls are forgotten, so the list holds only the batch's requests: taking the item off
  // sale, then deleting it.
  market.forget_calls();
  click(*window, u"按钮_下载选中图片");
  ASSERT_TRUE(settle(*window));
  EXPECT_THAT(box_texts(), ElementsAre(readable("亲，确定要立即批量删除这些商品吗？删除后将不可恢复哦")));
  std::vector<std::string> paths;
  for (const auto& call : market.calls()) paths.push_back(call.request.path);
  EXPECT_THAT(paths, ElementsAre("/pcx/item/offShelf", "/pcx/item/delete"));
  EXPECT_EQ(place_of("100002"), Place::deleted);
  EXPECT_EQ(lines().back(), readable("商品：100002已删除"));

  // The warehouse next, with the deletion no longer chosen: listing comes back.
  choose(*window, u"单选框_批量下架");
  load(u"单选框_仓库中的");
  EXPECT_TRUE(control<QRadioButton>(*window, u"单选框_批量上架")->isChecked());
  EXPECT_FALSE(control<QRadioButton>(*window, u"单选框_批量下架")->isChecked());
  EXPECT_FALSE(control<QRadioButton>(*window, u"单选框_批量下架")->isEnabled());
}

// What the window shows and does reaches the publish record, which publishing asks: a
// listing a load shows is seen; one a batch took off sale is looked for in the warehouse
// (the lag after the move), one it deleted is gone; a refused action tells nothing.
TEST_F(ShopItemsWindowTest, WhatTheWindowShowsAndDoesReachesThePublishRecord) {
  items::PublishRecord record;
  platform::ManualClock clock;
  const std::string shop = backend.session().values().market_shop_id;
  // Items a save put into the shop: the record knows their listings, none seen yet.
  const auto record_of = [](const std::string& id) { return "0|1|商品" + id + "|@@@|" + id; };
  for (const std::string id : {"100001", "100002", "100003", "100008"}) {
    items::PublishMemory m;
    m.state = items::PublishMemory::State::published;
    m.shop_id = shop;
    m.item_id = id;
    m.title = "商品" + id;
    // Remembered as published in this seller's shop, with seen not yet set.
    ASSERT_TRUE(record.remember(record_of(id), m));
  }
  market.with_part<FakeShelfState>([](FakeShelfState& s) { s.refusals["100002"] = "商品参加活动中，不能下架"; });
  // Rebuilt with the record and a manual clock; the refusal for 100002 is in place before the
  // batch runs.
  window.reset();
  ShopWindowServices with_record = services();
  with_record.publish_record = &record;
  with_record.clock = &clock;
  window = std::make_unique<ShopItemsWindow>(with_record);
  window->show();
  const auto left = [&](const std::string& id) {
    // Asks the record how the listing left the shop, at the manual clock's current time.
    return record.listing_left(id, shop, clock, false, std::chrono::milliseconds(0));
  };
  using Leaving = items::PublishRecord::ListingLeaving;

  load(u"单选框_出售中的", "1", "1");
  // Loading page 1 of the on-sale list marks its three items as seen; 100008 is in the warehouse
  // and was not loaded.
  for (const std::string id : {"100001", "100002", "100003"}) EXPECT_TRUE(record.find(record_of(id), shop)->seen) << id;
  EXPECT_FALSE(record.find(record_of("100008"), shop)->seen) << "not loaded";
  tick(window->grid(), 1);
  tick(window->grid(), 2);
  click(*window, u"按钮_下载选中图片");
  ASSERT_TRUE(settle(*window));
  // 100001 was taken off sale, so the record looks for it in list "2" with the default lag; 100002
  // was refused and the record shows nothing for it.
  const items::PublishRecord::ListingLeft unlisted = left("100001");
  EXPECT_EQ(unlisted.how, Leaving::moved);
  EXPECT_EQ(unlisted.list, "2");
  EXPECT_EQ(unlisted.lag, std::chrono::milliseconds(market::kListingLagDefault));
  EXPECT_EQ(left("100002").how, Leaving::none) << "refused";

  // Deletion chosen and then the warehouse loaded, so the batch below deletes 100008 rather than
  // listing it.
  choose(*window, u"单选框_批量删除");
  load(u"单选框_仓库中的");
  EXPECT_TRUE(record.find(record_of("100008"), shop)->seen);
  const auto& ids = window->items().item_ids;
  const auto at = std::find(ids.begin(), ids.end(), "100008");
  ASSERT_NE(at, ids.end());
  // The cell is found by position in the window's item ids; cells are numbered from 1, hence the +
  // 1.
  tick(window->grid(), static_cast<int>(at - ids.begin()) + 1);
  click(*window, u"按钮_下载选中图片");
  ASSERT_TRUE(settle(*window));
  ASSERT_EQ(place_of("100008"), Place::deleted);
  EXPECT_EQ(left("100008").how, Leaving::deleted);
  window.reset();
}

TEST_F(ShopItemsWindowTest, EmptyListsAndEmptyTicksAreToldAndChangeNothing) {
  // Every item is moved on sale, so the warehouse list comes back empty.
  market.with_part<FakeShelfState>([](FakeShelfState& s) {
    for (auto& g : s.goods) g.place = Place::on_sale;
  });
  // A first page of "x" and an empty last page still load page 1 alone: exactly one list request.
  load(u"单选框_仓库中的", "x", "");
  EXPECT_THAT(box_texts(), ElementsAre(readable("亲，仓库中木有商品哦~")));
  // With nothing loaded, the processing button stays disabled.
  EXPECT_FALSE(control<QPushButton>(*window, u"按钮_下载选中图片")->isEnabled());
  EXPECT_EQ(market.call_count(MarketHost::backend, "/pcx/item/list"), 1u);  // no number: page 1 alone

  load(u"单选框_出售中的", "3", "2");  // page 3 alone: 100007..100009, 100010..100011 on page 4
  EXPECT_EQ(window->grid()->picture_count(), 3);
  // Nothing is ticked, so a box says so and no request to take items off sale is sent; both
  // buttons stay usable.
  click(*window, u"按钮_下载选中图片");
  EXPECT_EQ(box_texts().back(), readable("没有选中的商品！"));
  EXPECT_TRUE(control<QPushButton>(*window, u"按钮_管理商品_加载商品")->isEnabled());
  EXPECT_TRUE(control<QPushButton>(*window, u"按钮_下载选中图片")->isEnabled());
  EXPECT_EQ(market.call_count(MarketHost::backend, "/pcx/item/offShelf"), 0u);
}

TEST_F(ShopItemsWindowTest, NotLoggedInNothingHappens) {
  // The session check refuses, so the load click checks once, sends no list request and leaves the
  // button enabled.
  logged_in = false;
  click(*window, u"按钮_管理商品_加载商品");
  EXPECT_EQ(session_checks, 1);
  EXPECT_EQ(market.call_count(MarketHost::backend, "/pcx/item/list"), 0u);
  EXPECT_TRUE(control<QPushButton>(*window, u"按钮_管理商品_加载商品")->isEnabled());
}

TEST_F(ShopItemsWindowTest, StopDuringPagingKeepsThePagesReadAndTheGuardHoldsTheWindowMeanwhile) {
  // Page 1 is held until the stop was clicked, however slowly the window's steps run on a busy
  // machine; the wait is bounded so that a fault cannot hang the test.
  std::atomic<bool> in_page{false};
  // Atomic because the page callback and the test's wait loop both read and write them; the
  // callback gives up after 1000 × 10 ms, about 10 seconds.
  std::atomic<bool> stop_clicked{false};
  market.with_part<FakeShelfState>([&](FakeShelfState& s) {
    s.goods_page_seen = [&](int page) {
      if (page != 1) return;
      in_page = true;
      for (int i = 0; i < 1000 && !stop_clicked; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
  });
  choose(*window, u"单选框_出售中的");
  // Last page 99, so the load would go on past page 1 if the stop did not end it.
  control<QLineEdit>(*window, u"编辑框_末尾页_管理商品")->setText(QStringLiteral("99"));
  click(*window, u"按钮_管理商品_加载商品");
  ASSERT_TRUE(tavrilo::test::process_until([&] { return in_page.load(); }));
  // While the pages load, closing is refused with a box, refresh is refused with a box, and a
  // right click on the grid opens no menu.
  EXPECT_FALSE(window->close());  // refused while the items load
  window->shop_items_refresh();
  QTest::mouseClick(window->grid()->viewport(), Qt::RightButton, {}, QPoint(400, 300));
  EXPECT_FALSE(window->grid()->menu()->isVisible());  // no menu on a grid being replaced
  click(*window, u"按钮_停止加载图片");  // answered OK
  // Page 1 is released only after the stop, so it completes; then the stop holds: one list
  // request, three pictures.
  stop_clicked = true;
  ASSERT_TRUE(settle(*window));
  EXPECT_THAT(box_texts(), ElementsAre(readable("程序正在加载商品，请稍后再关闭。"), readable("程序正忙，请稍后再刷新。"),
                                       readable("正在加载商品，现在停止有些商品将显示不出来，是否停止加载商品？")));
  EXPECT_EQ(market.call_count(MarketHost::backend, "/pcx/item/list"), 1u);
  EXPECT_EQ(window->grid()->picture_count(), 3);
  EXPECT_TRUE(window->isVisible());
  // Once settled, the grid's menu works again and the window may close.
  QTest::mouseClick(window->grid()->viewport(), Qt::RightButton, {}, QPoint(400, 300));
  EXPECT_TRUE(window->grid()->menu()->isVisible());
  window->grid()->menu()->hide();
  EXPECT_TRUE(window->close());
}

// ---- 窗口_批量限时折扣 ----------------------------------------------------------------------------

class DiscountWindowTest : public ShopWindowTest {
 protected:
  DiscountWindowTest() {
    window = std::make_unique<DiscountWindow>(services());
    window->show();
  }
  ~DiscountWindowTest() override { window.reset(); }
  // Chooses which list to show, then loads and waits for the window to settle.
  void load(const char16_t* shown) {
    choose(*window, shown);
    click(*window, u"按钮_限时折扣_加载商品");
    ASSERT_TRUE(settle(*window));
  }
  std::vector<std::string> lines() { return log_lines(*window, u"编辑框_批量限时折扣显示"); }
  std::set<std::string> in_activity(const std::string& id) {
    return market.with_part<FakeShelfState>([&](FakeShelfState& s) { return s.find_activity(id)->items; });
  }

  std::unique_ptr<DiscountWindow> window;
};

TEST_F(DiscountWindowTest, AddsExactlyTheTickedItemsToTheChosenActivity) {
  click(*window, u"按钮_加载活动");
  QComboBox* combo = control<QComboBox>(*window, u"组合框_活动名称");
  // After loading the activities, the first running one, 3001, is chosen.
  ASSERT_EQ(combo->count(), 3);  // two running, one not yet started
  EXPECT_EQ(activities.activity_id(), "3001");
  // The seller picks the second running activity (no item in it yet).
  combo->setCurrentIndex(1);
  // setCurrentIndex does not emit activated, so the signal is emitted as a seller's choice would
  // emit it; only then does the chosen activity become 3002.
  emit combo->activated(1);
  EXPECT_EQ(activities.activity_id(), "3002");

  load(u"单选框_未打折的");
  ThumbnailGrid* grid = window->grid();
  ASSERT_EQ(grid->picture_count(), 7);
  EXPECT_EQ(readable(to_gbk(grid->caption(2))), readable("(2)样品商品2"));
  EXPECT_EQ(lines().front(), readable("正在加载第1页"));
  // The refusal is set after the load, so only adding the item to the activity meets it.
  market.with_part<FakeShelfState>([](FakeShelfState& s) { s.refusals["100004"] = "商品价格不符合活动要求"; });
  // Cells 1, 4 and 6 are 100001, 100004 and 100006; 100004 is refused and keeps its enabled cell.
  for (int cell : {1, 4, 6}) tick(grid, cell);
  click(*window, u"按钮_批量设置");
  ASSERT_TRUE(settle(*window));
  EXPECT_EQ(ui.boxes.asked().back().title, "批量打折提示");
  EXPECT_THAT(lines(), ElementsAre(readable("开始批量处理"), readable("商品：100001已打折"),
                                   readable("商品：100004打折失败：商品价格不符合活动要求"),
                                   readable("商品：100006已打折")));
  EXPECT_EQ(in_activity("3002"), (std::set<std::string>{"100001", "100006"}));
  EXPECT_FALSE(grid->cell_enabled(1));
  EXPECT_TRUE(grid->cell_enabled(4));
  EXPECT_FALSE(grid->cell_enabled(6));
}

TEST_F(DiscountWindowTest, RemovesTickedItemsFromTheActivityAfterADiscountedLoad) {
  // The activity is chosen from its record text, without loading the activity list.
  activities.select("3001|夏季限时折扣|8.50|2024-06-01 00:00:00|2024-06-30 23:59:59|进行中|限时折扣");
  load(u"单选框_进行中的");
  // The discounted list disables adding a discount and chooses ending it.
  EXPECT_FALSE(control<QRadioButton>(*window, u"单选框_批量打折")->isEnabled());
  EXPECT_TRUE(control<QRadioButton>(*window, u"单选框_批量结束")->isChecked());
  ASSERT_EQ(window->grid()->picture_count(), 1);
  tick(window->grid(), 1);
  click(*window, u"按钮_批量设置");
  ASSERT_TRUE(settle(*window));
  EXPECT_EQ(ui.boxes.asked().back().title, "批量结束打折提示");
  EXPECT_EQ(lines().back(), readable("商品：100002已取消打折"));
  EXPECT_TRUE(in_activity("3001").empty());

  // After the only item was removed, a second load is empty: a box says so and the processing
  // button is disabled.
  load(u"单选框_进行中的");
  EXPECT_EQ(box_texts().back(), readable("亲，已没有进行中的商品了"));
  EXPECT_FALSE(control<QPushButton>(*window, u"按钮_批量设置")->isEnabled());
}

TEST_F(DiscountWindowTest, WithoutAnActivityNothingLoads) {
  // Without a chosen activity, a box asks for one and no item request is sent.
  load(u"单选框_未打折的");
  EXPECT_THAT(box_texts(), ElementsAre(readable("请选择促销活动名称")));
  EXPECT_EQ(market.call_count(MarketHost::backend, "/pc/shopadmin/promotion/discount/getProItems"), 0u);
  EXPECT_TRUE(control<QPushButton>(*window, u"按钮_限时折扣_加载商品")->isEnabled());
  // Opening the page for creating an activity goes through the UI hooks instead of a real browser.
  click(*window, u"按钮_创建活动");
  EXPECT_THAT(ui.opened, ElementsAre("http://seller.shop.example/pc/shopadmin/promotion/discount/list"));
}

// ---- 窗口_去除重复商品 ------------------------------------------------------------------------------

class DuplicatesWindowTest : public ShopWindowTest {
 protected:
  DuplicatesWindowTest() {
    market.with_part<FakeShelfState>([](FakeShelfState& s) {
      s.goods_page_size = 20;
      // One page of 20 holds all four goods. The last two numbers show as 销量 and 喜欢 in the rows
      // (203 has 2 sales, 1 like). 201 to 203 share a title; 201 and 204 share a picture.
      s.goods = {
          {"201", "韩版连衣裙", "http://d01-res.shop.example/pic/_o/k1.jpg", Place::on_sale, 0, 8},
          {"202", "韩版连衣裙", "http://d01-res.shop.example/pic/_o/k2.jpg", Place::on_sale, 0, 3},
          {"203", "韩版连衣裙", "http://d01-res.shop.example/pic/_o/k3.jpg", Place::warehouse, 2, 1},
          {"204", "纯棉T恤", "http://d01-res.shop.example/pic/_o/k1.jpg", Place::on_sale, 0, 9},
      };
    });
    window = std::make_unique<DuplicatesWindow>(services());
    window->show();
  }
  ~DuplicatesWindowTest() override { window.reset(); }
  // The shop host's deletion goes with the cookie store's session.
  void shop_login_in_store() {
    const std::string cookie = market.open_session();
    // The session cookie is split at the first '='; if there is no '=', find gives npos and npos +
    // 1 wraps to 0, so the whole string is kept.
    store.set("https://shopadmin.shop.example/", "mls_session", cookie.substr(cookie.find('=') + 1));
  }
  void run() {
    click(*window, u"按钮_开始检查重复商品");
    // Waits until the run has ended, not just until the button was clicked.
    ASSERT_TRUE(tavrilo::test::process_until([&] { return !window->running(); }));
  }
  std::vector<std::string> rows() {
    QTreeWidget* list = control<QTreeWidget>(*window, u"超级列表框5");
    std::vector<std::string> out;
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
      QStringList cells;
      // Six columns joined with '|': row number, the two ids with their sales and likes, and the
      // advice or outcome.
      for (int c = 0; c < 6; ++c) cells << list->topLevelItem(r)->text(c);
      out.push_back(readable(to_gbk(cells.join(QLatin1Char('|')))));
    }
    return out;
  }
  std::vector<std::string> lines() { return log_lines(*window, u"编辑框_显示5"); }

  std::unique_ptr<DuplicatesWindow> window;
};

TEST_F(DuplicatesWindowTest, ListsEachPairOnceWithItsAdvice) {
  run();
  // B and C pair with A, never with each other; D shares A's picture.
  EXPECT_THAT(rows(), ElementsAre(readable("1|201|销量：0 喜欢：8|202|销量：0 喜欢：3|修改标题或删除其中一个"),
                                  readable("2|201|销量：0 喜欢：8|203|销量：2 喜欢：1|修改标题或删除其中一个"),
                                  readable("3|201|销量：0 喜欢：8|204|销量：0 喜欢：9|更换图片或删除其中一个")));
  EXPECT_THAT(lines(), ElementsAre(readable("正在检查重复商品，请等待..."), readable("当前进度：4/4"), readable("已完成")));
  EXPECT_EQ(control<QPushButton>(*window, u"按钮_开始检查重复商品")->text(), QStringLiteral("开始"));
  // Without automatic deletion ticked, no deletion request reaches the shop host.
  EXPECT_EQ(market.call_count(MarketHost::shop, "/data/onsale/group_updnrm"), 0u);

  // A second run numbers on below the first.
  run();
  // The second run appends three more rows numbered 4 to 6 instead of replacing the first run's
  // rows.
  EXPECT_EQ(rows().size(), 6u);
  EXPECT_THAT(rows()[3], HasSubstr("4|201|"));
}

TEST_F(DuplicatesWindowTest, AutomaticDeletionNeedsTheShopLoginAndDeletesByTheRule) {
  // With automatic deletion ticked and no backend cookie, the run opens the backend login window
  // once and lists nothing.
  QTest::mouseClick(control<QCheckBox>(*window, u"选择框_检查重复_自动删除喜欢少的"), Qt::LeftButton);
  backend.session().set_cookie("");  // the shop host sees no seller
  run();
  EXPECT_EQ(backend_login_windows, 1);
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(market.call_count(MarketHost::backend, "/pcx/item/list"), 0u);

  backend.session().set_cookie(log_in());
  // Both sessions are needed for the deletion run: the backend cookie and the shop host's
  // cookie-store session.
  shop_login_in_store();
  run();
  // 202 has fewer likes and no sales; 203 has fewer likes but sold; 201 has fewer likes
  // than 204 and no sales.
  EXPECT_THAT(rows(), ElementsAre(readable("1|201|销量：0 喜欢：8|202|销量：0 喜欢：3|商品：202已删除"),
                                  readable("2|201|销量：0 喜欢：8|203|销量：2 喜欢：1|修改标题或删除其中一个"),
                                  readable("3|201|销量：0 喜欢：8|204|销量：0 喜欢：9|商品：201已删除")));
  EXPECT_EQ(place_of("202"), Place::deleted);
  EXPECT_EQ(place_of("201"), Place::deleted);
  EXPECT_EQ(place_of("203"), Place::warehouse);
  EXPECT_EQ(place_of("204"), Place::on_sale);
}

TEST_F(DuplicatesWindowTest, StopAndCloseEndTheRunAfterTheItemInProgress) {
  // Item 202 is held until the stop (or the close) was asked for, however slowly the window's
  // steps run on a busy machine; the wait is bounded so that a fault cannot hang the test.
  std::atomic<bool> reached{false};
  std::atomic<bool> go{false};
  market.with_part<FakeShelfState>([&](FakeShelfState& s) {
    s.share_page_seen = [&](const std::string& id) {
      if (id != "202") return;
      reached = true;
      // Like the paging test, item 202's page is held until go is set, at most 1000 × 10 ms.
      for (int i = 0; i < 1000 && !go; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
  });
  click(*window, u"按钮_开始检查重复商品");
  ASSERT_TRUE(tavrilo::test::process_until([&] { return reached.load(); }));
  click(*window, u"按钮_停止检查重复铺货");
  go = true;
  ASSERT_TRUE(tavrilo::test::process_until([&] { return !window->running(); }));
  // Stopped while 202 was in progress, only the pair found with it is listed before the run ends.
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_EQ(lines().back(), readable("已停止"));

  // Closed mid-run: the run ends with the item in progress and reaches nothing of the window.
  reached = false;
  go = false;
  click(*window, u"按钮_开始检查重复商品");
  ASSERT_TRUE(tavrilo::test::process_until([&] { return reached.load(); }));
  // Closed while 202 is held, then released and destroyed; the processEvents lets anything queued
  // run, and no page for 203 may be requested afterwards.
  window->close();
  go = true;
  window.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(market.calls(MarketHost::main, "/share/item/203").size(), 0u);
}

TEST_F(DuplicatesWindowTest, TheMenuActsOnTheSelectedRowAndLogsTheRealOutcome) {
  run();
  QTreeWidget* list = control<QTreeWidget>(*window, u"超级列表框5");
  list->clearSelection();
  // With no row selected, a right click gives menu row -1 and shows no menu.
  window->list_right_click(QPoint(10, 10));
  EXPECT_EQ(window->menu_row(), -1);
  EXPECT_FALSE(window->menu()->isVisible());

  list->topLevelItem(1)->setSelected(true);  // 201 and 203
  window->list_right_click(QPoint(10, 10));
  EXPECT_EQ(window->menu_row(), 1);
  // The menu is hidden and its actions are triggered directly, so no popup stays open during the
  // checks.
  window->menu()->hide();
  const auto trigger = [&](const char16_t* name) {
    window->menu()->findChild<QAction*>(QString::fromUtf16(name))->trigger();
  };
  trigger(u"打开两个商品");
  EXPECT_THAT(ui.opened, ElementsAre("http://www.shop.example/share/item/201", "http://www.shop.example/share/item/203"));
  trigger(u"下架商品1");
  // 203 is in the warehouse, so taking it off sale is refused with the shelf's reason while 201's
  // succeeds.
  trigger(u"下架商品2");
  const std::string cookie = backend.session().cookie();
  // Without the backend cookie, deleting asks for the backend login and sends nothing to the shop
  // host.
  backend.session().set_cookie("");  // the shop host sees no seller
  trigger(u"删除商品2");
  EXPECT_EQ(backend_login_windows, 1);
  EXPECT_EQ(market.call_count(MarketHost::shop, "/data/onsale/group_updnrm"), 0u);
  backend.session().set_cookie(cookie);
  shop_login_in_store();
  trigger(u"删除商品2");
  // A superset check, because the log also holds the run's own lines.
  EXPECT_THAT(lines(), testing::IsSupersetOf({readable("商品：201已下架"), readable("商品：203下架失败：商品已经下架"),
                                              readable("商品：203已删除")}));
  EXPECT_EQ(place_of("201"), Place::warehouse);
  EXPECT_EQ(place_of("203"), Place::deleted);
}

// ---- 窗口_批量定时上架 ------------------------------------------------------------------------------

TEST_F(ShopWindowTest, TheScheduledListingWindowDoesNothing) {
  TimedListingWindow window("客服QQ：10001");
  window.show();
  EXPECT_EQ(window.size(), QSize(900, 680));
  EXPECT_EQ(readable(to_gbk(window.windowTitle())), readable("批量定时上架商品  [提示：鼠标右键可全选反选商品]  客服QQ：10001"));
  market.forget_calls();
  // Every button and a right click on 外形框3 are tried; none may send a request, ask a box, write to
  // the log, fill the hour list or leave a popup open.
  for (const char16_t* name : {u"按钮_定时上架_加载商品", u"按钮_停止加载图片", u"按钮_下载选中图片"}) click(window, name);
  QTest::mouseClick(control<QWidget>(window, u"外形框3"), Qt::RightButton);
  QCoreApplication::processEvents();
  EXPECT_TRUE(market.calls().empty());
  EXPECT_EQ(ui.boxes.count(), 0u);
  EXPECT_TRUE(control<QPlainTextEdit>(window, u"编辑框_批量管理商品显示")->toPlainText().isEmpty());
  EXPECT_EQ(control<QComboBox>(window, u"组合框_时")->count(), 0);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// ---- the toolbar ----------------------------------------------------------------------------------

TEST(ShopToolbar, EveryShopButtonOpensItsWindowExceptInPictureOnlyMode) {
  tavrilo::test::ScopedUiHooks ui;
  tavrilo::test::TempFolder folder;
  app::Application app(folder.path(), nullptr, &seller_port());
  MainWindow main(app);
  main.end_process = [](int) {};
  main.embed_item_area();
  // The session check always passes, so only picture-only mode can keep a window from opening.
  main.services().market_session_check = [] { return true; };
  auto windows = shop_windows_attach(main);
  ASSERT_NE(windows, nullptr);

  const auto opened_by = [&](const char16_t* caption) {
    QString seen;
    // Queued before the click: if the click opens a modal window, its event loop runs this timer,
    // which records the window's name and closes it; if nothing opens, the processEvents below
    // runs it and seen stays empty.
    QTimer::singleShot(0, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        seen = modal->objectName();
        modal->close();
      }
    });
    main.main_toolbar_on_click(QString::fromUtf16(caption));
    QCoreApplication::processEvents();  // the timer's turn when nothing opened
    return seen;
  };
  EXPECT_EQ(opened_by(u"管理商品"), QStringLiteral("窗口_店铺商品"));
  EXPECT_EQ(opened_by(u"批量打折"), QStringLiteral("窗口_批量限时折扣"));
  EXPECT_EQ(opened_by(u"定时上架"), QStringLiteral("窗口_批量定时上架"));
  EXPECT_EQ(opened_by(u"去除重复商品"), QStringLiteral("窗口_去除重复商品"));

  app::ShellSettings shell = main.shell_settings();
  // Picture-only mode is applied to the running main window; after that none of the four buttons
  // may open a window or ask a box.
  shell.only_download_pictures = true;
  main.apply_shell_settings(shell);
  for (const char16_t* caption : {u"管理商品", u"批量打折", u"定时上架", u"去除重复商品"}) {
    EXPECT_TRUE(opened_by(caption).isEmpty());
  }
  EXPECT_EQ(ui.boxes.count(), 0u);
}

}  // namespace
}  // namespace tavrilo::gui
