// 工具条_顶部: the refusals and the windows its buttons open.

#include "gui/main_window_fixture.h"

#include "support/gbk.h"

#include <QAction>

namespace tavrilo::gui {
namespace {

TEST_F(MainWindowTest, ToolbarRefusalsAndOpenersGoThroughTheDispatch) {
  action(u"发布商品"_qs)->trigger();
  // With the store empty, 发布商品 is refused with exactly one box and opens nothing.
  ASSERT_EQ(hooks.boxes.count(), 1u);
  EXPECT_EQ(test::readable(hooks.boxes.asked()[0].text), test::readable("当前还没有商品，请先采集商品或新建商品"));
  EXPECT_EQ(hooks.boxes.asked()[0].style, 4144);

  int publish_opened = 0;
  window.services().open[app::ToolbarWindow::publish] = [&] { ++publish_opened; };
  // The selected rows are stubbed to row 1, and two items exist, so 发布商品 opens the publish window
  // once and hands the store that same row.
  window.services().selected_rows = [] { return std::vector<std::size_t>{1}; };
  app.item_store().append(items::StoreList::Items, window_record("甲"));
  app.item_store().append(items::StoreList::Items, window_record("乙"));
  action(u"发布商品"_qs)->trigger();
  EXPECT_EQ(publish_opened, 1);
  EXPECT_EQ(app.item_store().publish_selected_rows(), std::vector<std::size_t>{1});

  window.services().market_session_check = [] { return false; };
  action(u"管理商品"_qs)->trigger();
  // With the session check stubbed to false, 管理商品 adds no box: the count stays at the first
  // refusal's 1.
  EXPECT_EQ(hooks.boxes.count(), 1u);

  action(u"店铺后台"_qs)->trigger();
  EXPECT_EQ(hooks.opened, std::vector<std::string>{"http://xiaodian.meilishuo.com/pc/shopadmin/shopface"});
}

}  // namespace
}  // namespace tavrilo::gui
