// Edge hiding of the main window, on the event loop of the offscreen platform.

#include "gui/main_window_fixture.h"

#include "gui/market/login_common.h"

#include <QScreen>
#include <QTimer>

#include <cstdlib>

namespace tavrilo::gui {
namespace {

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

}  // namespace
}  // namespace tavrilo::gui
