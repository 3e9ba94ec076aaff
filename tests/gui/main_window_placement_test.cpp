// Where the main window stands: the place it comes back to from the tray, and the size and
// maximised state kept for the next start.

#include "gui/main_window_fixture.h"

#include "gui/main_window_placement.h"
#include "platform/paths.h"

#include <QGuiApplication>
#include <QPoint>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <optional>
#include <string>

namespace tavrilo::gui {
namespace {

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

// Brought back from the tray, the window stands where it last stood whole: after a move,
// after it slid out at an edge and came back, while it is slid out at an edge (whole, at
// that edge), and after it was moved in from its strip while hidden there. Its own slide's
// moves are no place to come back to.
TEST_F(MainWindowTest, BroughtBackFromTheTrayItStandsWhereItLastStoodWhole) {
  QPoint pointer(5000, 5000);
  show_with_edge_hiding(pointer);
  const QRect area = window.screen()->geometry();
  const QSize size = window.frameGeometry().size();
  // Off the screen, past its right and bottom edges: outside the window wherever it is.
  const QPoint away = area.topLeft() + QPoint(5000, 5000);
  const auto left_top = [&] { return window.frameGeometry().topLeft() - area.topLeft(); };
  const auto where = [&] { return std::to_string(left_top().x()) + "," + std::to_string(left_top().y()); };
  const auto hidden = [&] { return !area.contains(window.frameGeometry()); };
  const int right = area.width() - size.width();
  int ticks = 0;
  QObject::connect(window.findChild<QTimer*>(u"时钟_靠侧边"_qs), &QTimer::timeout, &window, [&] { ++ticks; });
  struct Case {
    const char* name;
    QPoint dropped;                 // where the seller (or the manager) puts it
    bool slides_out;                // the pointer leaves it: it slides out of sight there
    bool pointer_brings_it_back;    // then the pointer over its strip brings it back
    std::optional<QPoint> moved_in;  // or it is moved in from its strip while hidden
    QPoint expected;                // where it comes back from the tray
  };
  const Case cases[] = {
      {"moved", {200, 150}, false, false, std::nullopt, {200, 150}},
      {"slid out at the left edge and back", {0, 100}, true, true, std::nullopt, {0, 100}},
      {"slid out at the right edge and back", {right, 120}, true, true, std::nullopt, {right, 120}},
      {"hidden at the left edge", {0, 140}, true, false, std::nullopt, {0, 140}},
      {"slid out at the top edge and moved in", {100, 0}, true, false, QPoint(300, 160), {300, 160}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Dropped with the pointer over it: nothing slides yet.
    pointer = area.topLeft() + c.dropped + QPoint(size.width() / 2, size.height() / 2);
    window.move(area.topLeft() + c.dropped);
    ASSERT_TRUE(test::process_until([&] { return left_top() == c.dropped; }, 3000)) << where();
    if (c.slides_out) {
      pointer = away;
      ASSERT_TRUE(test::process_until(hidden, 3000)) << where();
      if (c.pointer_brings_it_back) {
        pointer = window.frameGeometry().intersected(area).center();
        ASSERT_TRUE(test::process_until([&] { return left_top() == c.dropped; }, 3000)) << where();
      } else if (c.moved_in) {
        window.move(area.topLeft() + *c.moved_in);
        ASSERT_TRUE(test::process_until([&] { return left_top() == *c.moved_in; }, 3000)) << where();
      }
    }
    // Into the tray and back, the pointer where it comes back.
    window.hide();
    pointer = area.topLeft() + c.expected + QPoint(size.width() / 2, size.height() / 2);
    window.main_window_bring_back();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(test::process_until([&] { return window.isVisible() && left_top() == c.expected; }, 3000))
        << where();
    // And it stays there, whole, while edge hiding looks at it.
    const int seen = ticks;
    ASSERT_TRUE(test::process_until([&] { return ticks >= seen + 3; }, 3000));
    EXPECT_EQ(left_top(), c.expected) << where();
    EXPECT_TRUE(area.contains(window.frameGeometry())) << where();
  }
}

// The keeper on a window of its own, told of its moves as the main window tells it: it
// keeps the last place where the window stood whole, never one partly off the screen; a
// place asked for at an edge comes whole with the frame the window had; and the size kept
// in Config.ini comes back, no larger than the screen.
TEST(PlacementKeeperPart, KeepsTheLastWholePlaceAndTheSizeForTheNextStart) {
  tavrilo::test::TempFolder folder;
  app::Settings settings(platform::gbk_name(folder.path()));
  QWidget window;
  PlacementKeeper keeper(window, settings, QSize(400, 300));
  window.resize(400, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QRect area = window.screen()->availableGeometry();
  const auto moved_to = [&](QPoint top_left) {
    window.move(top_left);
    EXPECT_TRUE(test::process_until([&] { return window.frameGeometry().topLeft() == top_left; }, 3000));
    keeper.note(false);
  };
  EXPECT_EQ(keeper.kept_whole(), std::nullopt);
  moved_to(area.topLeft() + QPoint(100, 80));
  ASSERT_TRUE(keeper.kept_whole());
  EXPECT_EQ(keeper.kept_whole()->frame.topLeft(), area.topLeft() + QPoint(100, 80));
  // Partly off the screen: no place to come back to.
  moved_to(area.topLeft() + QPoint(-150, 80));
  moved_to(QPoint(area.right() - 100, area.top() + 90));
  EXPECT_EQ(keeper.kept_whole()->frame.topLeft(), area.topLeft() + QPoint(100, 80));
  // Asked for past the right edge: flush with it, as large as it stood.
  const PlacementKeeper::Place at_edge = keeper.whole_at(QPoint(area.right() - 50, area.top() + 140));
  const QSize frame = window.frameGeometry().size();
  EXPECT_EQ(at_edge.frame, QRect(QPoint(area.right() + 1 - frame.width(), area.top() + 140), frame));
  EXPECT_EQ(at_edge.client - at_edge.frame.topLeft(), window.geometry().topLeft() - window.frameGeometry().topLeft());

  ASSERT_TRUE(settings.set_main_window_size({20000, 500, false}));
  QWidget next;
  PlacementKeeper next_keeper(next, settings, QSize(400, 300));
  next_keeper.restore_size();
  EXPECT_EQ(next.height(), 500);
  EXPECT_LE(next.width(), QGuiApplication::primaryScreen()->availableGeometry().width());
}

}  // namespace
}  // namespace tavrilo::gui
