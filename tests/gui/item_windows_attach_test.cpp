// The publishing and batch edit windows lent to the program's main window: the editor's
// 保存发布 and the list's 批量编辑 entries open them over the main window's own item store,
// statuses reach the main list, and 其他 takes its values from the editor.

#include "app/application.h"
#include "gui/gui_fixture.h"
#include "gui/qt_hooks.h"
#include "gui/items/batch_edit_window.h"
#include "gui/items/item_editor.h"
#include "gui/items/item_list_model.h"
#include "gui/items/item_list_view.h"
#include "gui/main_window.h"
#include "gui/market/publish_window.h"
#include "gui/qt_text.h"
#include "items/item_record.h"
#include "market/publish_loop.h"
#include "support/item_lines.h"
#include "support/temp_folder.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace tavrilo::gui {
namespace {

std::string freight_record(const std::string& title, const std::string& freight) {
  return test::item_line({{2, title}, {25, freight}});
}

class ItemWindowsAttachTest : public ::testing::Test {
 protected:
  ItemWindowsAttachTest() {
    std::vector<std::string> remote(23, "0");
    remote[0] = "9.4.6";
    remote[22] = "fenlei";
    app.version_service().set_remote_config(app::RemoteConfig(remote), 946);
    window.end_process = [](int) {};
    window.embed_item_area();
    window.show();
    for (const char* title : {"连衣裙", "半身裙"}) app.item_store().append(items::StoreList::Items, freight_record(title, "175"));
    window.item_editor()->list_model().sync();
    publish = publish_window_attach(window);
    batch = batch_edit_window_attach(window);
  }
  ~ItemWindowsAttachTest() override {
    publish.reset();
    batch.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  test::ScopedUiHooks hooks;
  test::TempFolder folder;
  platform::ManualClock clock{std::chrono::system_clock::now()};
  app::Application app{folder.path(), &clock, &seller_port()};
  MainWindow window{app};
  std::unique_ptr<PublishWindowHost> publish;
  std::unique_ptr<BatchEditWindowHost> batch;
};

TEST_F(ItemWindowsAttachTest, TheEditorOpensThePublishingWindowOverTheMainList) {
  ASSERT_NE(publish, nullptr);
  app.item_store().set_publish_selected_rows({1});
  window.item_editor()->open_publish_window();
  PublishWindow* opened = publish->window();
  ASSERT_NE(opened, nullptr);
  auto* list = opened->findChild<QTreeWidget*>(QStringLiteral("超级列表框_迷你商品列表"));
  ASSERT_EQ(list->topLevelItemCount(), 1);
  EXPECT_EQ(to_gbk(list->topLevelItem(0)->text(1)), "半身裙");
  // The toolbar and the tray's exit reach the same host.
  EXPECT_TRUE(window.services().open.contains(app::ToolbarWindow::publish));
  ASSERT_TRUE(static_cast<bool>(window.services().publish_stop));
  window.services().publish_stop();
  QCoreApplication::processEvents();
  auto* log = opened->findChild<QPlainTextEdit*>(QStringLiteral("编辑框_发布日志"));
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(to_gbk(log->toPlainText()), "停止发布\n");
  opened->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(publish->window_open());
}

TEST_F(ItemWindowsAttachTest, TheListsBatchEntriesOpenTheWindowAndOtherTakesTheEditorsFreight) {
  ASSERT_NE(batch, nullptr);
  // Selected without becoming the editor's current row (which would load the category).
  ItemListView& view = window.item_editor()->list_view();
  view.selectionModel()->select(view.model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  window.item_editor()->batch_edit_open(5);
  BatchEditWindow* opened = batch->window();
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->kind(), 5);
  opened->findChild<QCheckBox*>(QStringLiteral("选择框_运费模板"))->click();
  QTest::mouseClick(opened->findChild<QPushButton*>(QStringLiteral("按钮_批量编辑")), Qt::LeftButton);
  EXPECT_EQ(hooks.boxes.count(), 0u);
  // Without a saved freight list the editor's freight template is the built-in 174.
  EXPECT_EQ(items::item_record_split(*app.item_store().record(items::StoreList::Items, 0))[25], "174");
  EXPECT_EQ(items::item_record_split(*app.item_store().record(items::StoreList::Items, 1))[25], "175");
  EXPECT_TRUE(window.item_editor()->list_view().selected_rows().empty());
}

}  // namespace
}  // namespace tavrilo::gui
