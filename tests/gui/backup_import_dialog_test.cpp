// 导入数据 through its dialog 通用对话框1: every backup of the data folder is listed under
// its whole name with its time and record count, the earlier generation of the last data
// among them, and the row the seller picks is the file imported.

#include "gui/editor_fixture.h"
#include "support/item_lines.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace tavrilo::gui {
namespace {

using tavrilo::test::readable;

std::string titled(std::string_view title) { return test::item_line({{2, title}}); }

class BackupImportDialogTest : public test::EditorTest {
 protected:
  void trigger(const char16_t* entry) {
    QAction* action = panel.list_view().menu()->findChild<QAction*>(QString::fromUtf16(entry));
    ASSERT_NE(action, nullptr);
    action->trigger();
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& record : store.items()) out.push_back(items::item_record_split(record)[2]);
    return out;
  }
  // Runs `answer` on the import dialog once it is open and every count has arrived; any
  // other modal window is closed so that the test cannot hang on it.
  void answer_dialog(std::function<void(QDialog&, QTreeWidget&)> answer) {
    auto* timer = new QTimer(&host);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, answer] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) return;
      auto* dialog = qobject_cast<QDialog*>(modal);
      if (dialog == nullptr || dialog->objectName() != QStringLiteral("通用对话框1")) {
        wrong_dialog = modal->metaObject()->className();
        timer->stop();
        timer->deleteLater();
        modal->close();
        return;
      }
      auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("列表框_备份文件"));
      if (list == nullptr) return;
      for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (list->topLevelItem(row)->text(2).isEmpty()) return;
      }
      timer->stop();
      timer->deleteLater();
      answer(*dialog, *list);
    });
    timer->start();
  }

  std::string wrong_dialog;
};

TEST_F(BackupImportDialogTest, ListsEveryBackupByItsWholeNameAndImportsThePickedOne) {
  // Two backups of one day: the last data, and the list it replaced kept before it.
  store.append(items::StoreList::Items, titled("一"));
  ASSERT_EQ(backups.backup_write(items::BackupKind::LastData), items::BackupOutcome::Written);
  store.append(items::StoreList::Items, titled("二"));
  ASSERT_EQ(backups.backup_write(items::BackupKind::LastData), items::BackupOutcome::Written);
  store.clear(items::StoreList::Items);
  const std::string last = backups.backup_file_path(items::BackupKind::LastData);
  const std::string earlier = items::backup_generation_path(last, 1);
  const std::filesystem::path earlier_file = platform::fs_path(earlier);
  std::filesystem::last_write_time(earlier_file, std::filesystem::last_write_time(platform::fs_path(last)) -
                                                     std::chrono::minutes(1));

  struct Row {
    std::string name, time, count;
    bool whole = false;
  };
  std::vector<Row> rows;
  answer_dialog([&](QDialog& dialog, QTreeWidget& list) {
    const QFontMetrics metrics(list.font());
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = list.topLevelItem(i);
      // Shown whole: the name's column is as wide as the name, and nothing elides it.
      const bool whole = list.textElideMode() == Qt::ElideNone &&
                         list.header()->sectionSize(0) >= metrics.horizontalAdvance(item->text(0));
      rows.push_back({to_gbk(item->text(0)), to_gbk(item->text(1)), to_gbk(item->text(2)), whole});
    }
    QTreeWidgetItem* pick = list.topLevelItem(1);
    list.scrollToItem(pick);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(pick).center());
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("按钮_导入")), Qt::LeftButton);
  });
  trigger(u"导入数据");

  ASSERT_TRUE(wrong_dialog.empty()) << "the import opened " << wrong_dialog;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(readable(rows[0].name), readable(platform::gbk_name(platform::fs_path(last).filename())));
  EXPECT_EQ(readable(rows[1].name), readable(platform::gbk_name(earlier_file.filename())));
  EXPECT_EQ(rows[0].count, "2");
  EXPECT_EQ(rows[1].count, "1");
  for (const Row& row : rows) {
    EXPECT_TRUE(row.whole) << readable(row.name);
    EXPECT_EQ(row.time.size(), 19u) << row.time;  // 2016-10-01 09:05:03
  }
  EXPECT_EQ(titles(), std::vector<std::string>{"一"});
  EXPECT_TRUE(box_texts().empty());
}

}  // namespace
}  // namespace tavrilo::gui
