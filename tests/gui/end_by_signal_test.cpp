// SIGTERM (a logout, a shutdown) at several moments of a batch edit that takes seconds, sent
// to a process of its own: this test program run again as a child, which opens the main
// window on the program folder, takes the last data in as the start-up import does, wires
// the signal as the program's start does and ends as the program does (the process ends at
// once after the final backups). The seller starts the program again as soon as the
// window has gone: that start waits for the final backups as the program's start does, and
// the list it then reads holds the batch whole, every row changed, as after a close by the
// title bar; so does the folder once the child has ended.

#include "app/application.h"
#include "app/remote_config.h"
#include "app/settings.h"
#include "gui/app/final_backups_wait.h"
#include "gui/app/termination_signals.h"
#include "gui/gui_fixture.h"
#include "gui/items/batch_edit_window.h"
#include "gui/items/item_editor.h"
#include "gui/items/item_list_view.h"
#include "gui/main_window.h"
#include "gui/qt_hooks.h"
#include "items/backup.h"
#include "items/item_record.h"
#include "items/item_store.h"
#include "items/unwritten_at_end.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "support/killed_child.h"
#include "support/temp_folder.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavrilo::gui {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSignalChildFolderVariable = "TAVRILO_END_BY_SIGNAL_FOLDER";
constexpr const char* kSignalChildTest = "EndBySignalChild.RunsABatchEditUntilASignalEndsIt";
// Enough rows for the batch to take seconds (some 800 turns of its rows, the windows run
// between each two), few enough that each child's files are written in a moment.
constexpr std::size_t kSignalRows = 200000;
// Parent and child name the backups for one day.
const platform::DateTime kSignalMoment{2024, 3, 1, 12, 0, 0};
// Every wait on the child is bounded, so that a child that hangs fails the test.
constexpr auto kChildBound = std::chrono::minutes(2);

std::string signal_row(std::size_t i, std::string_view price) {
  std::string line;
  for (int field = 0; field < 35; ++field) {
    if (field > 0) line += '|';
    if (field < 2) {
      line += "0";
    } else if (field == 2) {
      line += "连衣裙" + std::to_string(i);
    } else if (field == 6) {
      line += price;
    } else {
      line += "@@@";
    }
  }
  return line;
}

// The child's marks, files in the program folder that the parent waits for.
fs::path mark_path(const fs::path& folder, std::string_view mark) {
  return folder / ("mark-" + std::string(mark));
}
void put_mark(const fs::path& folder, std::string_view mark) { std::ofstream(mark_path(folder, mark)) << '\n'; }

// Tells the child's marks of the batch's progress: its first turn done, half the rows,
// every row.
class BatchProgressMarks final : public items::ItemStoreListener {
 public:
  explicit BatchProgressMarks(fs::path folder) : folder_(std::move(folder)) {}
  void item_store_changed(const items::ItemStoreChange& change) override {
    if (change.kind != items::ItemStoreChange::Kind::Replaced) return;
    const std::size_t before = rewritten_;
    rewritten_ += change.rows.size();
    if (before == 0) put_mark(folder_, "first-turn");
    if (before < kSignalRows / 2 && rewritten_ >= kSignalRows / 2) put_mark(folder_, "half");
    if (before < kSignalRows && rewritten_ >= kSignalRows) put_mark(folder_, "every-row");
  }

 private:
  fs::path folder_;
  std::size_t rewritten_ = 0;
};

// The child: the program's main window on the folder the parent made, the list taken in
// at the start, every row selected, 批量编辑 > 价格 with the formula 加 1, its button
// pressed; the signal ends the process.
TEST(EndBySignalChild, RunsABatchEditUntilASignalEndsIt) {
  const char* folder_text = std::getenv(kSignalChildFolderVariable);
  if (folder_text == nullptr) GTEST_SKIP() << "run by EndBySignal as a process of its own";
  const fs::path folder(folder_text);
  install_qt_hooks();
  platform::ManualClock clock(platform::from_local(kSignalMoment));
  app::Application application(folder, &clock, &seller_port());
  std::vector<std::string> remote(23, "0");
  remote[0] = "9.4.6";
  application.version_service().set_remote_config(app::RemoteConfig(remote), 946);
  MainWindow window(application);
  window.embed_item_area();
  const std::unique_ptr<BatchEditWindowHost> batch = batch_edit_window_attach(window);
  ASSERT_NE(batch, nullptr);
  // As the program's start wires it; the mark once the close has run tells the parent
  // that the signal was heard (a close after the batch ends the process instead).
  TerminationSignals handlers([&](int) {
    window.close();
    put_mark(folder, "heard");
  });
  ASSERT_TRUE(handlers.installed());
  window.show();
  // The load step takes the last data in (打开软件后自动导入上次的数据).
  items::ItemStore& store = application.item_store();
  ASSERT_TRUE(test::process_until([&] { return store.count(items::StoreList::Items) == kSignalRows; }, 60000));

  ItemListView& list = window.item_editor()->list_view();
  QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(list.selected_rows().size(), kSignalRows);
  QMenu* menu = window.menu(QStringLiteral("商品列表"));
  ASSERT_NE(menu, nullptr);
  menu->findChild<QAction*>(QStringLiteral("价格"))->trigger();
  BatchEditWindow* edit = batch->window();
  ASSERT_NE(edit, nullptr);
  edit->findChild<QRadioButton*>(QStringLiteral("单选框_新的公式"))->click();
  QTest::keyClicks(edit->findChild<QLineEdit*>(QStringLiteral("编辑框_加价值")), QStringLiteral("1"));
  QPushButton* apply = edit->findChild<QPushButton*>(QStringLiteral("按钮_批量编辑"));
  ASSERT_NE(apply, nullptr);

  BatchProgressMarks marks(folder);
  store.add_listener(marks);
  QTest::mouseClick(apply, Qt::LeftButton);
  // The batch is done and has started its automatic backups.
  put_mark(folder, "after");
  // The end comes from the window's events; this process ends there.
  test::process_until([] { return false; }, 60000);
  ADD_FAILURE() << "no signal ended the process";
  store.remove_listener(marks);
}

