// The load step of the main window: the shell settings it applies, and the start-up import
// of the last data when the settings ask for it.

#include "gui/main_window_fixture.h"

#include "gui/items/item_editor.h"
#include "gui/items/item_list_model.h"
#include "items/backup.h"
#include "support/gbk.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrilo::gui {
namespace {

namespace fs = std::filesystem;
using tavrilo::test::readable;

TEST_F(MainWindowTest, LoadStepAppliesTheShellSettingsAndNoticePanelClosesForGood) {
  window.show();
  app.settings().set_flag(app::keys::kMainWindowTransparent, true);
  window.run_load_step();
  EXPECT_FALSE(window.findChild<QWidget*>(u"画板_加载数据"_qs)->isVisible());
  EXPECT_NEAR(window.windowOpacity(), 238.0 / 255.0, 0.01);
  EXPECT_TRUE(window.findChild<QWidget*>(u"画板_通知信息"_qs)->isVisible());
  EXPECT_EQ(to_gbk(window.status_part(1)->text()), app.version_service().support_contact_text());

  window.findChild<QPushButton*>(u"按钮_关闭通知"_qs)->click();
  EXPECT_FALSE(window.findChild<QWidget*>(u"画板_通知信息"_qs)->isVisible());
  EXPECT_EQ(app.settings().read_text("shezhi", "通知信息"), "2");
  EXPECT_FALSE(app.settings().read_shell().notice_panel_shown);
}

// 打开软件后自动导入上次的数据: the load step brings the last data back into the list; without
// a backup it says so in the hint label, not in a box.
TEST_F(MainWindowTest, LoadStepImportsTheLastBackupWhenTheSettingsAskForIt) {
  app.item_store().append(items::StoreList::Items, window_record("上次的连衣裙"));
  app.backups().backup_auto_now();
  app.item_store().clear(items::StoreList::Items);
  app.settings().set_flag(app::keys::kAutoImportLastBackup, true);
  window.show();
  window.run_load_step();
  EXPECT_EQ(records(), std::vector<std::string>{window_record("上次的连衣裙")});
  EXPECT_EQ(hooks.boxes.count(), 0u);

  fs::remove_all(app.backups().backup_folder());
  app.item_store().clear(items::StoreList::Items);
  window.run_load_step();
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(readable(hint()), readable("没有找到上次的备份数据"));
  EXPECT_EQ(hooks.boxes.count(), 0u);
}

TEST_F(MainWindowTest, LoadStepLeavesTheListEmptyWithoutTheSetting) {
  app.item_store().append(items::StoreList::Items, window_record("上次的连衣裙"));
  app.backups().backup_auto_now();
  app.item_store().clear(items::StoreList::Items);
  window.show();
  window.run_load_step();
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(hint().empty());
}

// 删除全部 from the list's menu, then the main window closed at once or after twelve
// minutes of the timer's backups: the next start with 打开软件后自动导入上次的数据 shows an
// empty list, and the list before 删除全部 is kept under a name of its own, which an import
// brings back whole.
class DeleteAllThenRestart : public ::testing::TestWithParam<bool> {};

TEST_P(DeleteAllThenRestart, TheListStaysEmptyAndTheOneBeforeIsKept) {
  const bool closed_later = GetParam();
  tavrilo::test::ScopedUiHooks hooks;
  tavrilo::test::TempFolder folder;
  platform::ManualClock clock{std::chrono::system_clock::now()};
  const std::vector<std::string> list = {window_record("连衣裙"), window_record("衬衫"), window_record("外套")};
  {
    app::Application app{folder.path(), &clock, &seller_port()};
    app.settings().set_flag(app::keys::kAutoImportLastBackup, true);
    MainWindow window{app};
    std::vector<int> ended;
    window.end_process = [&ended](int code) { ended.push_back(code); };
    window.embed_item_area();
    window.show();
    app.item_store().append_all(items::StoreList::Items, list);
    app.backups().backup_start_auto();
    app.backups().wait_idle();
    window.menu(u"商品列表"_qs)->findChild<QAction*>(u"删除全部"_qs)->trigger();
    ASSERT_EQ(app.item_store().count(items::StoreList::Items), 0u);
    for (int turn = 0; closed_later && turn < 24; ++turn) {
      clock.advance(std::chrono::seconds(30));
      app.backups().backup_timer_tick();
      app.backups().wait_idle();
    }
    window.close();
    ASSERT_TRUE(test::process_until([&ended] { return !ended.empty(); }));
  }

  app::Application app{folder.path(), &clock, &seller_port()};
  MainWindow window{app};
  window.end_process = [](int) {};
  window.embed_item_area();
  window.show();
  window.run_load_step();
  EXPECT_EQ(app.item_store().count(items::StoreList::Items), 0u);
  EXPECT_EQ(window.item_editor()->list_model().rowCount(), 0);
  EXPECT_EQ(hooks.boxes.count(), 0u);

  std::vector<fs::path> kept;
  for (const items::BackupFileEntry& entry : items::backup_files_list(app.backups().backup_folder())) {
    if (entry.name.find("【删除全部前数据-") != std::string::npos) kept.push_back(entry.path);
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(app.backups().backup_import_file(kept[0]).added, list.size());
  EXPECT_EQ(app.item_store().items().to_vector(), list);
}

INSTANTIATE_TEST_SUITE_P(Closes, DeleteAllThenRestart, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "TwelveMinutesLater" : "AtOnce");
                         });

}  // namespace
}  // namespace tavrilo::gui
