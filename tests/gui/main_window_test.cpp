// The frame of the main window: its regions, menus and timers, and the backup time.

#include "gui/main_window_fixture.h"

#include "items/backup.h"

#include <QDate>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

namespace tavrilo::gui {
namespace {

// The checks compare the built window with a fixed layout: its name, its 1000 x 680 start size,
// the toolbar actions, the tab at index 3, each named widget, each timer, and the two menus.
TEST_F(MainWindowTest, FrameHoldsItsRegionsMenusAndTimers) {
  EXPECT_EQ(window.objectName(), QStringLiteral("窗口_主界面"));
  EXPECT_EQ(window.size(), QSize(1000, 680));
  QStringList shown, hidden;
  // Each action goes into the shown or the hidden list by its visibility, so both lists keep
  // toolbar order. A reordered action fails the test just as a missing one does.
  for (QAction* a : window.toolbar()->actions()) (a->isVisible() ? shown : hidden) << a->text();
  EXPECT_EQ(shown, (QStringList{u"一键搬家"_qs, u"发布商品"_qs, u"管理商品"_qs, u"批量打折"_qs, u"自动修图"_qs,
                                u"店铺后台"_qs, u"其他设置"_qs}));
  EXPECT_EQ(hidden, (QStringList{u"修改商品"_qs, u"定时上架"_qs, u"去除重复商品"_qs}));
  auto* tabs = window.findChild<QTabWidget*>(u"选择夹_编辑框"_qs);
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->tabText(3), u"使用教程"_qs);
  for (const auto* name : {u"画板_操作", u"按钮_新建商品", u"按钮_保存商品", u"按钮_保存并发布商品",
                           u"按钮_清空商品信息", u"标签_小提示", u"状态条1", u"画板_加载数据", u"画板_通知信息",
                           u"按钮_关闭通知"}) {
    EXPECT_NE(window.findChild<QWidget*>(QString::fromUtf16(name)), nullptr) << QString::fromUtf16(name).toStdString();
  }
  // Each entry holds a timer's object name, its interval in milliseconds, and whether it runs
  // right after construction. The hint, edge and picture-window timers start stopped.
  const std::tuple<const char16_t*, int, bool> timers[] = {
      {u"时钟_载入数据", 100, true},       {u"时钟_显示通知", 3000, true}, {u"时钟_自动备份数据", 30000, true},
      {u"时钟_操作提示", 10000, false},    {u"时钟_靠侧边", 100, false},   {u"时钟_窗口特效", 10, true},
      {u"时钟_载入图片窗口", 0, false}};
  for (const auto& [name, period, running] : timers) {
    auto* timer = window.findChild<QTimer*>(QString::fromUtf16(name));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), period) << QString::fromUtf16(name).toStdString();
    EXPECT_EQ(timer->isActive(), running) << QString::fromUtf16(name).toStdString();
  }
  QMenu* tray = window.menu(u"托盘菜单"_qs);
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->actions().size(), 2);
  ASSERT_NE(window.menu(u"商品列表"_qs), nullptr);
  EXPECT_NE(window.menu(u"商品列表"_qs)->findChild<QMenu*>(u"批量编辑"_qs), nullptr);
}

TEST_F(MainWindowTest, TheBackupTimeLabelShowsTheLastBackup) {
  auto* label = window.findChild<QLabel*>(u"标签_备份时间"_qs);
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->text().isEmpty());
  // One item in the store gives the automatic backup something to write.
  app.item_store().append(items::StoreList::Items, window_record("连衣裙"));
  // The automatic backups write on their worker; the caption arrives on the GUI thread.
  app.backups().backup_start_auto();
  // wait_idle only covers the worker's write. The caption is then polled with events processed,
  // for up to 5 s, until it shows on the GUI thread.
  app.backups().wait_idle();
  ASSERT_TRUE(test::process_until([&] { return !label->text().isEmpty(); }, 5000));
  EXPECT_TRUE(label->text().endsWith(u" 商品数据已自动备份！"_qs)) << label->text().toStdString();
  // The caption must begin with the current year, so it carries the date of the backup itself.
  EXPECT_TRUE(label->text().startsWith(QString::number(QDate::currentDate().year()))) << label->text().toStdString();
}

TEST_F(MainWindowTest, EffectTimerStopsAtItsFiftyFirstTickAndNoticeKeyZeroOpensNothing) {
  auto* effect = window.findChild<QTimer*>(u"时钟_窗口特效"_qs);
  // Fifty ticks leave the effect timer running, and the fifty-first stops it.
  for (int i = 0; i < 50; ++i) window.window_effect_tick();
  EXPECT_TRUE(effect->isActive());
  window.window_effect_tick();
  EXPECT_FALSE(effect->isActive());

  int notices = 0;
  // The opener is swapped for a counter, so a tick that would open the notice window shows nothing
  // and only counts.
  window.open_notice_window = [&] { ++notices; };
  window.notice_timer_tick();  // item 15 is "0"
  EXPECT_EQ(notices, 0);
  // The config holds 23 items, all "0" except index 14, which is the 15th item the tick reads.
  // Only after this does a tick open one notice.
  std::vector<std::string> items(23, "0");
  items[14] = "tz1";
  app.version_service().set_remote_config(app::RemoteConfig(items), 946);
  window.notice_timer_tick();
  EXPECT_EQ(notices, 1);
}

}  // namespace
}  // namespace tavrilo::gui
