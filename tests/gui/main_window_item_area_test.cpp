#include "gui/main_window.h"

#include "app/application.h"
#include "app/load_step.h"
#include "gui/app/settings_window.h"
#include "gui/collect/collect_window.h"
#include "gui/gui_fixture.h"
#include "gui/items/item_editor.h"
#include "gui/items/item_list_model.h"
#include "gui/items/item_list_view.h"
#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "items/item_record.h"
#include "market/market_client.h"
#include "platform/paths.h"
#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/temp_folder.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace tavrilo::gui {
namespace {

std::string area_record(const std::string& title) { return test::titled_record(title); }

class MainWindowItemAreaTest : public ::testing::Test {
 protected:
  MainWindowItemAreaTest() {
    // The maker's configuration names no service, so the built-in category list serves.
    std::vector<std::string> items(23, "0");
    items[0] = "9.4.6";
    items[20] = "http://tutorial.example/v.rar";
    items[22] = "fenlei";
    app.version_service().set_remote_config(app::RemoteConfig(items), 946);
    window.end_process = [this](int code) { ended.push_back(code); };
    window.embed_item_area();
  }

  template <class T>
  T* find(const char16_t* name) {
    return window.findChild<T*>(QString::fromUtf16(name));
  }

  test::ScopedUiHooks hooks;
  test::TempFolder folder;
  platform::ManualClock clock{std::chrono::system_clock::now()};
  app::Application app{folder.path(), &clock, &seller_port()};
  MainWindow window{app};
  std::vector<int> ended;
};

TEST_F(MainWindowItemAreaTest, LoadStepFillsTheItemAreaFromTheSettingsAndTheCategoryFile) {
  ASSERT_NE(window.item_editor(), nullptr);
  window.show();
  window.run_load_step();

  auto* categories = find<QComboBox>(u"组合框_商品分类");
  ASSERT_NE(categories, nullptr);
  EXPECT_GT(categories->count(), 0);
  EXPECT_EQ(categories->currentIndex(), 0);
  auto* freight = find<QComboBox>(u"组合框_运费模板");
  ASSERT_EQ(freight->count(), 1);
  EXPECT_EQ(freight->currentText(), QStringLiteral("全国包邮|174"));
  const QString tutorial = find<QPlainTextEdit>(u"编辑框_更新日志")->toPlainText();
  EXPECT_TRUE(tutorial.startsWith(QStringLiteral("视频教程下载网址 http://tutorial.example/v.rar"))) << tutorial.toStdString();
  EXPECT_EQ(window.item_editor()->list_view().verticalHeader()->defaultSectionSize(), 15);
  EXPECT_FALSE(find<QWidget>(u"画板_自定义属性提示")->isHidden());
  EXPECT_EQ(window.market()->backend().session().extra_headers(), std::string(app::kMarketExtraHeaderLine));
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / platform::fs_path("商品数据")));
  const std::string today = window.load_result().today_folder_name;
  ASSERT_EQ(today.size(), 10u);  // YYYY-MM-DD
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / platform::fs_path("临时图片") / today));
  EXPECT_FALSE(find<QWidget>(u"画板_加载数据")->isVisible());
}

TEST_F(MainWindowItemAreaTest, TheWindowsMenusAndButtonsDriveTheItemList) {
  for (const char* title : {"甲", "乙", "丙"}) app.item_store().append(items::StoreList::Items, area_record(title));
  ItemListView& view = window.item_editor()->list_view();
  EXPECT_EQ(view.model()->rowCount(), 3);
  EXPECT_EQ(view.menu(), window.menu(QStringLiteral("商品列表")));
  view.selectionModel()->select(view.model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  window.menu(QStringLiteral("商品列表"))->findChild<QAction*>(QStringLiteral("删除选中"))->trigger();
  EXPECT_EQ(app.item_store().count(items::StoreList::Items), 2u);

  // The toolbar's "发布商品" counts the view's rows and hands over its selection.
  int publish_opened = 0;
  window.services().open[app::ToolbarWindow::publish] = [&] { ++publish_opened; };
  window.services().market_session_check = [] { return true; };
  view.selectionModel()->select(view.model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  window.toolbar()->findChild<QAction*>(QStringLiteral("发布商品"))->trigger();
  EXPECT_EQ(publish_opened, 1);
  EXPECT_EQ(app.item_store().publish_selected_rows(), std::vector<std::size_t>{1});

  // A hint of the editor shows in the window's hint label.
  window.item_editor()->editor().item_editor_clear();
  EXPECT_EQ(find<QLabel>(u"标签_小提示")->text(), QStringLiteral("信息已清空"));
}

TEST_F(MainWindowItemAreaTest, SettingsButtonOpensTheSettingsWindowAndPictureOnlyTakesEffectAtOnce) {
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* settings = QApplication::activeModalWidget();
    ASSERT_NE(settings, nullptr);
    seen = settings->objectName() == QStringLiteral("窗口_其他设置");
    settings->findChild<QCheckBox*>(QStringLiteral("选择框_仅下载图片"))->click();
    settings->close();
  });
  window.toolbar()->findChild<QAction*>(QStringLiteral("其他设置"))->trigger();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(window.shell_settings().only_download_pictures);
  EXPECT_EQ(app.settings().read_text("shezhi", "仅下载图片"), "1");
}

