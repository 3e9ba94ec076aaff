// 导入数据 through its dialog 通用对话框1: every backup of the data folder is listed under
// its whole name with its time and record count, the earlier generation of the last data
// among them, and the row the seller picks is the file imported.

#include "gui/editor_fixture.h"
#include "platform/program_folder.h"
#include "web/record_scrambler.h"
#include "support/item_lines.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

#include <sys/stat.h>

namespace tavrilo::gui {
namespace {

using tavrilo::test::readable;

std::string titled(std::string_view title) { return ::tavrilo::test::item_line({{2, title}}); }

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
  // Clicks `row` in the dialog's list and presses 按钮_导入, as the seller picks a backup.
  static void import_row(QDialog& dialog, QTreeWidget& list, QTreeWidgetItem* row) {
    list.scrollToItem(row);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(row).center());
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("按钮_导入")), Qt::LeftButton);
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
  const std::filesystem::path last = backups.backup_file_path(items::BackupKind::LastData);
  const std::filesystem::path earlier_file = items::backup_generation_path(last, 1);
  std::filesystem::last_write_time(earlier_file, std::filesystem::last_write_time(last) - std::chrono::minutes(1));

  struct Row {
    std::string name, time, count;
    bool whole = false;
  };
  std::vector<Row> rows;
  bool columns_in_view = false;
  answer_dialog([&](QDialog& dialog, QTreeWidget& list) {
    const QFontMetrics metrics(list.font());
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = list.topLevelItem(i);
      // Shown whole: the name's column is as wide as the name.
      const bool whole = list.header()->sectionSize(0) >= metrics.horizontalAdvance(item->text(0));
      rows.push_back({to_gbk(item->text(0)), to_gbk(item->text(1)), to_gbk(item->text(2)), whole});
    }
    // At the size it opened with, every column shows without scrolling sideways.
    columns_in_view = list.header()->length() <= list.viewport()->width();
    import_row(dialog, list, list.topLevelItem(1));
  });
  trigger(u"导入数据");

  ASSERT_TRUE(wrong_dialog.empty()) << "the import opened " << wrong_dialog;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(readable(rows[0].name), readable(platform::gbk_name(last.filename())));
  EXPECT_EQ(readable(rows[1].name), readable(platform::gbk_name(earlier_file.filename())));
  EXPECT_EQ(rows[0].count, "2");
  EXPECT_EQ(rows[1].count, "1");
  for (const Row& row : rows) {
    EXPECT_TRUE(row.whole) << readable(row.name);
    EXPECT_EQ(row.time.size(), 19u) << row.time;  // 2016-10-01 09:05:03
  }
  EXPECT_TRUE(columns_in_view);
  EXPECT_EQ(titles(), std::vector<std::string>{"一"});
  EXPECT_TRUE(box_texts().empty());
}

