// An end of the program asked for while an edit of the list lets the windows run between
// its steps: a close of the main window, the tray's "退出" or SIGTERM during a batch edit
// takes the windows off the screen at once (a modal window open over the main window
// too), lets the edit run to its last row, and only then writes the final backups and
// ends; an import the seller started comes in whole before the end.

#include "gui/main_window_fixture.h"

#include "gui/app/termination_signals.h"
#include "gui/items/batch_edit_window.h"
#include "gui/items/item_editor.h"
#include "gui/items/item_list_view.h"
#include "items/backup.h"
#include "items/item_record.h"
#include "platform/paths.h"
#include "platform/program_folder.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <tuple>

namespace tavrilo::gui {
namespace {

namespace fs = std::filesystem;

// Sixteen turns of a batch edit: the end comes in after the first.
constexpr std::size_t kRows = 4096;

std::string priced(std::size_t i, std::string_view price) {
  return test::item_line({{2, "连衣裙" + std::to_string(i)}, {6, price}});
}

std::size_t count_priced(const std::vector<std::string>& records, std::string_view price) {
  std::size_t count = 0;
  for (const std::string& record : records) {
    if (items::item_record_split(record)[6] == price) ++count;
  }
  return count;
}

// The file the import dialog hands over, as the seller picks it.
class ChosenFile final : public items::BackupDialogs {
 public:
  explicit ChosenFile(fs::path file) : file_(std::move(file)) {}
  platform::SellerPort& seller() override { return seller_port(); }
  std::optional<fs::path> choose_import_file(const fs::path&, std::string_view) override { return file_; }
  std::optional<fs::path> choose_export_folder(std::string_view) override { return std::nullopt; }

 private:
  fs::path file_;
};

class EndDuringLongEditTest : public MainWindowTest {
 protected:
  EndDuringLongEditTest() {
    window.embed_item_area();
    batch = batch_edit_window_attach(window);
    window.show();
  }
  ~EndDuringLongEditTest() override {
    batch.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  ItemListView& list() { return window.item_editor()->list_view(); }
  QAction* list_menu_entry(const char16_t* name) {
    auto* entry = window.menu(u"商品列表"_qs)->findChild<QAction*>(QString::fromUtf16(name));
    EXPECT_NE(entry, nullptr);
    return entry;
  }

  // Every row selected with Ctrl+A in the list, 批量编辑 > 价格 from its menu, and a new
  // price typed in: the button the seller clicks next.
  QPushButton* price_edit_ready(const char* price) {
    // Into the list without focusing it: a focus would make the first row current, which
    // loads the category.
    QTest::keyClick(&list(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list().selected_rows().size(), kRows);
    list_menu_entry(u"价格")->trigger();
    BatchEditWindow* edit = batch->window();
    edit->findChild<QRadioButton*>(u"单选框_新的价格"_qs)->click();
    QTest::keyClicks(edit->findChild<QLineEdit*>(u"编辑框_新价格"_qs), QString::fromLatin1(price));
    return edit->findChild<QPushButton*>(u"按钮_批量编辑"_qs);
  }

  std::vector<std::string> last_backup() {
    const auto bytes = platform::read_file(app.backups().backup_file_path(items::BackupKind::LastData));
    return bytes ? items::backup_import_lines(*bytes).records : std::vector<std::string>{};
  }

  std::unique_ptr<BatchEditWindowHost> batch;
};

// The three ends a seller or the system asks for; each runs among the windows' events.
enum class End { close, tray_exit, sigterm };

// Each end asked for among the batch's own events, or from a modal window opened over the
// main window meanwhile (the batch waits in its event loop until it goes).
class EndDuringBatchEdit : public EndDuringLongEditTest, public ::testing::WithParamInterface<std::tuple<End, bool>> {
 protected:
  End end() const { return std::get<0>(GetParam()); }
  bool under_modal_window() const { return std::get<1>(GetParam()); }
};

TEST_P(EndDuringBatchEdit, WaitsForTheLastRowThenSavesTheListWhole) {
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < kRows; ++i) rows.push_back(priced(i, "100"));
  app.item_store().append_all(items::StoreList::Items, std::move(rows));
  QPushButton* apply = price_edit_ready("88");
  ASSERT_NE(apply, nullptr);

  std::unique_ptr<TerminationSignals> handlers;
  if (end() == End::sigterm) {
    // As the program's start wires them.
    handlers = std::make_unique<TerminationSignals>([this](int) { window.close(); });
    ASSERT_TRUE(handlers->installed());
  }
  std::optional<std::size_t> edited_at_end_asked;
  bool hidden_at_once = false;
  const auto end_asked = [&] {
    edited_at_end_asked = count_priced(records(), "88");
    switch (end()) {
      case End::close: window.close(); break;
      case End::tray_exit: window.menu(u"托盘菜单"_qs)->actions()[1]->trigger(); break;
      case End::sigterm: ::raise(SIGTERM); break;
    }
  };
  // The signal reaches the window a pass of its events after it was raised.
  bool watching = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!watching && window.isHidden()) {
      watching = true;
      hidden_at_once = ended.empty() && count_priced(records(), "88") < kRows;
    }
  });
  watch.start(0);
  std::optional<std::size_t> edited_at_end;
  window.end_process = [&](int code) {
    ended.push_back(code);
    edited_at_end = count_priced(records(), "88");
  };
  // The end comes in at the first pass of the windows' events the batch lets run, or
  // from the event loop of a modal window opened then.
  bool modal_shown = false;
  QTimer::singleShot(0, &window, [&] {
    if (!under_modal_window()) {
      end_asked();
      return;
    }
    QDialog modal(&window);
    modal.setModal(true);
    QTimer::singleShot(0, &modal, [&] {
      modal_shown = modal.isVisible();
      end_asked();
    });
    modal.exec();
  });
  QTest::mouseClick(apply, Qt::LeftButton);
  ASSERT_TRUE(test::process_until([&] { return !ended.empty(); }));
  watch.stop();