// The picture-only mode is in force the moment it is saved: the open collection window's
// collect and move buttons follow at once.
TEST_F(MainWindowItemAreaTest, PictureOnlyReachesTheOpenCollectionWindowAtOnce) {
  std::unique_ptr<CollectWindow> collect;
  window.services().create_collect_window = [&]() -> QWidget* {
    collect = std::make_unique<CollectWindow>(CollectWindowServices(app));
    return collect.get();
  };
  window.show();
  window.main_window_on_created();
  ASSERT_NE(collect, nullptr);
  ASSERT_TRUE(collect->isVisible());
  auto* gather = collect->findChild<QPushButton*>(QStringLiteral("按钮_采集商品"));
  auto* move = collect->findChild<QPushButton*>(QStringLiteral("按钮_一键搬家"));
  auto* download = collect->findChild<QPushButton*>(QStringLiteral("按钮_下载图片"));
  ASSERT_TRUE(gather && move && download);
  ASSERT_TRUE(gather->isEnabled());

  const auto switch_picture_only = [&] {
    QTimer::singleShot(0, [] {
      auto* settings = QApplication::activeModalWidget();
      ASSERT_NE(settings, nullptr);
      settings->findChild<QCheckBox*>(QStringLiteral("选择框_仅下载图片"))->click();
      settings->close();
    });
    window.toolbar()->findChild<QAction*>(QStringLiteral("其他设置"))->trigger();
  };
  switch_picture_only();
  ASSERT_EQ(app.settings().read_text("shezhi", "仅下载图片"), "1");
  EXPECT_TRUE(collect->isVisible());
  EXPECT_FALSE(gather->isEnabled());
  EXPECT_FALSE(move->isEnabled());
  EXPECT_TRUE(download->isEnabled());

  switch_picture_only();
  ASSERT_EQ(app.settings().read_text("shezhi", "仅下载图片"), "0");
  EXPECT_TRUE(gather->isEnabled());
  EXPECT_TRUE(move->isEnabled());
}

// The editor keeps the height its pages ask for; the list has the rest of the window and
// every pixel the seller adds to it. Its number column shows six digits whole.
TEST_F(MainWindowItemAreaTest, TheListTakesTheRoomTheEditorDoesNotNeed) {
  window.run_load_step();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* tabs = find<QTabWidget>(u"选择夹_编辑框");
  ASSERT_NE(tabs, nullptr);
  ItemListView& list = window.item_editor()->list_view();
  EXPECT_LE(tabs->height(), tabs->sizeHint().height());
  const int editor = tabs->height();
  const int rows = list.height();
  window.resize(window.width(), window.height() + 200);
  ASSERT_TRUE(test::process_until([&] { return list.height() != rows; }));
  EXPECT_EQ(tabs->height(), editor);
  EXPECT_EQ(list.height(), rows + 200);

  QStandardItemModel numbers;
  numbers.appendRow(new QStandardItem(QStringLiteral("100000")));
  QStyleOptionViewItem option;
  option.initFrom(&list);
  option.font = list.font();
  option.features = QStyleOptionViewItem::HasDisplay;
  EXPECT_LE(list.itemDelegate()->sizeHint(option, numbers.index(0, 0)).width(), list.columnWidth(0));
}

