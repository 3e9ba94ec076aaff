#include "gui/main_window.h"

#include "app/application.h"
#include "gui/app/tray_icon.h"
#include "gui/gui_fixture.h"
#include "gui/market/login_common.h"
#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "items/backup.h"
#include "platform/codepage.h"
#include "platform/log_file.h"
#include "platform/program_folder.h"
#include "platform/paths.h"
#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/temp_folder.h"

#include <QAction>
#include <QDate>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <cstdlib>

namespace tavrilo::gui {
namespace {

std::string window_record(const std::string& title) { return test::titled_record(title); }

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() {
    std::vector<std::string> items(23, "0");
    items[0] = "9.4.6";
    app.version_service().set_remote_config(app::RemoteConfig(items), 946);
    program_end = window.end_process;
    window.end_process = [this](int code) { ended.push_back(code); };
  }

  QAction* action(const QString& caption) { return window.toolbar()->findChild<QAction*>(caption); }

  // A small window (it touches one edge at a time on the offscreen screen) shown with edge
  // hiding on, the pointer read from `pointer`.
  void show_with_edge_hiding(QPoint& pointer) {
    window.pointer_position = [&pointer] { return pointer; };
    window.setMinimumSize(100, 100);
    window.resize(400, 300);
    window.show();
    app::ShellSettings shell;
    shell.edge_hide_on = true;
    window.apply_shell_settings(shell);
  }

