// The hint label of the main window.

#include "gui/main_window_fixture.h"

#include <QTimer>

namespace tavrilo::gui {
namespace {

TEST_F(MainWindowTest, HintShowsForTenSecondsAndASecondHintRestartsThem) {
  auto* label = window.findChild<QLabel*>(u"标签_小提示"_qs);
  auto* timer = window.findChild<QTimer*>(u"时钟_操作提示"_qs);
  window.hint_label_show_gbk("商品已保存");
  EXPECT_EQ(label->text(), u"商品已保存"_qs);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 10000);
  window.hint_label_show(u"第二条"_qs);
  EXPECT_EQ(label->text(), u"第二条"_qs);
  EXPECT_GT(timer->remainingTime(), 9000);
  window.hint_label_clear_tick();
  EXPECT_TRUE(label->text().isEmpty());
  EXPECT_FALSE(timer->isActive());
}

}  // namespace
}  // namespace tavrilo::gui