// A list of a million items widens the number column to its last number, and shrinks it
// back to six digits when the list is emptied.
TEST_F(MainWindowItemAreaTest, TheNumberColumnShowsTheLastNumberOfAMillionItemsWhole) {
  window.run_load_step();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ItemListView& list = window.item_editor()->list_view();
  QStyleOptionViewItem option;
  option.initFrom(&list);
  option.font = list.font();
  option.features = QStyleOptionViewItem::HasDisplay;
  const auto needed = [&](const char* number) {
    QStandardItemModel numbers;
    numbers.appendRow(new QStandardItem(QString::fromLatin1(number)));
    return list.itemDelegate()->sizeHint(option, numbers.index(0, 0)).width();
  };
  const int six_digits = list.columnWidth(0);
  ASSERT_LT(six_digits, needed("1000000")) << "seven digits fit already: the test shows nothing";

  app.item_store().append_all(items::StoreList::Items, std::vector<std::string>(1000000, area_record("连衣裙")));
  ASSERT_TRUE(test::process_until([&] { return window.item_editor()->list_model().rowCount() == 1000000; }));
  EXPECT_LE(needed("1000000"), list.columnWidth(0));
  // What the cell has for its text, between the style's margins and the grid line: the
  // number is laid out by its exact width and cut short when that is wider.
  const int margin = list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
  const QString last = QStringLiteral("1000000");
  EXPECT_EQ(QFontMetricsF(list.font()).elidedText(last, Qt::ElideRight, list.columnWidth(0) - 2 * margin - 1), last);

  app.item_store().clear(items::StoreList::Items);
  ASSERT_TRUE(test::process_until([&] { return window.item_editor()->list_model().rowCount() == 0; }));
  EXPECT_EQ(list.columnWidth(0), six_digits);
}

// item_list_show_record's last step: the row a collection adds, and the row a save or a
// batch edit rewrites, is in sight the first time the list paints after it; also while a
// long collection keeps adding rows from its worker, and when the seller had scrolled away.
TEST_F(MainWindowItemAreaTest, EveryRowShownIsInSightWhenTheListNextPaints) {
  window.run_load_step();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ItemListView& list = window.item_editor()->list_view();
  ItemListModel& model = window.item_editor()->list_model();
  // The row the list was last told of, checked at each paint of the list: while rows are
  // added, the last one; after a rewrite, the rewritten one.
  std::function<int()> expected = [] { return -1; };
  int paints = 0;
  std::vector<std::string> out_of_sight;
  struct PaintWatch final : QObject {
    std::function<void()> on_paint;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) on_paint();
      return false;
    }
  } watch;
  watch.on_paint = [&] {
    const int row_number = expected();
    if (row_number < 0 || row_number >= model.rowCount()) return;
    ++paints;
    const QRect row = list.visualRect(model.index(row_number, 2));
    if (!list.viewport()->rect().contains(row)) {
      out_of_sight.push_back("row " + std::to_string(row_number) + " at y " + std::to_string(row.y()) + ", list " +
                             std::to_string(list.viewport()->height()) + " high");
    }
  };
  list.viewport()->installEventFilter(&watch);
  const auto painted = [&] {
    const int seen = paints;
    return test::process_until([&] { return paints > seen; });
  };

  // The first rows one by one, each painted before the next comes.
  expected = [&] { return model.rowCount() - 1; };
  for (int n = 0; n < 12; ++n) {
    app.item_store().append(items::StoreList::Items, area_record("连衣裙" + std::to_string(n)));
    ASSERT_TRUE(painted()) << n;
  }
  // A long collection: its worker adds rows faster than the window paints.
  constexpr int kCollected = 300;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int n = 0; n < kCollected; ++n) app.item_store().append(items::StoreList::Items, area_record("半身裙" + std::to_string(n)));
    done = true;
  });
  while (!done.load()) QCoreApplication::processEvents();
  worker.join();
  ASSERT_TRUE(test::process_until([&] { return model.rowCount() == 12 + kCollected; }));
  list.viewport()->update();
  ASSERT_TRUE(painted());

  // The seller scrolls away; a save rewrites a row near the end, a batch edit the first.
  for (const int rewritten : {12 + kCollected - 5, 0}) {
    expected = [] { return -1; };
    list.verticalScrollBar()->triggerAction(rewritten == 0 ? QAbstractSlider::SliderToMaximum
                                                            : QAbstractSlider::SliderToMinimum);
    QCoreApplication::processEvents();
    app.item_store().replace(items::StoreList::Items, static_cast<std::size_t>(rewritten), area_record("改过的标题"));
    expected = [rewritten] { return rewritten; };
    ASSERT_TRUE(painted()) << rewritten;
  }
  EXPECT_TRUE(out_of_sight.empty()) << out_of_sight.size() << " paints without the row, first: " << out_of_sight[0];
}

}  // namespace
}  // namespace tavrilo::gui