// The prices of the list the start-up import of `folder` takes, as the program's start
// reads it; nothing when there is no last data.
std::optional<std::vector<std::string>> last_data_prices(const fs::path& folder) {
  const std::optional<fs::path> last =
      items::newest_last_data(folder / platform::fs_path(items::kBackupFolderName), kSignalMoment);
  if (!last) return std::nullopt;
  const auto bytes = platform::read_file(*last);
  if (!bytes) return std::nullopt;
  std::vector<std::string> prices;
  for (const std::string& record : items::backup_import_lines(*bytes).records) {
    prices.push_back(items::item_record_split(record)[6]);
  }
  return prices;
}

std::string price_counts(const std::optional<std::vector<std::string>>& prices) {
  if (!prices) return "no last data";
  std::size_t changed = 0;
  std::size_t unchanged = 0;
  for (const std::string& price : *prices) {
    if (price == "101") ++changed;
    if (price == "100") ++unchanged;
  }
  return std::to_string(prices->size()) + " rows: " + std::to_string(changed) + " changed, " +
         std::to_string(unchanged) + " unchanged";
}

class EndBySignal : public ::testing::TestWithParam<const char*> {
 protected:
  // The list of kSignalRows rows at price 100 as a last data file, written once for every
  // moment: each child's folder links it in, and its backups rename it, never write it.
  static void SetUpTestSuite() {
    master_ = std::make_unique<test::TempFolder>();
    items::ItemStore store;
    std::vector<std::string> rows;
    rows.reserve(kSignalRows);
    for (std::size_t i = 0; i < kSignalRows; ++i) rows.push_back(signal_row(i, "100"));
    store.append_all(items::StoreList::Items, std::move(rows));
    platform::ManualClock clock(platform::from_local(kSignalMoment));
    items::BackupServiceOptions options;
    options.program_folder = master_->path();
    options.clock = &clock;
    items::BackupService backups(store, std::move(options));
    master_file_ = backups.backup_file_path(items::BackupKind::LastData);
    ASSERT_EQ(backups.backup_write(items::BackupKind::LastData), items::BackupOutcome::Written);
  }
  static void TearDownTestSuite() { master_.reset(); }

  inline static std::unique_ptr<test::TempFolder> master_;
  inline static fs::path master_file_;
};

// Waits until `done` holds, or the child has ended, within the bound; true when `done` held.
template <class Done>
bool until_or_ended(test::ChildTest& child, Done done) {
  const auto give_up = std::chrono::steady_clock::now() + kChildBound;
  while (std::chrono::steady_clock::now() < give_up) {
    if (done()) return true;
    if (child.ended()) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

TEST_P(EndBySignal, TheNextStartReadsTheBatchWhole) {
  ASSERT_FALSE(master_file_.empty());
  const char* moment = GetParam();
  test::TempFolder home;
  const fs::path folder = home.path();
  const fs::path data = folder / platform::fs_path(items::kBackupFolderName);
  fs::create_directories(data);
  fs::create_hard_link(master_file_, data / master_file_.filename());
  app::Settings(platform::gbk_name(folder)).write_text(app::kSectionSettings, app::keys::kAutoImportLastBackup.key, "1");

  test::ChildTest child(kSignalChildTest, kSignalChildFolderVariable, folder.string());
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(until_or_ended(child, [&] { return fs::exists(mark_path(folder, moment)); }))
      << "the child never came to " << moment;
  ASSERT_TRUE(child.signal(SIGTERM));
  // The seller starts the program again as soon as the window has gone: once the child has
  // heard the signal (or, heard after the batch, ended by it).
  ASSERT_TRUE(until_or_ended(child, [&] { return fs::exists(mark_path(folder, "heard")); }) || child.ended())
      << "the signal was not heard";
  // The next start waits as the program's does, then reads the last data.
  ASSERT_TRUE(wait_for_final_backups(folder, nullptr, std::chrono::milliseconds(10)));
  const std::optional<std::vector<std::string>> read_at_start = last_data_prices(folder);
  const std::vector<std::string> whole(kSignalRows, "101");
  EXPECT_EQ(read_at_start, std::optional(whole)) << "read by the next start: " << price_counts(read_at_start);

  const test::KilledChild end = child.wait();
  EXPECT_FALSE(end.killed) << "the signal ended the child before its final backups";
  EXPECT_EQ(end.exit_status, 0);
  const std::optional<std::vector<std::string>> after_end = last_data_prices(folder);
  EXPECT_EQ(after_end, std::optional(whole)) << "after the child's end: " << price_counts(after_end);
  EXPECT_EQ(items::unwritten_at_end_take(folder), "");
}

// Right after the batch's first turn (its backup of the list before it is being written),
// halfway through its rows, once every row is done (its last pass of the windows' events
// to come), and after it (its automatic backups on their way).
INSTANTIATE_TEST_SUITE_P(Moments, EndBySignal, ::testing::Values("first-turn", "half", "every-row", "after"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char c : std::string(info.param)) {
                             if (c != '-') name += c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace tavrilo::gui
