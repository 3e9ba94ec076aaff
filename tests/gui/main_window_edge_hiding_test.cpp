// Edge hiding of the main window, on the event loop of the offscreen platform.

#include "gui/main_window_fixture.h"

#include "gui/main_window_edge_hiding.h"
#include "gui/market/login_common.h"

#include <QMoveEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <optional>

namespace tavrilo::gui {
namespace {

// The whole cycle on the event loop: 时钟_靠侧边 ticks by itself, the window dropped by the
// seller at each edge slides out when the pointer leaves it and always comes back when the
// pointer touches its strip, also after a login window stopped the timer while it was
// hidden.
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
    drop_at(pointer, area.topLeft() + edge.placed);
    pointer = {area.left() + 5000, area.top() + 5000};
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
  drop_at(pointer, area.topLeft() + QPoint(0, 100));
  pointer = {area.left() + 5000, area.top() + 5000};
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
    drop_at(pointer, area.topLeft() + edge.placed);
    pointer = area.topLeft() + QPoint(5000, 5000);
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
      drop_at(pointer, area.topLeft() + QPoint(0, 100));
      pointer = QPoint(5000, 5000);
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

// Edge hiding is for a window the seller dropped at an edge: one the window manager or the
// program put flush with an edge (a second copy's window placed there as it opens, a move
// the seller did not make) stays whole, also after the pointer came over it and left it.
// Dropped there by the seller afterwards, it slides out as any other.
TEST_F(MainWindowTest, AWindowPutAtAnEdgeByTheManagerStaysWhole) {
  QPoint pointer(5000, 5000);
  show_with_edge_hiding(pointer);
  const QRect area = window.screen()->geometry();
  const QSize size = window.frameGeometry().size();
  const auto left_top = [&] { return window.frameGeometry().topLeft() - area.topLeft(); };
  const auto where = [&] { return std::to_string(left_top().x()) + "," + std::to_string(left_top().y()); };
  const QPoint away = area.topLeft() + QPoint(5000, 5000);
  struct Edge {
    const char* name;
    QPoint placed;
  };
  const Edge edges[] = {{"left", {0, 100}},
                        {"right", {area.width() - size.width(), 120}},
                        {"top", {200, 0}}};
  for (const Edge& edge : edges) {
    SCOPED_TRACE(edge.name);
    pointer = away;
    window.move(area.topLeft() + edge.placed);
    ASSERT_TRUE(test::process_until([&] { return left_top() == edge.placed; }, 3000)) << where();
    edge_ticks(3);
    EXPECT_EQ(left_top(), edge.placed) << where();
    // The seller looks at it and goes on elsewhere.
    pointer = area.topLeft() + edge.placed + QPoint(size.width() / 2, size.height() / 2);
    edge_ticks(2);
    pointer = away;
    edge_ticks(3);
    EXPECT_EQ(left_top(), edge.placed) << where();
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  }
  // Dropped by the seller at the left edge, it slides out when the pointer leaves it.
  drop_at(pointer, area.topLeft() + QPoint(0, 150));
  pointer = away;
  EXPECT_TRUE(test::process_until([&] { return left_top().x() < 0; }, 3000)) << where();
}

// Back from the tray at an edge (a click on the icon, the pointer left on the icon in the
// screen's corner), the window stands whole at that edge and stays so while the pointer
// is on the icon; once the pointer has been over it and left, it slides out as before.
// So for a window that stood whole at the edge, one hidden there, and one the seller
// dragged past the right edge: it comes back flush with it.
TEST_F(MainWindowTest, BackFromTheTrayAtAnEdgeItStaysWholeUntilThePointerHasBeenOverIt) {
  QPoint pointer(5000, 5000);
  show_with_edge_hiding(pointer);
  const QRect area = window.screen()->geometry();
  const QSize size = window.frameGeometry().size();
  const auto left_top = [&] { return window.frameGeometry().topLeft() - area.topLeft(); };
  const auto where = [&] { return std::to_string(left_top().x()) + "," + std::to_string(left_top().y()); };
  const QPoint tray_icon = area.bottomRight() - QPoint(20, 10);
  const int right = area.width() - size.width();
  struct Case {
    const char* name;
    QPoint dropped;     // where the seller drops it
    bool hidden_first;  // the pointer leaves it before it goes into the tray
    QPoint back;        // where it comes back whole
    QPoint hidden;      // where it slides out to afterwards
  };
  const Case cases[] = {
      {"whole at the left edge", {0, 200}, false, {0, 200}, {2 - size.width(), 200}},
      {"whole at the right edge", {right, 291}, false, {right, 291}, {area.width() - 2, 291}},
      {"whole at the top edge", {300, 0}, false, {300, 0}, {300, 2 - size.height()}},
      {"hidden at the left edge", {0, 120}, true, {0, 120}, {2 - size.width(), 120}},
      {"dragged past the right edge and hidden", {right + 60, 140}, true, {right, 140}, {area.width() - 2, 140}},
  };
  const auto slid_out = [&](QPoint hidden) {
    return test::process_until([&] {
      const QPoint off = left_top() - hidden;
      return std::abs(off.x()) + std::abs(off.y()) <= 2;
    }, 3000);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drop_at(pointer, area.topLeft() + c.dropped);
    if (c.hidden_first) {
      pointer = tray_icon;
      ASSERT_TRUE(slid_out(c.hidden)) << where();
    }
    // Into the tray; the seller clicks the icon and leaves the pointer there.
    window.hide();
    pointer = tray_icon;
    window.tray_part().main_window_bring_back();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(test::process_until([&] { return window.isVisible() && left_top() == c.back; }, 3000)) << where();
    edge_ticks(5);
    EXPECT_EQ(left_top(), c.back) << where();
    EXPECT_TRUE(area.contains(window.frameGeometry())) << where();
    // Over it and away: it slides out at its edge.
    pointer = area.topLeft() + c.back + QPoint(size.width() / 2, size.height() / 2);
    edge_ticks(2);
    EXPECT_EQ(left_top(), c.back) << where();
    pointer = tray_icon;
    EXPECT_TRUE(slid_out(c.hidden)) << where();
    // Back with the pointer on its strip, for the next case.
    pointer = window.frameGeometry().intersected(area).center();
    ASSERT_TRUE(test::process_until([&] { return area.contains(window.frameGeometry()); }, 3000)) << where();
  }
}

// The part on a window of its own, told of its moves and showings as the main window tells
// it: edge hiding needs nothing else of the window. A place the program chose stays, the
// seller's drop slides out and comes back, and shown again the window waits for the
// pointer to have been over it.
class PlainWindow final : public QWidget {
 public:
  PlainWindow() : edges(*this) {}
  EdgeHiding edges;