  ASSERT_TRUE(edited_at_end_asked.has_value());
  EXPECT_GT(*edited_at_end_asked, 0u);
  EXPECT_LT(*edited_at_end_asked, kRows) << "the end was asked for after the batch";
  EXPECT_TRUE(hidden_at_once) << "the windows stayed on the screen while the batch went on";
  EXPECT_EQ(modal_shown, under_modal_window());
  EXPECT_EQ(ended, std::vector<int>{0});
  EXPECT_EQ(edited_at_end, kRows);
  const std::vector<std::string> saved = last_backup();
  EXPECT_EQ(saved.size(), kRows);
  EXPECT_EQ(count_priced(saved, "88"), kRows);
}

INSTANTIATE_TEST_SUITE_P(Ends, EndDuringBatchEdit,
                         ::testing::Combine(::testing::Values(End::close, End::tray_exit, End::sigterm), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<End, bool>>& info) {
                           std::string name;
                           switch (std::get<0>(info.param)) {
                             case End::close: name = "Close"; break;
                             case End::tray_exit: name = "TrayExit"; break;
                             case End::sigterm: name = "Sigterm"; break;
                           }
                           return name + (std::get<1>(info.param) ? "UnderAModalWindow" : "");
                         });

// A close while 导入数据 reads its file: the file's records come into the list first, and
// the final backup holds them.
TEST_F(EndDuringLongEditTest, ACloseDuringAnImportEndsWithTheImportIn) {
  app.item_store().append(items::StoreList::Items, priced(0, "100"));
  items::ItemStore source;
  std::vector<std::string> imported;
  for (std::size_t i = 1; i <= 200; ++i) imported.push_back(priced(i, "66"));
  source.append_all(items::StoreList::Items, {imported.begin(), imported.begin() + 100});
  std::string text = items::backup_file_text(source.items());
  // A line long enough that the windows run after it, halfway through the file.
  text += std::string(300 << 10, 'x') + "\r\n";
  source.clear(items::StoreList::Items);
  source.append_all(items::StoreList::Items, {imported.begin() + 100, imported.end()});
  text += items::backup_file_text(source.items());
  const fs::path file = folder.path() / "import.txt";
  ASSERT_TRUE(platform::write_file_atomically(file, text));
  ChosenFile chosen(file);
  window.item_editor()->set_backup_dialogs(&chosen);

  std::optional<std::size_t> rows_at_close;
  QTimer::singleShot(0, &window, [&] {
    rows_at_close = app.item_store().count(items::StoreList::Items);
    window.close();
  });
  std::optional<std::size_t> rows_at_end;
  window.end_process = [&](int code) {
    ended.push_back(code);
    rows_at_end = app.item_store().count(items::StoreList::Items);
  };
  list_menu_entry(u"导入数据")->trigger();
  ASSERT_TRUE(test::process_until([&] { return !ended.empty(); }));

  EXPECT_EQ(rows_at_close, 1u) << "the close came after the import";
  EXPECT_EQ(rows_at_end, 201u);
  EXPECT_EQ(count_priced(last_backup(), "66"), 200u);
}

}  // namespace
}  // namespace tavrilo::gui