  test::ScopedUiHooks hooks;
  test::TempFolder folder;
  platform::ManualClock clock{std::chrono::system_clock::now()};
  app::Application app{folder.path(), &clock, &seller_port()};
  MainWindow window{app};
  std::function<void(int)> program_end;  // the window's own: ends the process at once
  std::vector<int> ended;
};

TEST_F(MainWindowTest, FrameHoldsItsRegionsMenusAndTimers) {
  EXPECT_EQ(window.objectName(), QStringLiteral("窗口_主界面"));
  EXPECT_EQ(window.size(), QSize(1000, 680));
  QStringList shown, hidden;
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

TEST_F(MainWindowTest, ToolbarRefusalsAndOpenersGoThroughTheDispatch) {
  action(u"发布商品"_qs)->trigger();
  ASSERT_EQ(hooks.boxes.count(), 1u);
  EXPECT_EQ(test::readable(hooks.boxes.asked()[0].text), test::readable("当前还没有商品，请先采集商品或新建商品"));
  EXPECT_EQ(hooks.boxes.asked()[0].style, 4144);

  int publish_opened = 0;
  window.services().open[app::ToolbarWindow::publish] = [&] { ++publish_opened; };
  window.services().selected_rows = [] { return std::vector<std::size_t>{1}; };
  app.item_store().append(items::StoreList::Items, window_record("甲"));
  app.item_store().append(items::StoreList::Items, window_record("乙"));
  action(u"发布商品"_qs)->trigger();
  EXPECT_EQ(publish_opened, 1);
  EXPECT_EQ(app.item_store().publish_selected_rows(), std::vector<std::size_t>{1});

  window.services().market_session_check = [] { return false; };
  action(u"管理商品"_qs)->trigger();
  EXPECT_EQ(hooks.boxes.count(), 1u);

  action(u"店铺后台"_qs)->trigger();
  EXPECT_EQ(hooks.opened, std::vector<std::string>{"http://xiaodian.meilishuo.com/pc/shopadmin/shopface"});
}

TEST_F(MainWindowTest, ClosingEndsAtOnceAfterTheFinalBackup) {
  app.item_store().append(items::StoreList::Items, window_record("连衣裙"));
  window.show();
  window.close();
  EXPECT_EQ(ended, std::vector<int>{0});
  EXPECT_TRUE(app.stopping());
  const auto bytes = platform::read_file(app.backups().backup_file_path(items::BackupKind::LastData));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(items::backup_import_lines(*bytes).records, std::vector<std::string>{window_record("连衣裙")});
}

TEST_F(MainWindowTest, TheBackupTimeLabelShowsTheLastBackup) {
  auto* label = window.findChild<QLabel*>(u"标签_备份时间"_qs);
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->text().isEmpty());
  app.item_store().append(items::StoreList::Items, window_record("连衣裙"));
  // The automatic backups write on their worker; the caption arrives on the GUI thread.
  app.backups().backup_start_auto();
  app.backups().wait_idle();
  ASSERT_TRUE(test::process_until([&] { return !label->text().isEmpty(); }, 5000));
  EXPECT_TRUE(label->text().endsWith(u" 商品数据已自动备份！"_qs)) << label->text().toStdString();
  EXPECT_TRUE(label->text().startsWith(QString::number(QDate::currentDate().year()))) << label->text().toStdString();
}

TEST_F(MainWindowTest, TrayExitStopsPublishingAndClosesItsWindowFirst) {
  QWidget publish;
  publish.setObjectName(u"窗口_发布商品"_qs);
  publish.show();
  std::vector<std::string> order;
  window.services().publish_stop = [&] { order.push_back("stop"); };
  window.end_process = [&](int code) { order.push_back("end " + std::to_string(code)); };
  window.menu(u"托盘菜单"_qs)->actions()[1]->trigger();
  EXPECT_EQ(order, (std::vector<std::string>{"stop", "end 0"}));
  EXPECT_FALSE(publish.isVisible());
}

// The process ends at once, running no destructor: the stop line must be in the log file
// when it has ended.
TEST_F(MainWindowTest, TheStopLineReachesTheLogBeforeTheProcessEnds) {
  ASSERT_TRUE(platform::log_file_open(folder.path()));
  platform::log_line("程序启动");
  EXPECT_EXIT(program_end(0), ::testing::ExitedWithCode(0), "");
  platform::log_file_close();
  const std::string written =
      platform::read_file(folder.path() / std::string(platform::kLogFolderName) / std::string(platform::kLogFileName))
          .value_or("");
  EXPECT_TRUE(written.ends_with(platform::gbk_to_utf8("程序退出") + "\n")) << written;
}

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

TEST_F(MainWindowTest, WithoutATrayMinimisingStaysNormalAndOnTop) {
  app::ShellSettings shell;
  shell.tray_on_minimise = true;
  window.show();
  window.apply_shell_settings(shell);
  ASSERT_FALSE(window.tray()->installed());  // the offscreen platform has no tray
  window.showMinimized();
  window.main_window_on_position_changed();
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  window.showNormal();
  window.main_window_on_position_changed();
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(MainWindowTest, TrayClickBringsAHiddenWindowBackAndOffTopAfterwards) {
  window.hide();
  window.tray()->tray_on_mouse(kTrayLeftButtonDown);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isMinimized());
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// The whole cycle on the event loop: 时钟_靠侧边 ticks by itself, the window slides out at
// each edge when the pointer leaves it and always comes back when the pointer touches its
// strip, also after a login window stopped the timer while it was hidden.
TEST_F(MainWindowTest, EdgeHidingSlidesOutAndAlwaysComesBack) {
  QPoint pointer(5000, 5000);
  show_with_edge_hiding(pointer);
  const QRect area = window.screen()->geometry();
  const int width = window.frameGeometry().width();
  const int height = window.frameGeometry().height();
  const auto at = [&](int left, int top) {
    return test::process_until(
        [&] { return window.frameGeometry().left() - area.left() == left && window.frameGeometry().top() - area.top() == top; },
        3000);
  };
  const auto where = [&] {
    return std::to_string(window.frameGeometry().left() - area.left()) + "," +
           std::to_string(window.frameGeometry().top() - area.top());
  };
  // Slid out to `hidden`, its strip left on the screen; the platform may keep up to two
  // pixels more of it there (the offscreen one does on a first move off the screen).
  const auto slid_out = [&](QPoint hidden) {
    return test::process_until([&] {
      const QPoint at = window.frameGeometry().topLeft() - area.topLeft();
      const QPoint off = at - hidden;
      return (hidden.x() == at.x() && off.y() >= 0 && off.y() <= 2 && hidden.y() < 0) ||
             (hidden.y() == at.y() && hidden.x() < 0 && off.x() >= 0 && off.x() <= 2) ||
             (hidden.y() == at.y() && hidden.x() > 0 && off.x() <= 0 && off.x() >= -2);
    }, 3000);
  };
  struct Edge {
    const char* name;
    QPoint placed;      // where the seller drops the window
    QPoint hidden;      // where it slides to
    QPoint strip;       // a pointer on its visible strip
  };
  const int right = area.width();
  const Edge edges[] = {
      {"left", {0, 100}, {2 - width, 100}, {1, 150}},
      {"right", {right - width, 100}, {right - 2, 100}, {right - 1, 150}},
      {"top", {100, 1}, {100, 2 - height}, {150, 0}},
  };
  auto* timer = window.findChild<QTimer*>(u"时钟_靠侧边"_qs);
  for (const Edge& edge : edges) {
    SCOPED_TRACE(edge.name);
    pointer = {area.left() + 5000, area.top() + 5000};
    window.move(area.left() + edge.placed.x(), area.top() + edge.placed.y());
    ASSERT_TRUE(timer->isActive());
    ASSERT_TRUE(slid_out(edge.hidden)) << where();
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());
    pointer = area.topLeft() + edge.strip;
    // Back flush with the edge it hid at (the top one at 0).
    ASSERT_TRUE(at(edge.placed.x(), edge.placed.y() == 1 ? 0 : edge.placed.y())) << where();
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  }

  // Hidden at the left edge, a login window opens and stops the timer: the window is back.
  pointer = {area.left() + 5000, area.top() + 5000};
  window.move(area.left(), area.top() + 100);
  ASSERT_TRUE(slid_out({2 - width, 100})) << where();
  login_window_opened(nullptr, true);
  EXPECT_FALSE(timer->isActive());
  EXPECT_TRUE(at(0, 100)) << where();
}

// A window manager may keep part of a window on the screen when it slides out (openbox
// keeps about 100 pixels): the window stays where the manager left it, and the pointer
// over what shows of it brings it back.
TEST_F(MainWindowTest, EdgeHidingUnderAManagerThatKeepsPartOfTheWindowOnTheScreen) {
  QPoint pointer(5000, 5000);
  show_with_edge_hiding(pointer);
  auto* timer = window.findChild<QTimer*>(u"时钟_靠侧边"_qs);
  int ticks = 0;
  QObject::connect(timer, &QTimer::timeout, &window, [&] { ++ticks; });
  const QRect area = window.screen()->geometry();
  const int width = window.frameGeometry().width();
  const int height = window.frameGeometry().height();
  const auto left_top = [&] { return window.frameGeometry().topLeft() - area.topLeft(); };
  const auto at = [&](QPoint where) { return test::process_until([&] { return left_top() == where; }, 3000); };
  const auto where = [&] { return std::to_string(left_top().x()) + "," + std::to_string(left_top().y()); };
  constexpr int kKept = 100;
  struct Edge {
    const char* name;
    QPoint placed;  // where the seller drops the window
    QPoint hidden;  // where it slides to
    QPoint kept;    // where the manager leaves it
    QPoint over;    // the pointer over what shows of it
    QPoint back;    // where it comes back to
  };
  const int right = area.width();
  const Edge edges[] = {
      {"left", {0, 100}, {2 - width, 100}, {kKept - width, 100}, {kKept / 2, 150}, {0, 100}},
      {"right", {right - width, 100}, {right - 2, 100}, {right - kKept, 100}, {right - kKept / 2, 150},
       {right - width, 100}},
      {"top", {100, 1}, {100, 2 - height}, {100, kKept - height}, {150, kKept / 2}, {100, 0}},
  };
  for (const Edge& edge : edges) {
    SCOPED_TRACE(edge.name);
    pointer = area.topLeft() + QPoint(5000, 5000);
    window.move(area.topLeft() + edge.placed);
    ASSERT_TRUE(test::process_until([&] { return window.windowFlags().testFlag(Qt::WindowStaysOnTopHint); }, 3000));
    const QPoint off = left_top() - edge.hidden;
    EXPECT_LE(std::abs(off.x()) + std::abs(off.y()), 2) << where();
    // The manager moves it back part of the way; the ticks that follow leave it there.
    window.move(area.topLeft() + edge.kept);
    int seen = ticks;
    ASSERT_TRUE(test::process_until([&] { return ticks > seen; }, 3000));
    const QPoint settled = left_top();
    const QPoint moved = settled - edge.kept;
    EXPECT_LE(std::abs(moved.x()) + std::abs(moved.y()), 2) << where();
    seen = ticks;
    ASSERT_TRUE(test::process_until([&] { return ticks >= seen + 3; }, 3000));
    EXPECT_EQ(left_top(), settled) << where();
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    pointer = area.topLeft() + edge.over;
    ASSERT_TRUE(at(edge.back)) << where();
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  }
}

// A maximised or full-screen window fills the screen: the pointer anywhere outside it (on
// a panel, past each edge) never slides it out, also when it was maximised while hidden at
// an edge or is as wide as the screen before its state is known; it keeps its state, stays
// where it is, and not on top.
TEST_F(MainWindowTest, AMaximisedWindowIsNeverHiddenAtAnEdge) {
  QPoint pointer(5000, 5000);
  show_with_edge_hiding(pointer);
  auto* timer = window.findChild<QTimer*>(u"时钟_靠侧边"_qs);
  const QRect area = window.screen()->geometry();
  // Ticks of 时钟_靠侧边, without waiting 100 ms for each.
  const auto ticks = [&](int count) {
    for (int i = 0; i < count; ++i) {
      window.main_window_edge_hide_tick();
      QCoreApplication::processEvents();
    }
  };
  struct Case {
    const char* name;
    Qt::WindowState state;
    bool hidden_at_the_left_first;
  } cases[] = {{"maximised", Qt::WindowMaximized, false},
               {"full screen", Qt::WindowFullScreen, false},
               {"maximised while hidden at the left edge", Qt::WindowMaximized, true},
               // The manager has given the maximised size and not yet told the state.
               {"as wide as the screen, its state not yet told", Qt::WindowNoState, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.hidden_at_the_left_first) {
      window.move(area.left(), area.top() + 100);
      ticks(1);
      ASSERT_TRUE(test::process_until([&] { return window.frameGeometry().left() < area.left(); }, 3000));
    }
    if (c.state == Qt::WindowNoState) {
      const QRect wide(area.left(), area.top() + 50, area.width(), area.height() - 100);
      window.setGeometry(wide);
      ASSERT_TRUE(test::process_until([&] { return window.geometry() == wide; }, 3000));
    } else {
      window.setWindowState(c.state);
    }
    ASSERT_TRUE(test::process_until([&] { return window.windowState() == c.state; }, 3000));
    ticks(2);
    const QRect filled = window.frameGeometry();
    if (c.state != Qt::WindowNoState) {
      EXPECT_TRUE(area.contains(filled)) << filled.x() << "," << filled.y();
    }
    for (const QPoint outside : {area.topLeft() + QPoint(-1, 300), area.topRight() + QPoint(1, 300),
                                 area.topLeft() + QPoint(300, -1), area.bottomLeft() + QPoint(300, 1),
                                 QPoint(5000, 5000)}) {
      pointer = outside;
      ticks(3);
      EXPECT_TRUE(timer->isActive());
      EXPECT_EQ(window.windowState(), c.state);
      EXPECT_EQ(window.frameGeometry(), filled);
      EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }
    window.showNormal();
    ASSERT_TRUE(test::process_until([&] { return window.windowState() == Qt::WindowNoState; }, 3000));
    window.resize(400, 300);
    window.move(area.left() + 200, area.top() + 200);
  }
}

// The size and maximised state the seller gave the window come back at the next start; a
// size kept on a larger screen opens no larger than this one.
TEST_F(MainWindowTest, TheSizeTheSellerGaveTheWindowIsKeptForTheNextStart) {
  auto* timer = window.findChild<QTimer*>(u"时钟_保存窗口大小"_qs);
  ASSERT_NE(timer, nullptr);
  const auto kept = [&] {
    // The seller has let go of the frame: no waiting for the timer's own time.
    timer->start(0);
    return test::process_until([&] { return !timer->isActive(); });
  };
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(app.settings().main_window_size(), std::nullopt);
  window.resize(700, 500);
  ASSERT_TRUE(test::process_until([&] { return timer->isActive(); }));
  ASSERT_TRUE(kept());
  EXPECT_EQ(app.settings().main_window_size(), (app::WindowSize{700, 500, false}));
  {
    MainWindow next(app);
    EXPECT_EQ(next.size(), QSize(700, 500));
    EXPECT_FALSE(next.windowState().testFlag(Qt::WindowMaximized));
  }

  window.showMaximized();
  ASSERT_TRUE(test::process_until([&] { return timer->isActive(); }));
  ASSERT_TRUE(kept());
  EXPECT_EQ(app.settings().main_window_size(), (app::WindowSize{700, 500, true}));
  {
    MainWindow next(app);
    EXPECT_TRUE(next.windowState().testFlag(Qt::WindowMaximized));
  }

  ASSERT_TRUE(app.settings().set_main_window_size({20000, 15000, false}));
  MainWindow next(app);
  const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
  EXPECT_LE(next.width(), room.width());
  EXPECT_LE(next.height(), room.height());
}

TEST_F(MainWindowTest, EffectTimerStopsAtItsFiftyFirstTickAndNoticeKeyZeroOpensNothing) {
  auto* effect = window.findChild<QTimer*>(u"时钟_窗口特效"_qs);
  for (int i = 0; i < 50; ++i) window.window_effect_tick();
  EXPECT_TRUE(effect->isActive());
  window.window_effect_tick();
  EXPECT_FALSE(effect->isActive());

  int notices = 0;
  window.open_notice_window = [&] { ++notices; };
  window.notice_timer_tick();  // item 15 is "0"
  EXPECT_EQ(notices, 0);
  std::vector<std::string> items(23, "0");
  items[14] = "tz1";
  app.version_service().set_remote_config(app::RemoteConfig(items), 946);
  window.notice_timer_tick();
  EXPECT_EQ(notices, 1);
}

}  // namespace
}  // namespace tavrilo::gui