 protected:
  void moveEvent(QMoveEvent* event) override {
    QWidget::moveEvent(event);
    edges.moved();
    edges.follow(isMinimized());
  }
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    if (!event->spontaneous()) edges.came_back();
  }
};

TEST(EdgeHidingPart, SlidesOnlyAWindowTheSellerDroppedAndHoldsOneShownAgain) {
  PlainWindow window;
  QPoint pointer(5000, 5000);
  window.edges.pointer_position = [&pointer] { return pointer; };
  window.edges.set_on(true);
  window.resize(300, 200);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.edges.follow(false);
  int ticks = 0;
  QObject::connect(window.edges.timer(), &QTimer::timeout, &window, [&ticks] { ++ticks; });
  const auto wait_ticks = [&](int count) {
    const int seen = ticks;
    return test::process_until([&] { return ticks >= seen + count; }, 5000);
  };
  ASSERT_TRUE(wait_ticks(1));
  const QRect area = window.screen()->geometry();
  const auto left_top = [&] { return window.frameGeometry().topLeft() - area.topLeft(); };
  const auto at = [&](QPoint where) { return test::process_until([&] { return left_top() == where; }, 3000); };
  // Slid out at the left edge; the offscreen platform may keep two pixels more on the
  // screen on a first move off it.
  const auto slid_out = [&](int top) {
    return test::process_until([&] {
      const int off = left_top().x() - (2 - window.frameGeometry().width());
      return left_top().y() == top && off >= 0 && off <= 2;
    }, 3000);
  };

  // Put at the left edge by the program: it stays.
  window.move(area.topLeft() + QPoint(0, 100));
  ASSERT_TRUE(at({0, 100}));
  ASSERT_TRUE(wait_ticks(3));
  EXPECT_EQ(left_top(), QPoint(0, 100));
  EXPECT_EQ(window.edges.hidden(), EdgeHiding::Side::none);

  // Dropped there by the seller: out when the pointer leaves, back at its strip.
  pointer = area.topLeft() + QPoint(150, 125);
  window.move(area.topLeft() + QPoint(0, 120));
  ASSERT_TRUE(at({0, 120}));
  pointer = area.topLeft() + QPoint(5000, 5000);
  ASSERT_TRUE(slid_out(120));
  EXPECT_EQ(window.edges.hidden(), EdgeHiding::Side::left);
  EXPECT_EQ(window.edges.place_back(), std::optional<QPoint>(area.topLeft() + QPoint(0, 120)));
  pointer = area.topLeft() + QPoint(0, 150);
  ASSERT_TRUE(at({0, 120}));

  // Shown again at the edge with the pointer elsewhere: it stays until the pointer has
  // been over it and left it.
  window.hide();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.edges.follow(false);
  pointer = area.bottomRight() - QPoint(10, 10);
  ASSERT_TRUE(wait_ticks(3));
  EXPECT_EQ(left_top(), QPoint(0, 120));
  pointer = area.topLeft() + QPoint(150, 200);
  ASSERT_TRUE(wait_ticks(2));
  pointer = area.bottomRight() - QPoint(10, 10);
  EXPECT_TRUE(slid_out(120));
}

}  // namespace
}  // namespace tavrilo::gui
