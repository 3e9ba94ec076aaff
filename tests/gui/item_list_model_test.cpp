#include "gui/items/item_list_model.h"

#include "gui/gui_fixture.h"
#include "gui/items/item_list_view.h"
#include "gui/qt_text.h"
#include "items/item_record.h"
#include "items/publish_record.h"
#include "support/concat.h"
#include "support/item_lines.h"

#include <QHeaderView>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace tavrilo::gui {
namespace {

std::string record(int n) {
  return test::item_line({{2, test::concat("商品", n)}, {6, test::concat(n % 500, ".5")}, {9, "红,蓝"}});
}

std::vector<std::string> records(int count, int first = 0) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(record(first + i));
  return out;
}

TEST(ItemListModel, HundredThousandRowsShowTheirFieldsAndFollowTheStore) {
  tavrilo::test::ScopedUiHooks hooks;
  items::ItemStore store;
  store.append_all(items::StoreList::Items, records(10));
  ItemListModel model(store);  // starts from what the store holds
  ItemListView view(model);
  view.resize(900, 400);
  view.show();
  ASSERT_EQ(model.rowCount(), 10);

  store.append_all(items::StoreList::Items, records(99'990, 10));
  ASSERT_EQ(model.rowCount(), 100'000);
  view.scrollToBottom();
  EXPECT_EQ(view.rowAt(view.viewport()->height() - 1), 99'999);
  EXPECT_EQ(model.data(model.index(99'999, 0)).toString(), QStringLiteral("100000"));
  EXPECT_EQ(model.data(model.index(99'999, 2)).toString(), QStringLiteral("商品99999"));
  EXPECT_EQ(model.data(model.index(99'999, 3)).toString(), QString());  // "@@@" shows empty
  EXPECT_EQ(model.data(model.index(99'999, 9)).toString(), QStringLiteral("红,蓝"));
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("发布状态"));
  EXPECT_EQ(view.verticalHeader()->defaultSectionSize(), 15);
  EXPECT_TRUE(view.isColumnHidden(3));

  // A rewrite shows in place; a removal shows every row anew, each status with its item.
  model.set_row_status(5, QStringLiteral("正在发布"));
  store.replace(items::StoreList::Items, 99'998, record(-1));
  EXPECT_EQ(model.data(model.index(99'998, 2)).toString(), QStringLiteral("商品-1"));
  EXPECT_EQ(model.row_status(5), QStringLiteral("正在发布"));
  // The status column holds a whole success status; a longer one shows whole as the tip.
  EXPECT_GE(view.columnWidth(1), view.fontMetrics().horizontalAdvance(QStringLiteral("发布成功！商品ID：8800012")));
  const QString long_status = QStringLiteral("商品信息提交失败  标题过长；防止合并同款未完成，占位分类中留有商品，商品ID：880001");
  model.set_row_status(5, long_status);
  EXPECT_EQ(model.data(model.index(5, 1), Qt::ToolTipRole).toString(), long_status);
  EXPECT_EQ(model.data(model.index(5, 2), Qt::ToolTipRole).toString(), model.data(model.index(5, 2)).toString());
  for (const int short_value : {0, 6, 7, 8, 11}) EXPECT_FALSE(model.data(model.index(5, short_value), Qt::ToolTipRole).isValid());
  store.remove_rows(items::StoreList::Items, {0, 1});
  EXPECT_EQ(model.rowCount(), 99'998);
  // The view, scrolled to the end, is laid out anew at once: before any event it shows
  // the shorter list's last row. Left for later, its next paint would place the rows from
  // where the longer list ended, find none in sight and take every row of the list for
  // the rows to paint (a flag for each of their cells, megabytes at a million rows).
  EXPECT_EQ(view.rowAt(view.viewport()->height() - 1), 99'997);
  EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("商品2"));
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("1"));
  EXPECT_EQ(model.row_status(3), long_status);
  EXPECT_EQ(model.row_status(5), QString());
  store.clear(items::StoreList::Items);
  EXPECT_EQ(model.rowCount(), 0);
}

// Every column in sight without scrolling sideways: where the list is narrower than its
// columns were laid out for, the columns of free text (title, description, colours, sizes)
// narrow together, each keeping its heading whole, and those of short values keep their
// widths; where it is wide enough all have their own widths; a column the seller sized
// himself keeps his width.
// The list's keys as a seller presses them: arrows with Shift or Ctrl, Ctrl+Space and
// Ctrl+A move and select rows; typed letters look for no row (which would read the typed column of every record),
// also where a later row's title begins with them; and a cell holding "@@@" within its text
// shows it without the marker.
TEST(ItemListModel, KeysMoveAndSelectRowsAndTypedLettersLookForNone) {
  tavrilo::test::ScopedUiHooks hooks;
  items::ItemStore store;
  store.append_all(items::StoreList::Items,
                   {test::item_line({{2, "apple"}}), test::item_line({{2, "hello"}}), test::item_line({{2, "help"}}),
                    test::item_line({{2, "x@@@y"}, {9, "红@@@"}})});
  ItemListModel model(store);
  ItemListView view(model);
  view.resize(900, 300);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(model.index(0, 2)).center());
  ASSERT_EQ(view.current_row(), 0u);

  QTest::keyClicks(&view, QStringLiteral("he"));
  EXPECT_EQ(view.current_row(), 0u) << "a typed letter looked for a row";
  QTest::keyClick(&view, Qt::Key_Space);
  EXPECT_EQ(view.current_row(), 0u);
  QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_EQ(view.current_row(), 1u);
  QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(view.selected_rows(), (std::vector<std::size_t>{1, 2}));
  QTest::keyClick(&view, Qt::Key_Down, Qt::ControlModifier);
  QTest::keyClick(&view, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_EQ(view.current_row(), 3u);
  EXPECT_EQ(view.selected_rows(), (std::vector<std::size_t>{1, 2, 3}));
  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(view.selected_rows(), (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(view.current_row(), 3u);

  EXPECT_EQ(to_gbk(model.data(model.index(3, 2)).toString()), "xy");
  EXPECT_EQ(to_gbk(model.data(model.index(3, 9)).toString()), "红");
  EXPECT_EQ(to_gbk(model.data(model.index(1, 2)).toString()), "hello");
  EXPECT_EQ(model.data(model.index(1, 3)).toString(), QString());
}

TEST(ItemListModel, TheColumnsFitTheListUntilTheSellerSizesOne) {
  tavrilo::test::ScopedUiHooks hooks;
  items::ItemStore store;
  store.append_all(items::StoreList::Items, records(3));
  ItemListModel model(store);
  ItemListView view(model);
  view.resize(850, 300);
  view.show();
  const auto in_sight = [&] {
    for (int column = 0; column < model.columnCount(); ++column) {
      if (view.isColumnHidden(column)) continue;
      if (view.columnViewportPosition(column) + view.columnWidth(column) > view.viewport()->width()) return false;
    }
    return true;
  };
  ASSERT_TRUE(tavrilo::test::process_until([&] { return in_sight(); }));
  const int narrow_title = view.columnWidth(2);
  EXPECT_LT(narrow_title, 210);
  EXPECT_GE(view.columnWidth(2), view.fontMetrics().horizontalAdvance(QStringLiteral("标题")));
  for (const auto& [column, width] : {std::pair{1, 220}, {6, 50}, {7, 50}, {8, 90}, {11, 80}}) {
    EXPECT_EQ(view.columnWidth(column), width) << column;
  }

  view.resize(1400, 300);
  ASSERT_TRUE(tavrilo::test::process_until([&] { return view.columnWidth(2) == 210; }));
  EXPECT_EQ(view.columnWidth(11), 80);

  view.horizontalHeader()->resizeSection(2, 300);  // the seller drags the title's edge
  view.resize(850, 300);
  QCoreApplication::processEvents();
  EXPECT_EQ(view.columnWidth(2), 300);
}

// A publish status belongs to its item, not to a row number: a removal takes the removed
// rows' statuses away and moves the others with their items; emptying the list forgets them
// all. A record marked published (field 1 "1": an imported backup, a restart) says so as
// long as this run wrote no status of its own for it.
TEST(ItemListModel, StatusesTravelWithTheirItemsAndAPublishedMarkShows) {
  tavrilo::test::ScopedUiHooks hooks;
  items::ItemStore store;
  std::vector<std::string> rows = records(6);
  for (const std::size_t marked : {4u, 5u}) rows[marked].replace(0, 1, "1");
  store.append_all(items::StoreList::Items, rows);
  ItemListModel model(store);
  ItemListView view(model);
  model.set_row_status(1, QStringLiteral("发布成功！商品ID：11"));
  model.set_row_status(2, QStringLiteral("已停止发布"));
  model.set_row_status(3, QStringLiteral("发布成功！商品ID：33"));
  model.set_row_status(5, QStringLiteral("发布成功！商品ID：55"));
  // Each row as the list shows it: title and status column.
  const auto shown = [&] {
    std::vector<std::pair<std::string, std::string>> out;
    for (int row = 0; row < model.rowCount(); ++row) out.emplace_back(model.cell_text(row, 2), model.cell_text(row, 1));
    return out;
  };
  using Rows = std::vector<std::pair<std::string, std::string>>;
  struct Step {
    const char* what;
    std::function<void()> change;
    Rows expected;
  };
  const Step steps[] = {
      {"as published",
       [] {},
       {{"商品0", ""},
        {"商品1", "发布成功！商品ID：11"},
        {"商品2", "已停止发布"},
        {"商品3", "发布成功！商品ID：33"},
        {"商品4", "此前已发布"},
        {"商品5", "发布成功！商品ID：55"}}},
      {"the first and third deleted",
       [&] { store.remove_rows(items::StoreList::Items, {2, 0}); },
       {{"商品1", "发布成功！商品ID：11"},
        {"商品3", "发布成功！商品ID：33"},
        {"商品4", "此前已发布"},
        {"商品5", "发布成功！商品ID：55"}}},
      // A status of this run told of the item as it was: a rewrite into another item ends
      // it (what is known of the new one speaks, here nothing); the published mark alone
      // leaves it.
      {"a rewrite, a mark and an append",
       [&] {
         store.replace(items::StoreList::Items, 0, record(7));
         store.replace(items::StoreList::Items, 1, "1" + store.record(items::StoreList::Items, 1)->substr(1));
         store.append(items::StoreList::Items, record(8));
       },
       {{"商品7", ""},
        {"商品3", "发布成功！商品ID：33"},
        {"商品4", "此前已发布"},
        {"商品5", "发布成功！商品ID：55"},
        {"商品8", ""}}},
      {"the last but one deleted",
       [&] { store.remove_rows(items::StoreList::Items, {3}); },
       {{"商品7", ""}, {"商品3", "发布成功！商品ID：33"}, {"商品4", "此前已发布"}, {"商品8", ""}}},
      {"emptied and filled again",
       [&] {
         store.clear(items::StoreList::Items);
         store.append_all(items::StoreList::Items, records(2, 20));
       },
       {{"商品20", ""}, {"商品21", ""}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(shown(), step.expected);
  }
  // The tip of a row marked published shows the same words.
  store.append(items::StoreList::Items, rows[4]);
  EXPECT_EQ(model.data(model.index(2, 1), Qt::ToolTipRole).toString(), QStringLiteral("此前已发布"));
  EXPECT_EQ(model.data(model.index(2, 1)).toString(), QStringLiteral("此前已发布"));
}

TEST(ItemListModel, AppendsOfAWorkerArriveInOrderOnTheGuiThread) {
  tavrilo::test::ScopedUiHooks hooks;
  items::ItemStore store;
  ItemListModel model(store);
  int inserted_signals = 0;
  QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted_signals; });
  std::thread worker([&] {
    for (int i = 0; i < 2000; ++i) store.append(items::StoreList::Items, record(i));
    store.replace(items::StoreList::Items, 0, record(-7));
  });
  worker.join();
  EXPECT_EQ(model.rowCount(), 0);  // nothing touched the model off the GUI thread
  ASSERT_TRUE(tavrilo::test::process_until([&] { return model.rowCount() == 2000; }));
  EXPECT_EQ(model.data(model.index(1999, 2)).toString(), QStringLiteral("商品1999"));
  tavrilo::test::process_until([&] { return model.data(model.index(0, 2)).toString() == QStringLiteral("商品-7"); });
  EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("商品-7"));
  // The appends came as one run and were shown as few insertions.
  EXPECT_LT(inserted_signals, 2000);
}

// Rows without a status of this run show what the publish record knows of their items (a
// restart, an import); an edit of a published item (the editor's save clears the published
// mark, a batch edit keeps it) ends the run's "发布成功" and the row says it was published
// and edited since, with the shop's item.
TEST(ItemListModel, AnEditEndsTheRunsStatusAndThePublishRecordSaysWhatIsKnown) {
  tavrilo::test::ScopedUiHooks hooks;
  items::PublishRecord publish_record;
  items::ItemStore store;
  store.set_rewrite_watcher(&publish_record);
  std::vector<std::string> rows = records(4);
  rows[2].replace(0, 1, "1");  // marked published by a run that kept no entry
  items::PublishMemory published;
  published.state = items::PublishMemory::State::published;
  published.item_id = "880008";
  publish_record.remember(rows[0], published);
  items::PublishMemory unanswered;
  unanswered.note = "保存无应答，请到店铺确认是否已发布（请求超时）";
  publish_record.remember(rows[1], unanswered);
  store.append_all(items::StoreList::Items, rows);
  ItemListModel model(store);
  model.set_publish_record(&publish_record);
  const auto statuses = [&] {
    std::vector<std::string> out;
    for (int row = 0; row < model.rowCount(); ++row) out.push_back(model.cell_text(row, 1));
    return out;
  };
  EXPECT_EQ(statuses(), (std::vector<std::string>{"此前已发布，商品ID：880008",
                                                  "保存无应答，请到店铺确认是否已发布（请求超时）", "此前已发布", ""}));

  // This run publishes row 0 again: its status, and the mark, which changes no item.
  model.set_row_status(0, QStringLiteral("发布成功！商品ID：880008"));
  store.replace(items::StoreList::Items, 0, "1" + rows[0].substr(1));
  EXPECT_EQ(statuses()[0], "发布成功！商品ID：880008");
  // The editor saves a new price into row 0 ("0|1|"), a batch edit a new title into row 2.
  std::vector<std::string> fields = items::item_record_split(rows[0]);
  fields[1] = "1";
  fields[6] = "99";
  store.put(items::StoreList::Items, 0, items::item_record_join(fields));
  store.update_rows(items::StoreList::Items, {2}, [](std::size_t, const std::string& record) {
    std::vector<std::string> retitled = items::item_record_split(record);
    retitled[2] = "新款商品2";
    return std::optional<std::string>(items::item_record_join(retitled));
  });
  EXPECT_EQ(statuses(), (std::vector<std::string>{"已发布，此后已修改，商品ID：880008",
                                                  "保存无应答，请到店铺确认是否已发布（请求超时）", "已发布，此后已修改", ""}));
}

}  // namespace
}  // namespace tavrilo::gui