// One automatic backup writes the last data and, a moment later, the day's file of every
// version: at that tie the last data is on top, the list the seller takes, and the day's
// row says it holds every version (the one before an edit too).
TEST_F(BackupImportDialogTest, TheLastDataOfABackupStandsAboveTheDaysFileItWasWrittenWith) {
  store.append(items::StoreList::Items, titled("一"));
  store.append(items::StoreList::Items, titled("二"));
  ASSERT_EQ(backups.backup_write(items::BackupKind::WholeDay), items::BackupOutcome::Written);
  store.replace(items::StoreList::Items, 1, titled("二改"));
  ASSERT_EQ(backups.backup_write(items::BackupKind::LastData), items::BackupOutcome::Written);
  ASSERT_EQ(backups.backup_write(items::BackupKind::WholeDay), items::BackupOutcome::Written);
  store.clear(items::StoreList::Items);
  const std::filesystem::path last = backups.backup_file_path(items::BackupKind::LastData);
  const std::filesystem::path day = backups.backup_file_path(items::BackupKind::WholeDay);
  // Within one second, the day's file the later, as the backup writes them.
  const auto second = std::chrono::floor<std::chrono::seconds>(std::filesystem::last_write_time(last));
  std::filesystem::last_write_time(last, second + std::chrono::milliseconds(100));
  std::filesystem::last_write_time(day, second + std::chrono::milliseconds(900));

  std::vector<std::pair<std::string, std::string>> rows;
  answer_dialog([&](QDialog& dialog, QTreeWidget& list) {
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
      rows.emplace_back(to_gbk(list.topLevelItem(i)->text(0)), to_gbk(list.topLevelItem(i)->text(2)));
    }
    import_row(dialog, list, list.topLevelItem(0));
  });
  trigger(u"导入数据");

  ASSERT_TRUE(wrong_dialog.empty()) << "the import opened " << wrong_dialog;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(readable(rows[0].first), readable(platform::gbk_name(last.filename())));
  EXPECT_EQ(rows[0].second, "2");
  EXPECT_EQ(readable(rows[1].first), readable(platform::gbk_name(day.filename())));
  EXPECT_EQ(readable(rows[1].second), readable("3（当天所有版本）"));
  EXPECT_EQ(titles(), (std::vector<std::string>{"一", "二改"}));
}

// Files another program put there: names GBK cannot hold are listed apart, with a visible
// stand-in for what GBK lacks, and the row picked is the file imported; a FIFO named like
// a backup is not listed and holds nothing up; a damaged file counts the records it would
// give; a last data copied in later is listed at its own day, below today's backups.
TEST_F(BackupImportDialogTest, TheFileListedIsTheFileImported) {
  const std::filesystem::path data = backups.backup_folder();
  std::filesystem::create_directories(data);
  const auto utf8 = [](std::u8string_view text) { return std::string(text.begin(), text.end()); };
  const auto write = [&](const std::filesystem::path& path, int records, const std::string& title) {
    std::string text;
    for (int i = 0; i < records; ++i) {
      text += web::encipher_text(titled(title + std::to_string(i)), items::kBackupKey) + "\r\n";
    }
    ASSERT_TRUE(platform::write_file_atomically(path, text));
  };
  write(data / utf8(u8"备份😀.txt"), 3, "笑");
  write(data / utf8(u8"备份😁.txt"), 5, "乐");
  write(data / utf8(u8"备份?.txt"), 100, "问");
  ASSERT_TRUE(platform::write_file_atomically(data / "damaged.txt", "no record\r\n" + std::string(1000, '\0')));
  ASSERT_EQ(::mkfifo((data / "fifo.txt").c_str(), 0600), 0);
  const std::filesystem::path old_last = data / platform::fs_path("2016年9月30日商品数据备份-自动备份【最后一次数据】.txt");
  write(old_last, 1, "旧");

  std::vector<std::string> names, counts;
  answer_dialog([&](QDialog& dialog, QTreeWidget& list) {
    QTreeWidgetItem* pick = nullptr;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = list.topLevelItem(i);
      names.push_back(readable(to_gbk(item->text(0))));
      counts.push_back(to_gbk(item->text(2)));
      if (item->text(2) == QStringLiteral("5")) pick = item;
    }
    if (pick == nullptr) {
      dialog.reject();
      return;
    }
    import_row(dialog, list, pick);
  });
  trigger(u"导入数据");
  ASSERT_TRUE(wrong_dialog.empty()) << "the import opened " << wrong_dialog;
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names.back(), readable("2016年9月30日商品数据备份-自动备份【最后一次数据】.txt"));
  EXPECT_EQ(std::count(names.begin(), names.end(), readable("备份□.txt")), 2);
  const std::vector<std::string> expected_counts = {"0", "1", "100", "3", "5"};
  std::vector<std::string> sorted = counts;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, expected_counts);
  std::vector<std::string> imported = titles();
  ASSERT_EQ(imported.size(), 5u);
  EXPECT_EQ(imported[0], "乐0");
}

}  // namespace
}  // namespace tavrilo::gui
