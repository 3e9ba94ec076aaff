// The load step of the main window: the shell settings it applies, and the start-up import
// of the last data when the settings ask for it.

#include "gui/main_window_fixture.h"

#include "items/backup.h"
#include "support/gbk.h"

#include <QPushButton>

#include <filesystem>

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

}  // namespace
}  // namespace tavrilo::gui
