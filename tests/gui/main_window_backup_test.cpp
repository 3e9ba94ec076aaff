// The main window's ends of the backups: the start-up import of the last data when the
// settings ask for it, and the close that takes the windows off the screen before the
// final backups are written.

#include "gui/main_window.h"

#include "app/application.h"
#include "gui/gui_fixture.h"
#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "items/backup.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/temp_folder.h"

#include <QEvent>
#include <QLabel>
#include <gtest/gtest.h>

#include <filesystem>

namespace tavrilo::gui {
namespace {

namespace fs = std::filesystem;
using tavrilo::test::readable;

std::string record(const std::string& title) { return test::titled_record(title); }

class MainWindowBackupTest : public ::testing::Test {
 protected:
  MainWindowBackupTest() {
    std::vector<std::string> items(23, "0");
    items[0] = "9.4.6";
    app.version_service().set_remote_config(app::RemoteConfig(items), 946);
    window.end_process = [this](int code) { ended.push_back(code); };
  }

  std::vector<std::string> records() { return app.item_store().items().to_vector(); }
  std::string hint() { return to_gbk(window.findChild<QLabel*>(QStringLiteral("标签_小提示"))->text()); }

  test::ScopedUiHooks hooks;
  test::TempFolder folder;
  platform::ManualClock clock{std::chrono::system_clock::now()};
  app::Application app{folder.path(), &clock, &seller_port()};
  MainWindow window{app};
  std::vector<int> ended;
};

// 打开软件后自动导入上次的数据: the load step brings the last data back into the list; without
// a backup it says so in the hint label, not in a box.
TEST_F(MainWindowBackupTest, LoadStepImportsTheLastBackupWhenTheSettingsAskForIt) {
  app.item_store().append(items::StoreList::Items, record("上次的连衣裙"));
  app.backups().backup_auto_now();
  app.item_store().clear(items::StoreList::Items);
  app.settings().set_flag(app::keys::kAutoImportLastBackup, true);
  window.show();
  window.run_load_step();
  EXPECT_EQ(records(), std::vector<std::string>{record("上次的连衣裙")});
  EXPECT_EQ(hooks.boxes.count(), 0u);

  fs::remove_all(app.backups().backup_folder());
  app.item_store().clear(items::StoreList::Items);
  window.run_load_step();
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(readable(hint()), readable("没有找到上次的备份数据"));
  EXPECT_EQ(hooks.boxes.count(), 0u);
}

TEST_F(MainWindowBackupTest, LoadStepLeavesTheListEmptyWithoutTheSetting) {
  app.item_store().append(items::StoreList::Items, record("上次的连衣裙"));
  app.backups().backup_auto_now();
  app.item_store().clear(items::StoreList::Items);
  window.show();
  window.run_load_step();
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(hint().empty());
}

// Closing takes the windows off the screen first; the final backups come after, and hold
// the list whole.
TEST_F(MainWindowBackupTest, ClosingHidesTheWindowsBeforeTheFinalBackups) {
  app.item_store().append(items::StoreList::Items, record("连衣裙"));
  const fs::path last = app.backups().backup_file_path(items::BackupKind::LastData);
  struct HideWatch final : QObject {
    const fs::path& last;
    bool hidden = false;
    bool written_before = false;
    explicit HideWatch(const fs::path& file) : last(file) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Hide && !hidden) {
        hidden = true;
        written_before = fs::exists(last);
      }
      return false;
    }
  } watch(last);
  window.show();
  window.installEventFilter(&watch);
  bool visible_at_end = true;
  window.end_process = [&](int code) {
    ended.push_back(code);
    visible_at_end = window.isVisible();
  };
  window.close();
  window.removeEventFilter(&watch);

  EXPECT_EQ(ended, std::vector<int>{0});
  EXPECT_TRUE(watch.hidden);
  EXPECT_FALSE(watch.written_before) << "the final backup was written while the window was still shown";
  EXPECT_FALSE(visible_at_end);
  const auto bytes = platform::read_file(last);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(items::backup_import_lines(*bytes).records, std::vector<std::string>{record("连衣裙")});
}

}  // namespace
}  // namespace tavrilo::gui
